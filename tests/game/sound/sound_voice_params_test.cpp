// Settings blocks applied to platform voices made from guest records and started through the
// layer: what the voices play is read back from the library's tap, so that a level, a pan, a
// pitch, a 3D position or a Doppler shift shows in what is heard.
#include "game/sound/output/sound_voice_params.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "game/core/guest_ref.h"
#include "bridge/guest_function.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_start.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "orvix/console/threads.h"
#include "tests/game/sound/sound_platform_voice_fixture.h"

namespace tarn::sound {

std::function<void()> g_sound_voice_params_test_body;

uint32_t SoundVoiceParamsTestThread(uint32_t) {
  g_sound_voice_params_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundVoiceParamsTestThread);

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr int32_t kUnit = 0x10000;

class SoundVoiceParamsTest : public test::SoundPlatformVoiceFixture {
 protected:
  void SetUp() override {
    SoundPlatformVoiceFixture::SetUp();
    // The engine's roll-off as 12 / distance - 12 dB: 0 dB at 1 m, -6 at 2, -9 at 4, -10.5 at 8;
    // full level up to 0.5 m.
    SoundLevelTables& t = *g_sound_level_tables;
    for (uint32_t r = 0; r < kSoundLevelRows; ++r) t.bounds[r] = 0;
    t.multipliers[3] = 0;
    t.offsets[3] = 128 << 16;
    t.multiplier_above = 12 * kUnit;
    t.offset_above = -12 * kUnit;
    *g_sound_default_params = SoundParamRecord{{0x8000, -1, -1, -1}};
    // The listener at the origin facing +z, its top +y.
    const uint32_t l = Block(sizeof(console::Audio3DListener));
    GuestRef<console::Audio3DListener>(l) = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    SoundOutListenerSet(l);
  }
  void SetListener(console::Audio3DVector position, console::Audio3DVector velocity) {
    const uint32_t l = Block(sizeof(console::Audio3DListener));
    GuestRef<console::Audio3DListener>(l) = {{0, 0, 1}, {0, 1, 0}, position, velocity};
    SoundOutListenerSet(l);
  }
  static double Gain(double db) { return std::pow(10.0, db / 20.0); }
};

TEST_F(SoundVoiceParamsTest, ALevelReadsBackAtItsGainThroughTheCentredPan) {
  const uint32_t voice = StartedTone(0);
  for (const int32_t level : {0, -6, -20}) {
    SCOPED_TRACE(level);
    const uint32_t block = Settings(kSoundOutRatioUnity, level * kUnit, 64, 0);
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
    const std::vector<double> rms = Rms();
    // The centre pan puts the tone on the front pair at its own level.
    const double want = ToneRms() * Gain(level);
    EXPECT_NEAR(rms[0], want, want * 0.01);
    EXPECT_NEAR(rms[1], want, want * 0.01);
    for (uint32_t c = 2; c < console::kAudioChannels; ++c) EXPECT_LT(rms[c], 1e-6) << c;
  }
}

TEST_F(SoundVoiceParamsTest, PanGivesTheWorkedFrontCoefficients) {
  const uint32_t voice = StartedTone(0);
  struct Case {
    uint8_t pan;
    double left, right;
  };
  for (const Case& c : {Case{0, 1.0, 1.5849e-5}, Case{32, 1.0, 0.70711}, Case{64, 1.0, 1.0},
                        Case{128, 1.5849e-5, 1.0}}) {
    SCOPED_TRACE(int(c.pan));
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(kSoundOutRatioUnity, 0, c.pan, 0)), 1u);
    const std::vector<double> rms = Rms();
    EXPECT_NEAR(rms[0], ToneRms() * c.left, ToneRms() * c.left * 0.01 + 1e-6);
    EXPECT_NEAR(rms[1], ToneRms() * c.right, ToneRms() * c.right * 0.01 + 1e-6);
  }
}

TEST_F(SoundVoiceParamsTest, ADoubledRatioDoublesTheZeroCrossings) {
  const uint32_t voice = StartedTone(0);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(kSoundOutRatioUnity, 0, 64, 0)), 1u);
  const Heard unity = Listen(0);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(0x20000, 0, 64, 0)), 1u);
  const Heard doubled = Listen(0);
  ASSERT_GT(unity.crossings, 100u) << "silence";
  EXPECT_NEAR(double(doubled.crossings) / unity.crossings, 2.0, 0.02);
  EXPECT_NEAR(unity.frequency, 1000.0, 1.0);
  EXPECT_NEAR(doubled.frequency, 2000.0, 2.0);
}

