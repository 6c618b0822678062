// Pools of 128-byte slots that the effect system adds to its records when it needs room: a
// power-of-two number of slots, each marked free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct SlotPool128 {
  orvix::be<uint16_t> counters[4];
  orvix::be<float> high;  // kHighConst at creation
  orvix::be<float> low;   // kLowConst at creation
  orvix::be<uint16_t> capacity;
  uint8_t bytes18[2];
  // capacity slots of kSlotPoolSlotBytes follow
};
static_assert(offsetof(SlotPool128, high) == 8 && offsetof(SlotPool128, capacity) == 16);
inline constexpr uint32_t kSlotPoolHeader = 20;
inline constexpr uint32_t kSlotPoolSlotBytes = 128;
inline constexpr uint32_t kSlotPoolFreeByte = 124;  // 0: the slot is free

// The smallest power of two at or above request in 16 bits: 0 for 0 and for requests above 32768.
uint16_t SlotPoolCapacity(uint16_t request);
// A pool of SlotPoolCapacity(request) free slots from the game heap; 0 when the heap has no room.
uint32_t SlotPoolCreate128(uint16_t request);

}  // namespace tarn::types
