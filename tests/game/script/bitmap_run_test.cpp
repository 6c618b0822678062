// Claims of runs in a 512-bit set: where the search starts and stops, what a claim marks and where
// the cursor goes, and the cursors and counts that name no run.
#include "game/script/bitmap_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "game/core/guest_ref.h"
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

}  // namespace
}  // namespace tarn::script
