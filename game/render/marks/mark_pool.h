// Taking surface marks out of the mark pool: one mark, every mark of one owner, or one mark to
// make room. Freed nodes go back to the free list in ascending index order, so that the lowest
// free index is reused first; their quads go to the front of the free quad list.
#pragma once

#include <cstdint>

#include "game/core/shape_manager.h"

namespace tarn::render {

// Placement makes room with MarkEvictOne when this many marks are live.
inline constexpr uint32_t kMarkLiveLimit = 2000;
// An owner whose visibility byte is at least this is drawn.
inline constexpr uint8_t kMarkOwnerDrawnVisibility = 251;
// MarkEvictOne's second pass takes the node with the least life below this. A free node's life is
// not below it, so that pass never settles on a free node while a mark is live.
inline constexpr float kMarkEvictionBound = core::kMarkFreeLife;

// Unlinks the node at index from its owner's chain, frees it and its quads. Nothing for a free
// node, or an index outside the pool (logged).
void ChainNodeRemove(uint32_t manager, int32_t index);
// Removes every mark of the owner of node index (the owner's chain head), front first; nothing for
// a negative index or a free node. Works on the global manager. Stops at a head that names a free
// node or another owner's mark (a removal would change nothing), and after as many removals as
// the pool has nodes.
void ChainClear(uint32_t manager, int32_t index);
// Removes the lowest-index unprotected mark whose owner is not drawn; failing that, the mark with
// the least life (lowest index on a tie).
void MarkEvictOne(uint32_t manager);

}  // namespace tarn::render
