// An entry's item array: reserve growth and gap moves, resize from a prototype and down, element
// access that refuses indices past the count, and failed allocations that leave the array as it
// was.
#include "game/sound/core/sound_item_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Tests the item array through 32-bit addresses that At turns into typed views. SetUp leaves an
// array header in scratch memory and a prototype item with an empty map; Fill and the tests resize
// the array from that prototype, give single items parameters through Param, and read them back as
// plain numbers through Params. Array, prototype and key word are shared by the helpers, so a
// parameter put in the prototype shows up in each item made after it.
class SoundItemArrayTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    array_ = Scratch(sizeof(SoundDynArray));
    prototype_ = Scratch(sizeof(SoundItem));
    // The prototype is assembled by hand: it needs its class table and an initialized map header
    // before it can be copied from or destroyed.
    At<SoundItem>(prototype_).class_table = kSoundByteMapClass;
    SoundTreeHeaderInit(Map(prototype_));
    key_ = Scratch(4);
  }
  void TearDown() override {
    // Both releases come before the base teardown because they still work on memory reached
    // through the fixture.
    SoundMapTableClear(array_);
    SoundItemDestroy(prototype_);
    SoundContainerTest::TearDown();
  }
  static uint32_t Map(uint32_t item) { return item + uint32_t(offsetof(SoundItem, map)); }
  SoundDynArray& A() { return At<SoundDynArray>(array_); }
  // Worked out afresh on each call, since a reserve or resize may replace the storage; 32 is the
  // item stride.
  uint32_t Item(uint32_t i) { return A().data + 32 * i; }
  // Gives the item a parameter of key k with first word w.
  void Param(uint32_t item, uint8_t k, uint32_t w) {
    At<uint8_t>(key_) = k;
    // The map takes the key by address, hence the scratch byte. A failed assertion here leaves
    // only this helper, not the calling test.
    const uint32_t pair = SoundByteMapFindOrAdd(Map(item), key_);
    ASSERT_NE(pair, 0u);
    At<SoundItemParamPair>(pair).value.words[0] = w;
  }
  std::vector<uint32_t> Params(uint32_t item) {
    std::vector<uint32_t> out;
    const uint32_t header = Map(item);
    // The header doubles as the end marker of the in-order walk, so results come out in key order.
    for (uint32_t at = At<SoundTreeHeader>(header).leftmost; at != header; at = SoundTreeNext(at)) {
      // Key 4 with word 40 becomes 4040; the encoding is unambiguous while words stay below 1000.
      out.push_back(At<SoundItemParamPair>(at + kSoundTreeElementOffset).key * 1000 +
                    At<SoundItemParamPair>(at + kSoundTreeElementOffset).value.words[0]);
    }
    return out;
  }
  // n items, item i with flag i and parameter {i, i}.
  void Fill(uint32_t n) {
    // New items inherit the prototype's parameters first. With {1, 10} in the prototype, item 0
    // ends as {0, 1010} and item 1 as {1001}, its own word replacing the 10.
    ASSERT_TRUE(SoundItemArrayResize(array_, n, prototype_));
    for (uint32_t i = 0; i < n; ++i) {
      At<SoundItem>(Item(i)).flag = uint8_t(i);
      Param(Item(i), uint8_t(i), i);
    }
  }
  uint32_t array_ = 0, prototype_ = 0, key_ = 0;
};

TEST_F(SoundItemArrayTest, ResizeCopiesThePrototypeIntoEachNewItemAndShrinkKeepsTheCapacity) {
  Param(prototype_, 4, 40);
  Param(prototype_, 9, 90);
  ASSERT_TRUE(SoundItemArrayResize(array_, 3, prototype_));
  EXPECT_EQ(A().count, 3u);
  EXPECT_EQ(A().capacity, 3u) << "resize grows exactly";
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Params(Item(i)), (std::vector<uint32_t>{4040, 9090})) << i;
  Param(Item(0), 4, 41);
  EXPECT_EQ(Params(Item(1)), (std::vector<uint32_t>{4040, 9090})) << "each item has its own map";
  ASSERT_TRUE(SoundItemArrayResize(array_, 5, prototype_));
  ASSERT_TRUE(SoundItemArrayResize(array_, 2, prototype_));
  EXPECT_EQ(A().count, 2u);
  EXPECT_EQ(A().capacity, 5u);
  EXPECT_EQ(Params(Item(0)), (std::vector<uint32_t>{4041, 9090})) << "the kept items moved with their maps";
}

