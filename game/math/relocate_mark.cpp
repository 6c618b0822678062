/*
 * Visits one record for the collector and relocates its single pointer field, but only when
 * GcVisitObject returns true; the object pointed to is not visited here.
 */
#include "game/math/relocate_mark.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

namespace {
constexpr uint32_t kPointerOffset = 4;
}

void GcMarkRelocateB(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(record + kPointerOffset));
}
TARN_GUEST_FUNCTION(GcMarkRelocateB);

}  // namespace tarn::math
