// The area code's growable arrays: the two growth rules, exact set-capacity, refused sizes, pushes,
// ranges and moves.
#include "game/areas/area_vectors.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

class AreaVectorTest : public tarn::test::CollectorTest {
 protected:
  uint32_t NewVector() {
    const uint32_t v = core::NewLocked(sizeof(AreaVector));
    EXPECT_NE(v, 0u);
    // The fields are in the order data, capacity, count, and are set explicitly so that the vector
    // starts empty whatever the new block holds.
    At<AreaVector>(v) = {0, 0, 0};
    return v;
  }
  AreaVector& V(uint32_t v) { return At<AreaVector>(v); }
};

TEST_F(AreaVectorTest, GrowthTable) {
  struct Case {
    uint32_t capacity, n, want;
  } cases[] = {
      {0, 5, 5}, {5, 6, 10}, {5, 21, 40}, {5, 5, 5}, {0x80000000u, 0x80000001u, 0xFFFFFFFFu},
      {0xC0000000u, 0xC0000001u, 0xFFFFFFFFu}, {1, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaVectorGrownCapacity(c.capacity, c.n), c.want) << c.capacity << " to " << c.n;
  }
  struct Case16 {
    uint16_t capacity, n, want;
  } cases16[] = {{0, 5, 5}, {5, 6, 10}, {5, 21, 40}, {0x8000, 0x8001, 0xFFFF}, {0x9000, 0x9001, 0xFFFF}};
  for (const Case16& c : cases16) {
    EXPECT_EQ(core::ShortArrayGrownCapacity(c.capacity, c.n), c.want) << c.capacity << " to " << c.n;
  }
}

TEST_F(AreaVectorTest, SetCapacityIsExactAndRefusesSizesPastThirtyTwoBits) {
  const uint32_t v = NewVector();
  ASSERT_TRUE(Vec3VectorReserve(v, 6));
  EXPECT_EQ(V(v).capacity, 6u);
  // Set by hand without writing elements, so that shrinking to 2 has a larger count to cut down.
  V(v).count = 6;
  ASSERT_TRUE(Item20VectorSetCapacity(v, 2));
  EXPECT_EQ(V(v).capacity, 2u);
  EXPECT_EQ(V(v).count, 2u) << "the count drops to the capacity";
  const uint32_t data = V(v).data;
  // 0x40000000 elements of 12 bytes wrap to 0 bytes in 32 bits.
  orvix::test::LogCapture log;
  // 0x40000000 times 12 is 0x300000000, whose low 32 bits are 0. Without the check, a block of no
  // bytes would pass for a huge array.
  EXPECT_FALSE(Vec3VectorReserve(v, 0x40000000u));
  EXPECT_FALSE(AreaVectorGrow(v, 0x40000000u, 12));
  EXPECT_FALSE(U32VectorReserve160(v, 0xFFFFFFFFu));
  EXPECT_EQ(V(v).data, data) << "the vector is as it was";
  EXPECT_EQ(V(v).capacity, 2u);
  EXPECT_EQ(V(v).count, 2u);
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(AreaVectorTest, PushesDoubleFromOneAndCopyTheirElement) {
  const uint32_t v = NewVector();
  std::vector<uint32_t> capacities;
  for (uint16_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(U16VectorPush(v, uint16_t(100 + i)));
    capacities.push_back(V(v).capacity);
  }
  // The first push takes capacity 1 from 0; after that a full vector doubles, so the fourth push
  // fits in 4 and the fifth needs 8.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(At<orvix::be<uint16_t>>(V(v).data + 8), 104);
  // An element inside the storage being grown is copied first.
  const uint32_t w = NewVector();
  const math::Vec3 first{1, 2, 3};
  ASSERT_TRUE(Vec3VectorPush(w, &first));
  // The vector is full at capacity 1, so this push replaces the storage that its own argument
  // points into. Reading the element only after the old block is gone would break it.
  ASSERT_TRUE(Vec3VectorPush(w, &At<math::Vec3>(V(w).data)));
  EXPECT_EQ(float(At<math::Vec3>(V(w).data + 12).z), 3.0f);
  const uint32_t items = NewVector();
  const uint32_t slot = Item32VectorEmplace(items);
  ASSERT_NE(slot, 0u);
  // Marks the last byte of a 32-byte element. After the push the copy's last byte is at 32 + 31 =
  // 63, which shows that the element was copied to its end.
  At<uint8_t>(slot + 31) = 0x5A;
  ASSERT_TRUE(Item32VectorPush(items, slot));
  EXPECT_EQ(At<uint8_t>(V(items).data + 63), 0x5A);
  EXPECT_NE(U32VectorPush64(NewVector()), 0u);
}

TEST_F(AreaVectorTest, FreeReleasesOnlyWhatIsThere) {
  const uint32_t v = NewVector();
  // Freeing goes by the data address: with none, capacity and count are left untouched even when
  // they are not zero.
  V(v) = {0, 5, 3};
  U32VectorFree(v);
  EXPECT_EQ(V(v).capacity, 5u) << "no storage: left as it is";
  EXPECT_EQ(V(v).count, 3u);
  // Back to a true empty vector, because a capacity of 5 without storage would make the next push
  // believe it has room.
  V(v) = {0, 0, 0};
  ASSERT_TRUE(U16VectorPush(v, 1));
  U32VectorFree(v);
  EXPECT_EQ(V(v).data, 0u);
  EXPECT_EQ(V(v).capacity, 0u);
  EXPECT_EQ(V(v).count, 0u);
}

TEST_F(AreaVectorTest, RangesAppendAndMoveWithinTheirVectors) {
  const uint32_t v = NewVector();
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) {
    const math::Vec3 p{x, 0, 0};
    ASSERT_TRUE(Vec3VectorPush(v, &p));
  }
  const auto x = [&](uint32_t i) { return float(At<math::Vec3>(V(v).data + 12 * i).x); };
  // Appends 2 elements from index 1, giving 0, 1, 2, 3, 1, 2. Source and destination are one
  // vector, so the source has to survive the growth.
  ASSERT_TRUE(Vec3VectorAppendRange(v, v, 1, 2));  // the vector onto itself
  ASSERT_EQ(V(v).count, 6u);
  EXPECT_EQ(x(4), 1.0f);
  EXPECT_EQ(x(5), 2.0f);
  EXPECT_FALSE(Vec3VectorAppendRange(v, v, 5, 2)) << "past the source's count";
  EXPECT_EQ(V(v).count, 6u);

  // Moves 3 elements from index 1 to index 0, giving 1, 2, 3, 3, 1, 2. The ranges overlap, so they
  // must be copied as a move and not in an order that overwrites unread elements.
  ASSERT_TRUE(Vec3ArrayMoveRange(v, 0, 1, 3));  // overlapping, downwards
  EXPECT_EQ(x(0), 1.0f);
  EXPECT_EQ(x(2), 3.0f);
  EXPECT_EQ(V(v).count, 6u) << "dst + n below the count";
  // Elements 0 and 1 go to 7 and 8, so the count rises from 6 to 7 + 2 = 9. Element 6 is in the
  // gap and is not written by the move.
  ASSERT_TRUE(Vec3ArrayMoveRange(v, 7, 0, 2));  // past the end: the count is raised first
  EXPECT_EQ(V(v).count, 9u);
  EXPECT_EQ(x(8), 2.0f);
  // 8 + 2 = 10 is past the count of 9, so the source range is refused even though the destination
  // would fit.
  EXPECT_FALSE(Vec3ArrayMoveRange(v, 0, 8, 2)) << "the source runs past the count";
}

