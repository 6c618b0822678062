// Curve evaluation by kind: constants and unknown kinds, key tables, the seven wave shapes, and
// spline paths read as 2D curves, whose result agrees with sampling every step of every segment.
#include "game/math/curves/curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/math/curves/curve_storage.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/float_util.h"
#include "game/math/trig.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using test::StreamBytes;

class CurveEvaluateTest : public test::CurveTest {
 protected:
  uint32_t NewRecord(CurveKind kind) {
    const uint32_t record = Zeroed(sizeof(CurveRecord));
    At<CurveRecord>(record).owned = 1;
    CurvePrepare(record, uint32_t(kind));
    return record;
  }
  uint32_t KeyTable(std::initializer_list<std::pair<float, float>> keys) {
    const uint32_t record = NewRecord(CurveKind::kKeyTable);
    StreamBytes s;
    s.U32(uint32_t(CurveKind::kKeyTable)).U16(uint16_t(keys.size()));
    for (auto [k, v] : keys) s.Floats({k, v});
    SetStream(s);
    CurveReadFromStream(record, 0);
    return record;
  }
  uint32_t Wave(uint32_t shape, float phase, float offset, float amplitude, float rate) {
    const uint32_t record = NewRecord(CurveKind::kWave);
    CurveWave& w = At<CurveWave>(At<CurveRecord>(record).data);
    w.shape = shape;
    w.phase = phase;
    w.offset = offset;
    w.amplitude = amplitude;
    w.rate = rate;
    return record;
  }
};

TEST_F(CurveEvaluateTest, ConstantsAndUnknownKindsEvaluateToZero) {
  const uint32_t constant = NewRecord(CurveKind::kConstant);
  At<CurveRecord>(constant).data = FloatBits(3.5f);
  EXPECT_EQ(CurveEvaluate(constant, 1.0f), 0.0f) << "callers read a constant from the record";
  At<CurveRecord>(constant).kind = 7;
  EXPECT_EQ(CurveEvaluate(constant, 1.0f), 0.0f);
}

