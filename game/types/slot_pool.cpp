/*
 * Rounds a requested slot count up to a power of two and builds a pool of that many free slots,
 * holding the heap lock for the allocation alone.
 */
#include "game/types/slot_pool.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/types/image_data.h"

namespace tarn::types {

using core::GuestRef;

uint16_t SlotPoolCapacity(uint16_t request) {
  // 5 becomes 4, spreads to 7 and returns 8; 0 wraps to 65535 and returns 0 after the cast.
  uint32_t v = uint16_t(request - 1);
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  return uint16_t(v + 1);
}

uint32_t SlotPoolCreate128(uint16_t request) {
  const uint16_t capacity = SlotPoolCapacity(request);
  uint32_t pool;
  {
    core::HeapLockScope lock;
    pool = core::HeapNew(kSlotPoolHeader + kSlotPoolSlotBytes * capacity);
  }
  if (pool == 0) return 0;
  SlotPool128& p = GuestRef<SlotPool128>(pool);
  p.capacity = capacity;
  p.high = kHighConst;
  for (auto& counter : p.counters) counter = 0;
  p.low = kLowConst;
  // Only the free byte of a slot is written; its other bytes stay as HeapNew returned them.
  for (uint32_t i = 0; i < capacity; ++i) GuestRef<uint8_t>(pool + kSlotPoolHeader + kSlotPoolSlotBytes * i + kSlotPoolFreeByte) = 0;
  return pool;
}

}  // namespace tarn::types
