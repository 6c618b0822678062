// An open-addressing index of element numbers over an external array of fixed-size elements,
// keyed by a 32-bit word inside each element: 32-byte buckets of 7 slots, a home count per
// bucket, Thomas Wang's 32-bit integer hash and a probe window of 32 buckets. The index stores
// only element numbers; every lookup confirms a candidate by reading its key word. No lock: the
// owner serialises its use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kIdHashSlotsPerBucket = 7;
inline constexpr uint32_t kIdHashProbeWindow = 32;
inline constexpr uint32_t kIdHashEmptySlot = 0xFFFFFFFF;
inline constexpr uint32_t kIdHashElementBits = 23;
inline constexpr uint32_t kIdHashElementMask = (1u << kIdHashElementBits) - 1;
inline constexpr int32_t kIdHashNotFound = -1;
inline constexpr uint32_t kIdHashInitialBuckets = 2048;
inline constexpr uint32_t kIdHashInitialShift = 11;
inline constexpr uint32_t kIdHashElementStride = 16;

struct IdHashIndex {
  orvix::be<uint32_t> element_base;    // guest address of element 0
  orvix::be<uint32_t> element_stride;  // bytes between consecutive elements
  orvix::be<uint32_t> key_offset;      // of the key word inside an element
  orvix::be<uint32_t> bucket_shift;    // log2 of bucket_count
  orvix::be<uint32_t> bucket_count;    // a power of two
  orvix::be<uint32_t> buckets;         // guest address of bucket_count IdHashBuckets
  uint8_t external_buckets;            // 0: the buckets are a game-heap block (they move with the collector)
  uint8_t padding[3];
};
static_assert(offsetof(IdHashIndex, buckets) == 20);
static_assert(offsetof(IdHashIndex, external_buckets) == 24);
static_assert(sizeof(IdHashIndex) == 28);

// An occupied slot: (displacement << 23) + element number, the displacement being the distance in
// buckets from the key's home bucket (0 to 31).
struct IdHashSlot {
  uint32_t word = kIdHashEmptySlot;

  static constexpr IdHashSlot Make(uint32_t displacement, uint32_t element) {
    return {(displacement << kIdHashElementBits) | element};
  }
  constexpr bool empty() const { return word == kIdHashEmptySlot; }
  constexpr uint32_t displacement() const { return word >> kIdHashElementBits; }
  constexpr uint32_t element() const { return word & kIdHashElementMask; }
};

struct IdHashBucket {
  orvix::be<uint32_t> home_count;  // keys indexed now whose home is this bucket, wherever their slots lie
  orvix::be<IdHashSlot> slots[kIdHashSlotsPerBucket];
};
static_assert(sizeof(IdHashBucket) == 32);

uint32_t IdHashWang(uint32_t key);

// Sets up an empty index over count elements of 16 bytes at elements, keyed by the word at
// key_offset: 2048 buckets, doubled while fewer than count / 4. Frees the buckets it had. False
// (logged, no buckets) when the buckets cannot be allocated.
bool IdHashInit(uint32_t index, uint32_t elements, uint32_t count, uint32_t stride, uint32_t key_offset);

// An index without buckets (IdHashInit failed, or the record is damaged) is refused by the three
// below, logged: no element found, nothing inserted or removed.
// The element number whose key word equals key, or -1.
int32_t IdHashFind(uint32_t index, uint32_t key);
// Indexes element under key (a second insert stores a second slot). Element numbers of 2^23 or
// more do not fit a slot and are refused (logged); a full probe window drops the element but
// keeps its home count raised.
void IdHashInsert(uint32_t index, uint32_t element, uint32_t key);
// Removes the slot holding element among the keys whose home is key's home bucket.
void IdHashRemove(uint32_t index, uint32_t element, uint32_t key);

}  // namespace tarn::core
