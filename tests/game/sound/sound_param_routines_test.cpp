// The angle table's mirrored half-turn and its reduction modulo 720, the ratio-to-level segments
// with their held indices and the extrapolation above, the fixed-point product and the fused
// cross product.
#include "game/sound/core/sound_param_routines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "orvix/registration/guest_function.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

class SoundParamRoutinesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundLevelTables& t = *g_sound_level_tables;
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
  const float a1 = kSoundAngleTableA[1], a359 = kSoundAngleTableA[359];
  struct Case {
    int32_t angle;
    float value;
  };
  for (const Case c : {Case{0, 1.0f}, Case{1, a1}, Case{359, a359}, Case{360, -1.0f}, Case{719, -a359},
                       Case{720, 1.0f}, Case{1080, -1.0f}, Case{-1, -a359}, Case{-360, -1.0f},
                       Case{INT32_MIN, SoundAngleTableA(INT32_MIN % 720 + 720)},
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

TEST_F(SoundParamRoutinesTest, TheDefaultRecordTakesMinusTwoAsEachWordsDefault) {
  const uint32_t words = orvix::console::GuestMalloc(16);
  const struct {
    int32_t in[4];
    int32_t out[4];
  } cases[] = {
      {{-2, -2, -2, -2}, {32768, -1, -1, -1}},
      {{100, 50, 7, 8}, {100, -1, 7, 8}},  // a second word below the first is unset
      {{100, 100, -1, -2}, {100, 100, -1, -1}},
      {{-2, 40000, 3, -2}, {32768, 40000, 3, -1}},
  };
  for (const auto& c : cases) {
    for (uint32_t i = 0; i < 4; ++i) *memory().At<be<int32_t>>(words + 4 * i) = c.in[i];
    // Through the manager's apply, which stores through it.
    SoundDefaultParamsApply(words);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_sound_default_params->words[i], c.out[i]) << c.in[0] << " " << i;
  }
}

class SoundPositionalRoutinesTest : public SoundParamRoutinesTest {
 protected:
  void SetUp() override {
    SoundParamRoutinesTest::SetUp();
    *g_sound_length_factor = 0.25f;
    *g_sound_propagation_speed = 340;
    *g_sound_doppler_tolerance = 0.001f;
    *g_sound_axis_tolerance = 0.001f;
    *g_sound_axis_distance_scale = 2.0f;
    *g_sound_axis_position_scale = 128.0f;
    *g_sound_axis_centre = 64.0f;
    for (auto& v : vectors_) v = orvix::console::GuestMalloc(12);
  }
  uint32_t V(uint32_t i, float x, float y, float z) {
    *memory().At<be<float>>(vectors_[i]) = x;
    *memory().At<be<float>>(vectors_[i] + 4) = y;
    *memory().At<be<float>>(vectors_[i] + 8) = z;
    return vectors_[i];
  }
  float Doppler(uint32_t p1, uint32_t v1, uint32_t p2, uint32_t v2) {
    return bridge::GuestInvoke<float>(TARN_GUEST_ADDRESS(SoundDopplerRatio), p1, v1, p2, v2);
  }
  uint32_t vectors_[6] = {};
};

TEST_F(SoundPositionalRoutinesTest, LengthsAndDotsFuseAsTheConsoleDoes) {
  // max + k min at each step: |(3, -4, 12)| = (4 + 0.75) then 12 + 0.25 * 4.75.
  EXPECT_EQ(SoundVec3ApproxLength(V(0, 3.0f, -4.0f, 12.0f)), 12.0f + 0.25f * 4.75f);
  // x x' + (z z' + y y'): the inner product is rounded once with its sum.
  const float e = 0x1p-12f;
  V(1, 1.0f + e, 1.0f, 1.0f);
  V(2, 1.0f - e, 1.0f + e, -1.0f);
  const float yy = 1.0f + e, inner = std::fma(1.0f, -1.0f, yy);
  EXPECT_EQ(SoundVec3Dot(vectors_[1], vectors_[2]), std::fma(1.0f + e, 1.0f - e, inner));
  // Both bounds are single-precision sums: 1 + 2^-25 rounds to 1, so the next float is outside.
  const float nan = std::nanf("");
  struct Near {
    float value, reference, tolerance;
    uint32_t within;
  };
  for (const Near& c : {Near{1.0f, 1.5f, 0.5f, 1}, Near{2.0f, 1.5f, 0.5f, 1}, Near{2.01f, 1.5f, 0.5f, 0},
                        Near{1.0f, 1.0f, 0.0f, 1}, Near{1.0f, 1.0f, 0x1p-25f, 1},
                        Near{std::nextafter(1.0f, 2.0f), 1.0f, 0x1p-25f, 0}, Near{nan, 1.5f, 0.5f, 0},
                        Near{1.5f, nan, 0.5f, 0}, Near{1.5f, 1.5f, nan, 0}}) {
    EXPECT_EQ(SoundFloatNear(c.value, c.reference, c.tolerance), c.within)
        << c.value << " within " << c.tolerance << " of " << c.reference;
  }
}

TEST_F(SoundPositionalRoutinesTest, DopplerRatiosShiftOnlyBelowThePropagationSpeed) {
  const uint32_t first = V(0, 10.0f, 0.0f, 0.0f), second = V(1, 0.0f, 0.0f, 0.0f);
  const uint32_t still = V(2, 0.0f, 0.0f, 0.0f);
  // The first point moves towards the second at 34: (3400 + 340) / 3400; the second away at 34.
  const float cd = 10.0f * 340.0f;
  EXPECT_EQ(Doppler(first, V(3, -34.0f, 0.0f, 0.0f), second, still), (cd + 340.0f) / cd);
  EXPECT_EQ(Doppler(first, still, second, V(4, -34.0f, 0.0f, 0.0f)), cd / (cd + 340.0f));
  const float unit = 1.0f;
  EXPECT_EQ(Doppler(first, V(3, 340.0f, 0.0f, 0.0f), second, still), unit) << "away at the speed";
  EXPECT_EQ(Doppler(first, still, second, V(4, 400.0f, 0.0f, 0.0f)), unit) << "towards above the speed";
  EXPECT_EQ(Doppler(first, V(3, -34.0f, 0.0f, 0.0f), V(5, 10.0f, 0.0f, 0.0f), still), unit) << "coincident";
  *g_sound_propagation_speed = 0;
  EXPECT_EQ(Doppler(first, V(3, -34.0f, 0.0f, 0.0f), second, still), unit) << "switched off";
}

TEST_F(SoundPositionalRoutinesTest, AxisPositionsRunFromZeroToOneHundredTwentyEight) {
  const uint32_t axis = V(0, 1.0f, 0.0f, 0.0f), unused = V(1, 9.0f, 9.0f, 9.0f), q = V(2, 0.0f, 0.0f, 0.0f);
  struct Case {
    float x, y;
    uint32_t pan, mirrored;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 64, 64},   // coincident
      {5.0f, 0.0f, 128, 0},   // along the axis
      {-5.0f, 0.0f, 0, 128},  // against it
      // (4, 4): d = 4 + 0.25 * 4 = 5, c = 4, e = 10: 64 ± 4 × 128 / 10, truncated.
      {4.0f, 4.0f, uint32_t(64.0f + (4.0f * 128.0f) / 10.0f), uint32_t(64.0f - (4.0f * 128.0f) / 10.0f)},
      {-4.0f, 4.0f, uint32_t(64.0f - (4.0f * 128.0f) / 10.0f), uint32_t(64.0f + (4.0f * 128.0f) / 10.0f)},
  };
  for (const Case& c : cases) {
    const uint32_t p = V(3, c.x, c.y, 0.0f);
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundAxisPan), p, q, unused, axis), c.pan) << c.x;
    EXPECT_EQ(SoundAxisPanMirrored(p, q, axis, unused), c.mirrored) << c.x;
  }
  // A small distance scale leaves the centre unreached: the position is held at the scale.
  *g_sound_axis_distance_scale = 0.01f;
  EXPECT_EQ(SoundAxisPan(V(3, 4.0f, 4.0f, 0.0f), q, unused, axis), 128u);
  EXPECT_EQ(SoundAxisPanMirrored(V(3, 4.0f, 4.0f, 0.0f), q, axis, unused), 0u);
}

}  // namespace
}  // namespace tarn::sound