TEST_F(SoundVoiceParamsTest, RatiosOutsideTheLibrarysRangeAreHeldAtItsBounds) {
  struct Case {
    uint32_t ratio;
    float pitch;
  };
  const float low = std::log(console::kAudioRatioMin);
  const float high = std::log(console::kAudioRatioMax);
  for (const Case& c : {Case{0x10000, 0.0f}, Case{0x20000, std::log(2.0f)}, Case{0x8000, std::log(0.5f)},
                        Case{0, low}, Case{0xFFFF0000u, low}, Case{0x80000000u, low}, Case{0x7FFFFFFF, high}}) {
    SCOPED_TRACE(c.ratio);
    const float p = SoundOutRatioPitch(c.ratio);
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_NEAR(p, c.pitch, 1e-5);
  }
  // A zero ratio still plays (at the lowest pitch) rather than failing the voice.
  const uint32_t voice = StartedTone(0);
  EXPECT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(0, 0, 64, 0)), 1u);
}

TEST_F(SoundVoiceParamsTest, TheBlockIsCopiedAndTheManagersLevelOffsetApplies) {
  const uint32_t voice = StartedTone(0);
  auto& state = GuestRef<SoundOutPlatformVoice>(voice).parameter_state;
  state.level = -6 * kUnit;
  const uint32_t block = Settings(kSoundOutRatioUnity, 0, 64, 0);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
  EXPECT_EQ(GuestRef<SoundPlayParams>(block).level, 0) << "the caller's block changed";
  EXPECT_NEAR(Rms()[0], ToneRms() * Gain(-6), ToneRms() * 0.005);
  // A sound at the listener takes no offset.
  const uint32_t at_listener = Settings(kSoundOutRatioUnity, 0, 64, kSoundOutSettingsAtListener);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, at_listener), 1u);
  EXPECT_NEAR(Rms()[0], ToneRms(), ToneRms() * 0.005);
}

// The settings' mix block (+44, as the owner's mix callback fills it) is evaluated into the voice's
// mix cache when it changes, and the voice is heard at that level.
TEST_F(SoundVoiceParamsTest, TheSettingsMixBlockSetsTheVoicesLevel) {
  g_sound_settings->enabled = 1;
  const uint32_t data = Block(2 * kSoundIdEntry8Bytes);
  GuestRef<SoundIdEntry8>(data) = SoundIdEntry8{5, -4.0f};
  GuestRef<SoundIdEntry8>(data + kSoundIdEntry8Bytes) = SoundIdEntry8{6, -2.0f};
  const uint32_t source = Block(sizeof(SoundTablePair));
  GuestRef<SoundTablePair>(source) = SoundTablePair{data, 2};
  SoundIdTableReplace8(source);
  const uint32_t voice = StartedTone(0);
  const uint32_t block = Settings(kSoundOutRatioUnity, 0, 64, 0);
  SoundMixBlock& mix = GuestRef<SoundPlayParams>(block).mix;
  mix.group_count = 1;
  mix.groups[0].scale = 1.0f;
  mix.groups[0].item_count = 2;
  mix.groups[0].items[0] = {5, 1.0f};
  mix.groups[0].items[1] = {6, 1.0f};
  mix.reference = 1.0f;
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
  const SoundSlotMixRecord& state = GuestRef<SoundOutPlatformVoice>(voice).parameter_state;
  EXPECT_EQ(std::memcmp(&state.block, &mix, sizeof(mix)), 0) << "the cache holds the block's mix";
  const int32_t level = int32_t(kSoundFixedScale * SoundMixLevelEvaluate(&mix));
  EXPECT_EQ(state.level, level);
  EXPECT_LT(level, -kUnit) << "the two items attenuate";
  EXPECT_NEAR(Rms()[0], ToneRms() * Gain(level / double(kUnit)) * 0.70711, ToneRms() * 0.005);
  EXPECT_EQ(GuestRef<SoundPlayParams>(block).level, 0) << "the caller's block changed";
  SoundIdTablesRelease();
}

