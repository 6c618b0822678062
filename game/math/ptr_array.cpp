/*
 * Works out how many slots a pointer array has and empties them. The array stores no capacity, so
 * PtrArraySlotCapacity derives it from the size of the heap block, and that bounds the walk in
 * PtrArrayReleaseAll when the count is too large.
 */
#include "game/math/ptr_array.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_block.h"
#include "game/math/curves/spline_path.h"
#include "game/math/math_log.h"

namespace tarn::math {

uint32_t PtrArraySlotCapacity(uint32_t array) {
  const uint32_t payload = core::Block(core::BlockOfPayload(array)).size() - core::kHeapPayloadOffset;
  // A payload of 23 bytes gives (23 - 4) / 4 = 4 slots; the test keeps the unsigned subtraction
  // from wrapping.
  return payload > sizeof(PtrArray16) ? (payload - uint32_t(sizeof(PtrArray16))) / kPtrArraySlotBytes : 0;
}

void PtrArrayReleaseAll(uint32_t array) {
  PtrArray16& a = core::GuestRef<PtrArray16>(array);
  if (a.count == 0) return;
  const uint32_t capacity = PtrArraySlotCapacity(array);
  for (uint32_t i = 0; i < capacity; ++i) {
    orvix::be<uint32_t>& slot = core::GuestRef<orvix::be<uint32_t>>(PtrArraySlotAddress(array, i));
    if (slot != 0) {
      SplinePathRelease(slot);
      slot = 0;
      a.count = uint16_t(a.count - 1);
    }
    if (a.count == 0) return;
  }
  ORVIX_LOG_REPEATED_ERROR(MathLog(), "pointer array {:08X}: count {} left after its {} slots; set to 0", array,
                           uint32_t(a.count), capacity);
  a.count = 0;
}

}  // namespace tarn::math
