// Detours around the circles that an agent keeps away from: a successor whose straight way cuts a
// circle is replaced by the points beside it.
#pragma once

#include <cstdint>

namespace tarn::areas {

// How far beyond a circle's radius its detour points lie.
inline constexpr float kDetourMargin = 0.1f;

// Offers successor (a RouteNode whose point is filled) to the search as seen from node (the node
// being expanded): unchanged when its way misses every circle of the context's list, else, for
// each cut circle, the two points beside it whose own way is clear. Counts each node offered.
void RouteAddDetours(uint32_t node, uint32_t context, uint32_t search, uint32_t successor, uint32_t flag);

}  // namespace tarn::areas
