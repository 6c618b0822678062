/*
 * Maps 32-bit keys to element numbers through a hash table in guest memory, whose slots hold no
 * keys: a search reads each candidate's key back from the element's own record. IdHashInit must
 * run first; the other routines refuse an index without buckets. Insert, find and remove hash the
 * key to a home bucket and probe forward from it over the same window. The home bucket's count of
 * its own elements tells find and remove when to stop early.
 */
#include "game/core/id_hash_index.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::core {

using orvix::be;

namespace {

struct Probe {
  IdHashBucket* buckets;
  uint32_t mask;
  uint32_t home;

  // Wraps past the last bucket: with mask 7 and home 6, p = 3 gives bucket 1.
  IdHashBucket& bucket(uint32_t p) const { return buckets[(home + p) & mask]; }
};

// An index set up by IdHashInit has buckets, a power of two of them; one that has none (its
// allocation failed) or whose count was damaged is refused (logged once with a count).
bool HasBuckets(const IdHashIndex& index, uint32_t index_address, const char* routine) {
  const uint32_t count = index.bucket_count;
  if (index.buckets != 0 && count != 0 && (count & (count - 1)) == 0) return true;
  ORVIX_LOG_REPEATED_ERROR(CoreLog(), "{}: the id index at {:#010x} has no buckets ({} at {:#010x}); refused", routine,
                           index_address, count, uint32_t(index.buckets));
  return false;
}

// Masking works as a modulo only for a power-of-two bucket count, so callers check HasBuckets
// first.
Probe ProbeFor(const IdHashIndex& index, uint32_t key) {
  const uint32_t mask = index.bucket_count - 1;
  return {&GuestRef<IdHashBucket>(index.buckets), mask, IdHashWang(key) & mask};
}

uint32_t KeyOf(const IdHashIndex& index, uint32_t element) {
  return GuestRef<be<uint32_t>>(index.element_base + element * index.element_stride + index.key_offset);
}

}  // namespace

uint32_t IdHashWang(uint32_t h) {
  h += ~(h << 15);
  h ^= h >> 10;
  h += h << 3;
  h ^= h >> 6;
  h += ~(h << 11);
  h ^= h >> 16;
  return h;
}

// Reads the old bucket pointer, so the record must be zeroed or set up before. Puts no elements
// in: the caller inserts them. The fourth argument is ignored.
bool IdHashInit(uint32_t index_address, uint32_t elements, uint32_t count, uint32_t, uint32_t key_offset) {
  IdHashIndex& index = GuestRef<IdHashIndex>(index_address);
  if (index.buckets != 0) {
    if (index.external_buckets != 0) {
      orvix::console::GuestFree(index.buckets);
    } else {
      HeapFreeLocked(index.buckets);
    }
    // Cleared before allocating, so that after a failure HasBuckets refuses the index instead of
    // following a freed block.
    index.buckets = 0;
  }
  index.element_base = elements;
  index.element_stride = kIdHashElementStride;
  index.key_offset = key_offset;
  index.external_buckets = 0;
  uint32_t shift = kIdHashInitialShift;
  uint32_t buckets = kIdHashInitialBuckets;
  const int32_t quarter = int32_t(count) / 4;
  // A count of 4000 gives a quarter of 1000, so doubling stops at the first size of 1000 or more.
  while (int64_t(buckets) < quarter) {
    buckets *= 2;
    ++shift;
  }
  const uint64_t bytes = uint64_t(buckets) * sizeof(IdHashBucket);
  const uint32_t block = bytes <= UINT32_MAX ? NewLocked(uint32_t(bytes)) : 0;
  if (block == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "IdHashInit: no memory for {} buckets of {} elements", buckets, count);
    index.bucket_count = 0;
    index.bucket_shift = 0;
    return false;
  }
  IdHashBucket* b = &GuestRef<IdHashBucket>(block);
  for (uint32_t i = 0; i < buckets; ++i) {
    b[i].home_count = 0;
    for (be<IdHashSlot>& slot : b[i].slots) slot = IdHashSlot{};
  }
  index.bucket_shift = shift;
  index.bucket_count = buckets;
  index.buckets = block;
  return true;
}

int32_t IdHashFind(uint32_t index_address, uint32_t key) {
  const IdHashIndex& index = GuestRef<IdHashIndex>(index_address);
  if (!HasBuckets(index, index_address, "IdHashFind")) return kIdHashNotFound;
  const Probe probe = ProbeFor(index, key);
  uint32_t remaining = probe.bucket(0).home_count;
  if (remaining == 0) return kIdHashNotFound;
  for (uint32_t p = 0; p < kIdHashProbeWindow; ++p) {
    for (const be<IdHashSlot>& s : probe.bucket(p).slots) {
      const IdHashSlot slot = s;
      // A bucket may also hold elements of other homes. Bucket 5, reached at p = 2 from home 3,
      // may hold one of home 4 with displacement 1: it is passed over and must not lower
      // remaining.
      if (slot.empty() || slot.displacement() != p) continue;
      if (KeyOf(index, slot.element()) == key) return int32_t(slot.element());
      if (--remaining == 0) return kIdHashNotFound;
    }
  }
  return kIdHashNotFound;
}

// Does not look for duplicates, and leaves the element's record alone: the record must hold the
// key itself before a search can match it.
void IdHashInsert(uint32_t index_address, uint32_t element, uint32_t key) {
  if (element > kIdHashElementMask) {
    ORVIX_LOG_ERROR(CoreLog(), "IdHashInsert: element {:#x} of key {:#010x} does not fit an index slot", element, key);
    return;
  }
  const IdHashIndex& index = GuestRef<IdHashIndex>(index_address);
  if (!HasBuckets(index, index_address, "IdHashInsert")) return;
  const Probe probe = ProbeFor(index, key);
  IdHashBucket& home = probe.bucket(0);
  home.home_count = home.home_count + 1;
  for (uint32_t p = 0; p < kIdHashProbeWindow; ++p) {
    for (be<IdHashSlot>& slot : probe.bucket(p).slots) {
      if (!slot.get().empty()) continue;
      slot = IdHashSlot::Make(p, element);
      return;
    }
  }
}

// Matches by element number and never reads the record, but key must be the one used at insertion,
// as it selects the home bucket.
void IdHashRemove(uint32_t index_address, uint32_t element, uint32_t key) {
  const IdHashIndex& index = GuestRef<IdHashIndex>(index_address);
  if (!HasBuckets(index, index_address, "IdHashRemove")) return;
  const Probe probe = ProbeFor(index, key);
  IdHashBucket& home = probe.bucket(0);
  uint32_t remaining = home.home_count;
  if (remaining == 0) return;
  for (uint32_t p = 0; p < kIdHashProbeWindow; ++p) {
    for (be<IdHashSlot>& s : probe.bucket(p).slots) {
      const IdHashSlot slot = s;
      if (slot.empty() || slot.displacement() != p) continue;
      if (slot.element() == element) {
        // No other slot has to move: searches step over empty slots and stop by the home count,
        // not at a gap.
        s = IdHashSlot{};
        home.home_count = home.home_count - 1;
        return;
      }
      if (--remaining == 0) return;
    }
  }
}

}  // namespace tarn::core
