/*
 * Relocates the reference held in one extension slot and passes the returned value on for marking,
 * unless it is below kGcPlainNumberLimit.
 */
#include "game/types/manager_list.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/types/resource_marks.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

void GcMarkManagerListSlot(uint32_t slot) {
  orvix::be<uint32_t>& word = core::GuestRef<orvix::be<uint32_t>>(slot);
  const uint32_t record = core::GcRelocateField(word);
  if (record >= core::kGcPlainNumberLimit) GcMarkGridResource(record);
}

}  // namespace tarn::types
