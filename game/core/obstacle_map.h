// The obstacle map: the game's one set of circular obstacles on the ground plane, with a loose
// quadtree over the circles' bounding boxes for the avoidance queries (obstacle_queries.h).
// Adding a circle only marks the map dirty; the next query rebuilds the tree (ObstacleMapRefresh).
// The map is built with a leaf limit of 3 and a maximum depth of −1, so the root is always a leaf
// that holds every circle in insertion order.
//
// No lock of its own: the world update and the script natives never use it at the same time. The
// routines that build or query the tree run on a guest thread (their temporary lists live on its
// stack).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct ObstacleCircle {
  orvix::be<float> x, y, radius;
};
static_assert(sizeof(ObstacleCircle) == 12);

// The minimum corner, then the maximum corner.
struct ObstacleRect {
  orvix::be<float> x0, y0, x1, y1;
};
static_assert(sizeof(ObstacleRect) == 16);

inline constexpr uint32_t kObstacleNoChildIndex = 0xFFFFFFFF;

struct ObstacleNode {
  U32Vector items;               // addresses of ObstacleCircles in the map's circle storage
  orvix::be<uint32_t> child[4];  // node addresses (0: none); node indices while the tree is built
};
static_assert(offsetof(ObstacleNode, child) == 12);
static_assert(sizeof(ObstacleNode) == 28);

struct ObstacleMap {
  U32Vector circles;    // ObstacleCircle elements
  ObstacleRect bounds;  // union of the circles' boxes at the last build; the root's rectangle
  U32Vector nodes;      // ObstacleNode elements, node 0 the root
  uint8_t dirty;        // circles added since the last build
  uint8_t padding[3];
};
static_assert(offsetof(ObstacleMap, bounds) == 12 && offsetof(ObstacleMap, nodes) == 28 &&
              offsetof(ObstacleMap, dirty) == 40);
static_assert(sizeof(ObstacleMap) == 44);

inline constexpr int32_t kObstacleLeafLimit = 3;
inline constexpr int32_t kObstacleMaxDepth = -1;
inline constexpr uint32_t kObstacleReservedCircles = 100;
inline constexpr uint32_t kObstacleReservedNodes = 100;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_obstacle_map_instance;  // ObstacleMapInstance

// The map's address, or 0 when the heap cannot supply the record (logged).
uint32_t ObstacleMapCreate();
// Empties the map of ObstacleMapInstance, keeping the circle and node storage.
void ObstacleMapClear();
// Frees the map of ObstacleMapInstance and all it owns; the caller then clears the instance word.
void ObstacleMapDestroy();
// Appends a circle to the map of ObstacleMapInstance; dropped (logged) when the storage cannot grow.
void ObstacleMapAddCircle(float x, float y, float radius);
// Rebuilds bounds and tree when the map is dirty.
void ObstacleMapRefresh(uint32_t map);
void ObstacleMapBuildTree(uint32_t map);
// Builds node index over the U32Vector of circle addresses at items, recursively.
void ObstacleTreeBuildNode(uint32_t map, uint32_t index, uint32_t rect, uint32_t items, int32_t limit, int32_t depth,
                           int32_t max_depth);
// Appends to the U32Vector out the address of every circle held by a node whose rectangle touches
// the query rectangle. map is not read.
void ObstacleTreeQuery(uint32_t map, uint32_t out, uint32_t query_rect, uint32_t node, uint32_t node_rect);

// The bounding box of a run of circles, grown from the empty start box; shared with the queries.
struct ObstacleBox {
  float x0, y0, x1, y1;
};
ObstacleBox ObstacleBoxStart();
void ObstacleBoxAdd(ObstacleBox& box, float x, float y, float r);

}  // namespace tarn::core
