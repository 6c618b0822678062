// Bit sets: sizing, growing with the new bits cleared, shrinking and emptying.
#include "game/math/bit_set.h"

#include <gtest/gtest.h>

#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

class BitSetTest : public test::CurveTest {
 protected:
  BitSet& S(uint32_t set) { return At<BitSet>(set); }
  // Looks up the storage address on each call, so it stays right after a resize has moved the
  // bytes. The set must have storage.
  uint8_t& Byte(uint32_t set, uint32_t i) { return At<uint8_t>(S(set).bytes + i); }
  // Bits are numbered from the lowest of each byte: bit 10 is in byte 1 under mask 0x04.
  bool Bit(uint32_t set, uint32_t i) { return (Byte(set, i >> 3) >> (i & 7)) & 1; }
  // Sets the half-open range [from, to) and leaves other bits as they were.
  void SetBits(uint32_t set, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) Byte(set, i >> 3) |= uint8_t(1 << (i & 7));
  }
};

TEST_F(BitSetTest, InitGivesZeroedBytesForTheCount) {
  struct Case {
    uint32_t n, bytes;
  } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {1000, 125}};
  for (const Case& c : cases) {
    EXPECT_EQ(BitSetBytes(c.n), c.bytes) << c.n;
    const uint32_t set = Zeroed(sizeof(BitSet));
    BitSetInit(set, c.n);
    EXPECT_EQ(S(set).count, c.n);
    // A set of no bits has no storage, so there is no byte to read.
    if (c.n == 0) {
      EXPECT_EQ(S(set).bytes, 0u);
      continue;
    }
    ASSERT_NE(S(set).bytes, 0u);
    for (uint32_t i = 0; i < c.bytes; ++i) EXPECT_EQ(Byte(set, i), 0) << c.n << " byte " << i;
  }
}

TEST_F(BitSetTest, ResizeKeepsTheLowBitsAndClearsTheNewOnes) {
  // {3, 6} grows within one byte, so clearing can't depend on new bytes being added. {20, 5}
  // shrinks, which leaves the second loop below empty.
  struct Case {
    uint32_t from, to;
  } cases[] = {{5, 20}, {8, 16}, {3, 6}, {0, 12}, {13, 70}, {20, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    const uint32_t set = Zeroed(sizeof(BitSet));
    BitSetInit(set, c.from);
    if (c.from != 0) {
      SetBits(set, 0, c.from);
      // Bits past the count of the last byte are the caller's; growing clears them too.
      Byte(set, BitSetBytes(c.from) - 1) = 0xFF;
    }
    BitSetResize(set, c.to);
    EXPECT_EQ(S(set).count, c.to);
    for (uint32_t i = 0; i < std::min(c.from, c.to); ++i) EXPECT_TRUE(Bit(set, i)) << i;
    // From 5 to 20, bits 5 to 7 were filled by the 0xFF above and must now read as clear, like the
    // bytes that were added.
    for (uint32_t i = c.from; i < c.to; ++i) EXPECT_FALSE(Bit(set, i)) << i;
  }
  // Growing from 8 to 16 leaves byte 0 as it was.
  const uint32_t set = Zeroed(sizeof(BitSet));
  BitSetInit(set, 8);
  // Eight bits fill the byte, so growing has no spare bits to clear in it.
  Byte(set, 0) = 0x5A;
  BitSetResize(set, 16);
  EXPECT_EQ(Byte(set, 0), 0x5A);
  EXPECT_EQ(Byte(set, 1), 0);
  // Kept before the resize, which sets the field to 0; the old address is needed to ask whether
  // the block was freed.
  const uint32_t bytes = S(set).bytes;
  BitSetResize(set, 0);
  EXPECT_EQ(S(set).count, 0u);
  EXPECT_EQ(S(set).bytes, 0u);
  EXPECT_FALSE(InUse(bytes));
}

}  // namespace
}  // namespace tarn::math
