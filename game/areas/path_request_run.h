// Path requests: replacing an agent's route search with a fresh one seeded at the start, once the
// start and goal have been placed in areas and the goal's area is known to be reachable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// How far a start outside every area is moved onto the nearest area's outline; the factor from the
// agent's search radius to the goal's snap radius (the corners' clearance); the start node's cost.
inline constexpr float kPathStartSnapRadius = 1.0f;
inline constexpr float kPathGoalSnapFactor = 1.0f;
inline constexpr float kRouteZeroCost = 0.0f;

// What a search is seeded towards.
struct PathGoal {
  math::Vec3 position;
  orvix::be<uint32_t> area;  // TableRecord
};
static_assert(offsetof(PathGoal, area) == 12 && sizeof(PathGoal) == 16);

// Writes the agent's route status as computed from its search (AreaAgentRouteStatus).
void AreaAgentUpdateStatus(uint32_t agent);
// 1 while the agent's search is running (open nodes or an interrupted expansion), else 0.
uint8_t AreaAgentIsSearching(uint32_t agent);

// Fills search (a RouteSearch) from the start point (a PathPoint), the goal and the context, and
// creates the start node as the only open node.
void PathSearchSeed(uint32_t search, uint32_t start_point, const PathGoal& goal, uint32_t context);
// Drops the agent's search and, when start and goal lie in (or snap onto) areas of the agent's kind
// and the goal's area is reachable from the start's, seeds a new one: status 0. Else status 2.
void PathRequestRun(uint32_t agent, const math::Vec3& start, const math::Vec3& goal, uint8_t option, float parameter);

// The frame's run of the path-request queue: every queued request (at most the queue's slots) in
// order through PathRequestRun, requests of no agent passed over; then every queued area record
// through its outline rebuild (AreaRebuildOutline), its queued byte cleared; both counts and the stop byte end 0.
void PathRequestQueueRun();

// Queues a request for the path-request job and sets the agent's status to searching. A full queue
// (or none) refuses: the agent's status becomes 2 and false is returned.
bool PathRequestQueueAdd(uint32_t agent, const math::Vec3& start, const math::Vec3& goal, uint8_t option,
                         float parameter);

}  // namespace tarn::areas
