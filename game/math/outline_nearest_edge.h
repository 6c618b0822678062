// The nearest edge of an outline to a point, in the x-y plane: within a reach, as a distance, and
// as a running record over several outlines. Every contour counts (no status table); among equally
// near edges the first in contour and edge order is kept, and edges of zero length never count.
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::math {

// Fields are −1 when no edge was found.
struct NearestEdgeResult {
  orvix::be<int32_t> edge_start;
  orvix::be<int32_t> edge_end;
  orvix::be<int32_t> contour;
  orvix::be<int32_t> contour_first;  // global index of the contour's first vertex
};
static_assert(sizeof(NearestEdgeResult) == 16);

// The caller's record of the nearest edge over a series of outlines.
struct NearestOutlineRecord {
  orvix::be<uint32_t> id;           // the caller's id of the outline
  orvix::be<float> distance_sq;     // starts as the caller's search limit
  orvix::be<uint32_t> edge_start;
  orvix::be<uint32_t> edge_end;
};
static_assert(sizeof(NearestOutlineRecord) == 16);

// 1 when an edge lies strictly nearer than max_dist; out is written either way.
uint32_t OutlineNearestEdgeWithin(const OutlineInfo* info, const Vec3* p, NearestEdgeResult* out, float max_dist);
// Positive infinity when the outline has no edge of non-zero length.
float OutlineEdgeDistance(const OutlineInfo* info, const Vec3* p);
// Replaces the record with {id, squared distance, edge} when this outline has an edge strictly
// nearer than the record's distance.
void OutlineNearestEdgeUpdate(const OutlineInfo* info, const Vec3* p, NearestOutlineRecord* record, uint32_t id);

}  // namespace tarn::math
