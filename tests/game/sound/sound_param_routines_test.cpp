// The angle table's mirrored half-turn and its reduction modulo 720, the ratio-to-level segments
// with their held indices and the extrapolation above, the fixed-point product and the fused
// cross product.
#include "game/sound/core/sound_param_routines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

class SoundParamRoutinesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundLevelTables& t = *g_sound_level_tables;
    for (uint32_t a = 0; a < kSoundHalfTurn; ++a) t.angles[a] = float(a) + 0.5f;
    for (uint32_t r = 0; r < kSoundLevelRows; ++r)
      for (uint32_t s = 0; s < kSoundLevelSteps; ++s) t.rows[r][s] = int32_t(r * 1000 + s);
    // Segments of the ratio up to 0.25, 0.5, 0.75 and 1; each test sets the steps it reads.
    const int32_t bounds[4] = {0x4000, 0x8000, 0xC000, 0x10000};
    for (uint32_t r = 0; r < 4; ++r) {
      t.bounds[r] = bounds[r];
      t.multipliers[r] = 0;
      t.offsets[r] = 0;
    }
    t.multipliers[3] = 64 * 0x10000;  // 64 steps per unit of ratio above 1
    t.multiplier_above = 0x20000;
    t.offset_above = -0x600000;
  }
};

TEST_F(SoundParamRoutinesTest, AnglesMirrorTheirSecondHalfTurnAndWrap) {
  struct Case {
    int32_t angle;
    float value;
  };
  for (const Case c : {Case{0, 0.5f}, Case{359, 359.5f}, Case{360, -0.5f}, Case{719, -359.5f}, Case{720, 0.5f},
                       Case{1080, -0.5f}, Case{-1, -359.5f}, Case{-360, -0.5f}, Case{INT32_MIN, SoundAngleTableA(INT32_MIN % 720 + 720)},
                       Case{INT32_MAX, SoundAngleTableA(INT32_MAX % 720)}}) {
    EXPECT_EQ(SoundAngleTableA(c.angle), c.value) << c.angle;
  }
}

TEST_F(SoundParamRoutinesTest, FixedProductsKeepTheMiddleBitsWithTheSign) {
  struct Case {
    int32_t a, b, product;
  };
  for (const Case c : {Case{0x10000, 0x10000, 0x10000}, Case{0x18000, -0x20000, -0x30000}, Case{-1, 1, 0},
                       Case{-0x8000, -0x8000, 0x4000}, Case{INT32_MIN, 0x10000, INT32_MIN},
                       Case{0x7FFFFFFF, 0x7FFFFFFF, int32_t(uint32_t((uint64_t(0x7FFFFFFF) * 0x7FFFFFFF) >> 16))}}) {
    EXPECT_EQ(FixedMul16(c.a, c.b), c.product) << c.a << " " << c.b;
  }
}

TEST_F(SoundParamRoutinesTest, RatiosReadTheirSegmentsRowAndRunOnAboveTheLast) {
  g_sound_report_tables->slots[30] = 2;
  for (int32_t b : {0, -5}) EXPECT_EQ(SoundRatioToLevel(3, b), -0x600000);
  EXPECT_EQ(g_sound_report_tables->slots[30], 1u);
  SoundLevelTables& t = *g_sound_level_tables;
  // In the first segment the index is held at 127 when the tables let it pass the row.
  t.multipliers[0] = 0x7FFFFFFF;
  EXPECT_EQ(SoundRatioToLevel(1, 5), 127) << "held at the row's end";
  t.multipliers[0] = 128 * 0x10000 * 4;
  EXPECT_EQ(SoundRatioToLevel(1, 8), 64) << "row 0";
  t.offsets[1] = -0x400000 * 2;
  t.multipliers[1] = 0x2000000;  // 512
  EXPECT_EQ(SoundRatioToLevel(3, 8), 1000 + 64) << "row 1: 0.375 × 512 - 128";
  // Above the last bound: 64 g - 96 steps on row 3 up to a ratio near 3.5, extrapolated past it.
  t.offsets[3] = -96 * 0x10000;
  EXPECT_EQ(SoundRatioToLevel(2, 1), 3000 + 32);
  EXPECT_EQ(SoundRatioToLevel(4, 1), FixedMul16(0x20000, 0x40000) - 0x600000);
  t.offsets[3] = -0x7FFFFFFF;
  EXPECT_EQ(SoundRatioToLevel(5, 4), 3000) << "a negative index is held at the row's start";
}

TEST_F(SoundParamRoutinesTest, CrossProductRoundsTheSubtractedProductFirst) {
  const uint32_t a = orvix::console::GuestMalloc(12), b = orvix::console::GuestMalloc(12);
  // x = (1 + 2^-12)^2 - (1 + 2^-11): 2^-24 fused, 0 with the first product rounded too.
  const float ay = 1.0f + 0x1p-12f, az = 1.0f, by = 1.0f + 0x1p-11f, bz = 1.0f + 0x1p-12f;
  *memory().At<be<float>>(a) = 1.0f;
  *memory().At<be<float>>(a + 4) = ay;
  *memory().At<be<float>>(a + 8) = az;
  *memory().At<be<float>>(b) = 2.0f;
  *memory().At<be<float>>(b + 4) = by;
  *memory().At<be<float>>(b + 8) = bz;
  SoundVec3Cross(a, b, a);  // the destination may be an operand
  const float rounded = az * by;
  EXPECT_EQ(float(*memory().At<be<float>>(a)), 0x1p-24f);
  EXPECT_EQ(ay * bz - rounded, 0.0f) << "the fixture separates fused from plain";
  EXPECT_EQ(float(*memory().At<be<float>>(a + 4)), std::fma(az, 2.0f, -(1.0f * bz)));
  EXPECT_EQ(float(*memory().At<be<float>>(a + 8)), std::fma(1.0f, by, -(ay * 2.0f)));
}

}  // namespace
}  // namespace tarn::sound
