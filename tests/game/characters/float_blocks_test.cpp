// Float blocks and counted float arrays through their guest registrations: the layout for given
// counts and copied from a block, the groups of four that every operation covers (and the floats
// past them it leaves), the zero factor's byte fill, the accumulator's count, and the scratch
// block's reset.
#include "game/characters/playback/float_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using orvix::be;

constexpr float kSentinel = -7.5f;

class FloatBlocksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // The operations are called by guest address, so their registrations must be in the function
    // table before a test invokes one.
    tarnbrumo_RegisterFunctions(&function_table());
  }

  // A 16-byte aligned block with every float set to kSentinel.
  uint32_t Block() {
    // Rounding up moves the address by at most 15 bytes, which the 16 spare ones cover: 0x1004
    // becomes 0x1010.
    const uint32_t raw = NewZeroed(sizeof(AnimFloatBlock) + 16);
    const uint32_t block = (raw + 15) & ~15u;
    for (auto& f : At<AnimFloatBlock>(block).floats) f = kSentinel;
    return block;
  }
  // A counted array of count word n whose floats are first, first + 1, ...
  uint32_t Array(uint32_t n, float first = 1.0f) {
    const uint32_t block = Block();
    AnimFloatBlock& b = At<AnimFloatBlock>(block);
    b.float_count = n;
    // The whole room is filled whatever n is, so floats past the count have known values and a
    // stray write shows. That also lets n be a count word far larger than the block.
    for (uint32_t i = 0; i < kAnimFloatRoom; ++i) b.floats[i] = first + float(i);
    return FloatBlockArray(block);
  }
  float F(uint32_t array, uint32_t i) { return At<be<float>>(CountedFloatData(array) + 4 * i); }
  uint32_t Count(uint32_t array) { return At<be<uint32_t>>(array); }
  uint32_t Ref(uint32_t block, uint32_t element) { return CountedFloatData(FloatBlockArray(block)) + 4 * element; }

  void LayoutCounts(uint32_t block, const std::array<uint32_t, 5>& c) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FiveArrayRecordLayout), block, c[0], c[1], c[2], c[3], c[4]);
  }
};

// Three single floats come first, then the five sections with no gaps, so each start is 3 plus the
// counts before it. The uneven counts 1 to 5 start at 3, 4, 6, 9 and 13 and end at 18, the count
// word. Empty sections share the start of the next one.
TEST_F(FloatBlocksTest, LayoutPlacesSinglesThenSectionsOneAfterAnother) {
  struct Case {
    const char* name;
    std::array<uint32_t, 5> counts;
    std::array<uint32_t, 5> section_starts;
    uint32_t count_word;
  };
  const Case cases[] = {
      {"no sections", {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, 3},
      {"largest", {12, 128, 64, 64, 32}, {3, 15, 143, 207, 271}, 303},
      {"uneven", {1, 2, 3, 4, 5}, {3, 4, 6, 9, 13}, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t block = Block();
    LayoutCounts(block, c.counts);
    const AnimFloatBlock& b = At<AnimFloatBlock>(block);
    EXPECT_EQ(uint32_t(b.float_count), c.count_word);
    EXPECT_EQ(uint32_t(b.refs[kFloatRefA]), Ref(block, 0));
    EXPECT_EQ(uint32_t(b.refs[kFloatRefB]), Ref(block, 1));
    EXPECT_EQ(uint32_t(b.refs[kFloatRefC]), Ref(block, 2));
    for (uint32_t s = 0; s < 5; ++s) {
      EXPECT_EQ(uint32_t(b.counts[s]), c.counts[s]) << s;
      EXPECT_EQ(uint32_t(b.refs[kFloatRefFirstSection + s]), Ref(block, c.section_starts[s])) << s;
    }
    EXPECT_EQ(float(b.floats[0]), kSentinel) << "the layout writes no float";
  }
}

TEST_F(FloatBlocksTest, PackedLayoutPointsIntoTheDestinationAndCopiesNoFloat) {
  const uint32_t source = Block();
  LayoutCounts(source, {2, 7, 1, 0, 9});
  // This differs from the destination's sentinel, so the last check would notice if the floats
  // were copied along with the layout.
  At<AnimFloatBlock>(source).floats[5] = 42.0f;
  const uint32_t destination = Block();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(PackedBlockLayout), destination, source);

  const AnimFloatBlock& d = At<AnimFloatBlock>(destination);
  const AnimFloatBlock& s = At<AnimFloatBlock>(source);
  EXPECT_EQ(uint32_t(d.float_count), 22u);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(uint32_t(d.counts[k]), uint32_t(s.counts[k]));
  for (uint32_t r = 0; r < kAnimFloatRefs; ++r) {
    // References are absolute addresses, so they are compared as offsets from their own block; one
    // copied unchanged would still point into the source.
    EXPECT_EQ(uint32_t(d.refs[r]) - destination, uint32_t(s.refs[r]) - source) << "reference " << r;
  }
  EXPECT_EQ(float(d.floats[5]), kSentinel);
}

// Every operation covers 4 × ⌈n / 4⌉ floats of a count word taken as signed: the floats past the
// last group keep their values.
TEST_F(FloatBlocksTest, OperationsCoverWholeGroupsOfTheCount) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t covered;
  };
  // A count of 303 needs 76 groups and so covers 304 floats. With the top bit set the count is
  // negative and nothing is covered, though the count word is still passed on to the destination.
  const Case cases[] = {
      {"empty", 0, 0},       {"one", 1, 4},           {"singles only", 3, 4}, {"a group", 4, 4},
      {"five", 5, 8},        {"largest block", 303, 304}, {"negative", 0x80000001u, 0}, {"minus one", 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = Array(c.count, 1.0f);
    const uint32_t b = Array(c.count, 10.0f);
    const uint32_t out = Array(0, 0.0f);
    const uint32_t scaled = Array(0, 0.0f);
    const uint32_t copied = Array(0, 0.0f);
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayMultiply), out, a, b);
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayScale), scaled, 0u, a, 3.0f);
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayCopy), copied, b);
    // The addition writes into a, so it has to come after the multiplication and the scaling that
    // read a.
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayAdd), a, b);
    for (const uint32_t array : {out, scaled, copied}) EXPECT_EQ(Count(array), c.count);
    EXPECT_EQ(Count(a), c.count);
    // One group past the covered floats is checked too, as far as the block has room, to catch an
    // operation that runs a group too long.
    const uint32_t limit = std::min<uint32_t>(c.covered + 4, kAnimFloatRoom);
    for (uint32_t i = 0; i < limit; ++i) {
      const float x = 1.0f + float(i);
      const float y = 10.0f + float(i);
      const bool in = i < c.covered;
      EXPECT_EQ(F(out, i), in ? x * y : float(i)) << "multiply " << i;
      EXPECT_EQ(F(scaled, i), in ? x * 3.0f : float(i)) << "scale " << i;
      EXPECT_EQ(F(copied, i), in ? y : float(i)) << "copy " << i;
      EXPECT_EQ(F(a, i), in ? x + y : x) << "add " << i;
    }
  }
}

