// Turning a finished route search into the agent's path: the chain of nodes from the start to the
// node found, re-linked, written out as 32-byte path steps.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Copies the first 128 bytes of every node on the parent chain of the search's found node (of the
// best open node when none was found) into list, a core::ShortArray of PathPoint, start node first.
// The list is emptied when there is no such node or the heap cannot hold the chain.
void RouteCollectNodes(uint32_t search, uint32_t list);
// Appends the search's path to steps (a core::ShortArray of PathStep) without clearing it: one
// point step at the start, then the steps of each further node of the chain.
void RouteBuildPath(uint32_t search, uint32_t steps);
// The steps of one node of the chain, entered from previous.
void PathAppendNode(uint32_t search, uint32_t steps, uint32_t previous, uint32_t node);
// The one or two steps of a corner turn; flag is not used.
void PathAppendCorner(uint32_t search, uint32_t steps, uint32_t node, uint32_t flag);
// Grows steps by the array's rule so that it holds count steps; false when it cannot.
bool PathStepArrayReserve(uint32_t steps, uint16_t count);
// Appends one step (contents as the array held them) and returns its address; 0, nothing appended,
// when the array holds 0xFFFF steps or the heap cannot grow it.
uint32_t PathStepPush(uint32_t steps);

}  // namespace tarn::areas
