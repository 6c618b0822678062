// Filing a candidate waypoint into a route search: the relaxation step of its best-first search.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Charges the candidate (a RouteNode whose 128-byte point is filled) the cost of reaching it
// through the search's current node and files it: ignored when it steps back to the current node's
// parent or is known at no greater cost, else improved in place or appended as a new node, and
// (re)placed in the open list, which stays sorted by descending total cost. A candidate that cannot
// be appended (0xFFFF nodes or open entries, or no heap) is dropped. flag is not used.
void RouteNodeOpen(uint32_t search, uint32_t candidate, uint32_t flag);

}  // namespace tarn::areas
