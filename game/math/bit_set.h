// BitSet: a counted array of bits in the game heap, embedded in other records; bit i is bit
// (i & 7) of byte i >> 3, least significant first. Its users test and set bits through
// BitSetTest and BitSetAssign, which keep to the count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

struct BitSet {
  orvix::be<uint32_t> count;  // bits
  orvix::be<uint32_t> bytes;  // address of BitSetBytes(count) bytes, 0 when count is 0
};
static_assert(offsetof(BitSet, bytes) == 4 && sizeof(BitSet) == 8);

inline constexpr uint32_t BitSetBytes(uint32_t n) { return (n >> 3) + ((n & 7) != 0 ? 1 : 0); }

// For a fresh record: n bits, all 0. When the heap cannot supply them the set holds no bits
// (logged).
void BitSetInit(uint32_t set, uint32_t n);
// Changes the count to n, keeping the bits below min(old count, n) and clearing the new ones.
// When the heap cannot supply the bytes the set stays as it was.
void BitSetResize(uint32_t set, uint32_t n);

// Bit i of the set; bits at or past its count read 0.
bool BitSetTest(uint32_t set, uint32_t i);
// Sets or clears bit i; bits at or past the count are left alone.
void BitSetAssign(uint32_t set, uint32_t i, bool value);

}  // namespace tarn::math
