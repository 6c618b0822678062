// PtrArray16: a sparse array of pointers to reference-counted records with a 16-bit count of the
// occupied slots, in one game-heap block. The natives' table of SplinePaths is one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

struct PtrArray16 {
  orvix::be<uint16_t> count;  // the slots that are not 0; they may lie anywhere in the block
  orvix::be<uint16_t> spare;
  // From here the slots: guest addresses of records, 0 for an empty slot, as many as the block holds.
};
static_assert(sizeof(PtrArray16) == 4);

inline constexpr uint32_t kPtrArraySlotBytes = 4;

inline uint32_t PtrArraySlotAddress(uint32_t array, uint32_t index) {
  return array + uint32_t(sizeof(PtrArray16)) + kPtrArraySlotBytes * index;
}

// The number of slots the array's heap block has room for.
uint32_t PtrArraySlotCapacity(uint32_t array);

// Gives back one reference of each occupied slot's SplinePath (the last frees it), clears the slot
// and lowers the count, from slot 0 up until the count is 0. A count larger than the occupied slots
// the block holds is logged and ends at 0 at the end of the block.
void PtrArrayReleaseAll(uint32_t array);

}  // namespace tarn::math
