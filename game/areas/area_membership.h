// Which area an object with an agent stands in, updated as it moves, and what its agent records
// about the area it left: where, through which edge, and for how long it has been outside.
#pragma once

#include <cstdint>

namespace tarn::areas {

// The frame's area update of the object (agent its AreaAgent, elapsed seconds since the last one).
void AreaAgentUpdateArea(uint32_t agent, uint32_t object, float elapsed);
// Makes area (an area object or 0) the agent's current area, moving the object between the areas'
// object lists.
void AreaAgentSetArea(uint32_t agent, uint32_t area, uint32_t object);
// Writes to out (a guest Vec3) the planar unit normal of the edge through which the previous area
// was left; the zero vector without a previous area or a usable exit edge.
void AreaAgentExitNormal(uint32_t agent, uint32_t out);

}  // namespace tarn::areas
