// Claims of runs in a 512-bit set: where the search starts and stops, what a claim marks and where
// the cursor goes, and the cursors and counts that name no run.
#include "game/script/bitmap_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "game/core/guest_ref.h"
#include "tests/game/script/fuzz/bitmap_run_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::script {
namespace {

class BitmapRunTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kSet = 0x40000000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kSet, 0x1000);
  }
  BitmapRunSet& Set() { return core::GuestRef<BitmapRunSet>(kSet); }
  // Every cell claimed except those of the ranges [first, last].
  void FreeOnly(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    for (auto& w : Set().alloc_bits) w = ~0u;
    for (auto [first, last] : ranges) {
      for (int32_t i = first; i <= last; ++i) BitClear(Set().alloc_bits, i);
    }
  }
  int32_t Claimed() {
    int32_t n = 0;
    for (int32_t i = 0; i < kBitmapRunBits; ++i) n += BitTest(Set().alloc_bits, i);
    return n;
  }
};

TEST_F(BitmapRunTest, AClaimMarksItsRunAndMovesTheCursorToTheNextFreeCell) {
  EXPECT_EQ(BitmapRunClaim(kSet, 3), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(BitTest(Set().alloc_bits, i)) << i;
  EXPECT_FALSE(BitTest(Set().cont_bits, 0)) << "the first cell begins the run";
  EXPECT_TRUE(BitTest(Set().cont_bits, 1));
  EXPECT_TRUE(BitTest(Set().cont_bits, 2));
  EXPECT_FALSE(BitTest(Set().alloc_bits, 3));
  EXPECT_EQ(Set().cursor, 3);
  EXPECT_EQ(Claimed(), 3);
}

TEST_F(BitmapRunTest, RunsNeverWrapPastTheLastCellNorSpanTheCursor) {
  struct Case {
    const char* what;
    int32_t cursor;
    std::initializer_list<std::pair<int32_t, int32_t>> free;
    int32_t count;
    int32_t first;   // -1: none
    int32_t cursor_after;
  };
  const Case cases[] = {
      {"the end of the table is not joined to its start", 510, {{0, 511}}, 3, 0, 510},
      {"the cells at and above the cursor are taken first", 100, {{0, 511}}, 4, 100, 104},
      {"only 5..7 above the cursor, 0..4 below it", 5, {{3, 7}}, 4, -1, 5},
      {"the same run from a cursor outside it", 0, {{3, 7}}, 4, 3, 7},
      {"one free cell below the cursor", 200, {{17, 17}}, 1, 17, 200},
      {"filling the last free cell leaves the cursor", 40, {{40, 41}}, 2, 40, 40},
      {"a run that ends just below the cursor", 8, {{4, 7}, {20, 21}}, 4, 4, 20},
      {"the lowest run that completes first above the cursor", 10, {{12, 13}, {15, 18}, {30, 40}}, 3, 15, 12},
      {"the whole table", 0, {{0, 511}}, 512, 0, 0},
      {"more than the table", 0, {{0, 511}}, 513, -1, 0},
      {"a count of 0", 7, {{0, 511}}, 0, -1, 7},
      {"a negative count", 7, {{0, 511}}, -1, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&Set(), 0, sizeof(BitmapRunSet));
    FreeOnly(c.free);
    Set().cursor = c.cursor;
    const int32_t claimed_before = Claimed();
    EXPECT_EQ(BitmapRunClaim(kSet, c.count), c.first);
    EXPECT_EQ(Set().cursor, c.cursor_after);
    EXPECT_EQ(Claimed(), claimed_before + (c.first < 0 ? 0 : c.count));
  }
}

// The cursor is the set's own word: one outside 0..511 searches as from 0 and reads no bit past
// the table.
TEST_F(BitmapRunTest, ACursorOutsideTheTableSearchesFromTheStart) {
  for (const int32_t cursor : {-1, -100000, 512, 0x7FFFFFFF}) {
    SCOPED_TRACE(cursor);
    std::memset(&Set(), 0, sizeof(BitmapRunSet));
    FreeOnly({{9, 11}});
    Set().cursor = cursor;
    EXPECT_EQ(BitmapRunClaim(kSet, 3), 9);
    EXPECT_EQ(Set().cursor, cursor) << "no free cell is left to move to";
    FreeOnly({{9, 11}, {300, 300}});
    Set().cursor = cursor;
    EXPECT_EQ(BitmapRunClaim(kSet, 2), 9);
    EXPECT_EQ(Set().cursor, 11);
  }
}

// The fuzz target's judge on its seeds, cut at every length, and on random sets: sparse, dense
// and striped bits, any cursor word, any counts.
TEST_F(BitmapRunTest, ClaimsOnSeedsAndRandomSetsMatchAPlainSearch) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("bitmap_run_fuzz", 140, 1,
                                          [&](const uint8_t* data, size_t size) {
                                            ASSERT_TRUE(test::BitmapRunFuzzRun(kSet, data, size)) << size;
                                          }),
            4u);
  std::mt19937 random(20261231);
  std::vector<uint8_t> input(sizeof(BitmapRunSet) + 2 * test::kBitmapRunMaxClaims);
  for (uint32_t n = 0; n < 3000; ++n) {
    const uint32_t density = n % 4;  // bits set with chance 1/8, 1/2, 7/8, or whole bytes
    for (size_t i = 0; i < sizeof(BitmapRunSet); ++i) {
      uint8_t b = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const uint32_t r = random() % 8;
        if ((density == 0 && r == 0) || (density == 1 && r < 4) || (density == 2 && r < 7)) b |= uint8_t(1u << bit);
      }
      input[i] = density == 3 ? uint8_t(random() % 2 ? 0xFF : 0x00) : b;
    }
    if (n % 3 != 0) {  // mostly a cursor inside the table
      const uint32_t cursor = random() % 512;
      input[0] = 0, input[1] = 0, input[2] = uint8_t(cursor >> 8), input[3] = uint8_t(cursor);
    }
    for (size_t i = sizeof(BitmapRunSet); i < input.size(); ++i) input[i] = uint8_t(random());
    ASSERT_TRUE(test::BitmapRunFuzzRun(kSet, input.data(), input.size())) << "input " << n;
  }
}

}  // namespace
}  // namespace tarn::script
