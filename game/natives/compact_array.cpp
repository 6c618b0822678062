/*
 * Sets up a compact list in guest memory, storing the capacity once its block has been allocated.
 */
#include "game/natives/compact_array.h"

#include <algorithm>

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::natives {

void CompactArrayInitSized(uint32_t list, uint8_t capacity, uint32_t element_size) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(list);
  // The old data address is dropped without being freed, so the list must not own a block when it
  // gets here.
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
  if (capacity == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, uint32_t(capacity) * element_size);
  if (data == 0) return;
  a.data = data;
  a.capacity = capacity;
  a.count = std::min(a.count, capacity);
}

void CompactArrayInit16(uint32_t list, uint8_t capacity) { CompactArrayInitSized(list, capacity, kCompactElement16); }

}  // namespace tarn::natives
