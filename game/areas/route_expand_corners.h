// The corner expansion within one area: a corner turn at every vertex of the node's area outline
// that the node's current point sees and that a route could turn around.
#pragma once

#include <cstdint>

namespace tarn::areas {

// node, context and search as for RouteExpandNode (route_expand_node.h). A corner-turn node gets
// its current index moved to its leaving side first.
void RouteExpandCorners(uint32_t node, uint32_t context, uint32_t search);

}  // namespace tarn::areas
