/*
 * Grows, fills, copies and frees heap arrays whose record holds a data address, a 16-bit count and
 * a capacity. An append gets the address just past the last element from NextSlot, and
 * CountOneMore then takes that element into the count; a slot of 0 ends the append with the count
 * unchanged. The three copies share CopyArray and differ in element size and in the routine that
 * sizes the destination.
 */
#include "game/math/curves/curve_arrays.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/resources/short_array_reserve.h"
#include "game/scene/short_array_ensure.h"
#include "orvix/console/memory_routines.h"

namespace tarn::math {

using core::GuestRef;
using core::ShortArray;

namespace {

// Room for one more element after growing to count + 1; the address of that element, or 0.
template <typename Ensure>
uint32_t NextSlot(uint32_t array, uint32_t element_size, Ensure ensure) {
  const uint16_t count = GuestRef<ShortArray>(array).count;
  // At 0xFFFF elements count + 1 would wrap to 0 in 16 bits and ask for no room at all, so the
  // append stops here.
  if (count == core::kShortArrayCapacityLimit) return 0;
  ensure(uint16_t(count + 1));
  const ShortArray& a = GuestRef<ShortArray>(array);
  // Growth reports no result, so a count still at the capacity is how its failure shows.
  // Otherwise, with count 4 and 4-byte elements, the slot is data + 16.
  if (a.count >= a.capacity) return 0;
  return a.data + uint32_t(a.count) * element_size;
}

void CountOneMore(uint32_t array) {
  ShortArray& a = GuestRef<ShortArray>(array);
  a.count = uint16_t(a.count + 1);
}

template <typename Reserve>
uint32_t CopyArray(uint32_t dst, uint32_t src, uint32_t element_size, Reserve reserve) {
  if (dst == src) return dst;
  const ShortArray& s = GuestRef<ShortArray>(src);
  if (s.capacity == 0) {
    ShortArrayFree(dst);
    // ShortArrayFree returns early when data is 0 and leaves the other fields alone, so a stale
    // count or capacity is cleared here.
    GuestRef<ShortArray>(dst) = {0, 0, 0};
    return dst;
  }
  if (!reserve(dst, s.capacity)) return dst;  // dst keeps what it held
  ShortArray& d = GuestRef<ShortArray>(dst);
  // A count above the capacity is cut to it, so the copy stays within src's storage: count 10 with
  // capacity 8 copies 8 elements.
  const uint16_t count = std::min<uint16_t>(s.count, s.capacity);
  d.count = count;
  if (count != 0) orvix::console::GuestMemcpy(d.data, s.data, uint32_t(count) * element_size);
  return dst;
}

bool Resize32(uint32_t array, uint16_t n) { return core::ShortArrayResize(array, n, kShortArray32ElementSize); }
bool Resize64(uint32_t array, uint16_t n) { return core::ShortArrayResize(array, n, kShortArray64ElementSize); }

}  // namespace

void ShortArrayAppend32(uint32_t array, uint32_t item) {
  const uint32_t slot =
      NextSlot(array, kShortArray32ElementSize, [&](uint16_t n) { scene::ShortArrayEnsure32(array, n); });
  if (slot == 0) return;
  GuestRef<orvix::be<uint32_t>>(slot) = uint32_t(GuestRef<orvix::be<uint32_t>>(item));
  CountOneMore(array);
}

void ShortArrayAppendFloat(uint32_t array, float item) {
  const uint32_t slot = NextSlot(array, kShortArray32ElementSize,
                                 [&](uint16_t n) { core::ShortArrayGrow(array, n, kShortArray32ElementSize); });
  if (slot == 0) return;
  GuestRef<orvix::be<float>>(slot) = item;
  CountOneMore(array);
}

void ShortArrayEnsure96(uint32_t array, uint16_t n) {
  const uint16_t capacity = GuestRef<ShortArray>(array).capacity;
  if (capacity < n) render::ShortArrayReserve96(array, core::ShortArrayGrownCapacity(capacity, n));
}

// The count already includes the new element on return, so the caller must write its 12 bytes
// before anything reads the array.
uint32_t ShortArrayEmplace96(uint32_t array) {
  const uint32_t slot =
      NextSlot(array, render::kShortArray96ElementSize, [&](uint16_t n) { ShortArrayEnsure96(array, n); });
  if (slot != 0) CountOneMore(array);
  return slot;
}

void ShortArrayAppend96(uint32_t array, uint32_t item) {
  if (const uint32_t slot = ShortArrayEmplace96(array); slot != 0) {
    orvix::console::GuestMemcpy(slot, item, render::kShortArray96ElementSize);
  }
}

void ShortArrayEnsure64(uint32_t array, uint16_t n) { core::ShortArrayGrow(array, n, kShortArray64ElementSize); }

uint32_t ShortArrayCopy32(uint32_t dst, uint32_t src) {
  return CopyArray(dst, src, kShortArray32ElementSize, Resize32);
}
uint32_t ShortArrayCopy64(uint32_t dst, uint32_t src) {
  return CopyArray(dst, src, kShortArray64ElementSize, Resize64);
}
uint32_t ShortArrayCopy96(uint32_t dst, uint32_t src) {
  return CopyArray(dst, src, render::kShortArray96ElementSize, render::ShortArrayReserve96);
}

void ShortArrayFree(uint32_t array) {
  ShortArray& a = GuestRef<ShortArray>(array);
  if (a.data == 0) return;
  {
    core::HeapLockScope lock;
    core::HeapFree(a.data);
  }
  // With data at 0, a second call returns at the test above instead of freeing the same block
  // twice.
  a = {0, 0, 0};
}

void ShortArrayReserve64(uint32_t array, uint16_t n) {
  ShortArray& a = GuestRef<ShortArray>(array);
  // Cleared before the allocation, so that n = 0 or a failed allocation leaves a valid empty
  // array.
  a = {0, 0, 0};
  if (n == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, uint32_t(n) * kShortArray64ElementSize);
  if (data == 0) return;
  a.data = data;
  a.capacity = n;
}

uint32_t ShortArrayElement(uint32_t array, uint32_t i, uint32_t element_size) {
  const ShortArray& a = GuestRef<ShortArray>(array);
  // The capacity is tested as well because a count may exceed it: with count 10 and capacity 8,
  // index 8 gives 0.
  if (i >= a.count || i >= a.capacity || a.data == 0) return 0;
  return a.data + i * element_size;
}

}  // namespace tarn::math
