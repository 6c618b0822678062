// Key tracks: segment choice by time pattern (before, at and after keys, negative times, equal
// times), short tracks, the four layouts; rate curves clamp and take the first segment for a time
// that is not a number.
#include "game/scene/particles/key_track.h"

#include <bit>
#include <cmath>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/scene/particles/key_array.h"
#include "tests/game/scene/particle_data_fixture.h"

namespace tarn::scene {
namespace {

// Builds tracks and curves in the guest heap, with the keys in the same block behind their header,
// so one address stands for the whole thing.
class KeyTrackTest : public test::ParticleDataTest {
 protected:
  // A scalar track of (value, time) pairs.
  uint32_t Scalar(std::vector<std::pair<float, float>> keys) {
    const uint32_t track = core::NewLockedZeroed(sizeof(KeyTrack) + 8 * keys.size() + 8);
    At<KeyTrack>(track).count = uint32_t(keys.size());
    At<KeyTrack>(track).keys = track + 8;
    for (size_t i = 0; i < keys.size(); ++i) {
      At<ScalarKey>(track + 8 + 8 * uint32_t(i)) = ScalarKey{keys[i].first, keys[i].second};
    }
    return track;
  }
  // A rate curve is a key array with 28-byte keys, of which the evaluation uses only the first
  // value and the time. The 99 in the second value would show up in a result that read the wrong
  // one.
  uint32_t Curve(std::vector<std::pair<float, float>> keys) {
    const uint32_t curve = core::NewLockedZeroed(sizeof(KeyArray) + 28 * keys.size());
    KeyArray& a = At<KeyArray>(curve);
    a.count = uint16_t(keys.size());
    a.keys = curve + 16;
    for (size_t i = 0; i < keys.size(); ++i) {
      TrackKey& k = At<TrackKey>(curve + 16 + 28 * uint32_t(i));
      k.value[0] = keys[i].first;
      k.value[1] = 99.0f;  // not the rate
      k.time = keys[i].second;
    }
    return curve;
  }
};

// Times are ordered by their bit patterns as unsigned numbers. -0.5 is 0xBF000000, above the
// 0x40000000 of 2.0, so it falls behind the last key and extrapolates the last segment: 10 + 20 *
// (-0.5 - 1) = -20. Time 3 gives 10 + 20 * 2 = 50 in the same way.
TEST_F(KeyTrackTest, ScalarSegmentsFollowTheTimePatterns) {
  const uint32_t track = Scalar({{0, 0}, {10, 1}, {30, 2}});
  const struct {
    const char* name;
    float t, expected;
  } cases[] = {
      {"a negative time sorts last: the last segment", -0.5f, -20.0f},
      {"at the first key", 0.0f, 0.0f},
      {"inside the first segment", 0.5f, 5.0f},
      {"at key 1 ends the first segment", 1.0f, 10.0f},
      {"inside the last segment", 1.5f, 20.0f},
      {"after the last key extrapolates", 3.0f, 50.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(TrackSampleScalar(track, c.t), c.expected) << c.name;
  // Below the first key's time: keys 0 and 1 extrapolated.
  EXPECT_EQ(TrackSampleScalar(Scalar({{0, 1}, {10, 2}}), 0.5f), -5.0f);
}

TEST_F(KeyTrackTest, NegativeKeyTimesSortAfterEveryOther) {
  // t = 0.5 passes key 0 (time 0) but the key of time -1 has a larger pattern: the segment 0..1.
  const uint32_t track = Scalar({{0, 0}, {4, -1}, {8, 2}});
  // The weight is 0.5 / -1 = -0.5, so the result is -2: a negative time span is divided by as it
  // is.
  EXPECT_EQ(TrackSampleScalar(track, 0.5f), 0.0f + (4.0f - 0.0f) * (0.5f / -1.0f));
}

// The span between the keys is 0 and so is the distance from the first, which makes the weight 0 /
// 0.
TEST_F(KeyTrackTest, EqualKeyTimesDivideByZero) {
  const uint32_t track = Scalar({{1, 1}, {2, 1}});
  EXPECT_FALSE(std::isfinite(TrackSampleScalar(track, 1.0f)));
}

TEST_F(KeyTrackTest, ShortTracksGiveTheirOneKeyOrZero) {
  EXPECT_EQ(TrackSampleScalar(Scalar({{7, 0.5f}}), 3.0f), 7.0f);
  EXPECT_EQ(TrackSampleScalar(Scalar({}), 3.0f), 0.0f);
  const uint32_t out = core::NewLockedZeroed(16);
  // A value other than 0 beforehand shows that sampling an empty track writes zeros and does not
  // just leave the output alone.
  At<orvix::be<float>>(out) = 5.0f;
  TrackSampleVec3(out, Scalar({}), 1.0f);
  EXPECT_EQ(float(At<orvix::be<float>>(out)), 0.0f);
}

TEST_F(KeyTrackTest, VectorLayoutsInterpolateEveryLane) {
  const uint32_t keys = core::NewLockedZeroed(64 + 16);
  // Rounds up to a multiple of 16, which moves the start by at most 15 bytes; the 16 extra bytes
  // make sure two 32-byte keys still fit.
  const uint32_t aligned = (keys + 15) & ~15u;
  At<Vec4Key>(aligned) = Vec4Key{0, 10, 20, 1, 0, {}};
  At<Vec4Key>(aligned + 32) = Vec4Key{4, 30, 40, 0, 2, {}};
  const uint32_t track = core::NewLockedZeroed(8);
  At<KeyTrack>(track) = KeyTrack{2, aligned};
  const uint32_t out = (core::NewLockedZeroed(32) + 15) & ~15u;
  // Time 0.5 in a span of 0 to 2 is a weight of 0.25, so the second lane is 10 + 20 * 0.25 = 15.
  // The fourth lane falls from 1 to 0.75.
  TrackSampleVec4(out, track, 0.5f);
  const orvix::be<float>* v = &At<orvix::be<float>>(out);
  EXPECT_EQ(float(v[0]), 1.0f);
  EXPECT_EQ(float(v[1]), 15.0f);
  EXPECT_EQ(float(v[2]), 25.0f);
  EXPECT_EQ(float(v[3]), 0.75f);

  // The track header is kept and the same memory is overwritten with the next layout. The sampling
  // function called decides the key stride, here 12 bytes, and 16 for the three-lane keys below.
  At<Vec2Key>(aligned) = Vec2Key{1, 2, 0};
  At<Vec2Key>(aligned + 12) = Vec2Key{3, 6, 1};
  TrackSampleVec2(out, track, 0.25f);
  EXPECT_EQ(float(v[0]), 1.5f);
  EXPECT_EQ(float(v[1]), 3.0f);
  At<Vec3Key>(aligned) = Vec3Key{0, 0, 8, 0};
  At<Vec3Key>(aligned + 16) = Vec3Key{2, 4, 0, 4};
  TrackSampleVec3(out, track, 1.0f);
  EXPECT_EQ(float(v[0]), 0.5f);
  EXPECT_EQ(float(v[1]), 1.0f);
  EXPECT_EQ(float(v[2]), 6.0f);
}

// Unlike the tracks, a curve holds its end values outside the keys, and -4 counts as before the
// first key. The repeated key at time 3 makes a segment of length zero, and the sample there must
// still be 6, not 0 / 0.
TEST_F(KeyTrackTest, RateCurvesClamp) {
  const uint32_t curve = Curve({{2, 1}, {6, 3}, {6, 3}, {10, 5}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float t, expected;
  } cases[] = {
      {"before the first key: its value", -4.0f, 2.0f}, {"at the first key", 1.0f, 2.0f},
      {"first segment", 2.0f, 4.0f},                    {"at an inner key", 3.0f, 6.0f},
      {"last segment", 4.0f, 8.0f},                     {"after the last key: its value", 9.0f, 10.0f},
      {"not a number: the first segment", nan, nan},
  };
  for (const auto& c : cases) {
    const float r = RateCurveEvaluate(curve, c.t);
    // NaN is not equal to itself, so this case cannot use the plain comparison.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.name;
    } else {
      EXPECT_EQ(r, c.expected) << c.name;
    }
  }
  EXPECT_EQ(RateCurveEvaluate(Curve({}), 1.0f), 0.0f);
  EXPECT_EQ(RateCurveEvaluate(Curve({{3, 5}}), 1.0f), 3.0f);
}

}  // namespace
}  // namespace tarn::scene
