// The natives over the outline of the area that the current agent stands in: the outline's visible
// silhouette vertices from a point, each with its chosen neighbour, as a script array, and the
// region that a point sees within a radius written into script buffers. Without an agent or an
// area they touch no record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// An element of NativeListOutlinePairs' array: the polygon's id, then each vertex with its index
// within the polygon.
struct OutlineVertexPair {
  orvix::be<uint32_t> polygon_id;
  math::Vec3 a;
  orvix::be<uint32_t> index_a;
  math::Vec3 b;
  orvix::be<uint32_t> index_b;
};
static_assert(offsetof(OutlineVertexPair, a) == 4 && offsetof(OutlineVertexPair, index_a) == 16 &&
              offsetof(OutlineVertexPair, b) == 20 && offsetof(OutlineVertexPair, index_b) == 32);
static_assert(sizeof(OutlineVertexPair) == 36);

// A handle of an array of the silhouette vertices of the agent's area outline seen from *point,
// each paired with the neighbour that mode selects (0: the one on the negative side): capacity at
// least 1. Without an agent, area or readable point, an empty array of 1-byte elements.
uint32_t NativeListOutlinePairs(uint32_t point, uint8_t mode);
// Writes the region that *start sees within radius of the agent's area outline: its points to
// first_out (as many as its writable memory holds) and the list n, 0 to second_out; answers
// second_out. Without an agent, area or readable start only the 0 at index 0 is written.
uint32_t NativeOutlineSearch(uint32_t start, uint32_t unused, uint32_t first_out, uint32_t second_out, float radius);

}  // namespace tarn::natives
