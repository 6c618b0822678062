/*
 * Sorts lists of record pointers by a 32-bit key with a radix sort, and drops entries from the
 * front of two parallel arrays. The three public sorts differ only in the pass they hand to
 * PtrListSort, and each pass differs only in how it reads the key. The pointers move while the
 * records stay where they are. All sorts share g_sort_scratch, so one must finish before another
 * starts.
 */
#include "game/render/ptr_list_sorts.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/math/curves/curve_arrays.h"
#include "game/core/core_log.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<core::ShortArray> g_sort_scratch{"render.sort_scratch"};

namespace {

constexpr uint32_t kWordSize = sizeof(uint32_t);
constexpr uint32_t kPassCount = 4;
constexpr uint32_t kDigitBits = 8;

// The fields the keys are read from.
struct SortKeyedRecord {
  uint8_t unused0[4];
  orvix::be<uint32_t> linked;  // LinkedKeyRecord, for the linked-key sort
  uint8_t unused8[48];
  orvix::be<uint32_t> key;     // the word key; the reciprocal sort reads it as a float
};
static_assert(offsetof(SortKeyedRecord, linked) == 4 && offsetof(SortKeyedRecord, key) == 56);

// The unused bytes place the two fields at the offsets that the asserts check, so a change to
// either must keep the sizes.
struct LinkedKeyRecord {
  uint8_t unused0[24];
  uint8_t has_key;
  uint8_t unused25[11];
  orvix::be<uint32_t> key;  // points to the u32 key
};
static_assert(offsetof(LinkedKeyRecord, has_key) == 24 && offsetof(LinkedKeyRecord, key) == 36);

// Follows two addresses: slot is the place of a word in the list, and that word is the address of
// the record.
const SortKeyedRecord& Element(uint32_t slot) { return core::GuestRef<SortKeyedRecord>(core::GuestRef<orvix::be<uint32_t>>(slot)); }

uint32_t WordKey(uint32_t slot) { return Element(slot).key; }

// Positive floats order the same way as their bits read as unsigned integers, so a larger value
// gets a smaller key: 2.0 gives 0.5, or 0x3F000000, and 4.0 gives 0.25, or 0x3E800000. Zero,
// negative values and NaN fail the test and share the fallback key.
uint32_t ReciprocalKey(uint32_t slot) {
  const float f = std::bit_cast<float>(uint32_t(Element(slot).key));
  return std::bit_cast<uint32_t>(f > 0.0f ? 1.0f / f : kReciprocalFallbackKey);
}

// With has_key at 0 the key pointer is not followed and the key is 0. The linked address itself is
// not tested.
uint32_t LinkedKey(uint32_t slot) {
  const LinkedKeyRecord& r = core::GuestRef<LinkedKeyRecord>(Element(slot).linked);
  return r.has_key != 0 ? uint32_t(core::GuestRef<orvix::be<uint32_t>>(r.key)) : 0u;
}

using Pass = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Four passes list -> scratch -> list -> scratch -> list: the order ends in the list's own data.
void PtrListSort(uint32_t list, uint32_t context, Pass pass, const char* name) {
  const core::ShortArray& l = core::GuestRef<core::ShortArray>(list);
  const uint16_t n = l.count;
  core::ShortArray& scratch = *g_sort_scratch;
  // The scratch grows when needed and is kept for later sorts. Its old contents are of no use, so
  // it is freed and reserved anew; the second test catches a reserve that failed.
  if (scratch.capacity < n) {
    math::ShortArrayFree(g_sort_scratch.address());
    ShortArrayReserve32(g_sort_scratch.address(), n);
    if (scratch.capacity < n) {
      ORVIX_LOG_WARN(core::CoreLog(), "{}: no room for {} sort words, list left unsorted", name, n);
      return;
    }
  }
  if (n == 0) return;
  orvix::console::GuestMemset(scratch.data, 0, n * kWordSize);
  // The scratch address is read only here, because the reserve above may have changed it.
  uint32_t from = l.data, to = scratch.data;
  // The shifts run 0, 8, 16, 24, from the lowest byte to the highest, so the highest has the last
  // word. The number of passes must stay even, or the result would end in the scratch.
  for (uint32_t i = 0; i < kPassCount; ++i) {
    pass(from, to, n, i * kDigitBits, context);
    std::swap(from, to);
  }
}

}  // namespace

// The unnamed last parameter is the context, which is there to fit the Pass signature and is not
// read.
void RadixPassByWordKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift, uint32_t) {
  core::CountingSortPassBy(shift, count, kWordSize, source, destination, WordKey);
}
void RadixPassByReciprocal(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift, uint32_t) {
  core::CountingSortPassBy(shift, count, kWordSize, source, destination, ReciprocalKey);
}
void RadixPassByLinkedKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t shift, uint32_t) {
  core::CountingSortPassBy(shift, count, kWordSize, source, destination, LinkedKey);
}

void PtrListSortByWordKey(uint32_t list, uint32_t context) {
  PtrListSort(list, context, RadixPassByWordKey, "PtrListSortByWordKey");
}
void PtrListSortByReciprocal(uint32_t list, uint32_t context) {
  PtrListSort(list, context, RadixPassByReciprocal, "PtrListSortByReciprocal");
}
void PtrListSortByLinkedKey(uint32_t list, uint32_t context) {
  PtrListSort(list, context, RadixPassByLinkedKey, "PtrListSortByLinkedKey");
}

// With 5 entries and n = 2, words 2 to 4 move to 0 to 2 and both counts become 3. The second
// array's own count is not consulted; it is taken to run in step with the first.
void ParallelArraysDropFront(uint32_t pair, uint32_t n) {
  if (n == 0) return;
  ChannelLists& lists = core::GuestRef<ChannelLists>(pair);
  core::ShortArray& first = lists.owners;
  core::ShortArray& second = lists.queries;
  // Both move by the first array's count; a drop past it empties the arrays, and the second moves
  // no more than its storage holds.
  const uint32_t count = first.count;
  const uint32_t dropped = std::min(n, count);
  const uint32_t m = count - dropped;
  const auto move_down = [&](core::ShortArray& a, uint32_t words) {
    // Returning here means that the data address of an array with nothing to move is never used.
    if (words == 0) return;
    uint8_t* data = &core::GuestRef<uint8_t>(a.data);
    // Source and destination overlap when fewer words are dropped than kept, which memmove allows
    // and memcpy does not.
    std::memmove(data, data + dropped * kWordSize, words * kWordSize);
  };
  move_down(first, m);
  const uint32_t second_capacity = second.capacity;
  // With a second capacity of 4, a drop of 2 and m = 3, only the 2 words that exist past the
  // dropped ones are moved. The test before the subtraction keeps it from wrapping below 0.
  move_down(second, second_capacity > dropped ? std::min(m, second_capacity - dropped) : 0);
  first.count = uint16_t(std::min<uint32_t>(first.capacity, m));
  second.count = uint16_t(std::min<uint32_t>(second_capacity, m));
}

}  // namespace tarn::render
