/*
 * Grows a ByteArray's storage so that it holds a requested count, and changes its fields only once
 * the reallocation has succeeded.
 */
#include "game/render/byte_array_ensure.h"

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::render {

uint8_t ByteArrayGrownCapacity(uint8_t capacity, uint8_t n) {
  auto doubled = [](uint32_t c) -> uint8_t {
    const uint8_t d = uint8_t(2 * c);
    return d != 0 ? d : core::kByteArrayCapacityLimit;
  };
  // Doubling wraps at 8 bits: from 100 with n 201, c goes 200, 144, 32, 64, 128 and then 255, so
  // the loop always ends at n or more.
  uint8_t c = capacity != 0 ? doubled(capacity) : n;
  while (c < n) c = (c & 0x7F) != 0 ? doubled(c) : core::kByteArrayCapacityLimit;
  return c;
}

bool ByteArrayEnsure(uint32_t array, uint8_t n, uint32_t element_size) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(array);
  if (n <= a.capacity) return true;
  const uint8_t capacity = ByteArrayGrownCapacity(a.capacity, n);
  const uint32_t data = core::HeapReallocLocked(a.data, uint32_t(capacity) * element_size);
  if (data == 0) return false;  // the heap has logged the size
  a.data = data;
  a.capacity = capacity;
  if (a.count > capacity) a.count = capacity;
  return true;
}

}  // namespace tarn::render
