// Where the segment from a to b first meets the boundary of an outline (planar; z only enters the
// reported point). A crossing at a counts, one at b does not; on equal parameters the first edge in
// contour and edge order keeps it; edges parallel to the segment never cross. Contours that the
// status table switches off are passed over. The outputs are written only on a crossing, each only
// when its pointer is not null: the point, and the global indices of the edge's start and end.
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::math {

uint32_t OutlineSegmentIntersect(const OutlineInfo* info, const Vec3* a, const Vec3* b, Vec3* hit,
                                 orvix::be<uint32_t>* edge_start, orvix::be<uint32_t>* edge_end);
// Leaves out the edge that starts at vertex skip_start.
uint32_t OutlineSegmentIntersectSkipEdge(const OutlineInfo* info, const Vec3* a, const Vec3* b, uint32_t skip_start,
                                         Vec3* hit, orvix::be<uint32_t>* edge_start, orvix::be<uint32_t>* edge_end);
// Leaves out the two edges that start or end at vertex skip_vertex.
uint32_t OutlineSegmentIntersectSkipVertex(const OutlineInfo* info, const Vec3* a, const Vec3* b,
                                           uint32_t skip_vertex, Vec3* hit, orvix::be<uint32_t>* edge_start,
                                           orvix::be<uint32_t>* edge_end);
// 1 when a crossing exists.
uint32_t OutlineSegmentCrosses(const OutlineInfo* info, const Vec3* a, const Vec3* b);

}  // namespace tarn::math