TEST_F(AreaVectorTest, PlanarNormalisationScalesAllThreeComponents) {
  math::Vec3 p{3, 4, 10};
  // The length is taken from x and y alone, here 5, but z is divided by it too: 10 / 5 = 2.
  Vec3NormalizePlanar(&p);
  EXPECT_FLOAT_EQ(float(p.x), 0.6f);
  EXPECT_FLOAT_EQ(float(p.y), 0.8f);
  EXPECT_FLOAT_EQ(float(p.z), 2.0f);
  math::Vec3 tiny{1e-7f, -1e-7f, 5};
  Vec3NormalizePlanar(&tiny);
  EXPECT_EQ(float(tiny.x), 1e-7f) << "no direction: unchanged";
  EXPECT_EQ(float(tiny.z), 5.0f);
}

TEST_F(AreaVectorTest, ConnectionListsGrowByTheSixteenBitRule) {
  const uint32_t list = core::NewLocked(sizeof(core::ShortArray));
  At<core::ShortArray>(list) = {0, 0, 0};
  for (int i = 0; i < 3; ++i) ASSERT_NE(ShortArrayPush448(list), 0u);
  // Three pushes take the capacity through 1 and 2 to 4.
  EXPECT_EQ(At<core::ShortArray>(list).capacity, 4);
  EXPECT_EQ(At<core::ShortArray>(list).count, 3);
  const uint32_t steps = core::NewLocked(sizeof(core::ShortArray));
  At<core::ShortArray>(steps) = {0, 0, 0};
  ASSERT_NE(ShortArrayPush256(steps), 0u);
  // Ensuring 9 doubles from 1 through 2, 4 and 8 to 16. It makes room only, so the count stays at
  // 1.
  ASSERT_TRUE(ShortArrayEnsure256(steps, 9));
  EXPECT_EQ(At<core::ShortArray>(steps).capacity, 16);
  EXPECT_EQ(At<core::ShortArray>(steps).count, 1);
}

}  // namespace
}  // namespace tarn::areas
