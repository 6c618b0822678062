/*
 * Appends an element by value, reallocating the storage only when count equals capacity.
 */
#include "game/physics/list16.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::physics {

namespace {

struct Element {
  uint8_t bytes[kList16ElementSize];
};

}  // namespace

bool List16Push(uint32_t list, uint32_t element) {
  List16& l = core::GuestRef<List16>(list);
  if (l.count == l.capacity) {
    // Capacities run 1, 2, 4 and so on; 32768 doubles to 65536 and is cut to 65535, where the next
    // growth gains nothing and fails.
    const uint32_t capacity = l.capacity == 0 ? uint32_t(l.count) + 1 : std::min<uint32_t>(2u * l.capacity, kList16MaxCapacity);
    if (capacity <= l.capacity) return false;
    const uint32_t data = core::HeapReallocLocked(l.data, capacity * kList16ElementSize);
    // Data and capacity are still untouched here.
    if (data == 0) return false;
    l.data = data;
    l.capacity = uint16_t(capacity);
  }
  core::GuestRef<Element>(l.data + uint32_t(l.count) * kList16ElementSize) = core::GuestRef<Element>(element);
  l.count = uint16_t(l.count + 1);
  return true;
}

}  // namespace tarn::physics
