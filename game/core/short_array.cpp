/*
 * Grows and appends to arrays given by guest address, with the element size passed in by the
 * caller because the header does not store it. ShortArrayPush and ShortArrayPushWord end in
 * ShortArrayAppend, which goes through ShortArrayGrow to ShortArrayResize, the one place here that
 * replaces data and capacity.
 */
#include "game/core/short_array.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::core {

uint16_t ShortArrayGrownCapacity(uint16_t capacity, uint16_t n) {
  auto doubled = [](uint32_t c) { return uint16_t((2 * c) & 0xFFFE); };
  // Doubling drops bit 16, so a large capacity can shrink at first: capacity 0x9000 with n 0x9001
  // goes to 0x2000, 0x4000, 0x8000 and then 0xFFFF. The loop below brings it back up to n.
  uint16_t c = capacity != 0 ? doubled(capacity) : n;
  // Reached when capacity is 0x8000, whose double is 0 in 16 bits, or when both arguments are 0.
  if (c == 0) c = kShortArrayCapacityLimit;
  while (c < n) c = (c & 0x7FFF) != 0 ? doubled(c) : kShortArrayCapacityLimit;
  return c;
}

bool ShortArrayResize(uint32_t array, uint16_t capacity, uint32_t element_size) {
  ShortArray& a = GuestRef<ShortArray>(array);
  const uint32_t data = HeapReallocLocked(a.data, uint32_t(capacity) * element_size);
  if (data == 0) return false;  // the heap has logged the size
  a.data = data;
  a.capacity = capacity;
  if (a.count > capacity) a.count = capacity;
  return true;
}

bool ShortArrayGrow(uint32_t array, uint16_t n, uint32_t element_size) {
  const uint16_t capacity = GuestRef<ShortArray>(array).capacity;
  if (capacity >= n) return true;
  return ShortArrayResize(array, ShortArrayGrownCapacity(capacity, n), element_size);
}

uint32_t ShortArrayAppend(uint32_t array, uint32_t element_size) {
  const uint16_t count = GuestRef<ShortArray>(array).count;
  // A full array's needed count would wrap to 0 and the store would land past the block.
  if (count == kShortArrayCapacityLimit) {
    ORVIX_LOG_ERROR(CoreLog(), "ShortArrayAppend: {:08X} already holds {} elements", array, count);
    return 0;
  }
  if (!ShortArrayGrow(array, uint16_t(count + 1), element_size)) return 0;
  ShortArray& a = GuestRef<ShortArray>(array);
  a.count = uint16_t(count + 1);
  return a.data + uint32_t(count) * element_size;
}

bool ShortArrayPush(uint32_t array, uint32_t value) {
  // The word is read before the append, so value may point into the array's own storage.
  return ShortArrayPushWord(array, GuestRef<orvix::be<uint32_t>>(value));
}

bool ShortArrayPushWord(uint32_t array, uint32_t word) {
  const uint32_t element = ShortArrayAppend(array, sizeof(uint32_t));
  if (element == 0) return false;
  GuestRef<orvix::be<uint32_t>>(element) = word;
  return true;
}

}  // namespace tarn::core
