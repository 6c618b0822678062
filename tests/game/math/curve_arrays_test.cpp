// The compact arrays of the curves: the one growth rule, appends that never store past the
// storage, and copies that follow the source's capacity.
#include "game/math/curves/curve_arrays.h"

#include <gtest/gtest.h>

#include "game/core/short_array.h"
#include "game/render/resources/short_array_reserve.h"
#include "game/scene/short_array_ensure.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using core::ShortArray;

TEST(ShortArrayGrowthTest, DoublesWithinSixteenBitsAndSaturates) {
  // A capacity of 0 becomes n itself; others double until n fits, so 1 for 9 goes 2, 4, 8, 16.
  // Where doubling would pass 16 bits the result is 0xFFFF: 0x6000 for 0xD000 reaches 0xC000,
  // which is too small, and then saturates.
  struct Case {
    uint16_t capacity, n, expected;
  } cases[] = {
      {0, 1, 1},           {1, 2, 2},           {2, 3, 4},           {4, 5, 8},
      {0, 5, 5},           {3, 4, 6},           {1, 9, 16},          {0x4000, 0x4001, 0x8000},
      {0x8000, 0x8001, 0xFFFF}, {0x6000, 0xD000, 0xFFFF}, {0x7FFF, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::ShortArrayGrownCapacity(c.capacity, c.n), c.expected) << c.capacity << " for " << c.n;
  }
}

class CurveArraysTest : public test::CurveTest {
 protected:
  // A zeroed record is a valid empty array, with no storage and with count and capacity 0.
  uint32_t NewArray() { return Zeroed(sizeof(ShortArray)); }
  ShortArray& A(uint32_t array) { return At<ShortArray>(array); }
};

TEST_F(CurveArraysTest, AppendsGrowOneTwoFourAndKeepWhatWasStored) {
  const uint32_t vectors = NewArray();
  const uint32_t item = Zeroed(sizeof(Vec3));
  // Capacity after each append: the third append doubles 2 to 4, the fourth fits, and the fifth
  // doubles to 8.
  const uint16_t capacities[] = {1, 2, 4, 4, 8};
  for (uint32_t i = 0; i < 5; ++i) {
    // The same item is overwritten before each append, so the values read back below show that
    // elements are copied in and survive the growth.
    Store(At<Vec3>(item), {float(i), 2.0f * i, -1.0f});
    ShortArrayAppend96(vectors, item);
    EXPECT_EQ(A(vectors).capacity, capacities[i]);
    EXPECT_EQ(A(vectors).count, i + 1);
  }
  const std::vector<Vec3f> stored = Vec3Array(vectors);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(test::Near(stored[i], {float(i), 2.0f * i, -1.0f}, 0));

  const uint32_t words = NewArray();
  At<orvix::be<uint32_t>>(item) = 0xCAFEF00D;
  ShortArrayAppend32(words, item);
  ShortArrayAppend32(words, item);
  EXPECT_EQ(A(words).count, 2u);
  // The second 32-bit element lies 4 bytes into the storage.
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(A(words).data + 4)), 0xCAFEF00Du);
}

TEST_F(CurveArraysTest, AFullArrayDropsTheAppendInsteadOfWritingPastItsStorage) {
  const uint32_t floats = NewArray();
  // Fills the array to the largest count its 16-bit field can hold; capacity saturates at 0xFFFF
  // on the way.
  for (uint32_t i = 0; i < 0xFFFF; ++i) ShortArrayAppendFloat(floats, float(i));
  ASSERT_EQ(A(floats).count, 0xFFFF);
  EXPECT_EQ(A(floats).capacity, 0xFFFF);
  // One more would wrap the count to 0, so the append is dropped.
  ShortArrayAppendFloat(floats, -1.0f);
  EXPECT_EQ(A(floats).count, 0xFFFF);
  // Index 65534 is the last element. It must still hold its own value, not the -1 just offered.
  EXPECT_EQ(float(At<orvix::be<float>>(A(floats).data + 4 * 0xFFFE)), 65534.0f);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(CurveArraysTest, CopiesTakeTheSourcesCapacityAndAnEmptySourceFreesTheDestination) {
  const uint32_t src = NewArray(), dst = NewArray();
  SetVec3Array(src, {{1, 2, 3}, {4, 5, 6}});
  // Raises the capacity to 5 with a count of 2, so the copy shows which of the two it follows.
  render::ShortArrayReserve96(src, 5);
  ShortArrayCopy96(dst, src);
  EXPECT_EQ(A(dst).capacity, 5);
  EXPECT_EQ(A(dst).count, 2);
  EXPECT_NE(A(dst).data, A(src).data);
  EXPECT_TRUE(test::Near(Vec3Array(dst)[1], {4, 5, 6}, 0));

  // The copy from an empty array clears this field, so the address is saved to check that the
  // block was freed.
  const uint32_t storage = A(dst).data;
  const uint32_t empty = NewArray();
  EXPECT_EQ(ShortArrayCopy96(dst, empty), dst);
  EXPECT_EQ(A(dst).data, 0u);
  EXPECT_EQ(A(dst).capacity, 0);
  EXPECT_EQ(A(dst).count, 0);
  EXPECT_FALSE(InUse(storage));
}

TEST_F(CurveArraysTest, ReserveLowersTheCountAndEnsureGrowsOnlyWhenShort) {
  const uint32_t array = NewArray();
  SetVec3Array(array, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  // Reserve sets the capacity exactly, even below the count: of three vectors the third is lost
  // and the count drops to 2.
  render::ShortArrayReserve96(array, 2);
  EXPECT_EQ(A(array).capacity, 2);
  EXPECT_EQ(A(array).count, 2);
  EXPECT_TRUE(test::Near(Vec3Array(array)[1], {2, 2, 2}, 0));

  const uint32_t words = NewArray();
  scene::ShortArrayEnsure32(words, 3);
  EXPECT_EQ(A(words).capacity, 3);
  scene::ShortArrayEnsure32(words, 2);
  EXPECT_EQ(A(words).capacity, 3) << "room enough already";
  // Follows the growth rule above: 3 is too small for 4 and doubles to 6.
  scene::ShortArrayEnsure32(words, 4);
  EXPECT_EQ(A(words).capacity, 6);
}

}  // namespace
}  // namespace tarn::math
