// Core math set-up: the shared constants, the curve slot table, the curve loader's registration
// into its type's bucket, and the random float table.
#include "game/core/core_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/matrix_product.h"
#include "orvix/console/crt_random.h"
#include "tests/support/data_archive_fixture.h"

namespace tarn::core {
namespace {

// Gives the tests the registry's load table and the one bucket the curve type falls into, so they
// can occupy places before CoreMathInit registers its loader there.
class CoreMathTest : public test::DataArchiveTest {
 protected:
  uint32_t load_handlers() { return registry() + uint32_t(offsetof(ResourceRegistry, load_handlers)); }
  ResourceHandlerEntry* Bucket() {
    // Points at the first entry of the bucket. Indices from 0 up to kHandlersPerBucket stay inside
    // it, the end excluded.
    return reg().load_handlers.entries[ResourceHandlerBucket(math::kCurveResourceType)];
  }
  static uint32_t Loader() { return TARN_GUEST_ADDRESS(CurveResourceLoad); }
};

TEST(GuestRandTest, FollowsTheRuntimeLibrarysSequence) {
  // A fixed seed makes the sequence repeatable. The random table test relies on this generator to
  // work out its expected entries.
  orvix::console::GuestSrand(1);
  EXPECT_EQ(orvix::console::GuestRand(), 41);
  EXPECT_EQ(orvix::console::GuestRand(), 18467);
  EXPECT_EQ(orvix::console::GuestRand(), 6334);
}

TEST_F(CoreMathTest, ConstantsAreNeutralOperands) {
  CoreMathInit();
  const CoreMathConstants& k = *g_core_math_constants;
  EXPECT_EQ(g_core_math_constants.address() % 16, 0u);

  // One block holds both matrices, the input at 0 and the output 64 bytes on, the size of 16
  // floats.
  const uint32_t a = core::NewLocked(2 * sizeof(math::Matrix44));
  ASSERT_NE(a, 0u);
  math::Matrix44& in = At<math::Matrix44>(a);
  math::Matrix44& out = At<math::Matrix44>(a + 64);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) in.m[r][c] = float(r * 4 + c) - 7.5f;
  // The input runs from -7.5 to 7.5 in steps of 1, so its 16 values all differ and a swapped row
  // or column would show. They are exact in binary, which allows comparing without a tolerance.
  math::Matrix44Multiply(&out, &k.identity, &in);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(out.m[r][c]), float(in.m[r][c])) << r << c;

  const float zero[3] = {k.zero.x, k.zero.y, k.zero.z};
  for (float z : zero) EXPECT_EQ(1.25f + z, 1.25f);
  EXPECT_EQ(float(k.vector_z.z), kGeomVectorZLength);
  for (int i = 0; i < 3; ++i) {
    const float axis[3] = {k.axes[i].x, k.axes[i].y, k.axes[i].z};
    for (int j = 0; j < 3; ++j) EXPECT_EQ(axis[j], i == j ? 1.0f : 0.0f);
  }
  // The rows go with t cubed, t squared, t and 1. At t = 0 the last row alone counts and gives the
  // first control point; at t = 1 the columns add up to 0, 0, 0 and 1, the last control point.
  const float bezier[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(float(k.bezier_basis.m[r][c]), bezier[r][c]);
}

TEST_F(CoreMathTest, CurveSlotTableStartsEmptyInTheMathRoot) {
  CoreMathInit();
  const uint32_t table = *g_curve_slot_table;
  ASSERT_NE(table, 0u);
  const CurveSlotTable& t = At<CurveSlotTable>(table);
  EXPECT_EQ(uint16_t(t.header.count), 0);
  for (uint32_t i = 0; i < kCurveSlotCount; ++i) EXPECT_EQ(uint32_t(t.slots[i]), 0u) << i;
  // The count is 0, but the storage already has room for the full number of slots.
  EXPECT_GE(math::PtrArraySlotCapacity(table), kCurveSlotCount);
}

TEST_F(CoreMathTest, CurveLoaderLandsInItsBucketWhereLookupFindsIt) {
  CoreMathInit();
  EXPECT_EQ(ResourceLoadHandlerFind(registry(), math::kCurveResourceType), Loader());
  EXPECT_EQ(uint32_t(Bucket()[0].function), Loader());
  EXPECT_EQ(uint16_t(Bucket()[0].type), math::kCurveResourceType);
}

TEST_F(CoreMathTest, CurveLoaderTakesTheFirstFreePlaceAndNoneWhenFull) {
  const uint16_t other = 0x1234;
  // The address merely marks the place as taken; the test does not call it.
  Bucket()[0].function = 0x82000000;
  Bucket()[0].type = other;
  CoreMathInit();
  EXPECT_EQ(uint32_t(Bucket()[1].function), Loader());
  EXPECT_EQ(uint16_t(Bucket()[1].type), math::kCurveResourceType);

  // Overwrites the whole bucket, including the loader registered above. Each place gets its own
  // address, so the check below notices if the second CoreMathInit replaces or moves one.
  for (uint32_t i = 0; i < kHandlersPerBucket; ++i) {
    Bucket()[i].function = 0x82000000 + 4 * i;
    Bucket()[i].type = other;
  }
  CoreMathInit();
  for (uint32_t i = 0; i < kHandlersPerBucket; ++i) {
    EXPECT_EQ(uint32_t(Bucket()[i].function), 0x82000000 + 4 * i);
    EXPECT_EQ(uint16_t(Bucket()[i].type), other);
  }
}

TEST_F(CoreMathTest, RandomTableIsTheSeededSequenceScaled) {
  // The seed is the start time in seconds: retry when the second changes during the step.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint32_t before = orvix::console::GuestTime(0);
    CoreMathInit();
    if (orvix::console::GuestTime(0) != before) continue;
    // Seeds again with the same second and draws in table order. Both sides do the same float
    // multiplication, so the entries must be equal exactly.
    orvix::console::GuestSrand(before);
    for (uint32_t k = 0; k < kRandomFloatCount; ++k) {
      const float entry = g_random_float_table->entries[k];
      ASSERT_EQ(entry, float(orvix::console::GuestRand()) * kGeomRandScale) << k;
      ASSERT_GE(entry, 0.0f);
      ASSERT_LE(entry, 1.0f);
    }
    return;
  }
  GTEST_SKIP() << "the clock's second changed in every attempt";
}

}  // namespace
}  // namespace tarn::core
