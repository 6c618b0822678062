// The per-part pointer arrays of a render object (its part buffers, its pose record's part
// blocks): one word per base part of the mesh set it had when the array was made. The set may
// change or arrive later, so every walk is bounded by the array's own heap block too.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A zeroed array of n slots (its whole heap block zeroed); 0 when the heap gives up.
uint32_t PartSlotArrayCreate(uint32_t n);
// How many slots a walk over count parts may visit: no more than the array's block holds.
uint32_t PartSlotWalkCount(uint32_t array, uint32_t count);

inline orvix::be<uint32_t>& PartSlotField(uint32_t array, uint32_t i) {
  return core::GuestRef<orvix::be<uint32_t>>(array + i * uint32_t(sizeof(uint32_t)));
}
inline uint32_t PartSlot(uint32_t array, uint32_t i) { return PartSlotField(array, i); }

}  // namespace tarn::render
