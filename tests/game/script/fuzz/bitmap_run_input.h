// Any bytes as a 512-bit run set and a sequence of claims, each judged against a plain search over
// host bits, the bitmaps and the cursor included.
//
// Layout: the set as it lies in guest memory (the cursor word, 16 words of use bits, 16 words of
// continuation bits), then one big-endian 16-bit count per claim: with the top bit clear the count
// is the word mod 40, with it set the low 15 bits sign-extended. Input shorter than the set is no
// case.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/script/bitmap_run.h"

namespace tarn::test {

inline constexpr size_t kBitmapRunMaxClaims = 64;

// The claim as the set's rules state it, over host bits.
struct BitmapRunReference {
  static constexpr int32_t kBits = script::kBitmapRunBits;
  int32_t cursor;
  std::bitset<kBits> used, cont;

  int32_t FindIn(int32_t from, int32_t to, int32_t count) const {
    int32_t run = 0;
    for (int32_t i = from; i < to; ++i) {
      run = used[size_t(i)] ? 0 : run + 1;
      if (run == count) return i - count + 1;
    }
    return -1;
  }
  // From the cursor (one outside the table as 0) to the end, then from 0 to below it; the cursor
  // then moves to the first free cell from where it was.
  int32_t Claim(int32_t count) {
    if (count <= 0 || count > kBits) return -1;
    const int32_t h = cursor >= 0 && cursor < kBits ? cursor : 0;
    int32_t first = FindIn(h, kBits, count);
    if (first < 0 && h > 0) first = FindIn(0, h, count);
    if (first < 0) return -1;
    used[size_t(first)] = true;
    for (int32_t i = first + 1; i < first + count; ++i) used[size_t(i)] = cont[size_t(i)] = true;
    for (int32_t i = h; i < kBits; ++i) {
      if (!used[size_t(i)]) return cursor = i, first;
    }
    for (int32_t i = 0; i < h; ++i) {
      if (!used[size_t(i)]) return cursor = i, first;
    }
    return first;
  }
};

// Runs the input on the set at guest address set; false at the first claim that differs.
inline bool BitmapRunFuzzRun(uint32_t set_address, const uint8_t* data, size_t size) {
  if (size < sizeof(script::BitmapRunSet)) return true;
  script::BitmapRunSet& set = core::GuestRef<script::BitmapRunSet>(set_address);
  std::memcpy(&set, data, sizeof(script::BitmapRunSet));
  BitmapRunReference ref{int32_t(set.cursor), {}, {}};
  for (int32_t i = 0; i < BitmapRunReference::kBits; ++i) {
    ref.used[size_t(i)] = script::BitTest(set.alloc_bits, i);
    ref.cont[size_t(i)] = script::BitTest(set.cont_bits, i);
  }
  size_t at = sizeof(script::BitmapRunSet);
  for (size_t n = 0; at + 2 <= size && n < kBitmapRunMaxClaims; at += 2, ++n) {
    const uint16_t word = uint16_t(data[at] << 8 | data[at + 1]);
    const int32_t count = (word & 0x8000) != 0 ? int32_t(int16_t(uint16_t(word << 1))) >> 1 : int32_t(word % 40);
    if (script::BitmapRunClaim(set_address, count) != ref.Claim(count)) return false;
    if (int32_t(set.cursor) != ref.cursor) return false;
    for (int32_t i = 0; i < BitmapRunReference::kBits; ++i) {
      if (script::BitTest(set.alloc_bits, i) != ref.used[size_t(i)]) return false;
      if (script::BitTest(set.cont_bits, i) != ref.cont[size_t(i)]) return false;
    }
  }
  return true;
}

}  // namespace tarn::test
