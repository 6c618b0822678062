// The manager's conversions: times in both directions (the two special times come back as the
// markers they stand for, ordinary times round-trip, products that are not whole units truncate
// toward zero), levels along the curves, and the random pick below a maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/console/crt_random.h"

namespace tarn::sound {
namespace {

TEST(SoundTimeConversions, SpecialTimesRoundTripAndOrdinaryTimesScale) {
  EXPECT_EQ(SoundTimeToInt(kSoundUnsetMarker), -0x10000);
  EXPECT_EQ(SoundTimeToFloat(-0x10000), kSoundUnsetMarker);
  EXPECT_EQ(SoundTimeToInt(kSoundEndMarker), -0x20000);
  EXPECT_EQ(SoundTimeToFloat(-0x20000), kSoundEndMarker);
  struct Case {
    int32_t units;
    float seconds;
  };
  for (const Case c : {Case{0, 0.0f}, Case{0x18000, 1.5f}, Case{-0x8000, -0.5f}, Case{1, 0x1p-16f},
                       Case{INT32_MAX, 32768.0f}, Case{INT32_MIN, -32768.0f}}) {
    EXPECT_EQ(SoundTimeToFloat(c.units), c.seconds) << c.units;
  }
  for (const int32_t units : {0, 1, -1, 0x18000, -0x30000, 0x7FFF0000}) {
    EXPECT_EQ(SoundTimeToInt(SoundTimeToFloat(units)), units) << units;
  }
  EXPECT_EQ(SoundTimeToInt(-1.5f / 65536.0f), -1) << "toward zero";
  EXPECT_EQ(SoundTimeToInt(1.5f / 65536.0f), 1);
  EXPECT_EQ(SoundTimeToInt(-std::numeric_limits<float>::infinity()), INT32_MIN);
  EXPECT_EQ(SoundTimeToInt(std::numeric_limits<float>::infinity()), INT32_MAX);
}

constexpr int32_t kDb = 0x10000;  // one engine level unit

TEST(SoundCurveInterpolate, RampsRunBetweenTheLevelsAlongTheCurveAsGains) {
  struct Case {
    const char* name;
    int32_t position;
    uint32_t curve;
    int32_t from, to, expected, tolerance;
  } cases[] = {
      // Equal ends answer at once, even for a curve that does not exist.
      {"equal ends", 0x8000, 99, -7 * kDb, -7 * kDb, -7 * kDb, 0},
      {"start of a rise", 0, 0, -40 * kDb, 0, -40 * kDb, kDb / 4},
      {"end of a rise", 0x10000, 0, -40 * kDb, 0, 0, 0},
      // Falling: position 0x10000 reads the curve at 0, which is the lower end.
      {"end of a fall", 0x10000, 0, 0, -40 * kDb, -40 * kDb, kDb / 4},
      {"start of a fall", 0, 0, 0, -40 * kDb, 0, 0},
      // Curve 0 is linear in amplitude: half way up from silence is half the gain, -6 dB.
      {"half way up from the floor", 0x8000, 0, kSoundLevelFloor, 0, -6 * kDb, kDb / 8},
      {"half way down to the floor", 0x8000, 0, 0, kSoundLevelFloor, -6 * kDb, kDb / 8},
      // Levels above full are full gain: the gain given back is never above 1.
      {"above full level", 0x8000, 3, 2 * kDb, 6 * kDb, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SoundCurveInterpolate(c.position, c.curve, c.from, c.to), c.expected, c.tolerance);
  }
  // Along every curve a rise never leaves its ends and never goes down.
  for (uint32_t curve = 0; curve < kSoundCurveCount; ++curve) {
    SCOPED_TRACE(curve);
    int32_t last = kSoundLevelFloor;
    for (int32_t p = 0; p <= 0x10000; p += 0x800) {
      const int32_t v = SoundCurveInterpolate(p, curve, -30 * kDb, -3 * kDb);
      EXPECT_GE(v, last);
      EXPECT_GE(v, -30 * kDb - kDb / 4);
      EXPECT_LE(v, -3 * kDb + kDb / 4);
      last = v;
    }
  }
}

TEST(SoundRandomUpTo, PicksStayBelowTheMaximumAndSmallMaximaGiveZero) {
  orvix::console::GuestSrand(170);
  for (const int32_t maximum : {0, 1, 0xFF}) {
    for (int i = 0; i < 64; ++i) EXPECT_EQ(SoundRandomUpTo(maximum), 0) << maximum;
  }
  // The pick is the runtime's number as a fraction of 32767 times the maximum, coarsely.
  for (const int32_t maximum : {0x100, 0x10000, 0x123456}) {
    SCOPED_TRACE(maximum);
    std::vector<int32_t> picks;
    orvix::console::GuestSrand(170);
    for (int i = 0; i < 2000; ++i) picks.push_back(SoundRandomUpTo(maximum));
    orvix::console::GuestSrand(170);
    int32_t highest = 0;
    for (const int32_t v : picks) {
      const int32_t r = orvix::console::GuestRand();
      EXPECT_EQ(v, SoundFixedMulCoarse(SoundScaledRatioToInt(r, 0x7FFF), maximum));
      EXPECT_GE(v, 0);
      EXPECT_LE(v, maximum);
      highest = std::max(highest, v);
    }
    EXPECT_GT(highest, maximum / 2) << "the picks spread over the range";
  }
}

}  // namespace
}  // namespace tarn::sound
