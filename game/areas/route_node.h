// The route search's node: a path point with the search's cost, estimate and bookkeeping, and the
// operations every part of the search uses on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/path_points.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

inline constexpr uint16_t kNoRouteNode = 0xFFFF;  // no parent, not open, none found
// The route search's null threshold: a radius that is none, the length of a node that is not a
// link, the start of a link's length sum and the threshold of the planar turn tests.
inline constexpr float kRouteNullThreshold = 0.0f;

struct RouteNode {
  PathPoint point;  // copied as one block
  orvix::be<float> cost;      // length of the best known route from the start
  orvix::be<float> estimate;  // RouteNodeHeuristic when first filed
  orvix::be<uint16_t> parent;         // node index, kNoRouteNode for the start
  orvix::be<uint16_t> open_position;  // in the open list, kNoRouteNode when not open
};
static_assert(offsetof(RouteNode, cost) == 128 && offsetof(RouteNode, estimate) == 132 &&
              offsetof(RouteNode, parent) == 136 && offsetof(RouteNode, open_position) == 138);
static_assert(sizeof(RouteNode) == 140);

// The node's area: a link's target area, else its area word.
uint32_t RouteNodeArea(uint32_t node);
// Address of the node's current point: a corner's exit sample, a link's exit position, else sample 0.
uint32_t RouteNodePoint(uint32_t node);
// Copies bytes 0 to 124 of a point (everything up to the pinned byte); the rest of dst stays.
void RouteNodeCopy(uint32_t dst, uint32_t src);
// 1 when two nodes stand for the same waypoint (bitwise positions of plain points, the vertex of
// corners, the chain of links), else 0; kinds past 2 equal nothing.
uint32_t RouteNodeEquals(uint32_t a, uint32_t b);
// Straight 3D distance from the node's current point to goal, plus a link's length.
float RouteNodeHeuristic(uint32_t node, const math::Vec3* goal, uint32_t context);
// Collector step of one node: its area and, for a link, its target area and object.
void RouteNodeRelocate(uint32_t node);

}  // namespace tarn::areas
