// The object registry of the game's object records, kept with the heap's index of handed-out
// blocks (heap_block_index.cpp): a block that holds a GameObject is marked when it is made; the
// mark goes with the block when the collector moves it and ends when the block is given back, so
// that a freed record, or a block a script filled to look like one, is never taken for a live
// object. Marking a block the index does not hold does nothing.
#pragma once

#include <cstdint>

namespace tarn::core {

void HeapBlockIndexMarkGameObject(uint32_t block);
bool HeapBlockIndexIsGameObject(uint32_t block);

}  // namespace tarn::core
