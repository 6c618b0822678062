// The heap's count of the blocks it has handed out, kept with its block index.
#pragma once

#include <cstdint>

namespace tarn::core {

// How many blocks the heap has handed out since the process began: a block handed out and taken
// back between two readings leaves the heap's free lists as they were, not this count.
uint64_t HeapBlocksHandedOut();

}  // namespace tarn::core