TEST_F(SoundItemArrayTest, ReserveGrowsByHalfUnlessExactAndOpensTheGapTopFirst) {
  struct Case {
    const char* name;
    uint8_t exact;
    uint32_t capacity;
  };
  // Four items are full at capacity 4, so wanting 5 must grow: 4 + 4 / 2 = 6, or exactly 5.
  for (const Case c : {Case{"grown by half", 0, 6}, Case{"exact", 1, 5}}) {
    SoundMapTableClear(array_);
    Fill(4);
    ASSERT_TRUE(SoundItemArrayReserve(array_, 5, 4, c.exact));
    EXPECT_EQ(A().capacity, c.capacity) << c.name;
    EXPECT_EQ(At<be<uint32_t>>(A().data - 4), c.capacity) << c.name << ": the storage's own word";
    EXPECT_EQ(A().count, 4u);
    EXPECT_EQ(Params(Item(3)), (std::vector<uint32_t>{3003})) << c.name;
  }
  // Capacity 8, count 4, keep 1, wanted 6: no new storage; items 1..3 move to 3..5.
  SoundMapTableClear(array_);
  ASSERT_TRUE(SoundItemArrayResize(array_, 8, prototype_));
  ASSERT_TRUE(SoundItemArrayResize(array_, 4, prototype_));
  for (uint32_t i = 0; i < 4; ++i) Param(Item(i), uint8_t(i), i);
  const uint32_t storage = A().data;
  // The gap is 6 - 4 = 2 slots and the ranges overlap, so the moves must run 3 to 5, 2 to 4, 1 to
  // 3; starting with item 1 would overwrite item 3.
  ASSERT_TRUE(SoundItemArrayReserve(array_, 6, 1, 0));
  EXPECT_EQ(A().data, storage);
  EXPECT_EQ(A().capacity, 6u) << "the wanted count is recorded";
  EXPECT_EQ(Params(Item(0)), (std::vector<uint32_t>{0}));
  for (uint32_t j = 1; j < 4; ++j) EXPECT_EQ(Params(Item(j + 2)), (std::vector<uint32_t>{j * 1000 + j})) << j;
  A().count = 6;  // the caller fills the gap
  // Slots 1 and 2 need valid maps before TearDown clears all six counted items.
  for (uint32_t g = 1; g < 3; ++g) ASSERT_TRUE(SoundObjectItemCopy(Item(g), prototype_));
}

TEST_F(SoundItemArrayTest, ElementAccessRefusesIndicesAtOrPastTheCount) {
  EXPECT_EQ(SoundArrayAt8(array_, 0), 0u) << "an empty array";
  Fill(3);
  EXPECT_EQ(SoundArrayAt32(array_, 2), Item(2));
  EXPECT_EQ(SoundArrayAt32(array_, 3), 0u);
  // Scaled by 32 this index wraps to -32 in 32 bits, so the index itself must be compared with the
  // count.
  EXPECT_EQ(SoundArrayAt32(array_, 0xFFFFFFFF), 0u);
}

TEST_F(SoundItemArrayTest, FailedAllocationsLeaveTheArrayAsItWas) {
  // A parameter in the prototype makes each item copy need memory for its map.
  Param(prototype_, 1, 10);
  Fill(2);
  const SoundDynArray before = A();
  Exhaust();
  EXPECT_FALSE(SoundItemArrayReserve(array_, 9, 1, 0));
  EXPECT_FALSE(SoundItemArrayResize(array_, 7, prototype_));
  Release();
  EXPECT_EQ(A().data, before.data);
  EXPECT_EQ(A().capacity, before.capacity);
  EXPECT_EQ(A().count, 2u);
  EXPECT_EQ(Params(Item(1)), (std::vector<uint32_t>{1001}));
  // Room for the storage but not for every copy of the prototype's map: still as it was.
  ASSERT_TRUE(SoundItemArrayResize(array_, 3, prototype_));
  // Shrinking keeps capacity 3, so growing back needs no new storage.
  ASSERT_TRUE(SoundItemArrayResize(array_, 2, prototype_));
  const SoundDynArray roomy = A();
  Exhaust();
  EXPECT_FALSE(SoundItemArrayResize(array_, 3, prototype_)) << "the storage is there, the map copy is not";
  Release();
  EXPECT_EQ(A().data, roomy.data);
  EXPECT_EQ(A().count, 2u);
}

TEST_F(SoundItemArrayTest, AssignmentCopiesDeeplyOrKeepsTheDestination) {
  Fill(3);
  const SoundDynArray before = A();
  // Releasing the destination before copying would destroy the source here.
  SoundItemTableAssign(array_, array_);
  EXPECT_EQ(A().data, before.data) << "assigning an array to itself changes nothing";
  EXPECT_EQ(A().count, 3u);
  const uint32_t copy = Scratch(sizeof(SoundDynArray));
  SoundItemTableAssign(copy, array_);
  const SoundDynArray& c = At<SoundDynArray>(copy);
  ASSERT_EQ(c.count, 3u);
  EXPECT_EQ(c.capacity, A().capacity);
  Param(Item(2), 2, 99);
  // Offset 64 is item 2; the source now holds 2099 there.
  EXPECT_EQ(Params(c.data + 64), (std::vector<uint32_t>{2002})) << "the copy has maps of its own";
  Exhaust();
  SoundItemTableAssign(copy, array_);
  Release();
  EXPECT_EQ(Params(c.data + 64), (std::vector<uint32_t>{2002})) << "without room the destination keeps its items";
  // TearDown clears only the fixture's own array, so this one is released here.
  SoundMapTableClear(copy);
  EXPECT_EQ(c.data, 0u);
  SoundMapTableClear(copy);
  EXPECT_EQ(c.capacity, 0u) << "clearing an array without storage only zeroes its header";
}

}  // namespace
}  // namespace tarn::sound
