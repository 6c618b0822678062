// Keyframe tracks: Hermite evaluation with clamped ends, repetition over the key span, value
// limits, the search cache, the time solver (including brackets that never narrow) and the
// stream reader with counts the stream cannot hold.
#include "game/math/curves/curve_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using test::StreamBytes;

// One key in the order the stream holds its floats. NewTrack adds the byte that follows them.
struct KeyDesc {
  float time, value, in_slope, out_slope;
};

class CurveTrackTest : public test::CurveTest {
 protected:
  // Builds the track through the real reader, so each test here also exercises it. The stream is a
  // 16-bit count, 16-bit flags, 17 bytes per key (four floats and a byte) and a closing 16-bit
  // zero: two keys take 4 + 34 + 2 = 40 bytes.
  uint32_t NewTrack(std::initializer_list<KeyDesc> keys, bool repeats = false) {
    const uint32_t track = Zeroed(sizeof(CurveTrack));
    CurveTrackPrepare(track);
    StreamBytes s;
    s.U16(uint16_t(keys.size())).U16(repeats ? TrackFlag::kRepeats : 0);
    for (const KeyDesc& k : keys) s.Floats({k.time, k.value, k.in_slope, k.out_slope}).U8(0xEE);
    s.U16(0);
    SetStream(s);
    CurveTrackRead(track);
    // The reader has to stop exactly at the end; a wrong key size would show here before any value
    // is compared.
    EXPECT_EQ(Consumed(), s.size());
    return track;
  }
  CurveTrack& T(uint32_t track) { return At<CurveTrack>(track); }
  uint32_t out_ = 0;
  void SetUp() override {
    CurveTest::SetUp();
    out_ = Zeroed(4);
  }
  float Out() { return At<orvix::be<float>>(out_); }
};

