/*
 * Appends words and word pairs to growth vectors in guest memory, enlarging full storage first.
 * The push functions get a free entry from MakeRoom, write it and raise the count last, while
 * GrowVectorStoreAt calls Grow itself and leaves the count alone. The vector does not record its
 * entry size, so one vector must always be used with the same size, 4 or 8 bytes.
 */
#include "game/app/grow_vector.h"

#include <cmath>

#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::app {

using core::GrowVector;
using core::GuestRef;
using orvix::be;

orvix::LogCategoryId WorldLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("world");
  return id;
}

// With factor 1.5, 256 entries grow to 384, but 1 entry gives 1.5, truncated to 1, which Grow
// refuses as no enlargement.
uint32_t GrowVectorGrownCapacity(uint32_t capacity, float factor) {
  if (capacity == 0) return kGrowVectorFirstCapacity;
  const float product = float(capacity) * factor;
  if (std::isnan(product)) return 0;
  // The limits are tested before the cast because converting a float outside the int64_t range is
  // undefined; infinity ends here too.
  if (product >= 0x1p63f) return uint32_t(INT64_MAX);
  if (product <= -0x1p63f) return uint32_t(INT64_MIN);
  return uint32_t(int64_t(product));
}

namespace {

// Grows a full vector of entry_size-byte entries by its rule; false, with the vector untouched,
// when it cannot.
bool Grow(uint32_t vector, uint32_t entry_size) {
  GrowVector& v = GuestRef<GrowVector>(vector);
  const uint32_t capacity = v.capacity;
  const uint32_t grown = GrowVectorGrownCapacity(capacity, v.growth);
  if (grown <= capacity) {
    ORVIX_LOG_WARN(WorldLog(), "vector {:#010x} is full at {} entries: its growth factor {} does not enlarge it",
                   vector, capacity, float(v.growth));
    return false;
  }
  // Computed in 64 bits: 0x40000000 entries of 4 bytes make 2^32, which would wrap to 0 in 32
  // bits.
  const uint64_t bytes = uint64_t(grown) * entry_size;
  const uint32_t data = bytes <= 0xFFFFFFFFu ? core::HeapReallocLocked(v.data, uint32_t(bytes)) : 0;
  if (data == 0) {
    ORVIX_LOG_WARN(WorldLog(), "vector {:#010x}: no room for {} entries of {} bytes", vector, grown, entry_size);
    return false;
  }
  // Written only once the heap has delivered, so a refusal keeps the old storage and capacity
  // paired.
  v.data = data;
  v.capacity = grown;
  return true;
}

// Room for one more entry past the count.
bool MakeRoom(uint32_t vector, uint32_t entry_size) {
  const GrowVector& v = GuestRef<GrowVector>(vector);
  if (v.count < v.capacity) return true;
  if (v.count > v.capacity) {
    ORVIX_LOG_WARN(WorldLog(), "vector {:#010x} counts {} entries beyond its capacity {}", vector, uint32_t(v.count),
                   uint32_t(v.capacity));
    return false;
  }
  return Grow(vector, entry_size);
}

}  // namespace

bool GrowVectorPush(uint32_t vector, uint32_t value) {
  GrowVector& v = GuestRef<GrowVector>(vector);
  if (!MakeRoom(vector, 4)) return false;
  const uint32_t count = v.count;
  // The data pointer is read after MakeRoom, since growing may have moved the storage.
  GuestRef<be<uint32_t>>(v.data + count * 4) = value;
  v.count = count + 1;
  return true;
}

bool GrowVectorPushPair(uint32_t vector, uint32_t first, uint32_t second) {
  GrowVector& v = GuestRef<GrowVector>(vector);
  if (!MakeRoom(vector, 8)) return false;
  const uint32_t count = v.count;
  GuestRef<be<uint32_t>>(v.data + count * 8) = first;
  GuestRef<be<uint32_t>>(v.data + count * 8 + 4) = second;
  v.count = count + 1;
  return true;
}

bool GrowVectorStoreAt(uint32_t vector, uint32_t value, uint32_t index) {
  GrowVector& v = GuestRef<GrowVector>(vector);
  if (index > v.capacity) {
    ORVIX_LOG_WARN(WorldLog(), "vector {:#010x}: index {} lies past its capacity {}", vector, index, uint32_t(v.capacity));
    return false;
  }
  // One successful growth is enough: Grow accepts only a capacity above the old one, so index then
  // lies inside.
  if (index == v.capacity && !Grow(vector, 4)) return false;
  GuestRef<be<uint32_t>>(v.data + index * 4) = value;
  return true;
}

}  // namespace tarn::app
