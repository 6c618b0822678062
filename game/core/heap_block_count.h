// The heap's count of the blocks it has handed out, kept with its block index.
#pragma once

#include <cstdint>

namespace tarn::core {

// How many blocks the heap has handed out since the process began: a block handed out and taken
// back between two readings leaves the heap's free lists as they were, not this count.
uint64_t HeapBlocksHandedOut();
// Counts every change that can put a range once inside a handed-out block outside it: a block
// freed, shrunk or moved, or the heap set up afresh. Host state kept for a checked range holds
// while this count stays.
uint64_t HeapBlockChangesTakingBack();

}  // namespace tarn::core