TEST_F(CurveTrackTest, EvaluatesHermiteSegmentsWithClampedEndsAndRepeats) {
  const uint32_t flat = NewTrack({{0, 0, 0, 0}, {1, 1, 0, 0}});
  const uint32_t repeating = NewTrack({{0, 0, 0, 0}, {1, 1, 0, 0}}, true);
  const uint32_t sloped = NewTrack({{1, 2, 0, 3}, {3, 4, -1, 0}, {4, 0, 0, 0}});
  const uint32_t single = NewTrack({{2, 7, 1, 1}});
  const uint32_t empty = NewTrack({});
  // The sloped track's first segment: L = 2, m0 = 6, m1 = −2, dv = 2: v(s) = 2 + 6s − 4s².
  auto sloped_at = [](float s) { return 2 + 6 * s - 4 * s * s; };
  // With zero slopes from 0 to 1 the curve is 3s² − 2s³, so 0.25 gives 0.1875 − 0.03125 = 0.15625.
  // The repeating track has a span of 1, so 1.25 and −0.75 both wrap to 0.25. On the sloped track,
  // t = 2.5 is s = (2.5 − 1) / 2 = 0.75.
  struct Case {
    uint32_t track;
    float t, want;
  } cases[] = {
      {flat, 0.5f, 0.5f},       {flat, -1.0f, 0.0f},       {flat, 2.0f, 1.0f},         {flat, 0.25f, 0.15625f},
      {repeating, 1.25f, 0.15625f}, {repeating, -0.75f, 0.15625f}, {repeating, 7.5f, 0.5f},
      {sloped, 1.5f, sloped_at(0.25f)}, {sloped, 2.5f, sloped_at(0.75f)}, {sloped, 0.0f, 2.0f}, {sloped, 9.0f, 0.0f},
      {single, -5.0f, 7.0f},    {single, 2.0f, 7.0f},      {single, 50.0f, 7.0f},     {empty, 1.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(CurveTrackEvaluate(c.track, c.t), c.want, 1e-6f) << c.t;
}

TEST_F(CurveTrackTest, ValueLimitsCutSegmentsButNotKeysAtOrPastTheEnds) {
  // Overshoots between the keys: the outgoing slope 10 carries it above 1.2.
  const uint32_t track = NewTrack({{0, 0, 0, 10}, {1, 2, 0, 0}});
  // At the middle the slope adds 0.125 · 10 = 1.25 and the end value adds 0.5 · 2 = 1, which makes
  // 2.25 before any limit is set.
  EXPECT_GT(CurveTrackEvaluate(track, 0.5f), 1.2f);
  T(track).value_maximum = 1.2f;
  T(track).value_minimum = 0.1f;
  EXPECT_EQ(CurveTrackEvaluate(track, 0.5f), 1.2f);
  // Unlimited, the value here is about 0.0986, just under the minimum, so it is raised to 0.1.
  EXPECT_EQ(CurveTrackEvaluate(track, 0.01f), 0.1f);
  EXPECT_EQ(CurveTrackEvaluate(track, 5.0f), 2.0f) << "a key value is not limited";
  EXPECT_EQ(CurveTrackEvaluate(track, -5.0f), 0.0f);
}

TEST_F(CurveTrackTest, TheSearchCacheNeverChangesAValue) {
  const uint32_t track = NewTrack({{0, 0, 1, 1}, {1, 3, 0, 2}, {2, -1, 4, 0}, {4, 2, 1, 1}, {5, 5, 0, 0}});
  // The order matters: the times step forward, jump back, leave the keys at both ends, repeat one
  // time and land exactly on keys, so that the cache left by one query is often wrong for the
  // next.
  const float times[] = {0.5f, 1.5f, 1.7f, 3.0f, 4.9f, 6.0f, 0.2f, 4.5f, -1.0f, 2.0f, 2.0f, 1.0f};
  for (float t : times) {
    // This call starts from the cache left by the previous time; the comparison below clears the
    // cache first, and the two must be equal to the bit pattern's value, with no tolerance.
    const float cached = CurveTrackEvaluate(track, t);
    T(track).cache = kTrackNoCache;
    EXPECT_EQ(cached, CurveTrackEvaluate(track, t)) << t;
    CurveTrackEvaluate(track, t);
  }
  T(track).cache = 1000;  // a cache past the keys is not used
  // A tolerance of 0 asks for equality. Time 0.5 depends on the first two keys alone, so a track
  // of just those two gives the expected value.
  EXPECT_NEAR(CurveTrackEvaluate(track, 0.5f), CurveTrackEvaluate(NewTrack({{0, 0, 1, 1}, {1, 3, 0, 2}}), 0.5f), 0);
}

TEST_F(CurveTrackTest, TheSolverFindsTheTimeOfAValueOnAMonotonicBracket) {
  const uint32_t rising = NewTrack({{0, 0, 0, 0}, {1, 1, 0, 0}});
  for (float y : {0.1f, 0.3f, 0.5f, 0.9f}) {
    ASSERT_EQ(CurveTrackSolveTime(rising, out_, y, 0.0f, 1.0f), 1u) << y;
    // The slope of 3s² − 2s³ is at most 1.5, so a time off by the tolerance moves the value by
    // less than twice that.
    EXPECT_NEAR(CurveTrackEvaluate(rising, Out()), y, 2 * kTrackSolveTolerance);
  }
  const uint32_t falling = NewTrack({{0, 1, 0, 0}, {2, 0, 0, 0}});
  ASSERT_EQ(CurveTrackSolveTime(falling, out_, 0.5f, 0.0f, 2.0f), 1u);
  EXPECT_NEAR(Out(), 1.0f, kTrackSolveTolerance);
  ASSERT_EQ(CurveTrackSolveTime(rising, out_, 7.0f, 0.0f, 1.0f), 1u) << "beyond the bracket: its nearer end";
  EXPECT_NEAR(Out(), 1.0f, kTrackSolveTolerance);
}

TEST_F(CurveTrackTest, TheSolverFailsWithoutChangingTheResult) {
  const uint32_t rising = NewTrack({{0, 0, 0, 0}, {1, 1, 0, 0}});
  // Dips to about −0.7 between the ends before it rises to 1.
  const uint32_t dipping = NewTrack({{0, 0, -6, -6}, {1, 1, 0, 0}});
  const float inf = std::numeric_limits<float>::infinity();
  // The flat bracket lies past the last key, where both ends evaluate to 1. The infinite ends
  // matter because the point halfway between an infinite and a finite time is infinite again, so
  // halving makes no progress and the solver has to give up by itself.
  struct Case {
    const char* name;
    uint32_t track;
    float y, a, b;
  } cases[] = {
      {"a = b", rising, 0.5f, 0.5f, 0.5f},
      {"a > b", rising, 0.5f, 1.0f, 0.0f},
      {"flat bracket", rising, 0.5f, 2.0f, 3.0f},
      {"not monotonic", dipping, 0.5f, 0.0f, 1.0f},
      {"a = -inf never narrows", rising, 0.5f, -inf, 0.5f},
      {"b = +inf never narrows", rising, 0.99f, 0.5f, inf},
      {"a NaN", rising, 0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f},
  };
  for (const Case& c : cases) {
    // Set again before each case, so a solver that writes its result and then fails is caught.
    At<orvix::be<float>>(out_) = 42.0f;
    EXPECT_EQ(CurveTrackSolveTime(c.track, out_, c.y, c.a, c.b), 0u) << c.name;
    EXPECT_EQ(Out(), 42.0f) << c.name;
  }
  // A time minimum takes the infinite end back into the keys.
  T(rising).has_time_minimum = 1;
  T(rising).time_minimum = 0.0f;
  EXPECT_EQ(CurveTrackSolveTime(rising, out_, 0.5f, -inf, 1.0f), 1u);
  EXPECT_NEAR(Out(), 0.5f, kTrackSolveTolerance);
}

TEST_F(CurveTrackTest, ReadingTakesLimitsByFlagAndRefusesCountsTheStreamCannotHold) {
  const uint32_t track = Zeroed(sizeof(CurveTrack));
  CurveTrackPrepare(track);
  StreamBytes s;
  // The extra high bits must not change what is read: two floats follow the keys, and the value
  // minimum stays unset.
  s.U16(2).U16(TrackFlag::kTimeMinimum | TrackFlag::kTimeMaximum | 0xFF00);
  s.Floats({0, 1, 0, 0}).U8(1).Floats({0, 5, 0, 0}).U8(2);  // a zero-length interval
  s.Floats({-3.0f, 8.0f}).U16(0);
  SetStream(s);
  CurveTrackRead(track);
  // Count and flags take 4 bytes, the keys 2 · 17, the two time limits 8 and the closing field 2,
  // 48 in all.
  EXPECT_EQ(Consumed(), 4 + 17 * 2 + 8 + 2u);
  EXPECT_EQ(T(track).count, 2);
  EXPECT_EQ(T(track).has_time_minimum, 1);
  EXPECT_EQ(T(track).has_value_minimum, 0);
  EXPECT_EQ(T(track).has_time_maximum, 1);
  EXPECT_EQ(float(T(track).time_minimum), -3.0f);
  EXPECT_EQ(float(T(track).time_maximum), 8.0f);
  // A limit without its flag keeps its default.
  EXPECT_EQ(float(T(track).value_minimum), kTrackLimitLow);
  EXPECT_EQ(float(T(track).value_maximum), kTrackLimitHigh);
  // Both keys are at time 0, so the span is 0 and its inverse is stored as 0 instead of an
  // infinity.
  EXPECT_EQ(float(T(track).inverse_span), 0.0f);
  EXPECT_EQ(float(At<CurveTrackKey>(T(track).keys).inverse_interval), 0.0f) << "a zero-length interval";
  EXPECT_EQ(CurveTrackEvaluate(track, 0.0f), 1.0f);

  // The first two counts are negative when taken as signed 16-bit numbers. A count of 50 is
  // plausible but needs 850 bytes of keys, and this stream holds one key of 17.
  for (uint16_t count : {uint16_t(0x8000), uint16_t(0xFFFF), uint16_t(50)}) {
    SCOPED_TRACE(count);
    StreamBytes bad;
    bad.U16(count).U16(0).Floats({0, 1, 0, 0}).U8(0).U16(0);
    SetStream(bad);
    // The same track still holds two keys from the read above, so the zero count and address also
    // show that a refused read drops the old keys.
    CurveTrackRead(track);
    EXPECT_EQ(T(track).count, 0);
    EXPECT_EQ(T(track).keys, 0u);
    EXPECT_EQ(Consumed(), bad.size()) << "nothing after the count is read as fields";
    EXPECT_EQ(CurveTrackEvaluate(track, 0.5f), 0.0f);
  }
}

}  // namespace
}  // namespace tarn::math
