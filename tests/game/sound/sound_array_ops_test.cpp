// The manager's array and tree steps: the growth series of appends, exact gaps, moves that open a
// gap, the word resize, element access that refuses indices past the count, the word search, the
// unsigned find and tree positions, and gaps refused for lack of room with the array kept.
#include "game/sound/manager/sound_array_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_manager_services.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Drives array and tree routines that work on guest memory through 32-bit addresses, so the
// fixture keeps one array header and one 16-byte record in scratch storage. Appends, resizes and
// gaps may move the element storage, which is why the helpers read the header's data address again
// on each access. Elements are big-endian words. Teardown releases the array before the base
// fixture is torn down, and a test may already have released it, since a second release is
// harmless.
class SoundArrayOpsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    array_ = Scratch(sizeof(SoundDynArray));
    record_ = Scratch(16);
  }
  void TearDown() override {
    SoundArrayRelease(array_);
    SoundContainerTest::TearDown();
  }
  SoundDynArray& A() { return At<SoundDynArray>(array_); }
  uint32_t WordAt(uint32_t i) { return At<be<uint32_t>>(A().data + 4 * i); }
  void Append16(uint32_t tag) {
    for (uint32_t w = 0; w < 4; ++w) At<be<uint32_t>>(record_ + 4 * w) = tag * 10 + w;
    ASSERT_TRUE(SoundEntryArrayAppend(array_, record_));
  }
  uint32_t array_ = 0, record_ = 0;
};

// Each growth takes the larger of count + 1 and capacity + capacity / 2. From 0 that gives 1, 2,
// 3, 4, 6 and 9; a capacity of 1 has no half to add, so count + 1 decides there.
TEST_F(SoundArrayOpsTest, AppendsGrowByHalfFromOneAndKeepEveryRecord) {
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint32_t before = A().capacity;
    Append16(i);
    if (A().capacity != before) capacities.push_back(A().capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9}));
  // Records 7 and 8 still fit in 9; the tenth append grows the storage to 9 + 4 = 13.
  for (uint32_t i = 7; i < 10; ++i) Append16(i);
  EXPECT_EQ(A().capacity, 13u);
  EXPECT_EQ(At<be<uint32_t>>(A().data - 4), 13u) << "the storage's own count word";
  for (uint32_t i = 0; i < 10; ++i) {
    for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(At<be<uint32_t>>(SoundArrayAt16(array_, i) + 4 * w), i * 10 + w);
  }
}

TEST_F(SoundArrayOpsTest, GapsOpenTopFirstAndExactGapsReserveTheCount) {
  ASSERT_TRUE(SoundWordArrayResize(array_, 3, 7));
  EXPECT_EQ(A().capacity, 3u) << "resize is exact";
  for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(A().data + 4 * i) = 100 + i;
  // The second argument is the capacity needed, the third the position of the gap. Opening it at 0
  // moves 100, 101, 102 to indices 1 to 3; copying from the bottom up would overwrite words not
  // yet moved.
  ASSERT_TRUE(SoundArrayMakeGap4(array_, 4, 0, 0));
  EXPECT_EQ(A().count, 3u) << "the caller raises the count";
  EXPECT_EQ(A().capacity, 4u) << "max(4, 3 + 1)";
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(WordAt(i + 1), 100 + i);
  // The last argument 1 asks for exactly the given capacity. The count is still 3, so position 3
  // is the end and no element has to move.
  ASSERT_TRUE(SoundArrayMakeGap4(array_, 11, 3, 1));
  EXPECT_EQ(A().capacity, 11u);
  const uint32_t storage = A().data;
  ASSERT_TRUE(SoundArrayMakeGap4(array_, 5, 3, 0));
  EXPECT_EQ(A().data, storage) << "room enough and an append: nothing to do";
  EXPECT_EQ(A().capacity, 11u);
  // Growing from 3 to 5 fills just the new words 3 and 4 with the given value.
  ASSERT_TRUE(SoundWordArrayResize(array_, 5, 9));
  EXPECT_EQ(WordAt(3), 9u);
  EXPECT_EQ(WordAt(4), 9u);
  ASSERT_TRUE(SoundWordArrayResize(array_, 1, 0));
  EXPECT_EQ(A().count, 1u);
  EXPECT_EQ(A().capacity, 11u) << "shrinking keeps the storage";
  EXPECT_FALSE(SoundArrayMakeGap4(array_, 3, 2, 0)) << "a position past the count";
}

