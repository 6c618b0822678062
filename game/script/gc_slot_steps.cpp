/*
 * Relocates one slot for the collector, together with a pointer held inside the slot's target.
 */
#include "game/script/gc_slot_steps.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

namespace {
constexpr uint32_t kInnerPointerOffset = 12;
}

void GcRelocateMarkSlotB(uint32_t slot, uint32_t, uint32_t) {
  const uint32_t target = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(slot));
  // Plain numbers are not addresses, so they are turned away before the visit; a refused visit
  // leaves the inner pointer alone.
  if (target < core::kGcPlainNumberLimit || !core::GcVisitObject(target)) return;
  core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(target + kInnerPointerOffset));
}
TARN_GUEST_FUNCTION(GcRelocateMarkSlotB);

}  // namespace tarn::script
