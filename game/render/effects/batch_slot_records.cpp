#include "game/render/effects/batch_slot_records.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/batch_slot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kSlotBytes = sizeof(scene::BatchSlot);

uint32_t LiveWordCount(int32_t slot_count) { return (uint32_t(slot_count) >> 5) + 1; }

bool IsLive(const BatchInstance& b, uint32_t i) {
  const orvix::be<uint32_t>* words = &core::GuestRef<orvix::be<uint32_t>>(b.live_bits);
  return (words[i >> 5] & (1u << (i & 31))) != 0;
}

void SetLive(const BatchInstance& b, uint32_t i) {
  orvix::be<uint32_t>& word = (&core::GuestRef<orvix::be<uint32_t>>(b.live_bits))[i >> 5];
  word = word | (1u << (i & 31));
}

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
    if (live == 0 && slots != 0) {
      core::HeapFree(slots);
      slots = 0;
    }
  }
  if (slots == 0) return;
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
  if (slots != 0) AddBytes(-int32_t(b.slot_count) * int32_t(kSlotBytes));
  {
    core::HeapLockScope lock;
    if (slots != 0) core::HeapFree(slots);
    if (live != 0) core::HeapFree(live);
  }
  b.slots = 0;
  b.live_bits = 0;
  b.live_count = 0;
}

void BatchInstanceEmit(uint32_t instance, uint32_t local_position, uint32_t frame, uint32_t parent_slot,
                       float spawn_time, float size_scale, float alpha_scale) {
  core::LeastFormCallRecord("BatchInstanceEmit", instance, parent_slot);
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  if (b.source == 0 || b.slot_count <= 0 || b.stopped != 0) return;
  // Slots are allocated by the first emission.
  if (b.slots == 0) BatchInstanceAllocSlots(instance);
  if (b.slots == 0 || b.live_bits == 0) return;
  const uint32_t n = uint32_t(int32_t(b.slot_count));
  uint32_t pick = n;
  if (b.live_count != b.slot_count) {
    for (uint32_t i = 0; i < n && pick == n; ++i)
      if (!IsLive(b, i)) pick = i;
  }
  const bool reuse = pick == n;
  if (reuse) {
    if ((core::GuestRef<BatchSource>(b.source).flags & kSourceRecycleOldest) == 0) return;
    pick = 0;
    float oldest = core::GuestRef<scene::BatchSlot>(SlotAddress(b, 0)).spawn_time;
    for (uint32_t i = 1; i < n; ++i) {
      const float t = core::GuestRef<scene::BatchSlot>(SlotAddress(b, i)).spawn_time;
      if (t < oldest) {
        oldest = t;
        pick = i;
      }
    }
  }
  bridge::GuestStackFrame locals;
  auto offset = locals.Local<math::Vec3>();
  auto point = locals.Local<scene::SlotVec4>();  // the emission shape's point: its origin
  *point = scene::SlotVec4{};
  offset->x = b.offset[0];
  offset->y = b.offset[1];
  offset->z = b.offset[2];
  if (local_position != 0) {
    const math::Vec3& p = core::GuestRef<math::Vec3>(local_position);
    offset->x = float(offset->x) + float(p.x);
    offset->y = float(offset->y) + float(p.y);
    offset->z = float(offset->z) + float(p.z);
  }
  scene::BatchSlotSpawn(SlotAddress(b, pick), frame, offset.address(), point.address(), b.source, instance,
                        parent_slot, spawn_time, size_scale, alpha_scale);
  if (!reuse) {
    SetLive(b, pick);
    b.live_count = int32_t(b.live_count) + 1;
  }
}

void BatchSlotsRelocate(uint32_t slots_field) {
  core::LeastFormCallRecord("BatchSlotsRelocate", slots_field);
  BatchInstance& b = core::GuestRef<BatchInstance>(slots_field - uint32_t(offsetof(BatchInstance, slots)));
  const uint32_t slots = core::GcRelocateField(b.slots);
  core::GcRelocateField(b.live_bits);
  if (slots == 0 || b.slot_count <= 0) return;
  for (uint32_t i = 0; i < uint32_t(int32_t(b.slot_count)); ++i) {
    // A parent link points into another instance's slot array.
    core::GcRelocateField(core::GuestRef<scene::BatchSlot>(SlotAddress(b, i)).parent_slot, 1);
  }
}

}  // namespace tarn::render
