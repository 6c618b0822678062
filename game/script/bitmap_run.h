// A 512-bit set of use bits and continuation bits with a search cursor: runs of consecutive
// indexes are claimed first fit from the cursor. Bit i is bit i mod 32 (least significant first)
// of word i / 32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::script {

inline constexpr int32_t kBitmapRunBits = 512;
inline constexpr int32_t kBitmapRunWords = kBitmapRunBits / 32;

using BitmapWords = orvix::be<uint32_t>[kBitmapRunWords];

inline bool BitTest(const BitmapWords& words, int32_t i) { return (words[i / 32] >> (i % 32)) & 1; }
inline void BitSet(BitmapWords& words, int32_t i) { words[i / 32] |= 1u << (i % 32); }
inline void BitClear(BitmapWords& words, int32_t i) { words[i / 32] &= ~(1u << (i % 32)); }

struct BitmapRunSet {
  orvix::be<int32_t> cursor;  // at or below the lowest clear use bit
  BitmapWords alloc_bits;     // bit i set: index i is in use
  BitmapWords cont_bits;      // bit i set: index i continues a run that begins below it
};
static_assert(offsetof(BitmapRunSet, alloc_bits) == 4);
static_assert(offsetof(BitmapRunSet, cont_bits) == 68);
static_assert(sizeof(BitmapRunSet) == 132);

// The first index of count consecutive clear use bits, searched from the cursor up to the last
// index and then, when the cursor is above 0, from 0 up to the cursor (a run lies inside one of
// the two ranges); marks the run and advances the cursor. -1, changing nothing, when there is no
// such run; a count of 0 is never found.
int32_t BitmapRunClaim(uint32_t set, int32_t count);

}  // namespace tarn::script
