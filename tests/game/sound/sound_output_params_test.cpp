// The manager's listener list and a voice's output values: direct values, no listener, the
// first listener's 3D values with the level floor and the Doppler switch, and the level at the
// best listener when only a later one hears the voice.
#include "game/sound/manager/sound_output_params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "tests/game/sound/sound_playback_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundOutputParamsTest : public SoundPlaybackTest {
 protected:
  void SetUp() override {
    SoundPlaybackTest::SetUp();
    SoundListenerListInit();
    *g_sound_no_listener_warned = 0;
    out_ = Alloc(sizeof(SoundVoiceOutput));
    // Full level up to two units, silent from eight on.
    const int32_t model[4] = {0x20000, -1, 0x40000, 0x80000};
    for (uint32_t k = 0; k < 4; ++k) g_sound_default_params->words[k] = model[k];
  }
  void TearDown() override {
    while (g_sound_manager_listeners->first != 0) SoundManagerListenerDestroy(g_sound_manager_listeners->first);
    SoundPlaybackTest::TearDown();
  }
  uint32_t ListenerAt(float x, float y, float z) {
    const uint32_t d = Alloc(4 * kSoundListenerDescriptionWords);
    be<float>* w = &GuestRef<be<float>>(d);
    w[0] = x;
    w[1] = y;
    w[2] = z;
    w[8] = 1.0f;   // facing +z
    w[10] = 1.0f;  // top +y
    return SoundManagerListenerCreate(d);
  }
  void Hears(uint32_t listener, uint32_t enabled) {
    SoundPlayParams& p = P(request_);
    p.listener.listener = listener;
    p.listener.enabled = enabled;
    p.listener_count = 1;
  }
  SoundVoiceOutput& Out() { return GuestRef<SoundVoiceOutput>(out_); }
  uint32_t out_ = 0;
};

TEST_F(SoundOutputParamsTest, DirectValuesAreCopiedAndADirectionBecomesAPan) {
  SoundPlayParams& p = P(request_);
  p.flags = kSoundPlayDirect;
  p.level = -0x50000;
  p.pitch = 0x18000;
  p.pan = 100;
  SoundOutputParamsCompute(request_, out_, kSoundOutputDirection, 0);
  EXPECT_EQ(Out().mode, kSoundOutputPan);
  EXPECT_EQ(Out().level, -0x50000);
  EXPECT_EQ(Out().pitch, 0x18000);
  EXPECT_EQ(uint32_t(Out().position) >> 24, 100u);
}

TEST_F(SoundOutputParamsTest, WithoutAListenerAPositionedVoicePlaysAtUnityInTheCentre) {
  P(request_).level = -0x50000;
  SoundOutputParamsCompute(request_, out_, kSoundOutputPanDepth, 0);
  EXPECT_EQ(Out().level, 0);
  EXPECT_EQ(Out().pitch, 0x10000);
  EXPECT_EQ(uint32_t(Out().position) >> 16, 64u << 8);
  EXPECT_EQ(*g_sound_no_listener_warned, 1u);
}

TEST_F(SoundOutputParamsTest, TheFirstListenerDecidesAndTheLevelStopsAtTheFloor) {
  const uint32_t first = ListenerAt(0, 0, 0);
  const uint32_t second = ListenerAt(0, 0, 3);
  SoundPlayParams& p = P(request_);
  p.position[2] = 4.0f;
  p.pitch = 0x12345;
  p.level = -0x700000;
  p.flags = kSoundPlayNoDoppler;
  Hears(second, 1);  // the first listener has no entry: the defaults stay
  SoundOutputParamsCompute(request_, out_, kSoundOutputPan, 0);
  EXPECT_EQ(Out().level, kSoundLevelFloor);
  EXPECT_EQ(Out().pitch, 0x12345);  // no Doppler: the unit factor
  EXPECT_EQ(uint32_t(Out().position) >> 24, 64u);
  // The loudest listener is the second, one unit away: at full level.
  EXPECT_EQ(SoundLoudestListenerLevel(request_), 0);

  // Heard by the first listener, a voice far beyond the model's end is silent; one within its
  // full-level distance keeps its own level.
  Hears(first, 1);
  p.level = 0;
  p.position[2] = 1000.0f;
  SoundOutputParamsCompute(request_, out_, kSoundOutputPan, 0);
  EXPECT_EQ(Out().level, kSoundLevelFloor);
  p.position[2] = 1.0f;
  p.level = -0x30000;
  SoundOutputParamsCompute(request_, out_, kSoundOutputPan, 0);
  EXPECT_EQ(Out().level, -0x30000);
}

TEST_F(SoundOutputParamsTest, DestroyingTheOnlyListenerEmptiesTheList) {
  const uint32_t l = ListenerAt(1, 2, 3);
  EXPECT_EQ(g_sound_manager_listeners->listeners, 1u);
  const uint32_t silent = SoundManagerListenerCreate(0);
  EXPECT_EQ(GuestRef<SoundManagerListener>(silent).disabled, 1u);
  SoundManagerListenerDestroy(silent);
  SoundManagerListenerDestroy(l);
  EXPECT_EQ(g_sound_manager_listeners->first, 0u);
  EXPECT_EQ(g_sound_manager_listeners->last, 0u);
  EXPECT_EQ(g_sound_manager_listeners->count, 0u);
  EXPECT_EQ(g_sound_manager_listeners->listeners, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
