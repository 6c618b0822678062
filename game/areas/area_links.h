// The area records' link steps that the world's area pass runs for the objects linked to an area
// record, and the occupancy switch of an object in the areas its attached objects carry
// (AreaAgentSetActive, declared with the agent).
#pragma once

#include <cstdint>

#include "game/areas/area_agent.h"
#include "game/math/outline.h"

namespace tarn::areas {

// AreaChangeEntry::state of an occupant entry.
inline constexpr uint32_t kOccupantEntered = 1;  // not refreshed yet
inline constexpr uint32_t kOccupantLeaving = math::kContourSwitchedOff;

// link: the object's own link word (its area record); mode 1 before the area steps of the
// frame's other objects, 0 after them. Both leave the link and the object as they are.
void AreaLinkUpdate(uint32_t link, uint32_t object, uint32_t mode);
void AreaLinkRemove(uint32_t link, uint32_t object);

}  // namespace tarn::areas