// A zero factor does not work in groups of four: a count of 5 clears 20 bytes and leaves floats 5
// to 7, which any other factor would have overwritten.
TEST_F(FloatBlocksTest, ZeroFactorClearsExactlyTheCountedFloats) {
  const uint32_t source = Array(5, 1.0f);
  const uint32_t zeroed = Array(0, 100.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayScale), zeroed, 0u, source, 0.0f);
  EXPECT_EQ(Count(zeroed), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(F(zeroed, i), 0.0f) << i;
  for (uint32_t i = 5; i < 8; ++i) EXPECT_EQ(F(zeroed, i), 100.0f + float(i)) << "past 20 bytes " << i;

  // The zero fill takes the count without its two top bits.
  const uint32_t flagged = Array(0xC0000002u, 1.0f);
  const uint32_t out = Array(0, 100.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayScale), out, 0u, flagged, -0.0f);
  EXPECT_EQ(Count(out), 0xC0000002u);
  EXPECT_EQ(F(out, 0), 0.0f);
  EXPECT_EQ(F(out, 1), 0.0f);
  EXPECT_EQ(F(out, 2), 102.0f);
}

// The accumulator's count of 2 gives one group of four, whatever the 300 of the input, so floats 0
// to 3 are doubled and 5 and 6 stay as they were.
TEST_F(FloatBlocksTest, AccumulatorCountBoundsTheSumAndInPlaceOperationsHold) {
  const uint32_t acc = Array(2, 1.0f);
  const uint32_t in = Array(300, 1.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayAdd), acc, in);
  EXPECT_EQ(Count(acc), 2u);
  const std::vector<float> expected = {2, 4, 6, 8, 5, 6};
  for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(F(acc, i), expected[i]) << i;

  const uint32_t a = Array(6, 2.0f);
  // The destination is also both sources, so a group must be read before it is written. Six floats
  // cover eight: float 3 goes from 5 to 25 and then 12.5, while float 8 keeps its 10.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayMultiply), a, a, a);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FloatArrayScale), a, 0u, a, 0.5f);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(F(a, i), (2.0f + float(i)) * (2.0f + float(i)) * 0.5f) << i;
  EXPECT_EQ(F(a, 8), 10.0f);
}

TEST_F(FloatBlocksTest, ScratchResetLaysOutTheLargestCountsAndFillsEveryFloat) {
  const uint32_t scratch = AnimScratchFloatBlock();
  AnimFloatBlock& b = At<AnimFloatBlock>(scratch);
  // The block is dirtied first, so the values checked below can only come from the reset.
  b.float_count = 7;
  for (auto& f : b.floats) f = kSentinel;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimScratchBlockReset));

  EXPECT_EQ(uint32_t(b.float_count), kAnimFloatCount);
  for (uint32_t r = 0; r < kAnimFloatRefs; ++r) {
    EXPECT_EQ(uint32_t(b.refs[r]), Ref(scratch, kAnimFloatRefOffsets[r])) << "reference " << r;
  }
  for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(uint32_t(b.counts[s]), kAnimFloatRefLengths[s]);
  // Unlike the layout calls, the reset writes the floats as well, through the whole room and not
  // just up to the count.
  for (uint32_t i = 0; i < kAnimFloatRoom; ++i) EXPECT_EQ(float(b.floats[i]), kAnimK1) << i;
}

}  // namespace
}  // namespace tarn::characters
