// The growth vectors of the world lists: the first and later capacities, the factor and count
// refusals, a failing heap, pairs, and stores at an index.
#include "game/app/grow_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/core/core_roots.h"
#include "game/core/heap.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using core::GrowVector;
using orvix::be;

// Keeps the vector record in the game heap, since the functions under test take its guest address.
class GrowVectorTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    vector_ = core::NewLocked(sizeof(GrowVector));
    // No storage, capacity 0, count 0 (the fourth value) and a growth factor of 2.
    v() = GrowVector{0, 0, 0, 0, 2.0f};
  }
  GrowVector& v() { return At<GrowVector>(vector_); }
  // Reads v().data at each call, so it follows the storage when a growth moves it.
  uint32_t Word(uint32_t i) { return At<be<uint32_t>>(v().data + i * 4); }

  uint32_t vector_ = 0;
};

// Capacity 0 gives 256 whatever the factor. Otherwise the product is truncated and cut to its low
// 32 bits: 256 x 1.5 = 384, while 0x80000000 x 4 = 2^33 leaves 0. A NaN factor also gives 0.
TEST_F(GrowVectorTest, GrownCapacities) {
  struct Case {
    uint32_t capacity;
    float factor;
    uint32_t grown;
  } cases[] = {
      {0, 2.0f, 256},
      {0, 0.5f, 256},
      {256, 2.0f, 512},
      {256, 1.5f, 384},
      {3, 1.5f, 4},  // 4.5 truncates
      {256, 1.0f, 256},
      {256, std::numeric_limits<float>::quiet_NaN(), 0},
      {0x80000000u, 4.0f, 0},           // 2^33: the low 32 bits
      {0xFFFFFF00u, 1e30f, 0xFFFFFFFFu},  // saturates at the 64-bit limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrowVectorGrownCapacity(c.capacity, c.factor), c.grown) << c.capacity << " x " << c.factor;
  }
}

TEST_F(GrowVectorTest, PushesGrowTo256ThenByTheFactorKeepingTheEntries) {
  ASSERT_TRUE(GrowVectorPush(vector_, 7));
  EXPECT_EQ(v().capacity, 256u);
  EXPECT_EQ(v().count, 1u);
  EXPECT_EQ(Word(0), 7u);
  // Entry 0 is already in, so these 255 fill the 256 places exactly and the next push is the one
  // that must grow.
  for (uint32_t i = 1; i < 256; ++i) ASSERT_TRUE(GrowVectorPush(vector_, i * 4));
  EXPECT_EQ(v().capacity, 256u);
  ASSERT_TRUE(GrowVectorPush(vector_, 0x1001));
  EXPECT_EQ(v().capacity, 512u);
  EXPECT_EQ(v().count, 257u);
  EXPECT_EQ(Word(0), 7u);
  for (uint32_t i = 1; i < 256; ++i) ASSERT_EQ(Word(i), i * 4);
  EXPECT_EQ(Word(256), 0x1001u);
}

TEST_F(GrowVectorTest, AFactorThatDoesNotEnlargeRefusesTheAppend) {
  // The first 256 entries fit under each factor, because an empty vector ignores it. For entry 257
  // the factors give 256, 128 and 0, none of them above 256, so the append is refused.
  for (const float factor : {1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    v() = GrowVector{0, 0, 0, 0, factor};
    for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(GrowVectorPush(vector_, i));
    const uint32_t data = v().data;
    orvix::test::LogCapture log;
    EXPECT_FALSE(GrowVectorPush(vector_, 99));
    EXPECT_FALSE(GrowVectorPushPair(vector_, 1, 2)) << "a pair is refused by the same rule";
    EXPECT_EQ(v().count, 256u);
    EXPECT_EQ(v().capacity, 256u);
    EXPECT_EQ(v().data, data);
    EXPECT_EQ(log.Count("does not enlarge"), 2u);
    // The next round overwrites the record with a data word of 0, which would lose this block's
    // address.
    core::HeapFreeLocked(data);
  }
}

TEST_F(GrowVectorTest, ACountPastTheCapacityIsRefused) {
  // A count of 5 over capacity 0 is inconsistent, and the push must refuse it before it allocates:
  // data stays 0.
  v() = GrowVector{0, 0, 0, 5, 2.0f};
  orvix::test::LogCapture log;
  EXPECT_FALSE(GrowVectorPush(vector_, 1));
  EXPECT_EQ(v().data, 0u);
  EXPECT_EQ(log.Count("beyond its capacity"), 1u);
}

TEST_F(GrowVectorTest, AFailingHeapKeepsTheOldStorage) {
  for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(GrowVectorPush(vector_, i));
  const uint32_t data = v().data;
  std::vector<uint32_t> filler;
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Large blocks use up the heap first, then 64-byte ones fill the gaps too small for them, so
  // that the growth to 512 entries finds no room.
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  for (uint32_t block; (block = core::NewLocked(64)) != 0;) filler.push_back(block);
  orvix::test::LogCapture log;
  EXPECT_FALSE(GrowVectorPush(vector_, 1234));
  EXPECT_EQ(v().data, data);
  EXPECT_EQ(v().capacity, 256u);
  EXPECT_EQ(v().count, 256u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(Word(i), i);
  EXPECT_EQ(log.Count("no room"), 1u);
  UnblockFreeSpace();
}

TEST_F(GrowVectorTest, PairsTakeEightBytesAnEntry) {
  ASSERT_TRUE(GrowVectorPushPair(vector_, 0x1000, 0x80));
  ASSERT_TRUE(GrowVectorPushPair(vector_, 0x2000, 0x10));
  EXPECT_EQ(v().count, 2u);
  EXPECT_EQ(v().capacity, 256u);
  // Capacity counts entries and not words: 256 pairs need 2048 bytes.
  EXPECT_GE(core::Block(core::BlockOfPayload(v().data)).size(), 256u * 8);
  EXPECT_EQ(Word(0), 0x1000u);
  EXPECT_EQ(Word(1), 0x80u);
  EXPECT_EQ(Word(2), 0x2000u);
  EXPECT_EQ(Word(3), 0x10u);
}

TEST_F(GrowVectorTest, StoresAtAnIndexGrowOnlyAtTheCapacity) {
  ASSERT_TRUE(GrowVectorStoreAt(vector_, 11, 0));
  EXPECT_EQ(v().capacity, 256u);
  EXPECT_EQ(v().count, 0u) << "the count is the caller's";
  const uint32_t data = v().data;
  ASSERT_TRUE(GrowVectorStoreAt(vector_, 22, 255));
  EXPECT_EQ(v().data, data);
  // Index 256 equals the capacity, so the storage doubles; 513 lies past the new capacity of 512
  // and is refused. The count is still 0 here, yet words 0 and 255 survive, so the growth must
  // carry over the old storage by its capacity and not by the count.
  ASSERT_TRUE(GrowVectorStoreAt(vector_, 33, 256));
  EXPECT_EQ(v().capacity, 512u);
  EXPECT_EQ(Word(0), 11u);
  EXPECT_EQ(Word(255), 22u);
  EXPECT_EQ(Word(256), 33u);
  orvix::test::LogCapture log;
  EXPECT_FALSE(GrowVectorStoreAt(vector_, 44, 513));
  EXPECT_EQ(v().capacity, 512u);
  EXPECT_EQ(log.Count("past its capacity"), 1u);
}

}  // namespace
}  // namespace tarn::app
