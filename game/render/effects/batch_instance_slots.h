// The slot records of a batch instance as the effect system keeps them: allocation sized by the
// source, emission into a free or the oldest slot, release, the status tests of the instance tree,
// and the collector's relocation of the slot records.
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
// Kills the live slots and frees the slot array and live-bit words.
void BatchInstanceFreeSlots(uint32_t instance);
// Kills every live slot of the instance.
void ProcessDirtySlots(uint32_t instance);
// Non-zero when no emitter of the instance runs any more.
uint32_t BatchStatusTestA(uint32_t instance);
// Non-zero while a slot of the instance is alive.
uint32_t BatchStatusTestB(uint32_t instance);
// Spawns one particle into a free slot, or the one with the smallest spawn time when all are live.
// local_position (a Vec3, or 0) is added to the instance's offset; nothing without a source or
// slots.
void BatchInstanceEmit(uint32_t instance, uint32_t local_position, uint32_t frame, uint32_t parent_slot,
                       float spawn_time, float size_scale, float alpha_scale);
// The collector's step over the slot records at slots_field (the instance's slots word): the slot
// array, the live-bit words and the parent links of the slots.
void BatchSlotsRelocate(uint32_t slots_field);

}  // namespace tarn::render
