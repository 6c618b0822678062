// The listener update and the azimuth of positions around the first listener: the axis cases,
// the quadrants, ratios that underflow, a sum that rounds to a full turn, and no listener.
#include "game/sound/manager/sound_listener_azimuth.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/sound/manager/sound_output_params.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundListenerAzimuthTest : public SoundPlaybackTest {
 protected:
  void SetUp() override {
    SoundPlaybackTest::SetUp();
    SoundListenerListInit();
    position_ = Alloc(12);
  }
  void TearDown() override {
    while (g_sound_manager_listeners->first != 0) SoundManagerListenerDestroy(g_sound_manager_listeners->first);
    SoundPlaybackTest::TearDown();
  }
  // A placement at (x, y, z) facing +y with its right toward +x.
  uint32_t Placement(float x, float y, float z) {
    const uint32_t d = Alloc(4 * kSoundListenerDescriptionWords);
    be<float>* w = &GuestRef<be<float>>(d);
    for (uint32_t k = 0; k < kSoundListenerDescriptionWords; ++k) w[k] = 0.0f;
    w[0] = x;
    w[1] = y;
    w[2] = z;
    w[7] = 1.0f;  // front +y
    w[9] = 1.0f;  // right +x
    return d;
  }
  float At(float x, float y, float z) {
    be<float>* p = &GuestRef<be<float>>(position_);
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return SoundMgrListenerAzimuth(position_);
  }
  uint32_t position_ = 0;
};

TEST_F(SoundListenerAzimuthTest, AnglesRunFromTheFrontTowardTheRight) {
  // Without a listener every position is straight ahead.
  EXPECT_EQ(At(5.0f, -3.0f, 1.0f), kSoundAngleZero);
  SoundManagerListenerCreate(Placement(0.0f, 0.0f, 0.0f));
  SoundManagerListenerCreate(Placement(-50.0f, 0.0f, 0.0f));  // only the first one counts
  struct Case {
    const char* what;
    float dx, dy, dz;
    float low, high;  // the answer lies in [low, high]
  } const cases[] = {
      {"on the listener", 0, 0, 0, 0.0f, 0.0f},
      {"above it", 0, 0, 4, 0.0f, 0.0f},
      {"ahead", 0, 3, 0, 0.0f, 0.0f},
      {"right", 2, 0, 0, 90.0f, 90.0f},
      {"behind", 0, -3, 0, 180.0f, 180.0f},
      {"left", -2, 0, 0, 270.0f, 270.0f},
      {"ahead right", 1, 1, 0, 44.999f, 45.001f},
      {"behind right", 1, -1, 0, 134.999f, 135.001f},
      {"behind left", -1, -1, 0, 224.999f, 225.001f},
      {"ahead left", -1, 1, 0, 314.999f, 315.001f},
      // The ratio underflows to 0: the front part alone tells ahead from behind.
      {"barely right of ahead", 1e-36f, 1e10f, 0, 0.0f, 0.0f},
      {"barely left of behind", -1e-36f, -1e10f, 0, 180.0f, 180.0f},
      // A hair left of ahead: the sum rounds to a full turn, which is straight ahead.
      {"a hair left of ahead", -1e-12f, 1.0f, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float a = At(c.dx, c.dy, c.dz);
    EXPECT_GE(a, c.low) << c.what;
    EXPECT_LE(a, c.high) << c.what;
    EXPECT_LT(a, kSoundAngleFullTurn) << c.what;
  }
}

TEST_F(SoundListenerAzimuthTest, TheRightAxisNeedNotBeX) {
  // Facing -x with the right toward +y: a position at +y is to the right.
  const uint32_t d = Placement(3, -4, 1);
  be<float>* w = &GuestRef<be<float>>(d);
  w[6] = -1.0f;
  w[7] = 0.0f;
  w[9] = 0.0f;
  w[10] = 1.0f;
  SoundManagerListenerCreate(d);
  EXPECT_EQ(At(3, 1, 1), kSoundAngleQuarterTurn);
  EXPECT_EQ(At(8, -4, 1), kSoundAngleHalfTurn);
}

TEST_F(SoundListenerAzimuthTest, AnUpdateReachesListedListenersOnly) {
  const uint32_t listed = SoundManagerListenerCreate(0);
  EXPECT_EQ(GuestRef<SoundManagerListener>(listed).disabled, 1u);
  SoundMgrListenerUpdate(listed, Placement(1, 2, 3));
  const SoundManagerListener& l = GuestRef<SoundManagerListener>(listed);
  EXPECT_EQ(l.disabled, 0u);
  EXPECT_EQ(float(l.position[2]), 3.0f);
  EXPECT_EQ(float(l.front[1]), 1.0f);
  EXPECT_EQ(float(l.top[0]), 1.0f);
  EXPECT_EQ(At(2, 2, 3), kSoundAngleQuarterTurn);

  // A record of the same shape that is not on the list keeps every byte, its state word too.
  const uint32_t stray = Alloc(sizeof(SoundManagerListener));
  std::memset(&GuestRef<uint8_t>(stray), 0x5A, sizeof(SoundManagerListener));
  SoundMgrListenerUpdate(stray, Placement(9, 9, 9));
  for (uint32_t k = 0; k < sizeof(SoundManagerListener); ++k) ASSERT_EQ(GuestRef<uint8_t>(stray + k), 0x5A) << k;
}

}  // namespace
}  // namespace tarn::sound::test
