// A list of 16-byte elements with 16-bit capacity and count, as the physics side's records keep
// them: an 8-byte record in the game heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint32_t kList16ElementSize = 16;
inline constexpr uint16_t kList16MaxCapacity = 0xFFFF;

struct List16 {
  be<uint32_t> data;  // capacity x 16 bytes, or 0
  be<uint16_t> capacity;
  be<uint16_t> count;
};
static_assert(offsetof(List16, capacity) == 4 && offsetof(List16, count) == 6 && sizeof(List16) == 8);

// Appends the 16 bytes at element to list, growing a full list to count + 1 when its capacity is
// 0 and to twice it otherwise (at most kList16MaxCapacity). False, the list unchanged, when a
// full list cannot grow or the heap has no room.
bool List16Push(uint32_t list, uint32_t element);

}  // namespace tarn::physics
