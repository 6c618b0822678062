// The path layer's growable array of 32-bit words: a 12-byte header {count, capacity, data} that
// owns a block of the engine heap. Appends and front inserts grow it 32 words at a time; a zeroed
// header is an empty array. Its owner frees the storage with SoundHeapFree and clears the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_stack_frame.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundWordArray {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> data;  // engine heap block, 0 when none
};
static_assert(offsetof(SoundWordArray, capacity) == 4 && offsetof(SoundWordArray, data) == 8);
static_assert(sizeof(SoundWordArray) == 12);

inline constexpr uint32_t kSoundWordArrayStep = 32;

// Makes room for extra more words: an empty array starts a block of whole 32-word steps (reusing
// the block it still holds when that is large enough), a full one grows by 32-word steps through
// SoundHeapRealloc, raising the capacity first. False, logged, when count + extra does not fit 32
// bits or the heap has no storage; the data word is then 0 unless nothing had to change.
bool SoundWordArrayMakeRoom(uint32_t array, uint32_t extra);

// Appends the word read through value; without storage the word is dropped (logged). Returns
// array.
uint32_t SoundWordArrayPush(uint32_t array, uint32_t value);
// Appends the word itself, for host callers that hold the value.
uint32_t SoundWordArrayPushValue(uint32_t array, uint32_t value);
// The twin append, the same routine under the name its callers use.
uint32_t SoundWordArrayPushB(uint32_t array, uint32_t value);
// Puts the word read through value at index 0, the others one place up.
void SoundWordArrayInsertFront(uint32_t array, uint32_t value);
// When n exceeds the capacity the storage becomes a block of n words (the words kept) and the
// capacity n; the count is not changed. A missing block is logged.
void SoundWordArrayReserve(uint32_t array, uint32_t n);
// The destination gets the source's capacity, count and words; its storage is replaced when its
// capacity is below the source's count. When no block can be had the destination is left empty.
// Returns destination.
uint32_t SoundWordArrayAssign(uint32_t destination, uint32_t source);
// Appends the source's words; a destination without room grows to the words needed and 32 more.
// Without storage nothing is appended (logged); nor is an array appended to itself. Returns
// destination.
uint32_t SoundWordArrayAppend(uint32_t destination, uint32_t source);
// Replaces the first word equal to the one read through value by the last word: 1, or 0 when
// there is none (the array unchanged).
uint32_t SoundWordArrayRemove(uint32_t array, uint32_t value);
// Takes out the first word equal to the one read through value, the later words moving down in
// their order: 1, or 0 when there is none.
uint32_t SoundWordArrayRemoveOrdered(uint32_t array, uint32_t value);

// A word array on the guest stack for one routine's scratch; its block is freed when it goes.
class SoundWordArrayScratch {
 public:
  SoundWordArrayScratch();
  ~SoundWordArrayScratch();
  SoundWordArrayScratch(const SoundWordArrayScratch&) = delete;
  SoundWordArrayScratch& operator=(const SoundWordArrayScratch&) = delete;
  uint32_t address() const { return address_; }
  // Count 0, the block kept for the next use.
  void Empty();

 private:
  bridge::GuestStackFrame frame_;
  uint32_t address_;
};

}  // namespace tarn::sound
