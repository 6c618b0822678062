// Emission of one particle into an instance. Apart from the slot records' release, so that what
// frees slots does not bring in the spawn and the particle update.
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/render/effects/batch_slot_records.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/batch_slot.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kSlotBytes = sizeof(scene::BatchSlot);

// Slot i is bit i % 32, counted from the lowest, of word i / 32, so slot 37 is bit 5 of word 1.
// Neither a zero live_bits nor an i past the slot count is tested here; the caller rules both out.
bool IsLive(const BatchInstance& b, uint32_t i) {
  const orvix::be<uint32_t>* words = &core::GuestRef<orvix::be<uint32_t>>(b.live_bits);
  return (words[i >> 5] & (1u << (i & 31))) != 0;
}

void SetLive(const BatchInstance& b, uint32_t i) {
  orvix::be<uint32_t>& word = (&core::GuestRef<orvix::be<uint32_t>>(b.live_bits))[i >> 5];
  word = word | (1u << (i & 31));
}

uint32_t SlotAddress(const BatchInstance& b, uint32_t i) { return uint32_t(b.slots) + i * kSlotBytes; }

}  // namespace

void BatchInstanceEmit(uint32_t instance, uint32_t local_position, uint32_t frame, uint32_t parent_slot,
                       float spawn_time, float size_scale, float alpha_scale) {
  core::LeastFormCallRecord("BatchInstanceEmit", instance, parent_slot);
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  if (b.source == 0 || b.slot_count <= 0 || b.stopped != 0) return;
  // Slots are allocated by the first emission.
  if (b.slots == 0) BatchInstanceAllocSlots(instance);
  // The allocation leaves both words 0 when the heap has no room; the particle is then dropped.
  if (b.slots == 0 || b.live_bits == 0) return;
  const uint32_t n = uint32_t(int32_t(b.slot_count));
  // n is one past the last slot, so pick == n means that no free slot was found.
  uint32_t pick = n;
  if (b.live_count != b.slot_count) {
    for (uint32_t i = 0; i < n && pick == n; ++i)
      if (!IsLive(b, i)) pick = i;
  }
  const bool reuse = pick == n;
  if (reuse) {
    // Every slot is taken: unless the source allows recycling, the particle is dropped and the
    // instance keeps its slots as they are.
    if ((core::GuestRef<BatchSource>(b.source).flags & kSourceRecycleOldest) == 0) return;
    pick = 0;
    float oldest = core::GuestRef<scene::BatchSlot>(SlotAddress(b, 0)).spawn_time;
    for (uint32_t i = 1; i < n; ++i) {
      const float t = core::GuestRef<scene::BatchSlot>(SlotAddress(b, i)).spawn_time;
      // The strict comparison keeps the lowest index among equal times: spawn times 3, 1, 1 pick
      // slot 1.
      if (t < oldest) {
        oldest = t;
        pick = i;
      }
    }
  }
  bridge::GuestStackFrame locals;
  // The spawn takes both vectors by guest address, so they live in the guest stack frame.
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
  // A recycled slot already has its live bit and its share of live_count; counting it again would
  // push the count past slot_count.
  if (!reuse) {
    SetLive(b, pick);
    b.live_count = int32_t(b.live_count) + 1;
  }
}

}  // namespace tarn::render
