// The expansion toward a goal in an adjacent area: the areas joined by the connections that lead
// straight into the goal's area are merged into one temporary outline, over which the goal is
// offered when visible and the merged outline's corners otherwise.
#pragma once

#include <cstdint>

namespace tarn::areas {

// chain is the chain list (AreaVector of ChainListElement) that AreaChainSearch filled; the other
// arguments as for RouteExpandNode. 1 when the goal itself was offered.
uint32_t RouteExpandIntoGoalArea(uint32_t node, uint32_t goal, uint32_t chain, uint32_t context, uint32_t search);

}  // namespace tarn::areas
