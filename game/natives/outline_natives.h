// Planar outlines for scripts: point and segment tests, the signed area and winding, and the clip
// to a circle, on one or more closed contours in a vertex array (Vec3 elements) with a list of
// contour sizes (u16). The address forms take the two arrays by guest address, the list ending at
// its first 0; the handle forms take two script arrays (the list's count is the contour count).
//
// Before a routine reads an outline the natives check that the list and every vertex it counts lie
// in guest memory: a list or vertex array that does not gives the failure value (0, kZero, or no
// output). A handle that names no script array is an empty outline, or for an output, no output.
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::natives {

// The most entries an address-form list is counted to.
inline constexpr uint32_t kOutlineListMostEntries = 0xFFFF;
// The vertices that the handle form's output array is grown by beyond the clipped-edge records.
inline constexpr uint32_t kOutlineClipSpareVertices = 128;

// The block of an outline of contour_count contours; false when the list or the vertices it counts
// are not all readable.
bool OutlineInfoFromArrays(math::OutlineInfo* info, uint32_t vertices, uint32_t list, uint32_t contour_count);

// The outline in info clipped to the circle, as one contour into the output arrays: the vertices
// that fit in the writable memory at out_vertices (at most kWallSpanOutlineMostPoints), and the
// list n, 0 at out_list, which needs room for its two entries. info's vertices, contour sizes and
// contour count then describe the output.
void OutlineClipToCircleInto(math::OutlineInfo* info, const math::Vec3& centre, float radius, uint32_t out_vertices,
                             uint32_t out_list);

uint32_t NativeOutlineContainsPoint(uint32_t vertices, uint32_t list, uint32_t point);
uint32_t NativeOutlineContainsPointByHandle(uint32_t vertices, uint32_t list, uint32_t point);
// The crossing nearest to the start goes to crossing unless that is 0.
uint32_t NativeOutlineSegmentIntersect(uint32_t vertices, uint32_t list, uint32_t start, uint32_t end,
                                       uint32_t crossing);
uint32_t NativeOutlineSegmentIntersectByHandle(uint32_t vertices, uint32_t list, uint32_t start, uint32_t end,
                                               uint32_t crossing);
float NativeOutlineSignedArea(uint32_t vertices, uint32_t list);
float NativeOutlineSignedAreaByHandle(uint32_t vertices, uint32_t list);
uint32_t NativeOutlineIsClockwise(uint32_t vertices, uint32_t list);
uint32_t NativeOutlineIsClockwiseByHandle(uint32_t vertices, uint32_t list);
// Writes the outline clipped to the circle as one contour into the output arrays: the list reads
// n, 0. Only as many vertices are written as the output array has committed room for.
void NativeOutlineClipToCircle(uint32_t vertices, uint32_t list, uint32_t centre, float radius, uint32_t out_vertices,
                               uint32_t out_list);
// Grows the output vertex array to the clipped-edge records + kOutlineClipSpareVertices and its
// list to one entry, and writes at most that many vertices; the counts become n and 1.
void NativeOutlineClipToCircleByHandle(uint32_t vertices, uint32_t list, uint32_t centre, float radius,
                                       uint32_t out_vertices, uint32_t out_list);

}  // namespace tarn::natives