TEST_F(CurveEvaluateTest, KeyTablesInterpolateAndClampOnBothSides) {
  const uint32_t two = KeyTable({{0, 10}, {1, 20}});
  const uint32_t one = KeyTable({{4, -2}});
  const uint32_t steps = KeyTable({{0, 0}, {1, 5}, {1, 9}, {3, 1}});
  const uint32_t none = KeyTable({});
  struct Case {
    uint32_t record;
    float t, want;
  } cases[] = {
      {two, -5, 10},  {two, 0, 10},  {two, 0.5f, 15}, {two, 1, 20},   {two, 9, 20},   {one, -100, -2},
      {one, 4, -2},   {one, 100, -2}, {steps, 1, 5},   {steps, 2, 5},  {steps, 3, 1},  {none, 1, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(CurveEvaluate(c.record, c.t), c.want, 1e-5f) << c.t;
}

TEST_F(CurveEvaluateTest, WavesByShape) {
  struct Case {
    const char* name;
    uint32_t shape;
    float phase, t, want;
  } cases[] = {
      {"sine at a quarter", 0, 0, 0.25f, 1},
      {"sine at three quarters", 0, 0, 0.75f, -1},
      {"triangle low", 1, 0, 0.0f, -1},
      {"triangle peak", 1, 0, 0.5f, 1},
      {"triangle falling", 1, 0, 0.75f, 0},
      {"square high", 2, 0, 0.25f, 1},
      {"square low", 2, 0, 0.5f, -1},
      {"rising saw", 3, 0, 2.25f, 0.25f},
      {"rising saw below zero truncates toward zero", 3, 0, -0.25f, -0.25f},
      {"falling saw", 4, 0, 0.25f, 0.75f},
      {"phase is added after the rate", 3, 0.5f, 0.125f, 0.625f},
      {"unknown shape", 9, 0, 0.3f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CurveEvaluate(Wave(c.shape, c.phase, 0, 1, 1), c.t), c.want, 1e-6f) << c.name;
  }
  EXPECT_NEAR(CurveEvaluate(Wave(3, 0, 2, 4, 0.5f), 1.5f), 2 + 4 * 0.75f, 1e-6f) << "amplitude, offset, rate";
  EXPECT_EQ(CurveEvaluate(Wave(9, 0, 2.5f, 4, 1), 0.3f), 2.5f) << "an unknown shape gives the offset";
  // Shape 5 multiplies by sin(M3·a); shape 6 by the global's multiplier.
  const float a = 0.1f * kTwoPi;
  const float shape5 = CurveEvaluate(Wave(5, 0, 0, 1, 1), 0.1f);
  EXPECT_NEAR(shape5, std::sin(a) * (std::sin(2 * a) * std::sin(kWaveProductMultiplier * a)), 1e-6f);
  EXPECT_NE(shape5, 0.0f);
  *g_wave_product_multiplier = kWaveProductMultiplier;
  EXPECT_EQ(CurveEvaluate(Wave(6, 0, 0, 1, 1), 0.1f), shape5);
  *g_wave_product_multiplier = 1.0f;
  EXPECT_NEAR(CurveEvaluate(Wave(6, 0, 0, 1, 1), 0.1f), std::sin(a) * (std::sin(2 * a) * std::sin(a)), 1e-6f);
}

// The scan as the game runs it: every step of every segment through SplinePathPointAt.
float SampleEveryStep(uint32_t path, float t) {
  const uint32_t n = SplinePathPointCount(path);
  Vec3 p;
  for (uint32_t s = 0; s + 1 < n; ++s) {
    for (uint32_t i = 0; i < kSplineCurveScanSteps; ++i) {
      SplinePathPointAt(&p, path, int32_t(s), float(i) * 0.5f);
      if (MagnitudeAtMost(t - p.x, kSplineCurveMatchTolerance)) return p.y;
    }
  }
  return 0.0f;
}

TEST_F(CurveEvaluateTest, SplineCurvesMatchSamplingEveryStep) {
  const uint32_t path = NewPath({{0, 0, 0}, {4, 3, 0}, {6, -1, 2}}, 1, SplineTangentMethod::kChords);
  SplinePathComputeTangents(path);
  SplinePathComputeLengths(path);
  const uint32_t record = Zeroed(sizeof(CurveRecord));
  At<CurveRecord>(record) = {uint8_t(CurveKind::kSplinePath), 0, 0, 0, path};
  // The x of the samples of each segment: its start, its arc-length middle and its end region; a
  // t on the second segment and one on none make the reference scan the first in full.
  Vec3 p;
  std::vector<float> ts = {-1.0f};
  for (float f : {0.0f, 0.5f, 1.0f, 1.5f}) {
    SplinePathPointAt(&p, path, 0, f);
    ts.push_back(p.x);
  }
  SplinePathPointAt(&p, path, 1, 0.5f);
  ts.push_back(p.x);
  for (float t : ts) {
    const float want = SampleEveryStep(path, t);
    EXPECT_EQ(FloatBits(CurveEvaluate(record, t)), FloatBits(want)) << t;
    EXPECT_EQ(FloatBits(SplineCurveEvaluate(path, t)), FloatBits(want)) << t;
  }
  // A segment of length 0 gives the same target for every step.
  const uint32_t still = NewPath({{1, 2, 0}, {1, 2, 0}}, 1, SplineTangentMethod::kChords);
  SplinePathComputeTangents(still);
  SplinePathComputeLengths(still);
  for (float t : {1.0f, 3.0f}) {
    EXPECT_EQ(FloatBits(SplineCurveEvaluate(still, t)), FloatBits(SampleEveryStep(still, t))) << t;
  }
  // Chords too long for single precision give an infinite length: step 0's target is then NaN,
  // which no pass reaches, and the later ones are infinite, which the first chord reaches.
  const uint32_t vast = NewPath({{0, 0, 0}, {64, 1e38f, 0}}, 1, SplineTangentMethod::kChords);
  SplinePathComputeTangents(vast);
  SplinePathComputeLengths(vast);
  ASSERT_TRUE(std::isinf(SplinePathSegmentLength(vast, 0)));
  const float vast_want = SampleEveryStep(vast, 1.0f);
  ASSERT_NE(vast_want, 0.0f);
  EXPECT_EQ(FloatBits(SplineCurveEvaluate(vast, 1.0f)), FloatBits(vast_want));
  EXPECT_EQ(SplineCurveEvaluate(NewPath({{1, 1, 1}}), 1.0f), 0.0f) << "one point is no curve";
  const uint32_t far = NewPath({{0, 0, 0}, {1, 1, 0}}, 1, SplineTangentMethod::kChords);
  SplinePathComputeTangents(far);
  SplinePathComputeLengths(far);
  EXPECT_EQ(SplineCurveEvaluate(far, 3.0f), 0.0f) << "no sample near t";
}

}  // namespace
}  // namespace tarn::math
