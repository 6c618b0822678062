// The slot records of a batch instance as the effect system keeps them: allocation sized by the
// source and the collector's relocation of the records. Release and emission are declared with the
// instance's slot operations (batch_instance_slots.h).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kSlotArrayCount{0x828F13A4};  // only ever increased
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kSlotArrayBytes{0x828F13A8};

// Frees the old slots, then gives the instance a zeroed slot array and live-bit words for its
// slot count (none for 0, or when the heap has no room).
void BatchInstanceAllocSlots(uint32_t instance);
// The collector's step over the slot records at slots_field (the instance's slots word): the slot
// array, the live-bit words and the parent links of the slots.
void BatchSlotsRelocate(uint32_t slots_field);

}  // namespace tarn::render
