/*
 * Builds a reference-array record from two heap blocks, the record and its pointer array.
 */
#include "game/physics/ref_array_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::physics {

uint32_t RefArrayRecordCreate(uint8_t n) {
  const uint32_t record = core::NewLockedZeroed(sizeof(RefArrayRecord));
  if (record == 0 || n == 0) return record;
  const uint32_t elements = core::NewLockedZeroed(4u * n);
  if (elements == 0) {
    // Without its array the record is given back, so a failure leaves nothing allocated.
    core::HeapFreeLocked(record);
    return 0;
  }
  core::GuestRef<RefArrayRecord>(record).elements = elements;
  return record;
}

}  // namespace tarn::physics
