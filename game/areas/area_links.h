// The occupancy switch of an object in the areas its attached objects carry (AreaAgentSetActive,
// declared with the agent) and the states of its occupant entries.
#pragma once

#include <cstdint>

#include "game/areas/area_agent.h"
#include "game/math/outline.h"

namespace tarn::areas {

// AreaChangeEntry::state of an occupant entry.
inline constexpr uint32_t kOccupantEntered = 1;  // not refreshed yet
inline constexpr uint32_t kOccupantLeaving = math::kContourSwitchedOff;

}  // namespace tarn::areas
