/*
 * Manages growable arrays in guest memory, each a header of data, capacity and count; the element
 * size is passed in because the header does not hold it. Pushes and appends go through
 * AreaVectorGrow, which picks the new capacity and leaves the reallocation to
 * AreaVectorSetCapacity. Growth can move the storage, so an element address is good only until the
 * next growth. A refused request comes back as false or 0.
 */
#include "game/areas/area_vectors.h"

#include <algorithm>
#include <cmath>

#include "game/areas/area_connections.h"
#include "game/areas/area_constants.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kVec3Size = sizeof(math::Vec3);

}  // namespace

// Capacity 4 with n = 11 goes to 8, then 16; an empty vector gets exactly n.
uint32_t AreaVectorGrownCapacity(uint32_t capacity, uint32_t n) {
  if (capacity >= n) return capacity;
  uint32_t c = capacity != 0 ? capacity * 2 : n;
  // A request of 0 has already returned above, so 0 here means that doubling wrapped, as it does
  // from 0x80000000.
  if (c == 0) c = kAreaVectorCapacityLimit;
  while (c < n) c = (c & 0x7FFFFFFFu) != 0 ? c * 2 : kAreaVectorCapacityLimit;
  return c;
}

bool AreaVectorSetCapacity(uint32_t vector, uint32_t n, uint32_t element_size) {
  AreaVector& v = GuestRef<AreaVector>(vector);
  // Computed in 64 bits so that an oversized request is refused, not wrapped into a small
  // allocation. On failure the header keeps its old fields.
  const uint64_t bytes = uint64_t(n) * element_size;
  const uint32_t data = bytes <= 0xFFFFFFFFu ? core::HeapReallocLocked(v.data, uint32_t(bytes)) : 0;
  // A size of 0 frees nothing and may come back as 0: the vector then holds no storage.
  if (data == 0 && bytes != 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "area vector {:#010x}: no room for {} elements of {} bytes", vector, n,
                   element_size);
    return false;
  }
  v.data = data;
  v.capacity = n;
  // A smaller n is obeyed too, and the elements past it leave the vector.
  v.count = std::min<uint32_t>(v.count, n);
  return true;
}

bool AreaVectorGrow(uint32_t vector, uint32_t n, uint32_t element_size) {
  const uint32_t capacity = GuestRef<AreaVector>(vector).capacity;
  if (capacity >= n) return true;
  return AreaVectorSetCapacity(vector, AreaVectorGrownCapacity(capacity, n), element_size);
}

// Returns the address of the new last element, whose bytes the caller has to fill, or 0 with the
// count unchanged.
uint32_t AreaVectorEmplace(uint32_t vector, uint32_t element_size) {
  const uint32_t count = GuestRef<AreaVector>(vector).count;
  if (count == kAreaVectorCapacityLimit || !AreaVectorGrow(vector, count + 1, element_size)) return 0;
  AreaVector& v = GuestRef<AreaVector>(vector);
  v.count = count + 1;
  return v.data + count * element_size;
}

// No element size is needed, so it serves vectors of other element types too; a second call finds
// data 0 and does nothing.
void U32VectorFree(uint32_t vector) {
  AreaVector& v = GuestRef<AreaVector>(vector);
  if (v.data == 0) return;
  core::HeapFreeLocked(v.data);
  v = {0, 0, 0};
}

// These set the capacity exactly, so a value below the current count cuts elements off, which the
// Grow and Ensure forms never do. The 64, 128 and 160 in the names are element sizes in bits: 8,
// 16 and 20 bytes.
bool Vec3VectorReserve(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, kVec3Size); }
bool U16VectorReserve(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 2); }
bool Item16VectorSetCapacity(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 16); }
bool Item20VectorSetCapacity(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 20); }
bool Item32VectorSetCapacity(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 32); }
bool U32VectorReserve64(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 8); }
bool U32VectorReserve128(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 16); }
bool U32VectorReserve160(uint32_t vector, uint32_t n) { return AreaVectorSetCapacity(vector, n, 20); }

bool Vec3VectorGrow(uint32_t vector, uint32_t n) { return AreaVectorGrow(vector, n, kVec3Size); }
bool U32VectorEnsure16(uint32_t vector, uint32_t n) { return AreaVectorGrow(vector, n, 2); }
bool U32VectorEnsure160(uint32_t vector, uint32_t n) { return AreaVectorGrow(vector, n, 20); }

bool Vec3VectorPush(uint32_t vector, const math::Vec3* element) {
  // Copied first: the element may lie in the storage that growing replaces.
  const math::Vec3 value = *element;
  const uint32_t slot = AreaVectorEmplace(vector, kVec3Size);
  if (slot == 0) return false;
  GuestRef<math::Vec3>(slot) = value;
  return true;
}

