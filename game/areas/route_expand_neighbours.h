// The expansion toward every area connected to the node's own: the approach points of its
// connections, and, while some stay unresolved, the corners of the outline merged from the area
// and its neighbours.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Arguments as for RouteExpandNode. 1 when the merged corner expansion ran through all its
// candidates; 0 without connections, when every connection was resolved straight, or when the
// expansion was interrupted.
uint32_t RouteExpandNeighbours(uint32_t node, uint32_t context, uint32_t search);

}  // namespace tarn::areas
