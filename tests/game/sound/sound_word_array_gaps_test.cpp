// The word operations on the engine's growable array: a resize grows exactly and fills, a shrink
// keeps the storage and capacity, closing a gap moves the words behind it down in order, and a
// growth the heap refuses leaves the array as it was.
#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_containers.h"
#include "game/sound/manager/sound_array_ops.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Runs the word array operations on a single SoundDynArray in guest scratch memory and inspects
// its storage directly. Fill sizes the array through SoundWordArrayResize and then writes the
// words, so every test depends on resize working. Words reads by position without looking at
// count, which lets tests see what lies between count and capacity. TearDown releases the array's
// storage before the base fixture goes.
class SoundWordArrayGapsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    array_ = Scratch(sizeof(SoundDynArray));
  }
  void TearDown() override {
    SoundArrayRelease(array_);
    SoundContainerTest::TearDown();
  }
  SoundDynArray& A() { return At<SoundDynArray>(array_); }
  void Fill(const std::vector<uint32_t>& words) {
    ASSERT_TRUE(SoundWordArrayResize(array_, uint32_t(words.size()), 0));
    // The data address is read after the resize, since growth may have moved the storage.
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(A().data + 4 * uint32_t(i)) = words[i];
  }
  std::vector<uint32_t> Words(uint32_t n) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < n; ++i) w.push_back(At<be<uint32_t>>(A().data + 4 * i));
    return w;
  }
  uint32_t array_ = 0;
};

TEST_F(SoundWordArrayGapsTest, ResizeGrowsExactlyWithTheFillAndShrinksInPlace) {
  ASSERT_TRUE(SoundWordArrayResize(array_, 3, 0));
  EXPECT_EQ(Words(3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(A().capacity, 3u);
  Fill({1, 2, 3, 4, 5});
  const uint32_t storage = A().data;
  // The fill value 9 must not appear anywhere: a shrink only lowers count, from 5 to 2.
  ASSERT_TRUE(SoundWordArrayResize(array_, 2, 9));
  EXPECT_EQ(A().count, 2u);
  EXPECT_EQ(A().capacity, 5u);
  EXPECT_EQ(Words(5), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "a shrink moves nothing";
  // Slots 2 and 3 still hold the old 3 and 4, so this shows that regrown slots are filled again
  // rather than exposed.
  ASSERT_TRUE(SoundWordArrayResize(array_, 4, 7));
  EXPECT_EQ(A().data, storage) << "growing within the capacity keeps the storage";
  EXPECT_EQ(Words(4), (std::vector<uint32_t>{1, 2, 7, 7}));
  ASSERT_TRUE(SoundWordArrayResize(array_, 4, 8));
  EXPECT_EQ(Words(4), (std::vector<uint32_t>{1, 2, 7, 7})) << "the same count changes nothing";
}

TEST_F(SoundWordArrayGapsTest, CloseGapMovesTheWordsBehindTheGapDown) {
  struct Case {
    const char* name;
    // The gap starts at first and is the count less new_count. With six words, new_count 4 and
    // first 1, it is two wide: slots 1 to 3 take the words from slots 3 to 5, and the last two
    // slots keep their old 50 and 60.
    uint32_t new_count, first;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"two removed at 1", 4, 1, {10, 40, 50, 60, 50, 60}},
      {"one removed at 0", 5, 0, {20, 30, 40, 50, 60, 60}},
      {"the tail removed", 3, 3, {10, 20, 30, 40, 50, 60}},
      {"nothing removed", 6, 2, {10, 20, 30, 40, 50, 60}},
      {"a first past the new count moves nothing", 2, 4, {10, 20, 30, 40, 50, 60}},
  };
  for (const Case& c : cases) {
    // Restores the words moved by the previous case. The count is still 6, so the resize inside
    // changes nothing.
    Fill({10, 20, 30, 40, 50, 60});
    SoundWordArrayCloseGap(array_, c.new_count, c.first);
    EXPECT_EQ(Words(6), c.want) << c.name;
    EXPECT_EQ(A().count, 6u) << c.name << ": the caller sets the count";
  }
}

TEST_F(SoundWordArrayGapsTest, AFailedGrowthKeepsTheArray) {
  Fill({1, 2});
  const SoundDynArray before = A();
  Exhaust();
  // Nine words exceed the capacity of 2, so this growth needs storage that the exhausted heap
  // cannot give.
  EXPECT_FALSE(SoundWordArrayResize(array_, 9, 5));
  Release();
  EXPECT_EQ(A().data, before.data);
  EXPECT_EQ(A().capacity, before.capacity);
  EXPECT_EQ(A().count, 2u);
  EXPECT_EQ(Words(2), (std::vector<uint32_t>{1, 2}));
  ASSERT_TRUE(SoundWordArrayResize(array_, 3, 5)) << "the next growth stores after the kept words";
  EXPECT_EQ(Words(3), (std::vector<uint32_t>{1, 2, 5}));
}

}  // namespace
}  // namespace tarn::sound
