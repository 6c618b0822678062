/*
 * Resets the header before asking the heap for storage, so n of 0 or a failed allocation leaves
 * data and capacity at 0.
 */
#include "game/core/byte_array.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::core {

void ByteArrayInit(uint32_t array, uint8_t n) {
  ByteArray& a = GuestRef<ByteArray>(array);
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
  if (n == 0) return;
  const uint32_t data = NewLocked(uint32_t(n) * kByteArrayElementSize);
  if (data == 0) return;
  a.data = data;
  a.capacity = n;
}

}  // namespace tarn::core
