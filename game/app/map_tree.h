// The tactical map's quadtree of cells: 5,462 nodes over a fixed square of the ground plane, each
// with one mark byte per draw channel, then the tree's dirty byte and the bounds it is built over.
// Node 0 is a sentinel, node 1 the root; level L (0 to 6) holds 4^L nodes from MapLevelFirst(L).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kMapChannelCount = 16;
inline constexpr uint32_t kMapLevelCount = 7;
inline constexpr uint32_t kMapNodeCount = 5462;
inline constexpr uint16_t kMapSentinel = 0;
inline constexpr uint16_t kMapRoot = 1;
inline constexpr uint16_t kMapNoLink = 0;  // a missing child or neighbour names the sentinel
inline constexpr int16_t kMapRootExtent = 1200;       // the root square is ±1200 world units
inline constexpr int16_t kMapSentinelExtent = 32767;  // the sentinel covers every s16 point
inline constexpr uint8_t kMapClassInside = 3;         // view class bits of a mark byte

constexpr uint32_t MapLevelFirst(uint32_t level) { return ((1u << (2 * level)) + 2) / 3; }
constexpr uint32_t MapLevelSide(uint32_t level) { return 1u << level; }
static_assert(MapLevelFirst(kMapLevelCount - 1) == 1366 && MapLevelFirst(kMapLevelCount) == kMapNodeCount);

// One cell: its marks (bits 0-1 view class, bit 2 visible, bits 3-7 age), its square (inclusive
// corners), and its links by node index. Children are (low x, low y), (high x, low y),
// (low x, high y), (high x, high y).
struct MapNode {
  uint8_t marks[kMapChannelCount];
  orvix::be<int16_t> x0, y0, x1, y1;
  orvix::be<uint16_t> parent;
  orvix::be<uint16_t> first_child;  // 0 for a leaf
  orvix::be<uint16_t> right;        // the next node in +x at the same level, 0 at the edge
  orvix::be<uint16_t> down;         // the next node in +y at the same level, 0 at the edge
};
static_assert(offsetof(MapNode, x0) == 16 && offsetof(MapNode, parent) == 24);
static_assert(sizeof(MapNode) == 32);

struct MapTree {
  MapNode nodes[kMapNodeCount];
  uint8_t dirty;
  uint8_t padding[3];
  orvix::be<float> bounds[4];  // x0, y0, x1, y1 the tree is rebuilt over
};
static_assert(offsetof(MapTree, dirty) == kMapNodeCount * sizeof(MapNode));
static_assert(sizeof(MapTree) == 174804);

// Builds the empty tree in the block at tree: every node's marks clear (the sentinel's all
// inside), the squares split at their midpoints down to the leaves, parents, children and the
// level grids' right and down links; the stored bounds are the root square's.
void MapTreeInit(uint32_t tree);

}  // namespace tarn::app
