// The room a caller that fills as much of a buffer as fits may use (heap_block_index.h's rule).
#pragma once

#include <cstdint>

namespace tarn::core {

// How many of the size bytes from address the rule of HeapRangeInOneBlockOrOutside lets a caller
// use: all of them, the bytes to the end of the payload that holds address, or 0 (address in a
// header, or in memory the heap holds free).
uint32_t HeapRoomAt(uint32_t address, uint32_t size);

}  // namespace tarn::core
