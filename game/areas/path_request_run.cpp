/*
 * Turns a start and a goal into a seeded route search on an agent, directly or through a
 * fixed-size queue. PathRequestQueueAdd fills a slot and marks the agent as searching;
 * PathRequestQueueRun later passes the slots to PathRequestRun, which drops the old route, places
 * both points in areas, checks reachability and has PathSearchSeed create the first node. The
 * agent owns the link to its search record, and its status is worked out from that record, so it
 * is recomputed after the drop and again after seeding.
 */
#include "game/areas/path_request_run.h"

#include <algorithm>

#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_reach.h"
#include "game/areas/area_rebuild_outline.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/areas/world_find_area.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

constexpr uint32_t kOpenEntryBytes = uint32_t(sizeof(uint16_t));

AreaAgent& Agent(uint32_t agent) { return GuestRef<AreaAgent>(agent); }

// A fresh search record, empty and not yet seeded; 0 when the heap has no room.
uint32_t SearchCreate() {
  uint32_t search = 0;
  {
    core::HeapLockScope lock;
    search = core::HeapNew(sizeof(RouteSearch));
  }
  if (search == 0) return 0;
  RouteSearch& s = GuestRef<RouteSearch>(search);
  // Only the bookkeeping starts here; PathRequestRun and PathSearchSeed fill in the start, goal,
  // option and radius afterwards.
  s.found_node = kNoRouteNode;
  s.pending_node = kNoRouteNode;
  s.interrupted = 0;
  s.interruptible = 1;
  s.open_list = {};
  s.nodes = {};
  s.detour_count = 0;
  return search;
}

// The area object holding point for the agent, or failing that the nearest one within radius, point
// moved onto its outline; 0 when there is none. *no_point as WorldFindNearestArea leaves it.
uint32_t FindArea(uint32_t world, math::Vec3& point, uint16_t mask, float radius, uint8_t* no_point) {
  // A direct hit returns without touching no_point, so a caller that tests the flag has to set it
  // to 0 first.
  const uint32_t at = WorldFindAreaAt(world, point, mask);
  if (at != 0) return at;
  return WorldFindNearestArea(world, point, &point, mask, no_point, radius);
}

}  // namespace

void AreaAgentUpdateStatus(uint32_t agent) { Agent(agent).route_status = AreaAgentRouteStatus(agent); }

uint8_t AreaAgentIsSearching(uint32_t agent) { return AreaAgentRouteStatus(agent) == kRouteSearching ? 1 : 0; }

void PathSearchSeed(uint32_t search, uint32_t start_point, const PathGoal& goal, uint32_t context) {
  RouteSearch& s = GuestRef<RouteSearch>(search);
  s.start = GuestRef<PathPoint>(start_point);
  s.goal = goal.position;
  s.goal_area = goal.area;
  s.context = context;
  s.found_node = kNoRouteNode;
  s.pending_node = kNoRouteNode;
  s.interruptible = 1;
  s.interrupted = 0;
  // Only the counts go back to 0, the storage stays for reuse. The node added next is therefore
  // node 0, which is the index written to the open list below.
  s.nodes.count = 0;
  s.open_list.count = 0;
  const uint32_t nodes = search + uint32_t(offsetof(RouteSearch, nodes));
  const uint32_t node = RouteNodeArrayEmplace(nodes);
  if (node == 0) return;  // no heap: the search has no open node and reads as failed
  RouteNode& n = GuestRef<RouteNode>(node);
  n.point = s.start;
  n.cost = kRouteZeroCost;
  // The heuristic is handed the node, not a point, so n.point has to be stored before this call.
  n.estimate = RouteNodeHeuristic(node, &s.goal, context);
  n.parent = kNoRouteNode;
  n.open_position = 0;
  const uint32_t slot = core::ShortArrayAppend(search + uint32_t(offsetof(RouteSearch, open_list)), kOpenEntryBytes);
  if (slot == 0) return;
  GuestRef<orvix::be<uint16_t>>(slot) = uint16_t(0);
}

