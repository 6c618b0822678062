/*
 * Manages the memory behind an instance's slots: a slot array and a bit array that are allocated,
 * freed and relocated together. Allocation starts by freeing, and freeing starts by killing the
 * live slots, so no link to a slot is left when its memory goes. A running total of slot bytes is
 * kept alongside.
 */
#include "game/render/effects/batch_slot_records.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/scene/particles/batch_slot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kSlotBytes = sizeof(scene::BatchSlot);

// Covers each slot index, with one spare word at multiples of 32: 100 slots take 4 words, 64 take
// 3.
uint32_t LiveWordCount(int32_t slot_count) { return (uint32_t(slot_count) >> 5) + 1; }

void AddBytes(int32_t n) {
  orvix::be<uint32_t>& bytes = *kSlotArrayBytes;
  bytes = uint32_t(bytes) + uint32_t(n);
}

uint32_t SlotAddress(const BatchInstance& b, uint32_t i) { return uint32_t(b.slots) + i * kSlotBytes; }

}  // namespace

void BatchInstanceAllocSlots(uint32_t instance) {
  BatchInstanceFreeSlots(instance);
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  const int32_t count = b.slot_count;
  if (count <= 0) return;
  uint32_t slots = 0, live = 0;
  {
    core::HeapLockScope lock;
    slots = core::HeapNew(uint32_t(count) * kSlotBytes);
    live = slots != 0 ? core::HeapNew(LiveWordCount(count) * 4) : 0;
    // An instance gets both arrays or neither, so a failed second allocation gives the first one
    // back.
    if (live == 0 && slots != 0) {
      core::HeapFree(slots);
      slots = 0;
    }
  }
  if (slots == 0) return;
  // Zeroed flags and bits make each new slot read as free.
  orvix::console::GuestMemset(slots, 0, uint32_t(count) * kSlotBytes);
  orvix::console::GuestMemset(live, 0, LiveWordCount(count) * 4);
  b.slots = slots;
  b.live_bits = live;
  b.live_count = 0;
  orvix::be<uint32_t>& arrays = *kSlotArrayCount;
  arrays = uint32_t(arrays) + 1;
  AddBytes(count * int32_t(kSlotBytes));
}

void BatchInstanceFreeSlots(uint32_t instance) {
  core::LeastFormCallRecord("BatchInstanceFreeSlots", instance);
  ProcessDirtySlots(instance);
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  const uint32_t slots = b.slots, live = b.live_bits;
  // The size is worked out from the current slot_count, which must therefore still be the one
  // allocated with, or the total drifts.
  if (slots != 0) AddBytes(-int32_t(b.slot_count) * int32_t(kSlotBytes));
  {
    core::HeapLockScope lock;
    if (slots != 0) core::HeapFree(slots);
    if (live != 0) core::HeapFree(live);
  }
  // Zero words make the next emission allocate afresh.
  b.slots = 0;
  b.live_bits = 0;
  b.live_count = 0;
}

void BatchSlotsRelocate(uint32_t slots_field) {
  core::LeastFormCallRecord("BatchSlotsRelocate", slots_field);
  BatchInstance& b = core::GuestRef<BatchInstance>(slots_field - uint32_t(offsetof(BatchInstance, slots)));
  // The loop below finds its slots through b.slots, so this field is relocated first.
  const uint32_t slots = core::GcRelocateField(b.slots);
  core::GcRelocateField(b.live_bits);
  if (slots == 0 || b.slot_count <= 0) return;
  // The loop takes in free slots as well, without consulting the live bits.
  for (uint32_t i = 0; i < uint32_t(int32_t(b.slot_count)); ++i) {
    // A parent link points into another instance's slot array.
    core::GcRelocateField(core::GuestRef<scene::BatchSlot>(SlotAddress(b, i)).parent_slot, 1);
  }
}

}  // namespace tarn::render
