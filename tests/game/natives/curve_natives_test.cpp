// The curve natives through the VM's native call: constants, waves and keyframe tracks evaluated,
// solved and blended, kinds past the known ones, and resources outside guest memory.
#include "game/natives/curve_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_path.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Builds small curve resources in guest memory and passes their addresses to the evaluate, solve
// and blend natives. A resource pairs a kind with a data word, which is the value itself for a
// constant and a guest address for the other known kinds. Ramp supplies the one track with keys,
// and on it value and time are equal, so expected results can be read off the arguments. Unusable
// input is expected to give 0, not a failure.
class CurveNativesTest : public test::NativeTest {
 protected:
  uint32_t Resource(uint8_t kind, uint32_t data) {
    const uint32_t r = NewZeroed(sizeof(math::CurveResource));
    At<math::CurveResource>(r).reference_count = 1;
    At<math::CurveResource>(r).curve.kind = kind;
    At<math::CurveResource>(r).curve.data = data;
    return r;
  }
  // The data word holds the float's own bits here, not an address.
  uint32_t Constant(float v) { return Resource(0, std::bit_cast<uint32_t>(v)); }
  // A track from (0, 0) to (10, 10) with slopes 1: the value is the time.
  uint32_t Ramp() {
    const uint32_t track = NewZeroed(sizeof(math::CurveTrack));
    math::CurveTrackPrepare(track);
    math::CurveTrackSetKeyCount(track, 2);
    // The key address is read after the key count is set, so it belongs to the prepared two-key
    // track.
    auto* keys = &At<math::CurveTrackKey>(At<math::CurveTrack>(track).keys);
    keys[0] = {0.0f, 0.0f, 1.0f, 1.0f, 0.1f};
    keys[1] = {10.0f, 10.0f, 1.0f, 1.0f, 0.0f};
    return Resource(uint8_t(math::CurveKind::kTrack), track);
  }
  float Evaluate(uint32_t r, float x) { return CallFloat(TARN_GUEST_ADDRESS(NativeCurveEvaluate), {r, x}); }
  float Solve(uint32_t r, float y, float lo, float hi) {
    return CallFloat(TARN_GUEST_ADDRESS(NativeCurveSolve), {r, y, lo, hi});
  }
  float Blend(uint32_t a, uint32_t b, float x, float t) {
    return CallFloat(TARN_GUEST_ADDRESS(NativeCurveBlend), {a, b, x, t});
  }
};

TEST_F(CurveNativesTest, EvaluatesEveryKind) {
  const uint32_t c = Constant(2.5f);
  // A constant ignores the time, negative times included.
  for (float x : {-1.0f, 0.0f, 100.0f}) EXPECT_EQ(Evaluate(c, x), 2.5f);
  const uint32_t wave = NewZeroed(sizeof(math::CurveWave));
  At<math::CurveWave>(wave).offset = 5.0f;
  At<math::CurveWave>(wave).rate = 1.0f;
  EXPECT_EQ(Evaluate(Resource(1, wave), 0.3f), 5.0f) << "a wave of no amplitude";
  EXPECT_EQ(Evaluate(Resource(2, NewZeroed(sizeof(math::CurveKeyTable))), 0.3f), 0.0f) << "a table of no keys";
  EXPECT_EQ(Evaluate(Resource(3, NewZeroed(sizeof(math::SplinePath))), 0.3f), 0.0f) << "a path of no points";
  EXPECT_NEAR(Evaluate(Ramp(), 4.0f), 4.0f, 1e-5f);
  EXPECT_EQ(Evaluate(Resource(5, NewZeroed(64)), 1.0f), 0.0f) << "no kind 5";
  EXPECT_EQ(Evaluate(Resource(200, 0), 1.0f), 0.0f);
}

TEST_F(CurveNativesTest, BlendsTwoCurves) {
  const uint32_t a = Constant(2.5f), b = Constant(4.5f);
  EXPECT_EQ(Blend(a, b, 0.0f, 0.5f), 3.5f);
  EXPECT_EQ(Blend(a, b, 0.0f, 0.0f), 2.5f);
  EXPECT_EQ(Blend(a, b, 0.0f, 1.0f), 4.5f);
  // The blend is a + (b - a) * t with t not held to 0..1: 2.5 + 2 * 2 = 6.5, and t = -1 gives 0.5.
  EXPECT_EQ(Blend(a, b, 0.0f, 2.0f), 6.5f) << "extrapolates";
  EXPECT_EQ(Blend(a, b, 0.0f, -1.0f), 0.5f);
  // The ramp is 8 at time 8, so the result is 2.5 + (8 - 2.5) * 0.5 = 5.25.
  EXPECT_NEAR(Blend(a, Ramp(), 8.0f, 0.5f), 5.25f, 1e-5f);
}

TEST_F(CurveNativesTest, SolvesTracksOnly) {
  const uint32_t ramp = Ramp();
  EXPECT_NEAR(Solve(ramp, 3.0f, 0.0f, 10.0f), 3.0f, 1e-3f);
  // The lower bound has to be below the upper one; equal bounds count as out of order too.
  EXPECT_EQ(Solve(ramp, 3.0f, 5.0f, 5.0f), 0.0f) << "bounds out of order: the slot's kZero";
  EXPECT_EQ(Solve(ramp, 3.0f, 8.0f, 2.0f), 0.0f);
  const uint32_t flat = Ramp();
  // A key is five 4-byte floats, so 20 bytes on is the second key. Its value becomes 0 like the
  // first one's.
  At<math::CurveTrackKey>(At<math::CurveTrack>(At<math::CurveResource>(flat).curve.data).keys + 20).value = 0.0f;
  EXPECT_EQ(Solve(flat, 0.0f, 0.0f, 10.0f), 0.0f) << "equal values at both ends";
  for (uint8_t kind : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(Solve(Resource(kind, NewZeroed(64)), 1.0f, 0.0f, 10.0f), 0.0f) << int(kind);
  }
}

TEST_F(CurveNativesTest, ResourcesOutsideMemoryGiveZero) {
  // A null address, and one so close to the top of the 32-bit range that a resource there would
  // run past the end.
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    EXPECT_EQ(Evaluate(bad, 1.0f), 0.0f);
    EXPECT_EQ(Solve(bad, 1.0f, 0.0f, 2.0f), 0.0f);
    // The bad curve counts as 0, so the blend is 0 + (2 - 0) * 1 = 2.
    EXPECT_EQ(Blend(bad, Constant(2.0f), 0.0f, 1.0f), 2.0f);
  }
  EXPECT_EQ(Evaluate(Resource(4, 0), 1.0f), 0.0f) << "a track without data";
  // The resource itself is readable here; only its wave data lies at the top of the address range.
  EXPECT_EQ(Evaluate(Resource(1, 0xFFFFFFF0u), 1.0f), 0.0f);
}

}  // namespace
}  // namespace tarn::natives