TEST_F(SoundVoiceParamsTest, EmittersAheadReadBackAtTheEnginesDistanceLevels) {
  const uint32_t voice = StartedTone(1);
  double previous = 1e9;
  for (const float d : {1.0f, 2.0f, 4.0f, 8.0f}) {
    SCOPED_TRACE(d);
    // The engine's z runs the other way: -d is d ahead of the listener.
    const uint32_t block = Settings(kSoundOutRatioUnity, 0, 0, 0, {0, 0, -d});
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
    const SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
    EXPECT_FLOAT_EQ(float(v.emitter.position.z), d);
    EXPECT_FLOAT_EQ(float(v.dsp.distance), d);
    const int32_t level = SoundParamsComputeDefault(d);
    EXPECT_FLOAT_EQ(float(v.main_level), float(level) / 65536.0f);
    const std::vector<double> rms = Rms();
    const double want = ToneRms() * Gain(double(level) / 65536.0);
    EXPECT_NEAR(rms[2], want, want * 0.01) << "centre";
    for (const uint32_t c : {0u, 1u, 3u, 4u, 5u}) EXPECT_LT(rms[c], 1e-6) << c;
    EXPECT_LT(rms[2], previous) << "farther is not quieter";
    previous = rms[2];
  }
  EXPECT_NEAR(previous, ToneRms() * Gain(-10.5), ToneRms() * 0.01);
}

// With the title's own constants, the inverse-distance law (full level within a unit, 6 dB less
// for each doubling, silence past 8,128 units), once, and the pan between the two speakers around
// the emitter's azimuth at equal power: what each speaker plays of a tone at each place.
TEST_F(SoundVoiceParamsTest, ThePlacedGainsFollowTheDistanceLawAndTheAzimuth) {
  SoundImageConstantsWrite();
  const uint32_t voice = StartedTone(1);
  constexpr double kHalf = 0.70710678;
  constexpr double kSilent = -200.0;
  struct Case {
    const char* where;
    console::Audio3DVector position;  // engine coordinates: -z is ahead
    double db;
    std::array<double, console::kAudioChannels> pan;  // FL, FR, C, LFE, BL, BR
  };
  const Case cases[] = {
      {"half a unit ahead", {0, 0, -0.5f}, 0.0, {0, 0, 1, 0, 0, 0}},
      {"a unit ahead", {0, 0, -1}, 0.0, {0, 0, 1, 0, 0, 0}},
      {"two units ahead", {0, 0, -2}, -6.0206, {0, 0, 1, 0, 0, 0}},
      {"15 units ahead", {0, 0, -15}, -23.522, {0, 0, 1, 0, 0, 0}},
      {"100 units ahead", {0, 0, -100}, -40.0, {0, 0, 1, 0, 0, 0}},
      {"4 units to the right", {4, 0, 0}, -12.041, {0, 1, 0, 0, 0, 0}},
      {"8 units to the left", {-8, 0, 0}, -18.062, {1, 0, 0, 0, 0, 0}},
      {"ahead and to the right", {2, 0, -2}, -9.0309, {0, kHalf, kHalf, 0, 0, 0}},
      {"4 units behind", {0, 0, 4}, -12.041, {0, 0, 0, 0, kHalf, kHalf}},
      {"past the last step", {0, 0, -10000}, kSilent, {0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(kSoundOutRatioUnity, 0, 0, 0, c.position)), 1u);
    const std::vector<double> rms = Rms();
    for (uint32_t k = 0; k < console::kAudioChannels; ++k) {
      // A step of the law's table is read at its middle: within 0.15 dB.
      const double want = c.db == kSilent ? 0.0 : ToneRms() * Gain(c.db) * c.pan[k];
      EXPECT_NEAR(rms[k], want, 0.018 * want + 2e-5 * ToneRms()) << "speaker " << k;
    }
  }
}

