// The heap's count of the blocks it has handed out, kept with its block index.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarn::core {

namespace heap_internal {
// Written under HeapLock by the block index, read by anyone.
extern std::atomic<uint64_t> g_blocks_handed_out;
extern std::atomic<uint64_t> g_block_changes_taking_back;
}  // namespace heap_internal

// How many blocks the heap has handed out since the process began: a block handed out and taken
// back between two readings leaves the heap's free lists as they were, not this count. Inline: the
// script VM reads it at almost every node.
inline uint64_t HeapBlocksHandedOut() { return heap_internal::g_blocks_handed_out.load(std::memory_order_relaxed); }
// Counts every change that can put a range once inside a handed-out block outside it: a block
// freed, shrunk or moved, or the heap set up afresh. Host state kept for a checked range holds
// while this count stays.
inline uint64_t HeapBlockChangesTakingBack() {
  return heap_internal::g_block_changes_taking_back.load(std::memory_order_relaxed);
}

}  // namespace tarn::core
