// Time-sliced stepping of an agent's route search: a bounded number of node steps per call, and
// the search's end turned into the agent's path or its failure.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Steps per call when the agent's search_steps byte is 0 or 1.
inline constexpr uint32_t kRouteDefaultSteps = 10;
// How near the goal, on every axis, a node must come to end the search.
inline constexpr float kRouteGoalTolerance = 0.01f;

// 1 while the path work of this frame is to give way (the path-request queue's stop byte reads 1).
bool RouteSearchStopRequested();
// The expansion's interruption check: when the search (a RouteSearch) may be interrupted and a stop
// is requested, sets its interrupted byte. Returns that byte: non-zero means return now.
uint8_t RouteSearchInterruptCheck(uint32_t search);

// One step of the search: continues an interrupted expansion to its end, or pops the best open
// node, ends the search when it reaches the goal, and expands it.
void RouteSearchStep(uint32_t search);
// Runs the agent's search for at most its allowed steps; a found route is built into the agent's
// path steps, a failed one clears them. The steps counted (0 when the agent was not searching).
uint32_t RouteSearchRun(uint32_t agent);

}  // namespace tarn::areas