bool U16VectorPush(uint32_t vector, uint16_t value) {
  const uint32_t slot = AreaVectorEmplace(vector, 2);
  if (slot == 0) return false;
  GuestRef<be<uint16_t>>(slot) = value;
  return true;
}

bool Item32VectorPush(uint32_t vector, uint32_t element) {
  // Copied out before the growth, since element may lie in this vector's own storage.
  uint8_t value[32];
  for (uint32_t i = 0; i < 32; ++i) value[i] = GuestRef<uint8_t>(element + i);
  const uint32_t slot = AreaVectorEmplace(vector, 32);
  if (slot == 0) return false;
  for (uint32_t i = 0; i < 32; ++i) GuestRef<uint8_t>(slot + i) = value[i];
  return true;
}

bool AreaVectorAppendRange(uint32_t vector, uint32_t source, uint32_t first, uint32_t n, uint32_t element_size) {
  const AreaVector& src = GuestRef<AreaVector>(source);
  const uint32_t old = GuestRef<AreaVector>(vector).count;
  // The order matters: first is checked before it is subtracted from the count. With 10 elements,
  // first 8 and n 3 fails because only 2 remain.
  if (first > src.count || n > src.count - first || n > kAreaVectorCapacityLimit - old) {
    ORVIX_LOG_WARN(core::CoreLog(), "AreaVectorAppendRange: {} elements from {} of {:#010x} do not fit", n, first,
                   source);
    return false;
  }
  if (n == 0) return true;
  if (!AreaVectorGrow(vector, old + n, element_size)) return false;
  AreaVector& v = GuestRef<AreaVector>(vector);
  v.count = old + n;
  // The source's block is read after the growth: source may be the vector itself.
  const uint32_t from = GuestRef<AreaVector>(source).data + element_size * first;
  orvix::console::GuestMemmove(v.data + element_size * old, from, element_size * n);
  return true;
}

bool Vec3VectorAppendRange(uint32_t vector, uint32_t source, uint32_t first, uint32_t n) {
  return AreaVectorAppendRange(vector, source, first, n, kVec3Size);
}

// Copies the range and never lowers the count. With count 5, moving 2 elements from 0 to 7 makes
// the count 9 and leaves elements 5 and 6 unwritten.
bool Vec3ArrayMoveRange(uint32_t vector, uint32_t dst, uint32_t src, uint32_t n) {
  const uint32_t count = GuestRef<AreaVector>(vector).count;
  if (src > count || n > count - src || dst > kAreaVectorCapacityLimit - n) {
    ORVIX_LOG_WARN(core::CoreLog(), "Vec3ArrayMoveRange: {} elements from {} to {} of {:#010x} do not fit", n, src,
                   dst, vector);
    return false;
  }
  // Runs for n = 0 as well, so a dst past the end still raises the count to dst.
  if (count < dst + n) {
    if (!Vec3VectorGrow(vector, dst + n)) return false;
    GuestRef<AreaVector>(vector).count = dst + n;
  }
  if (n == 0) return true;
  const uint32_t data = GuestRef<AreaVector>(vector).data;
  orvix::console::GuestMemmove(data + kVec3Size * dst, data + kVec3Size * src, kVec3Size * n);
  return true;
}

uint32_t Item32VectorEmplace(uint32_t vector) { return AreaVectorEmplace(vector, 32); }
uint32_t U32VectorPush64(uint32_t vector) { return AreaVectorEmplace(vector, 8); }
uint32_t U32VectorPush128(uint32_t vector) { return AreaVectorEmplace(vector, 16); }

uint32_t ShortArrayPush448(uint32_t array) { return core::ShortArrayAppend(array, sizeof(AreaConnection)); }
bool ShortArrayEnsure256(uint32_t array, uint16_t n) { return core::ShortArrayGrow(array, n, 32); }
uint32_t ShortArrayPush256(uint32_t array) { return core::ShortArrayAppend(array, 32); }

void Vec3NormalizePlanar(math::Vec3* p) {
  const float x = p->x, y = p->y;
  // Avoids dividing by zero; a vector with almost no planar length stays as it is.
  if (std::fabs(x) < kPlanarTinyLength && std::fabs(y) < kPlanarTinyLength) return;
  const float s = std::sqrt(kPlanarUnitLength / (x * x + y * y));
  p->x = x * s;
  p->y = y * s;
  // z takes the planar scale, so the slope is kept: with a unit of 1, (3, 4, 10) becomes (0.6,
  // 0.8, 2).
  p->z = float(p->z) * s;
}

}  // namespace tarn::areas
