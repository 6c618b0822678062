// Least forms of the particle update's routines that the instances, the slot spawn and the
// collector steps here call: the slot update, the kills of an instance's slots, the tree's status
// tests and the binding's mark. They do what those callers rely on and record their calls; the
// particle update's own routines replace them.
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_instance_slots.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::scene {

void BatchSlotUpdate(uint32_t slot, uint32_t instance) { core::LeastFormCallRecord("BatchSlotUpdate", slot, instance); }

void GcMarkBatchBinding(uint32_t binding) {
  core::LeastFormCallRecord("GcMarkBatchBinding", binding);
  if (!core::GcVisitObject(binding)) return;
  BatchBinding& b = core::GuestRef<BatchBinding>(binding);
  if (b.source >= core::kGcPlainNumberLimit) {
    const uint32_t source = core::GcRelocateField(b.source);
    render::GcMarkBatchSource(source, core::GuestRef<render::BatchSource>(source).baked_block);
  }
  if (b.instance >= core::kGcPlainNumberLimit) render::GcMarkBatchInstance(core::GcRelocateField(b.instance));
}

}  // namespace tarn::scene

namespace tarn::render {

void ProcessDirtySlots(uint32_t instance) {
  core::LeastFormCallRecord("ProcessDirtySlots", instance);
  BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  if (b.slots == 0 || b.live_bits == 0 || b.slot_count <= 0) return;
  const uint32_t n = uint32_t(int32_t(b.slot_count));
  for (uint32_t i = 0; i < n; ++i) {
    scene::BatchSlot& s = core::GuestRef<scene::BatchSlot>(b.slots + i * uint32_t(sizeof(scene::BatchSlot)));
    s.flags = uint8_t(s.flags & ~scene::kSlotLive);
  }
  orvix::console::GuestMemset(b.live_bits, 0, ((n >> 5) + 1) * 4);
  b.live_count = 0;
}

uint8_t BatchInstanceTreeFinished(uint32_t instance) {
  core::LeastFormCallRecord("BatchInstanceTreeFinished", instance);
  const BatchInstance& b = core::GuestRef<BatchInstance>(instance);
  return b.source == 0 || b.stopped != 0 ? 1 : 0;
}

uint32_t BatchInstanceLiveCount(uint32_t instance) {
  core::LeastFormCallRecord("BatchInstanceLiveCount", instance);
  const int32_t live = core::GuestRef<BatchInstance>(instance).live_count;
  return live > 0 ? uint32_t(live) : 0;
}

}  // namespace tarn::render
