// The tactical map's quadtree of cells: 5,462 nodes over a fixed square of the ground plane, each
// with one mark byte per draw channel, then the tree's dirty byte and the bounds it is built over.
// Node 0 is a sentinel, node 1 the root; level L (0 to 6) holds 4^L nodes from MapLevelFirst(L).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/math/shapes.h"
#include "orvix/log.h"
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
inline constexpr uint8_t kMapClassBits = 0x03;
inline constexpr uint8_t kMapVisibleBit = 0x04;
inline constexpr uint8_t kMapAgeBits = 0xF8;   // age 31, the age of a cell just marked
inline constexpr uint8_t kMapAgeStep = 0x08;
inline constexpr uint8_t kMapAgeShift = 3;
inline constexpr uint8_t kMapAgeNewest = 31;
inline constexpr uint8_t kMapMixedSummary = 0xF8;  // a block whose nodes disagree in visibility
inline constexpr int32_t kMapBuildCell = 128;        // MapTreeBuild snaps its root to this grid
inline constexpr int32_t kMapBuildCellShift = 7;
// The height range a box must lie in to get a cell.
inline constexpr float kMapHeightLow = -4096.0f;
inline constexpr float kMapHeightHigh = 4096.0f;

// Cell code bits (an object's cell word, GameObject::box_written).
struct MapCellBits {
  static constexpr uint32_t kNode = 0x03FFFFFF;
  static constexpr uint32_t kSummarise = 0x04000000;  // through the node two levels above
  static constexpr uint32_t kWidthShift = 27;          // block width - 1, two bits
  static constexpr uint32_t kHeightShift = 29;         // block height - 1, two bits
  static constexpr uint32_t kBlock = 0x78000000;
  static constexpr uint32_t kWidthTwo = 0x08000000;    // a horizontal pair
  static constexpr uint32_t kHeightTwo = 0x20000000;   // a vertical pair
  static constexpr uint32_t kInvalid = 0x80000000;     // the object must be placed again
};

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

// The map view parameters of the panel being updated, and the tree search's query; one instance,
// used by one HUD walk at a time.
struct MapViewState {
  orvix::be<uint32_t> channel;  // the current channel, 0 to 15
  orvix::be<uint32_t> tree;     // MapTree
  orvix::be<int32_t> point_x, point_y;
  orvix::be<int32_t> radius;    // 0: the camera's view volume classifies
  orvix::be<uint32_t> camera;   // render::MapCameraRecord
  orvix::be<float> scale_a, scale_b;
  orvix::be<int32_t> query[4];  // x0, y0, x1, y1
  orvix::be<uint32_t> search_state;  // the class MapNodeSetSubtree and MapNodeClearSubtree write
  uint8_t age_period;           // 0 until the first map panel update
  uint8_t map_active;           // from the map panel update to the panel scene pass's frame entry
  uint8_t padding[2];
};
static_assert(offsetof(MapViewState, query) == 32 && offsetof(MapViewState, age_period) == 52);
extern bridge::PlacedGuestGlobal<MapViewState> g_map_view;

// A period that divides the frame counter: 0 is taken as 1, logged as the caller's counted line.
uint32_t MapPeriod(uint32_t period, orvix::RepeatedLine& line, std::string_view what);

// Builds the empty tree in the block at tree: every node's marks clear (the sentinel's all
// inside), the squares split at their midpoints down to the leaves, parents, children and the
// level grids' right and down links; the stored bounds are the root square's.
void MapTreeInit(uint32_t tree);
// Rebuilds the tree over a rectangle of the ground plane: the root snapped outwards to the
// 128-unit grid with one cell to spare, within ±32767, as deep as its smaller side allows (1 to
// 7 levels); marks cleared, links written as MapTreeInit does. A rectangle without area (an
// empty world) keeps the root square of MapTreeInit. The stored bounds stay.
void MapTreeBuild(uint32_t tree, float x0, float y0, float x1, float y1);

// The cell code of the query rectangle (g_map_view) below node, which must hold it: the node of
// the lowest level that holds it, or a pair of its children when it crosses one midline; 0 when
// node does not hold the query.
uint32_t MapTreeSearch(uint32_t tree, uint32_t node);
// The insertion code of the query rectangle below node, which must hold it: the node of the
// lowest level that holds it; a query that crosses that node's midlines gets the block of the
// deepest level below whose nodes it overlaps are at most 4 by 4 (bit 26 when the node two
// levels above the block holds it whole). 0 when node does not hold the query.
uint32_t QuadTreeInsert(uint32_t tree, uint32_t node);
// The cell code of a box (min x, y, z, max x, y, z) found from start (0: the root), climbing
// through the parents while the node does not hold the box with its one-unit margin: placement
// 0 inserts (QuadTreeInsert), any other searches (MapTreeSearch); 0 when the box's height range
// is outside the map's or the root does not hold it (the sentinel's code).
uint32_t MapTreeFindCell(uint32_t tree, const math::Aabb& box, uint32_t start, uint8_t placement);

// Write g_map_view's search state as the current channel's view class into the subtree: the
// first after a node that was inside, the second otherwise (both write the whole subtree).
void MapNodeSetSubtree(uint32_t tree, uint32_t node);
void MapNodeClearSubtree(uint32_t tree, uint32_t node);
// Brings the current channel's view classes of node's subtree up to date with the map view.
void MapTreeClassify(uint32_t tree, uint32_t node);
uint8_t MapNodeBoxClass(uint32_t tree, uint32_t node);

// Marks the cell's nodes in the current channel: seen (age 31) and, with visible, visible.
// A code whose node or block does not lie in the tree marks nothing.
void MapCellMark(uint32_t tree, uint32_t code, uint32_t visible);
// The channel's mark of a single node, or a block's summary; 0 (never seen) for a code that does
// not name nodes of the tree.
uint8_t MapCellVisibility(uint32_t tree, uint32_t code, uint32_t channel);
// The view class of the object's cell in the channel; with item (a render::RenderObject), its
// map flag bits 13 and 14 follow the class.
uint8_t MapObjectCellClass(uint32_t world, uint32_t object, uint32_t item, uint32_t channel);
// One frame of ageing of the channel's marks: every non-zero age on frames the age period
// divides, else only ages 31 and 1.
void MapTreeAgeMarks(uint32_t tree, uint32_t channel);
// Marks the cells of the channel's batch objects and drops them from the channel's list.
void MapSlotFlush(uint32_t tree, uint32_t channel);
// The per-frame step: the rebuild a set dirty byte asks for, then new cells for the list-16
// objects that lost theirs; clears the world's cell-refresh byte.
void MapTreeRefresh(uint32_t world);

// The block of nodes a cell code names, top-left first, row by row.
struct MapBlock {
  uint16_t nodes[16];
  uint32_t count = 0;
};
// False (logged) when the code's node index or block leaves the tree, and for the code of an
// object never placed. An object waiting to be placed again (kInvalid) keeps the block it was last
// placed in until the refresh places it: an object that moves each frame is otherwise left out of
// every frame drawn before the refresh.
bool MapCellBlock(const MapTree& tree, uint32_t code, MapBlock& block);

}  // namespace tarn::app
