/*
 * Grows and fills vectors of fixed-size records; the exported functions differ only in the element
 * size they pass to the two shared helpers. Append calls Reserve when the vector is full and
 * raises the count only after that succeeds.
 */
#include "game/scene/record_vector.h"

#include <limits>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::scene {
namespace {

bool Reserve(uint32_t vector, uint32_t n, uint32_t element_size) {
  // Keeps n * element_size within 32 bits; for 36-byte records the largest n is 119304647.
  if (n > std::numeric_limits<uint32_t>::max() / element_size) return false;
  RecordVector& v = core::GuestRef<RecordVector>(vector);
  const uint32_t data = core::HeapReallocLocked(v.data, n * element_size);
  // A zero address counts as failure only when storage was asked for; n of 0 may return it.
  if (data == 0 && n != 0) return false;
  v.data = data;
  v.capacity = n;
  if (v.count > n) v.count = n;
  return true;
}

uint32_t Append(uint32_t vector, uint32_t element_size) {
  RecordVector& v = core::GuestRef<RecordVector>(vector);
  const uint32_t count = v.count;
  const uint32_t limit = std::numeric_limits<uint32_t>::max() / element_size;
  if (count >= limit) return 0;
  if (count >= v.capacity) {
    const uint32_t capacity = v.capacity;
    uint32_t grown = capacity == 0 ? count + 1 : (capacity > limit / 2 ? limit : 2 * capacity);
    // Covers a count above the capacity: count 5 with capacity 2 doubles to 4, then rises to 6.
    if (grown < count + 1) grown = count + 1;
    if (!Reserve(vector, grown, element_size)) return 0;
  }
  RecordVector& after = core::GuestRef<RecordVector>(vector);
  after.count = count + 1;
  return after.data + count * element_size;
}

}  // namespace

bool RecordVectorReserve36(uint32_t vector, uint32_t n) { return Reserve(vector, n, kShapeNodeSize); }
bool RecordVectorReserve140(uint32_t vector, uint32_t n) { return Reserve(vector, n, kShapeBlockSize); }
bool RecordVectorReserve60(uint32_t vector, uint32_t n) { return Reserve(vector, n, kDrawEntrySize); }
uint32_t RecordVectorPush36(uint32_t vector) { return Append(vector, kShapeNodeSize); }
uint32_t RecordVectorPush140(uint32_t vector) { return Append(vector, kShapeBlockSize); }
uint32_t RecordVectorPush60(uint32_t vector) { return Append(vector, kDrawEntrySize); }

}  // namespace tarn::scene