TEST_F(SoundVoiceParamsTest, AnEmitterToTheRightLandsFrontRightAndThePanByteIsNotUsed) {
  const uint32_t voice = StartedTone(1);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(kSoundOutRatioUnity, 0, 0, 0, {1, 0, 0})), 1u);
  const std::vector<double> rms = Rms();
  EXPECT_NEAR(rms[1], ToneRms(), ToneRms() * 0.01);
  for (const uint32_t c : {0u, 2u, 3u, 4u, 5u}) EXPECT_LT(rms[c], 1e-6) << c;
}

TEST_F(SoundVoiceParamsTest, ApproachRaisesThePitchByTheDopplerFactor) {
  const uint32_t voice = StartedTone(1);
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, Settings(kSoundOutRatioUnity, 0, 0, 0, {0, 0, -10})), 1u);
  const Heard still = Listen(2);
  struct Case {
    float speed;  // engine z velocity: positive approaches once negated
    double factor;
  };
  for (const Case& c : {Case{34.35f, 343.5 / 309.15}, Case{-34.35f, 343.5 / 377.85}}) {
    SCOPED_TRACE(c.speed);
    const uint32_t block = Settings(kSoundOutRatioUnity, 0, 0, 0, {0, 0, -10}, {0, 0, c.speed});
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
    const SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
    EXPECT_FLOAT_EQ(float(v.emitter.velocity.z), -c.speed);
    EXPECT_NEAR(float(v.dsp.doppler_factor), c.factor, 1e-4);
    const Heard moving = Listen(2);
    EXPECT_NEAR(moving.frequency / still.frequency, c.factor, 1e-3);
  }
}

TEST_F(SoundVoiceParamsTest, FlagBitZeroPlacesTheSoundAtTheListener) {
  SetListener({3, 1, 2}, {1, 2, 3});
  const uint32_t voice = StartedTone(1);
  // The players' default block: ratio 1, level 0, pan 64, at the listener.
  const uint32_t block = Settings(kSoundOutRatioUnity, 0, 64, kSoundOutSettingsAtListener, {9, 9, 9}, {5, 5, 5});
  ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
  const SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  EXPECT_EQ(float(v.emitter.position.x), 3.0f);
  EXPECT_EQ(float(v.emitter.position.y), 1.0f);
  EXPECT_EQ(float(v.emitter.position.z), 2.0f);
  EXPECT_EQ(float(v.emitter.velocity.x), 1.0f);
  EXPECT_EQ(float(v.emitter.velocity.z), 3.0f);
  EXPECT_EQ(float(v.dsp.distance), 0.0f);
  EXPECT_EQ(float(v.dsp.doppler_factor), 1.0f);
  const std::vector<double> rms = Rms();
  EXPECT_NEAR(rms[2], ToneRms(), ToneRms() * 0.01) << "full level, centred";
}

TEST_F(SoundVoiceParamsTest, TheListenerIsReadWholeWhileAnotherThreadMovesIt) {
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  // Two listeners that differ in every position word: a read torn between them would put the
  // emitter at the origin at neither 0 nor 13 m.
  const uint32_t near = Block(sizeof(console::Audio3DListener));
  const uint32_t far = Block(sizeof(console::Audio3DListener));
  GuestRef<console::Audio3DListener>(near) = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
  GuestRef<console::Audio3DListener>(far) = {{0, 0, 1}, {0, 1, 0}, {3, 4, 12}, {0, 0, 0}};
  std::atomic<bool> done{false};
  g_sound_voice_params_test_body = [&] {
    for (uint32_t i = 0; !done.load(); ++i) SoundOutListenerSet((i & 1) != 0 ? far : near);
  };
  const uint32_t thread =
      console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundVoiceParamsTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  const uint32_t voice = Voice(1);
  const uint32_t block = Settings(kSoundOutRatioUnity, 0, 64, 0);
  uint32_t torn = 0;
  for (uint32_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(SoundOutPlatformVoiceApplyParams(voice, block), 1u);
    const float d = GuestRef<SoundOutPlatformVoice>(voice).dsp.distance;
    if (d != 0.0f && d != 13.0f) ++torn;
  }
  done = true;
  EXPECT_EQ(console::GuestWaitForSingleObject(thread, 10000), console::kWaitObject0);
  EXPECT_EQ(torn, 0u);
  SoundLocksDestroy();
  g_sound_voice_params_test_body = nullptr;
}

}  // namespace
}  // namespace tarn::sound
