// ShortArray: the game's compact array {u32 data, u16 capacity, u16 count} of fixed-size elements
// in the game heap, and the one growth rule that every growing routine of it follows. The routines
// that grow, copy and free such arrays belong to their users' areas; they share ShortArrayResize.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct ShortArray {
  orvix::be<uint32_t> data;  // 0 when there is no storage
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> count;
};
static_assert(offsetof(ShortArray, capacity) == 4 && offsetof(ShortArray, count) == 6);
static_assert(sizeof(ShortArray) == 8);

inline constexpr uint16_t kShortArrayCapacityLimit = 0xFFFF;

// The capacity an array of capacity elements grows to so that it holds n: doubling within 16 bits
// from the capacity (from n when it is 0), saturating at 0xFFFF. At least n, at most 0xFFFF.
uint16_t ShortArrayGrownCapacity(uint16_t capacity, uint16_t n);

// Reallocates the storage to capacity (not 0) elements of element_size bytes (HeapReallocLocked), sets the
// capacity and lowers the count to it. When the heap cannot supply the storage the array keeps its
// block, capacity and count, and the result is false.
bool ShortArrayResize(uint32_t array, uint16_t capacity, uint32_t element_size);

// Grows the array by the growth rule when its capacity is below n; false when it still cannot
// hold n elements.
bool ShortArrayGrow(uint32_t array, uint16_t n, uint32_t element_size);

// Appends one element of element_size bytes (contents not set) after the count, growing by the
// rule when full; the new element's address, or 0 when the array already holds 0xFFFF elements
// or the heap cannot grow it (the array then stays as it was).
uint32_t ShortArrayAppend(uint32_t array, uint32_t element_size);

// Appends the 32-bit word stored at value (a guest address) to an array of words. False when it
// cannot grow (see ShortArrayAppend): nothing is then appended.
bool ShortArrayPush(uint32_t array, uint32_t value);
// The same for a word the caller holds.
bool ShortArrayPushWord(uint32_t array, uint32_t word);

}  // namespace tarn::core
