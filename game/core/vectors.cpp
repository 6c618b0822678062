#include "game/core/vectors.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "orvix/console/memory_routines.h"

namespace tarn::core {

using orvix::be;

namespace {

// Resizes to n elements of element_size bytes. False, with the vector untouched, when the heap
// has no room (or the size does not fit 32 bits).
bool Resize(uint32_t vector, uint32_t n, uint32_t element_size) {
  U32Vector& v = GuestRef<U32Vector>(vector);
  const uint64_t bytes = uint64_t(n) * element_size;
  const uint32_t data = bytes <= 0xFFFFFFFFu ? HeapReallocLocked(v.data, uint32_t(bytes)) : 0;
  if (data == 0) {
    ORVIX_LOG_WARN(CoreLog(), "vector {:#010x}: no room for {} elements of {} bytes", vector, n, element_size);
    return false;
  }
  v.data = data;
  v.capacity = int32_t(n);
  v.count = std::min<int32_t>(v.count, int32_t(n));
  return true;
}

// Makes room for one more element; false when the storage could not grow.
bool Grow(uint32_t vector, uint32_t element_size) {
  const U32Vector& v = GuestRef<U32Vector>(vector);
  const int32_t need = int32_t(uint32_t(v.count) + 1);
  if (v.capacity >= need) return true;
  uint32_t c = v.capacity != 0 ? uint32_t(v.capacity) * 2 : uint32_t(need);
  if (c == 0) c = kVectorCapacityLimit;
  while (int32_t(c) < need) {
    c *= 2;
    if (c == 0) c = kVectorCapacityLimit;
  }
  return Resize(vector, c, element_size);
}

// The address of a new last element, or 0.
uint32_t Emplace(uint32_t vector, uint32_t element_size) {
  if (!Grow(vector, element_size)) return 0;
  U32Vector& v = GuestRef<U32Vector>(vector);
  const uint32_t element = v.data + uint32_t(v.count) * element_size;
  v.count = v.count + 1;
  return element;
}

}  // namespace

void VectorGrow32(uint32_t vector, uint32_t n) { Resize(vector, n, 4); }
void Vector8Reserve(uint32_t vector, uint32_t n) { Resize(vector, n, 8); }
void Vector12Reserve(uint32_t vector, uint32_t n) { Resize(vector, n, 12); }
void Vector28Reserve(uint32_t vector, uint32_t n) { Resize(vector, n, 28); }
void Vector32Reserve(uint32_t vector, uint32_t n) { Resize(vector, n, 32); }
void Vector68Reserve(uint32_t vector, uint32_t n) { Resize(vector, n, 68); }
bool Vector24SetCapacity(uint32_t vector, uint32_t n) { return Resize(vector, n, 24); }

void VectorPush32(uint32_t vector, uint32_t value) {
  // Read first: value may lie in the storage that growing replaces.
  const uint32_t word = GuestRef<be<uint32_t>>(value);
  if (const uint32_t element = Emplace(vector, 4); element != 0) GuestRef<be<uint32_t>>(element) = word;
}

uint32_t Vector4Emplace(uint32_t vector) { return Emplace(vector, 4); }
uint32_t Vector8Emplace(uint32_t vector) { return Emplace(vector, 8); }
uint32_t Vector12Emplace(uint32_t vector) { return Emplace(vector, 12); }
uint32_t Vector28Emplace(uint32_t vector) { return Emplace(vector, 28); }
uint32_t Vector68Emplace(uint32_t vector) { return Emplace(vector, 68); }

void PairVectorPush16(uint32_t vector, uint32_t item) {
  // Read first: the item may lie in the block that the growth moves.
  const uint32_t first = GuestRef<be<uint32_t>>(item);
  const uint32_t second = GuestRef<be<uint32_t>>(item + 4);
  PairVectorPushWords(vector, first, second);
}

bool PairVectorPushWords(uint32_t vector, uint32_t first, uint32_t second) {
  const uint32_t slot = ShortArrayAppend(vector, 8);
  if (slot == 0) return false;
  GuestRef<be<uint32_t>>(slot) = first;
  GuestRef<be<uint32_t>>(slot + 4) = second;
  return true;
}

}  // namespace tarn::core
