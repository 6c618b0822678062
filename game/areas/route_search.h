// The route search record an agent's route request attaches: the start point, the goal, and the
// node array and open list of a best-first search over route nodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/path_points.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

struct RouteSearch {
  PathPoint start;
  math::Vec3 goal;
  orvix::be<uint32_t> goal_area;  // TableRecord
  orvix::be<uint32_t> context;    // handed to node expansion: the search itself
  orvix::be<uint16_t> found_node;    // kNoRouteNode while none
  orvix::be<uint16_t> current_node;  // popped last
  orvix::be<uint16_t> pending_node;  // awaiting a continued expansion, or kNoRouteNode
  uint8_t interrupted;               // the last expansion stopped early
  uint8_t interruptible;             // 0 while a continued expansion runs to its end
  core::ShortArray open_list;        // u16 node indices, the best node last
  core::ShortArray nodes;            // RouteNode
  uint8_t option;                    // the request's option byte: path building re-resolves areas
  uint8_t padding173[3];
  orvix::be<float> agent_value;      // the agent's search value
  orvix::be<float> goal_radius;      // the agent's search radius scaled: the corners' clearance
  orvix::be<uint32_t> detour_count;  // nodes offered through the detours
  orvix::be<float> parameter;        // the request's float
  orvix::be<uint32_t> obstacles;     // address of the agent's obstacle list, inside the agent
};
static_assert(offsetof(RouteSearch, goal) == 128 && offsetof(RouteSearch, goal_area) == 140 &&
              offsetof(RouteSearch, context) == 144 && offsetof(RouteSearch, found_node) == 148 &&
              offsetof(RouteSearch, pending_node) == 152 && offsetof(RouteSearch, interrupted) == 154 &&
              offsetof(RouteSearch, open_list) == 156 && offsetof(RouteSearch, nodes) == 164 &&
              offsetof(RouteSearch, option) == 172 && offsetof(RouteSearch, agent_value) == 176 &&
              offsetof(RouteSearch, goal_radius) == 180 && offsetof(RouteSearch, detour_count) == 184 &&
              offsetof(RouteSearch, parameter) == 188 && offsetof(RouteSearch, obstacles) == 192);
static_assert(sizeof(RouteSearch) == 196);

// Appends an uninitialised RouteNode to a core::ShortArray of nodes and returns its address; 0,
// nothing appended, when the array holds 0xFFFF nodes already or the heap cannot grow it.
uint32_t RouteNodeArrayEmplace(uint32_t array);
// Appends the u16 stored at value to a core::ShortArray of u16; false when nothing was appended.
bool U16ShortArrayPush(uint32_t array, uint32_t value);
// The collector routine of a search: marks it once, relocates its pointers, its nodes' and the
// interior pointer to the agent's obstacle list.
void RouteSearchCollect(uint32_t search);

}  // namespace tarn::areas
