// The corners of an outline that a route seen from a viewpoint could turn around, and the culling
// of those that an edge facing the viewpoint hides.
#pragma once

#include <cstdint>

#include "game/math/outline.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

// A corner as the route expansions see it (global vertex indices of the outline).
struct OutlineCorner {
  orvix::be<uint32_t> vertex;
  orvix::be<uint32_t> side;  // prev or next: the neighbour on the side the viewpoint passes
  orvix::be<uint32_t> prev;
  orvix::be<uint32_t> next;
};
static_assert(sizeof(OutlineCorner) == 16);

// Writes, packed at the front of corners (room for capacity records), one record per vertex at
// which the outline, seen from viewpoint, turns away so that a route can pass around it; sign
// orients the turn test (the route expansions pass -1). Returns the number written.
uint32_t OutlineCornerCandidates(const OutlineInfo* info, const Vec3* viewpoint, OutlineCorner* corners,
                                 uint32_t capacity, float sign);
// Keeps, packed at the front, the first count records whose vertex no edge facing viewpoint hides;
// returns how many remain.
uint32_t OutlineCullHiddenCorners(const OutlineInfo* info, const Vec3* viewpoint, OutlineCorner* corners,
                                  uint32_t count);

}  // namespace tarn::math