TEST_F(SoundArrayOpsTest, ElementAccessAndTheWordSearch) {
  EXPECT_EQ(SoundArrayAt4(array_, 0), 0u) << "an empty array";
  ASSERT_TRUE(SoundWordArrayResize(array_, 3, 0));
  // The words are 8, 8, 5: the duplicate shows that the search stops at the first match.
  for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(A().data + 4 * i) = i == 2 ? 5 : 8;
  EXPECT_EQ(SoundArrayAt4(array_, 2), A().data + 8);
  EXPECT_EQ(SoundArrayAt4(array_, 3), 0u) << "just past the last element";
  const uint32_t result = Word(0);
  const uint32_t first = A().data, last = A().data + 12;
  struct Case {
    uint32_t from, to, value, expected;
  };
  // The search writes an address to result; a missing value, or an empty range, yields the end of
  // the range.
  for (const Case c : {Case{first, last, 8, first}, Case{first, last, 5, first + 8}, Case{first, last, 6, last},
                       Case{first, first, 8, first}}) {
    SoundWordFind(result, c.from, c.to, c.value);
    EXPECT_EQ(At<be<uint32_t>>(result), c.expected) << c.value;
  }
  SoundArrayRelease(array_);
  SoundArrayRelease(array_);
  EXPECT_EQ(A().capacity, 0u);
  EXPECT_EQ(A().data, 0u);
}

TEST_F(SoundArrayOpsTest, TheUnsignedFindAndTreePositions) {
  const uint32_t header = Scratch(sizeof(SoundTreeHeader));
  SoundTreeHeaderInit(header);
  const uint32_t key = Word(0);
  EXPECT_EQ(SoundTreeFindB(header, key), header) << "an empty tree";
  // As signed numbers two of these keys are negative and 1 would sort last, so the order checked
  // below holds only for an unsigned comparison.
  for (const uint32_t k : {0xFFFFFFFFu, 1u, 0x80000000u}) {
    At<be<uint32_t>>(key) = k;
    At<SoundWordPair>(SoundKeyTreeValueAt(header, key)).value = k ^ 1;
  }
  // Setting the value through the tree does not change this key word, but the loop left 0x80000000
  // in it.
  At<be<uint32_t>>(key) = 0xFFFFFFFF;
  const uint32_t top = SoundTreeFindB(header, key);
  EXPECT_EQ(top, uint32_t(At<SoundTreeHeader>(header).rightmost)) << "0xFFFFFFFF sorts last";
  const uint32_t position = Word(top);
  EXPECT_EQ(At<SoundWordPair>(SoundTreeIterValue(position)).value, 0xFFFFFFFEu);
  SoundTreeIterPrev(position);
  EXPECT_EQ(At<SoundWordPair>(SoundTreeIterValue(position)).key, 0x80000000u);
  // A null position has to survive both reading and stepping back, and stays null.
  At<be<uint32_t>>(position) = 0;
  EXPECT_EQ(SoundTreeIterValue(position), 0u) << "a null node is reported";
  SoundTreeIterPrev(position);
  EXPECT_EQ(At<be<uint32_t>>(position), 0u);
  SoundTreeFreeAll(header, At<SoundTreeHeader>(header).root);
}

TEST_F(SoundArrayOpsTest, WithoutRoomAGapIsRefusedAndTheArrayKept) {
  // Four appends leave count and capacity both at 4, so each request below needs new storage.
  for (uint32_t i = 0; i < 4; ++i) Append16(i);
  // This copies the header fields, so a changed data address or capacity shows up after the
  // refusals.
  const SoundDynArray before = A();
  Exhaust();
  EXPECT_FALSE(SoundEntryArrayAppend(array_, record_));
  EXPECT_FALSE(SoundWordArrayResize(array_, 40, 0));
  EXPECT_FALSE(SoundArrayMakeGap16(array_, 9, 0, 1));
  Release();
  EXPECT_EQ(A().data, before.data);
  EXPECT_EQ(A().capacity, before.capacity);
  EXPECT_EQ(A().count, 4u);
  EXPECT_EQ(At<be<uint32_t>>(SoundArrayAt16(array_, 3)), 30u);
}

}  // namespace
}  // namespace tarn::sound
