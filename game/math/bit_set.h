// A counted array of bits in the game heap, embedded in the records of its users, who test and
// set the bits themselves: bit i lives in byte i >> 3 at mask 1 << (i & 7).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

struct BitSet {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> bits;  // BitSetBytes(count) bytes, 0 when count is 0
};
static_assert(offsetof(BitSet, bits) == 4);
static_assert(sizeof(BitSet) == 8);

constexpr uint32_t BitSetBytes(uint32_t count) { return (count >> 3) + ((count & 7) != 0 ? 1 : 0); }

// Sets up a fresh record of count bits, all clear. An allocation that fails leaves count 0 and
// no bits, logged, so that no reader indexes bytes that are not there.
void BitSetInit(uint32_t set, uint32_t count);

// Bit i of the set; bits at or past its count read 0.
bool BitSetTest(uint32_t set, uint32_t i);
void BitSetAssign(uint32_t set, uint32_t i, bool value);

}  // namespace tarn::math
