// ByteArray: the game's compact array {u32 data, u8 capacity, u8 count} of 32-bit elements in the
// game heap; it holds at most 255 elements. Its growth is the render core's ByteArrayEnsure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct ByteArray {
  orvix::be<uint32_t> data;  // 0 when there is no storage
  uint8_t capacity;
  uint8_t count;
  uint8_t padding[2];
};
static_assert(offsetof(ByteArray, capacity) == 4 && offsetof(ByteArray, count) == 5);
static_assert(sizeof(ByteArray) == 8);

inline constexpr uint32_t kByteArrayElementSize = 4;
inline constexpr uint8_t kByteArrayCapacityLimit = 0xFF;

// Empties the array and, for n above 0, gives it storage for n values (count 0). When the heap
// cannot supply it the array stays empty without storage.
void ByteArrayInit(uint32_t array, uint8_t n);

}  // namespace tarn::core
