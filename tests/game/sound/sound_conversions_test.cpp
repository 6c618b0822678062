// The manager's time conversions in both directions: the two special times come back as the
// markers they stand for, ordinary times round-trip through the time units, and products that are
// not whole units truncate toward zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_voice_services.h"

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

}  // namespace
}  // namespace tarn::sound
