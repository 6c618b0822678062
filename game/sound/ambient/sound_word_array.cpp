/*
 * Keeps growable arrays of 32-bit words in guest memory, reached through the address of their
 * header. Pushes and front inserts get room from SoundWordArrayMakeRoom, appends from
 * SoundWordArrayReserve, and assignment allocates its own block. Growth writes the new capacity
 * before it is known whether the heap delivered, so capacity alone does not prove storage and a
 * nonzero data word is needed too. The header stays in place during growth but the block may move,
 * so its address is read from the header again afterwards.
 */
#include "game/sound/ambient/sound_word_array.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kWordBytes = 4;
// The most words whose byte size fits 32 bits.
constexpr uint32_t kWordArrayMaxWords = UINT32_MAX / kWordBytes;

// Rounds up to whole steps: 33 words give 64, 32 stay 32 and 0 stays 0. Dividing first avoids the
// wrap that adding 31 to a large count could cause.
uint32_t StepsFor(uint32_t words) {
  return (words / kSoundWordArrayStep + (words % kSoundWordArrayStep != 0)) * kSoundWordArrayStep;
}

be<uint32_t>& Word(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + i * kWordBytes); }

void ReportNoStorage(uint32_t array, uint32_t words) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound word array {:08X}: no storage for {} words; the word is dropped", array,
                 words);
}

}  // namespace

bool SoundWordArrayMakeRoom(uint32_t array, uint32_t extra) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  const uint32_t count = a.count;
  // Subtracting from the limit keeps the test itself from wrapping, and testing extra first keeps
  // the second subtraction from going below zero. The step held back leaves space for rounding up,
  // so the byte sizes computed below still fit 32 bits.
  if (extra > kWordArrayMaxWords - StepsFor(1) || count > kWordArrayMaxWords - StepsFor(1) - extra) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound word array {:08X}: {} + {} words is past the array's size", array,
                    count, extra);
    return false;
  }
  const uint32_t needed = count + extra;
  if (count == 0) {
    const uint32_t capacity = StepsFor(needed);
    const uint32_t held = a.data;
    // An emptied array's block is taken again rather than left behind; one too small for the
    // first step (a reserve of a few words) is freed.
    const bool reusable = held != 0 && a.capacity >= capacity && SoundHeapBlockSize(held) >= capacity * kWordBytes;
    // This may lower the capacity of a reused block: one of 96 words taken for a single word is
    // recorded as 32, and the 33rd word then goes through SoundHeapRealloc.
    a.capacity = capacity;
    if (!reusable) {
      if (held != 0) SoundHeapFree(held);
      a.data = SoundHeapAlloc(capacity * kWordBytes);
    }
    if (a.data == 0) {
      ReportNoStorage(array, capacity);
      return false;
    }
    return true;
  }
  if (needed > a.capacity) {
    // Steps are added to the present capacity, which need not be a multiple of 32: a reserved 10
    // with 11 needed becomes 42.
    const uint32_t capacity = a.capacity + StepsFor(needed - a.capacity);
    a.capacity = capacity;  // raised before the storage is known, as the growth rule has it
    a.data = SoundHeapRealloc(a.data, capacity * kWordBytes);
  }
  // Matters even when nothing had to grow: after a failed growth the capacity can suffice while no
  // block exists.
  if (a.data == 0) {
    ReportNoStorage(array, a.capacity);
    return false;
  }
  return true;
}

uint32_t SoundWordArrayPush(uint32_t array, uint32_t value) {
  // Read before the room is made: the word may lie in the array's own block.
  return SoundWordArrayPushValue(array, GuestRef<be<uint32_t>>(value));
}

uint32_t SoundWordArrayPushValue(uint32_t array, uint32_t value) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  const uint32_t count = a.count;
  // Room that is already there, as SoundWordArrayMakeRoom would find it, is taken without asking it.
  constexpr uint32_t kMostBeforeOneMore = kWordArrayMaxWords - kSoundWordArrayStep - 1;
  const bool has_room = count != 0 && count < a.capacity && a.data != 0 && count <= kMostBeforeOneMore;
  if (!has_room && !SoundWordArrayMakeRoom(array, 1)) return array;
  Word(a.data, count) = value;
  a.count = count + 1;
  return array;
}

uint32_t SoundWordArrayPushB(uint32_t array, uint32_t value) { return SoundWordArrayPush(array, value); }

void SoundWordArrayInsertFront(uint32_t array, uint32_t value) {
  if (!SoundWordArrayMakeRoom(array, 1)) return;
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  const uint32_t word = GuestRef<be<uint32_t>>(value);
  const uint32_t count = a.count;
  // Source and destination overlap, one word apart, so this has to be a move and not a plain copy.
  if (count != 0) SoundMemMove(a.data + kWordBytes, a.data, count * kWordBytes);
  Word(a.data, 0) = word;
  a.count = count + 1;
}