void PathRequestRun(uint32_t agent, const math::Vec3& start, const math::Vec3& goal, uint8_t option,
                    float parameter) {
  AreaAgent& a = Agent(agent);
  // Dropping the route first means that each early return below leaves the agent without its old
  // one. The status written next then stands until seeding succeeds.
  AreaAgentDropRoute(agent);
  AreaAgentUpdateStatus(agent);
  // FindArea may move a point onto an outline, so it works on copies and the caller's vectors stay
  // unchanged.
  math::Vec3 goal_copy = goal;
  math::Vec3 start_copy = start;
  const uint32_t world = *app::kCurrentWorld;
  const uint16_t mask = a.parameter_half;

  const uint32_t start_area = FindArea(world, start_copy, mask, kPathStartSnapRadius, nullptr);
  // The lookup yields an area object, while the search works with the record that owns it; an
  // object without a record counts as no area.
  const uint32_t start_record = start_area != 0 ? objects::GetOwnerLink(start_area) : 0u;
  if (start_record == 0) return;

  const uint32_t search = SearchCreate();
  if (search == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "PathRequestRun: no room for the search of agent {:#010x}", agent);
    return;
  }
  // The agent holds the record from here on, so the returns below leave it attached with no open
  // node.
  a.search = search;
  RouteSearch& s = GuestRef<RouteSearch>(search);
  s.parameter = parameter;
  s.agent_value = a.search_value;
  s.option = option;
  s.obstacles = AgentDetours(agent);
  // The goal's snap distance grows with the agent: a search_radius of 3 gives 3 * 1.0 = 3.0, while
  // the start snaps within a fixed 1.0.
  const float goal_radius = float(a.search_radius) * kPathGoalSnapFactor;
  s.goal_radius = goal_radius;
  a.search_wait = 0;

  s.start = PathPoint{};
  s.start.kind = kPathPlain;
  s.start.area = start_record;
  // This is the start after snapping, which may differ from the argument.
  s.start.samples.at[0] = start_copy;

  uint8_t no_point = 0;
  const uint32_t goal_area = FindArea(world, goal_copy, mask, goal_radius, &no_point);
  if (goal_area == 0 || no_point != 0) return;
  const uint32_t goal_record = objects::GetOwnerLink(goal_area);
  if (goal_record == 0) return;

  AreaSearchStampAdvance();
  if (AreaReachable(goal_record, s.start.area) == 0) return;

  // The search serves as its own context, and the start passed in is the one already stored inside
  // it.
  PathSearchSeed(search, search + uint32_t(offsetof(RouteSearch, start)), PathGoal{goal_copy, goal_record}, search);
  AreaAgentUpdateStatus(agent);
  a.steps.count = 0;
}

void PathRequestQueueRun() {
  const uint32_t queue = *g_path_request_queue;
  if (core::GuestRecordOrNull<PathRequestQueue>(queue) == nullptr) return;
  PathRequestQueue& q = GuestRef<PathRequestQueue>(queue);
  // The clamp keeps the loop inside the slot array whatever the stored count says.
  const uint32_t requests = std::min<uint32_t>(q.request_count, kPathRequestSlots);
  for (uint32_t i = 0; i < requests; ++i) {
    // A copy: the run allocates, and the request's fields are read after that.
    const PathRequest r = q.requests[i];
    if (r.agent == 0) continue;
    PathRequestRun(r.agent, r.start, r.goal, r.option, r.parameter);
  }
  q.request_count = 0;
  const uint32_t records = std::min<uint32_t>(q.refresh_count, kRefreshSlots);
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t record = q.refresh[i];
    if (record == 0) continue;
    AreaRebuildOutline(record, 0);
    // The mark is cleared only once the rebuild has returned.
    GuestRef<TableRecord>(record).queued = 0;
  }
  q.refresh_count = 0;
  q.stop = 0;
}

bool PathRequestQueueAdd(uint32_t agent, const math::Vec3& start, const math::Vec3& goal, uint8_t option,
                         float parameter) {
  PathRequestQueue* q = core::GuestRecordOrNull<PathRequestQueue>(*g_path_request_queue);
  // The count is also the index of the next free slot, so a count equal to kPathRequestSlots would
  // point one past the last.
  if (q == nullptr || q->request_count >= kPathRequestSlots) {
    Agent(agent).route_status = kRouteNone;
    ORVIX_LOG_WARN(core::CoreLog(), "PathRequestQueueAdd: no room to queue a request of agent {:#010x}", agent);
    return false;
  }
  PathRequest& r = q->requests[q->request_count];
  // A run resets only the count, so the slot may still hold an earlier request.
  r = PathRequest{};
  r.agent = agent;
  r.start = start;
  r.goal = goal;
  r.option = option;
  r.parameter = parameter;
  q->request_count = q->request_count + 1;
  // No search exists for this request yet, so the status is set by hand; PathRequestRun replaces
  // it with the computed one.
  Agent(agent).route_status = kRouteSearching;
  return true;
}

}  // namespace tarn::areas
