// Silhouette vertices of an outline seen from a point, in the x-y plane: the corners that lines
// from the point graze (the point is on the line of one of the corner's edges or passes from one
// side of the boundary to the other there), and the culling of those hidden behind an edge that
// faces the point.
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::math {

struct SilhouetteRecord {
  orvix::be<uint32_t> vertex;  // global index
  orvix::be<uint32_t> chosen;  // next or prev, by the sign argument (OutlineSilhouetteVertices only)
  orvix::be<uint32_t> prev;    // cyclic neighbours in the vertex's contour
  orvix::be<uint32_t> next;
};
static_assert(sizeof(SilhouetteRecord) == 16);

// Writes a record for every vertex, at most total of them (the room the caller's array has), in
// contour order and within a contour from the last vertex on; then the silhouette records are at
// the front, in that order, and the rest hold the other records. chosen = next where
// sign·side(p; v → next) ≥ 0, else prev. The second argument is not read.
uint32_t OutlineSilhouetteVertices(const OutlineInfo* info, const void* unused, const Vec3* p,
                                   SilhouetteRecord* records, uint32_t total, float sign);
// Removes the first n records whose vertex is hidden from p by an edge of the outline that faces p
// (p on its left): the vertex lies on or beyond the edge's line inside the wedge the edge spans from
// p, and is neither of the edge's ends. The last record takes a removed one's place. The count left.
uint32_t OutlineCullHiddenVertices(const OutlineInfo* info, const Vec3* p, SilhouetteRecord* records, uint32_t n);
// OutlineSilhouetteVertices with sign +1 (flag non-zero) or −1, then OutlineCullHiddenVertices.
uint32_t OutlineVisibleSilhouette(const OutlineInfo* info, const Vec3* p, SilhouetteRecord* records, uint32_t total,
                                  uint8_t flag);
// The silhouette records of one contour (first_vertex the global index of its first vertex; chosen
// is not written), culled against every contour of the outline. records needs room for one record
// per vertex of the contour.
uint32_t OutlineContourSilhouette(const OutlineInfo* info, const Vec3* p, uint32_t contour, uint32_t first_vertex,
                                  SilhouetteRecord* records);

}  // namespace tarn::math