void SoundWordArrayReserve(uint32_t array, uint32_t n) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  if (n <= a.capacity) return;
  if (n > kWordArrayMaxWords) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound word array {:08X}: {} words is past the array's size", array, n);
    return;
  }
  a.capacity = n;
  // The size is exactly n, with no rounding to steps. Only an array with neither words nor a block
  // starts fresh; otherwise the heap carries the block over.
  a.data = a.count == 0 && a.data == 0 ? SoundHeapAlloc(n * kWordBytes) : SoundHeapRealloc(a.data, n * kWordBytes);
  if (a.data == 0) ReportNoStorage(array, n);
}

uint32_t SoundWordArrayAssign(uint32_t destination, uint32_t source) {
  if (destination == source) return destination;
  const SoundWordArray& s = GuestRef<SoundWordArray>(source);
  // An array without storage holds no words, whatever its count says.
  const uint32_t count = s.data == 0 ? 0 : uint32_t(s.count);
  const uint32_t capacity = std::max(uint32_t(s.capacity), count);
  SoundWordArray& d = GuestRef<SoundWordArray>(destination);
  // A destination with enough room keeps its block and its own capacity: 64 stays 64 for a source
  // of 40 words and capacity 96, whereas 32 is replaced by a block of 96.
  if (d.capacity < count || (count != 0 && d.data == 0)) {
    SoundHeapFree(d.data);
    d.data = capacity > kWordArrayMaxWords ? 0 : SoundHeapAlloc(capacity * kWordBytes);
    if (d.data == 0) {
      ReportNoStorage(destination, capacity);
      d.count = 0;
      d.capacity = 0;
      return destination;
    }
    d.capacity = capacity;
  }
  d.count = count;
  if (count != 0) SoundMemCopy(d.data, s.data, count * kWordBytes);
  return destination;
}

uint32_t SoundWordArrayAppend(uint32_t destination, uint32_t source) {
  const SoundWordArray& s = GuestRef<SoundWordArray>(source);
  const uint32_t n = s.data == 0 ? 0 : uint32_t(s.count);
  if (n == 0 || destination == source) return destination;
  // Summed in 64 bits, so two large counts cannot wrap to a small total that would pass the
  // capacity test.
  const uint64_t needed = uint64_t(GuestRef<SoundWordArray>(destination).count) + n;
  if (needed > GuestRef<SoundWordArray>(destination).capacity || GuestRef<SoundWordArray>(destination).data == 0) {
    if (needed + kSoundWordArrayStep > kWordArrayMaxWords) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound word array {:08X}: {} words is past the array's size", destination, needed);
      return destination;
    }
    SoundWordArrayReserve(destination, uint32_t(needed) + kSoundWordArrayStep);
  }
  SoundWordArray& d = GuestRef<SoundWordArray>(destination);
  if (d.data == 0 || d.capacity < needed) return destination;  // logged by the reserve
  SoundMemCopy(d.data + d.count * kWordBytes, s.data, n * kWordBytes);
  d.count = uint32_t(needed);
  return destination;
}

uint32_t SoundWordArrayRemove(uint32_t array, uint32_t value) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  if (a.data == 0) return 0;
  const uint32_t word = GuestRef<be<uint32_t>>(value);
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    if (Word(a.data, i) != word) continue;
    // A single write fills the gap, at the price of the order: removing 7 from {5, 7, 9, 11}
    // leaves {5, 11, 9}.
    Word(a.data, i) = uint32_t(Word(a.data, count - 1));
    a.count = count - 1;
    return 1;
  }
  return 0;
}

uint32_t SoundWordArrayRemoveOrdered(uint32_t array, uint32_t value) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  if (a.data == 0) return 0;
  const uint32_t word = GuestRef<be<uint32_t>>(value);
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    if (Word(a.data, i) != word) continue;
    // Runs upward so that each word is read before it is overwritten: removing 7 from {5, 7, 9,
    // 11} leaves {5, 9, 11}.
    for (uint32_t j = i + 1; j < count; ++j) Word(a.data, j - 1) = uint32_t(Word(a.data, j));
    a.count = count - 1;
    return 1;
  }
  return 0;
}

SoundWordArrayScratch::SoundWordArrayScratch() : address_(frame_.Allocate(sizeof(SoundWordArray))) {
  GuestRef<SoundWordArray>(address_) = SoundWordArray{0, 0, 0};
}

// Frees whatever block the header names at the end. The member frame_ is destroyed after this
// body, so the header can still be read here.
SoundWordArrayScratch::~SoundWordArrayScratch() { SoundHeapFree(GuestRef<SoundWordArray>(address_).data); }

void SoundWordArrayScratch::Empty() { GuestRef<SoundWordArray>(address_).count = 0; }

}  // namespace tarn::sound
