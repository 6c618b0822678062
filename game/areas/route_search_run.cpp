/*
 * Runs an agent's route search in bounded slices. RouteSearchRun repeats RouteSearchStep until the
 * route is found or ruled out, a stop is requested or the step allowance is spent. A step either
 * finishes an interrupted expansion or pops the best open node, tests it against the goal and
 * expands it. What has to survive between slices is kept in the RouteSearch: the pending node, the
 * interruption flags and the open list.
 */
#include "game/areas/route_search_run.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_build_path.h"
#include "game/areas/route_expand_node.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kNodeBytes = uint32_t(sizeof(RouteNode));
constexpr uint32_t kGoalOffset = uint32_t(offsetof(RouteSearch, goal));

uint32_t NodeAddress(const RouteSearch& s, uint32_t index) { return s.nodes.data + index * kNodeBytes; }

// A node within the goal tolerance of the goal on every axis; only plain points and corners can be.
bool ReachesGoal(uint32_t node, const math::Vec3& goal) {
  const PathPoint& p = GuestRef<PathPoint>(node);
  const uint32_t kind = p.kind;
  // A link node never ends the search, even when its exit lies at the goal.
  if (kind != kPathPlain && kind != kPathCorner) return false;
  // RouteNodePoint does not check the index, so a bad one has to be refused before the address is
  // formed.
  if (kind == kPathCorner && p.exit_index >= kPathCornerSamples) return false;
  const math::Vec3& at = GuestRef<math::Vec3>(RouteNodePoint(node));
  const auto near = [](float a, float b) { return std::abs(a - b) <= kRouteGoalTolerance; };
  return near(at.x, goal.x) && near(at.y, goal.y) && near(at.z, goal.z);
}

// Expands a copy of node index (the expansions may change the copy's indices).
void Expand(uint32_t search, uint32_t index, bool with_tail) {
  // The copy also keeps the node readable while successors are appended, which can move the node
  // array. If the scratch cannot be had, the node yields no successors.
  core::HeapScratch local(kNodeBytes);
  if (!local) return;
  const RouteSearch& s = GuestRef<RouteSearch>(search);
  const uint32_t node = NodeAddress(s, index);
  RouteNodeCopy(local.address(), node);
  if (with_tail) {
    const RouteNode& from = GuestRef<RouteNode>(node);
    RouteNode& to = GuestRef<RouteNode>(local.address());
    to.cost = from.cost;
    to.estimate = from.estimate;
    to.parent = from.parent;
    to.open_position = from.open_position;
  }
  // The goal's area follows the goal in RouteSearch, so this one address gives the callee both.
  RouteExpandNode(local.address(), search + kGoalOffset, s.context, search);
}

}  // namespace

bool RouteSearchStopRequested() {
  const PathRequestQueue* q = core::GuestRecordOrNull<PathRequestQueue>(*g_path_request_queue);
  return q != nullptr && q->stop == 1;
}

uint8_t RouteSearchInterruptCheck(uint32_t search) {
  RouteSearch& s = GuestRef<RouteSearch>(search);
  // Once set, the flag stays set until RouteSearchStep clears it, even if the stop request has
  // gone by then.
  if (s.interruptible != 0 && RouteSearchStopRequested()) s.interrupted = 1;
  return s.interrupted;
}

void RouteSearchStep(uint32_t search) {
  RouteSearch& s = GuestRef<RouteSearch>(search);
  const uint16_t pending = s.pending_node;
  if (pending != kNoRouteNode) {
    // An interrupted expansion now runs to its end.
    s.interrupted = 0;
    // Ignoring stop requests here guarantees progress; otherwise repeated requests could restart
    // the same expansion forever. current_node still names this node, so its successors are
    // charged to it, and those filed the first time are ignored as no cheaper.
    s.interruptible = 0;
    if (pending < s.nodes.count) Expand(search, pending, /*with_tail=*/true);
    s.pending_node = kNoRouteNode;
    s.interruptible = 1;
    return;
  }
  if (s.open_list.count == 0 || s.open_list.data == 0) return;

  // The list is sorted by descending total cost, so the last entry is the cheapest: with totals 9,
  // 7 and 4 the count drops from 3 to 2 and entry 2 is taken.
  const uint16_t count = std::min<uint16_t>(uint16_t(s.open_list.count - 1), s.open_list.capacity);
  s.open_list.count = count;
  const uint16_t index = GuestRef<be<uint16_t>>(s.open_list.data + uint32_t(count) * uint32_t(sizeof(uint16_t)));
  s.current_node = index;
  if (index >= s.nodes.count) return;
  const uint32_t node = NodeAddress(s, index);
  // Tested when a node is popped, not when it is filed, so a cheaper open route is still looked at
  // first.
  if (ReachesGoal(node, s.goal)) {
    s.found_node = index;
    s.open_list.count = 0;
    return;
  }
  // Marks the node as off the list, so that RouteNodeOpen pushes it again if a cheaper way to it
  // turns up.
  GuestRef<RouteNode>(node).open_position = kNoRouteNode;
  // Set before expanding, so that an interrupted expansion leaves it in place for the next step.
  s.pending_node = index;
  s.interrupted = 0;
  Expand(search, index, /*with_tail=*/false);
  if (s.interrupted == 0) s.pending_node = kNoRouteNode;
}

uint32_t RouteSearchRun(uint32_t agent) {
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  // An allowance of 0 or 1 means the default, which is also what the 1 stored after a found route
  // leads to.
  const uint32_t allowed = a.search_steps >= 2 ? uint32_t(a.search_steps) : kRouteDefaultSteps;
  if (AreaAgentIsSearching(agent) == 0) return 0;
  AreaVector& detours = GuestRef<AreaVector>(AgentDetours(agent));
  // i leaves out the step that ends the search: a route found on the first step returns 0, as does
  // an agent that is not searching.
  for (uint32_t i = 0;;) {
    const uint32_t search = a.search;
    if (search != 0) RouteSearchStep(search);
    a.search_step_count = a.search_step_count + 1;
    const RouteStatus status = AreaAgentRouteStatus(agent);
    if (status == kRouteFound) {
      if (search != 0) RouteBuildPath(search, agent + uint32_t(offsetof(AreaAgent, steps)));
      detours.count = 0;
      a.query_priority = 0;
      a.search_steps = 1;
      a.route_changed = 1;
      a.route_status = status;
      return i;
    }
    if (status == kRouteNone) {
      a.steps.count = 0;
      detours.count = 0;
      a.query_priority = 0;
      a.route_changed = 1;
      a.route_status = status;
      return i;
    }
    // Checked after the status, so that a search that has just ended is still recorded.
    if (RouteSearchStopRequested()) return i;
    if (++i >= allowed) return i;
  }
}

}  // namespace tarn::areas
