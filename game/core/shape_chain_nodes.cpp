/*
 * Records each request to remove a node, with its manager and node.
 */
#include "game/core/shape_chain_nodes.h"

#include "game/core/least_form_calls.h"

namespace tarn::core {

void ChainNodeRemove(uint32_t manager, uint32_t node) { LeastFormCallRecord("ChainNodeRemove", manager, node); }

}  // namespace tarn::core
