/*
 * Visits the array for the collector, then relocates its slots and the paths they name, stopping
 * at the count or at the capacity from ptr_array.cpp.
 */
#include "game/math/ptr_array_mark.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/math/curves/spline_path.h"
#include "game/math/ptr_array.h"

namespace tarn::math {

void GcMarkPtrArray16(uint32_t array) {
  if (!core::GcVisitObject(array)) return;
  const PtrArray16& a = core::GuestRef<PtrArray16>(array);
  const uint32_t capacity = PtrArraySlotCapacity(array);
  uint32_t occupied = 0;
  for (uint32_t i = 0; i < capacity && occupied < a.count; ++i) {
    orvix::be<uint32_t>& slot = core::GuestRef<orvix::be<uint32_t>>(PtrArraySlotAddress(array, i));
    if (slot == 0) continue;
    // Counted before the plain-number test, because such a slot is occupied too; otherwise the
    // walk would run past the last occupied slot.
    ++occupied;
    if (slot < core::kGcPlainNumberLimit) continue;
    const uint32_t path = core::GcRelocateField(slot);
    if (core::GcVisitObject(path)) SplinePathRelocate(path);
  }
}
TARN_GUEST_FUNCTION(GcMarkPtrArray16);

}  // namespace tarn::math
