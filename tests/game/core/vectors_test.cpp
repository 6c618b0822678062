/*
 * Checks how the game's guest-memory vectors grow, shrink and refuse growth. Vectors of 4, 8, 12
 * and 28-byte elements share the U32Vector header, while pair vectors count in 16 bits with
 * PairVector16. Vectors and pushed values are passed as guest addresses, and growth can move the
 * storage, so the tests read data again after each call that may grow it.
 */
#include "game/core/vectors.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using orvix::be;

class VectorsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    vector_ = orvix::console::GuestMalloc(sizeof(U32Vector));
    value_ = orvix::console::GuestMalloc(8);
    // Zero data, count and capacity form the empty state, from which the first push allocates.
    At<U32Vector>(vector_) = U32Vector{0, 0, 0};
  }
  U32Vector& v() { return At<U32Vector>(vector_); }
  // The word goes through a scratch cell in guest memory because VectorPush32 takes the address of
  // a value.
  void Push(uint32_t word) {
    At<be<uint32_t>>(value_) = word;
    VectorPush32(vector_, value_);
  }
  uint32_t Word(int32_t i) { return At<be<uint32_t>>(v().data + uint32_t(i) * 4); }

  uint32_t vector_ = 0, value_ = 0;
};

TEST_F(VectorsTest, PushesDoubleTheCapacityFromOne) {
  std::vector<int32_t> capacities;
  for (uint32_t i = 0; i < 5; ++i) {
    Push(100 + i);
    capacities.push_back(v().capacity);
  }
  // From 0 the capacity goes to 1 and then doubles when full, so the second push gives 2, the
  // third 4 and the fifth 8. Eight words are the 32 bytes of the block check below.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(v().count, 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Word(i), 100u + i);
  EXPECT_EQ(Block(BlockOfPayload(v().data)).size(), HeapBlockSizeFor(32));
}

TEST_F(VectorsTest, AFullReservedVectorDoubles) {
  VectorGrow32(vector_, 10);
  for (uint32_t i = 0; i < 10; ++i) Push(i);
  EXPECT_EQ(v().capacity, 10);
  // The reserve set exactly 10, so the eleventh push doubles to 20 and not to a power of two.
  Push(10);
  EXPECT_EQ(v().capacity, 20);
  EXPECT_EQ(v().count, 11);
  for (int32_t i = 0; i <= 10; ++i) EXPECT_EQ(Word(i), uint32_t(i));
}

TEST_F(VectorsTest, ReserveBelowTheCountCutsIt) {
  for (uint32_t i = 0; i < 7; ++i) Push(i * 3);
  // A smaller capacity is applied as asked: of seven words the first four stay, and the count
  // drops with it.
  VectorGrow32(vector_, 4);
  EXPECT_EQ(v().capacity, 4);
  EXPECT_EQ(v().count, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Word(i), uint32_t(i * 3));
}

TEST_F(VectorsTest, APushOfAWordInsideTheVectorReadsItBeforeGrowing) {
  Push(0xAABBCCDD);
  // The source word lies in the block being replaced, so it has to be loaded before that block is
  // given up.
  VectorPush32(vector_, v().data);  // capacity 1: the push moves the storage
  EXPECT_EQ(v().count, 2);
  EXPECT_EQ(Word(1), 0xAABBCCDDu);
}

TEST_F(VectorsTest, EmplaceReturnsTheNewSlot) {
  const uint32_t first = Vector28Emplace(vector_);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, v().data);
  EXPECT_EQ(v().count, 1);
  EXPECT_EQ(v().capacity, 1);
  const uint32_t second = Vector28Emplace(vector_);
  EXPECT_EQ(second, v().data + 28);
  EXPECT_GE(Block(BlockOfPayload(v().data)).size(), HeapBlockSizeFor(56));

  const uint32_t other = orvix::console::GuestMalloc(sizeof(U32Vector));
  At<U32Vector>(other) = U32Vector{0, 0, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t slot = Vector8Emplace(other);
    EXPECT_EQ(slot, At<U32Vector>(other).data + 8 * i);
  }
  // The same storage now counts as 12-byte elements, so room for 5 means 60 bytes.
  Vector12Reserve(other, 5);
  EXPECT_GE(Block(BlockOfPayload(At<U32Vector>(other).data)).size(), HeapBlockSizeFor(60));
  EXPECT_EQ(At<U32Vector>(other).count, 3);
}

TEST_F(VectorsTest, StorageThatCannotGrowKeepsTheOldBlock) {
  for (uint32_t i = 0; i < 3; ++i) Push(i + 1);
  const U32Vector before = v();
  VectorGrow32(vector_, 0x3FFFFFF8);  // 0xFFFFFFE0 bytes: the heap refuses them
  // At 8 bytes each this is 0x200000000 bytes, which cut to 32 bits would be 0 and pass for a tiny
  // request.
  Vector8Reserve(vector_, 0x40000000);    // does not fit 32 bits at all
  Vector28Reserve(vector_, 0x7FFFFFFF);
  EXPECT_EQ(v().data, before.data);
  EXPECT_EQ(v().capacity, before.capacity);
  EXPECT_EQ(v().count, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Word(i), uint32_t(i + 1));

  // A vector whose next capacity saturates at 0x7FFFFFFF elements cannot get them: the push is
  // dropped and the emplace says so.
  v().capacity = 0x40000000;
  // Count equal to capacity makes the vector look full, which forces the next push to grow. Only
  // the header is changed: the storage still has room for four words, so the real values are put
  // back before the test ends.
  v().count = 0x40000000;
  Push(9);
  EXPECT_EQ(v().count, 0x40000000);
  EXPECT_EQ(v().data, before.data);
  EXPECT_EQ(Vector28Emplace(vector_), 0u);
  EXPECT_EQ(v().capacity, 0x40000000);
  v().capacity = before.capacity;
  v().count = 3;
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(VectorsTest, PairVectorsDoubleInSixteenBits) {
  const uint32_t pairs = orvix::console::GuestMalloc(sizeof(PairVector16));
  At<PairVector16>(pairs) = PairVector16{0, 0, 0};
  std::vector<uint16_t> capacities;
  for (uint32_t i = 0; i < 5; ++i) {
    // The high word stays fixed while the low word counts, so swapped halves or a wrong stride
    // show when the pairs are read back.
    At<be<uint64_t>>(value_) = 0x1111111100000000ull + i;
    PairVectorPush16(pairs, value_);
    capacities.push_back(At<PairVector16>(pairs).capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint16_t>{1, 2, 4, 4, 8}));
  const PairVector16& p = At<PairVector16>(pairs);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(At<be<uint64_t>>(p.data + 8 * i), 0x1111111100000000ull + i);

  // A full vector takes no more (and does not spin looking for a capacity above 0xFFFF).
  At<PairVector16>(pairs).capacity = 0xFFFF;
  At<PairVector16>(pairs).count = 0xFFFF;
  // One more element would wrap the 16-bit count to 0, so the push has to leave it unchanged.
  PairVectorPush16(pairs, value_);
  EXPECT_EQ(At<PairVector16>(pairs).count, 0xFFFF);
}

}  // namespace
}  // namespace tarn::core
