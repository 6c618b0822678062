// The modulated voice on guest records, with a real inner voice for a registered sound: creation
// and its refusals, pitch and level through the control value, culling to silent blocks, the
// shared random seed, restart, deactivation and an id switch, with PCM read back through its pull.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "orvix/console/crt_math.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_modulated_voice_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Drives the modulated voice through create, restart, update, pull and delete, and reads the
// results from its guest record and from the settings of its inner player. The fixture puts every
// record on the engine heap, installs four sounds and keeps the current voice address in voice_,
// through which the helpers reach the voice. A test creates a voice, restarts it to make it
// active, then feeds it control values and compares pitch, level and pulled PCM. Teardown deletes
// the voice before the sounds and blocks go, and ends by checking that the heap counter is back at
// zero.
constexpr uint32_t kRate = 22050;
constexpr uint32_t kFrames = 64;
constexpr int32_t kId = 5, kZeroRefId = 6, kNoDescriptionId = 7, kOtherId = 8;
// With reference 2 a control value of 6 asks for a pitch ratio of 3, and the maximum of 10 for a
// ratio of 5. Against the other reference, 4, the same maximum gives 2.5, so a switch of sound
// shows in the pitch.
constexpr float kRef = 2.0f, kOtherRef = 4.0f, kMax = 10.0f;
constexpr int32_t kFloor = kSoundModulatedLevelFloor;

class SoundModulatedVoiceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    ModulatedVoiceSounds::TablesInit();
    slot_ = Block(4);
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    // Twelve bytes: the pull request with its frame count and output address takes the first
    // eight, and the pull stores its frame count at +8.
    request_ = Block(12);
    out_ = Block(kFrames * 2);
    input_ = Block(sizeof(SoundModulationInput));
    std::vector<int16_t> ramp(1000);
    // The ramp runs from 100 to 3097, so it stays positive and inside 16 bits. Tests rely on both
    // its rise and its sign to recognise this sound.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(100 + 3 * i);
    sounds_.Install({{kId, ramp, kRef}, {kZeroRefId, ramp, 0.0f}, {kNoDescriptionId, {}, kRef},
                     {kOtherId, std::vector<int16_t>(1000, -700), kOtherRef}},
                    kRate);
  }
  void TearDown() override {
    // The voice goes first because its inner voice plays one of the installed sounds. A zero
    // voice_ means that no voice was made or that the test deleted it itself.
    if (voice_ != 0) SoundOutCallDelete(voice_, kSoundOutDeleteFree);
    sounds_.Release();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Blocks are cleared byte by byte, so a test starts from zeros whatever the heap returned, and
  // are listed for TearDown to free.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundModulatedVoice& V() { return GuestRef<SoundModulatedVoice>(voice_); }
  // Needs a voice with an inner voice. The result is a reference into guest memory that the next
  // update rewrites, so a test that compares old and new values must copy them first, and an id
  // switch may move the inner voice.
  const SoundPlayParams& Applied() { return GuestRef<SoundOutLoopPlayer>(V().inner).settings; }
  void Create(int32_t id = kId, float max = kMax) {
    // A failed assertion here leaves this helper but not the calling test, and voice_ then keeps
    // its previous value.
    ASSERT_EQ(SoundModulatedVoiceCreate(slot_, format_, id, max), 0);
    voice_ = GuestRef<be<uint32_t>>(slot_);
  }
  // One record is rewritten by each call and the same address comes back, so an input must be used
  // before the next one is made.
  uint32_t Input(int32_t id, float control) {
    GuestRef<SoundModulationInput>(input_) = SoundModulationInput{0xDEAD, id, control};
    return input_;
  }
  // One pull of kFrames: status, frames and what came.
  int32_t Read(uint32_t* frames, std::vector<int16_t>* got = nullptr) {
    // The pattern shows whether a pull wrote samples: a block that was merely reported still reads
    // 0x5555.
    for (uint32_t i = 0; i < kFrames; ++i) GuestRef<be<int16_t>>(out_ + 2 * i) = int16_t(0x5555);
    GuestRef<SoundOutPullRequest>(request_) = SoundOutPullRequest{kFrames, out_};
    const int32_t status = SoundOutCallPull(voice_, request_, request_ + 8, 0);
    *frames = GuestRef<be<uint32_t>>(request_ + 8);
    if (got != nullptr) {
      got->clear();
      // Copies as many samples as the pull reported, written or not. A silent block therefore
      // yields 64 pattern values and a held one yields none.
      for (uint32_t i = 0; i < *frames; ++i) got->push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    }
    return status;
  }
  // The pitch and level the voice computes for a seed about to be stepped.
  static uint32_t PitchFor(uint32_t seed_before, float control, float max, float ref) {
    // Unsigned arithmetic wraps at 32 bits, as the stepped seed must; from 0 the result is the
    // increment alone.
    const uint32_t seed = seed_before * 1664525u + 1013904223u;
    const float x = control < max ? control : max;
    const float u = float(seed) * kSoundRandomScale;
    // The spread factor is 0.95 for u = 0, 1 for u = 0.5 and 1.05 for u = 1. Control 6 over
    // reference 2 thus lands between 2.85 and 3.15. Tests compare the final integer exactly, so
    // the order of the float operations matters.
    const float raw = x * (1.0f / ref) * ((u * 2.0f - 1.0f) * 0.05f + 1.0f);
    // Pitch is a ratio scaled by 65536, with 1.0 as 0x10000. The minimum ratio 0.01 gives 655.36,
    // cut to 655.
    return uint32_t(int32_t((raw < 0.01f ? 0.01f : raw) * 65536.0f));
  }

  uint32_t slot_ = 0, format_ = 0, request_ = 0, out_ = 0, input_ = 0, voice_ = 0;
  ModulatedVoiceSounds sounds_;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundModulatedVoiceTest, CreationBuildsAnInactiveVoiceAtTheFloorOrRefusesTheId) {
  struct Case {
    const char* what;
    int32_t id;
    int32_t result;
  } cases[] = {{"a registered sound", kId, 0},
               {"a zero reference value", kZeroRefId, -1},
               {"no description", kNoDescriptionId, -1},
               {"no entry", 99, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker that a refused creation must leave in the slot; a cleared or half-filled slot would
    // show.
    GuestRef<be<uint32_t>>(slot_) = 0x1234;
    const uint32_t heap = *g_sound_heap_bytes;
    ASSERT_EQ(SoundModulatedVoiceCreate(slot_, format_, c.id, kMax), c.result);
    if (c.result != 0) {
      EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0x1234u) << "the slot is left alone";
      EXPECT_EQ(*g_sound_heap_bytes, heap) << "nothing is allocated";
      continue;
    }
    // The first row is the one that gets here, which is why kId is compared directly. A second
    // accepted row would overwrite voice_ and leave the earlier voice undeleted, upsetting the
    // heap check in TearDown.
    voice_ = GuestRef<be<uint32_t>>(slot_);
    EXPECT_EQ(V().sound_id, kId);
    // One over the reference value: 1 / 2.
    EXPECT_EQ(float(V().rate_factor), 0.5f);
    EXPECT_EQ(V().active, 0u);
    ASSERT_NE(V().inner, 0u);
    EXPECT_NE(V().reader, 0u);
    EXPECT_EQ(Applied().level, kFloor) << "built at the floor";
    EXPECT_EQ(Applied().pitch, 0x10000u);
    EXPECT_EQ(Applied().pan, 64);
    EXPECT_EQ(SoundOutCallFinished(voice_), 1u) << "idle until restarted";
    EXPECT_EQ(SoundOutCallTime(voice_), kSoundUnsetMarker);
    uint32_t frames = 0;
    EXPECT_EQ(Read(&frames), kSoundOutPullSilence);
    EXPECT_EQ(frames, kFrames);
  }
}

TEST_F(SoundModulatedVoiceTest, TheSeedStepsOncePerUpdateAndSpreadsThePitch) {
  Create();
  *g_sound_modulation_seed = 0;
  // Restart applies the input at once and steps the seed a single time, so the pitch can be
  // predicted from the seed of 0 set above.
  SoundModulatedVoiceRestart(voice_, 0.0f, Input(kId, 6.0f));
  EXPECT_EQ(uint32_t(*g_sound_modulation_seed), 1013904223u) << "seed 0 steps to the increment";
  EXPECT_EQ(Applied().pitch, PitchFor(0, 6.0f, kMax, kRef));
  const uint32_t first = Applied().pitch;
  const int32_t first_level = Applied().level;
  // Saved before the update, which steps the seed itself; PitchFor expects the value from before
  // the step.
  const uint32_t seed = *g_sound_modulation_seed;
  SoundModulatedVoiceUpdate(voice_, 0.0f, Input(kId, 6.0f));
  EXPECT_EQ(Applied().pitch, PitchFor(seed, 6.0f, kMax, kRef));
  EXPECT_NE(Applied().pitch, first) << "the same input, another spread";
  EXPECT_EQ(Applied().level, first_level) << "the level has no spread";
  // The pitch follows the control value relative to the reference, within the spread.
  for (const float control : {1.0f, 4.0f, 8.0f}) {
    SoundModulatedVoiceUpdate(voice_, 0.0f, Input(kId, control));
    // The margin is the five percent spread plus a little for the cut to 1/65536. Control 8 over
    // reference 2 must give 4, within 0.2001.
    EXPECT_NEAR(double(Applied().pitch) / 65536.0, control / kRef, control / kRef * 0.05 + 1e-4);
  }
}

TEST_F(SoundModulatedVoiceTest, TheLevelRisesToTheChannelLevelAtTheMaximum) {
  Create();
  struct Case {
    const char* what;
    float level;
    float control;
    int32_t expected;
  };
  // The curve is the square root of control over maximum. Half way that is about 0.7071, so the
  // cut is (1 - 0.7071) * 96, or about 28.12, before scaling by 65536. The expected level is an
  // exact integer, so the same float steps are needed.
  const float p = float(orvix::console::GuestPow(5.0 / 10.0, 0.5));
  const int32_t half_cut = int32_t((1.0f - p) * 96.0f * 65536.0f);
  const Case cases[] = {
      {"at the maximum: the channel level", -6.0f, kMax, -6 * 65536},
      {"above the maximum: held there", -6.0f, 3 * kMax, -6 * 65536},
      {"full channel level at the maximum", 0.0f, kMax, 0},
      {"half way: cut along the curve", 0.0f, 5.0f, -half_cut},
      {"a cut past the floor is the floor", -50.0f, 1.0f, kFloor},
  };
  // The voice is idle after creation, so it is restarted once and the rows then go through plain
  // updates.
  SoundModulatedVoiceRestart(voice_, 0.0f, Input(kId, kMax));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundModulatedVoiceUpdate(voice_, c.level, Input(kId, c.control));
    EXPECT_EQ(Applied().level, c.expected);
    // The last row is culled by its level alone: a cut of about 65.6 on top of -50 passes the
    // floor, while its pitch ratio of about 0.5 is well above the minimum.
    EXPECT_EQ(V().culled, c.expected == kFloor ? 1u : 0u);
  }
}

TEST_F(SoundModulatedVoiceTest, ACulledOrInactiveVoiceReportsSilentBlocksAndALiveOneReads) {
  Create();
  SoundModulatedVoiceRestart(voice_, 0.0f, Input(kId, 0.0f));
  EXPECT_EQ(V().culled, 1u) << "control 0: raw 0 is below the minimum ratio";
  EXPECT_EQ(Applied().level, kFloor);
  EXPECT_EQ(Applied().pitch, uint32_t(0.01f * 65536.0f)) << "the pitch is held at the minimum ratio";
  uint32_t frames = 0;
  std::vector<int16_t> got;
  EXPECT_EQ(Read(&frames, &got), kSoundOutPullSilence);
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(got[0], 0x5555) << "a silent block is reported, not written";

  // An update with a usable control value ends the culling; no restart is needed.
  SoundModulatedVoiceUpdate(voice_, 0.0f, Input(kId, kMax));
  EXPECT_EQ(V().culled, 0u);
  EXPECT_EQ(SoundOutCallFinished(voice_), 0u) << "active: playing";
  EXPECT_EQ(Read(&frames, &got), kSoundOutPullData);
  ASSERT_GT(frames, 0u);
  // The inner voice plays the registered sound; the pitch stage may resample it, so compare the
  // rising ramp rather than exact samples.
  EXPECT_GT(got.back(), got.front());
  EXPECT_GE(got.front(), 0);

  SoundModulatedVoicePause(voice_);
  // Held differs from silence: a paused voice gives no frames, while a culled or inactive one
  // reports the full count asked for.
  EXPECT_EQ(Read(&frames), kSoundOutPullHeld);
  EXPECT_EQ(frames, 0u);
  SoundModulatedVoiceResume(voice_);
  EXPECT_EQ(Read(&frames), kSoundOutPullData);

  SoundModulatedVoiceDeactivate(voice_);
  EXPECT_EQ(V().sound_id, kSoundModulatedNoId);
  EXPECT_EQ(V().active, 0u);
  EXPECT_NE(V().inner, 0u) << "the inner voice stays until the next id change";
  EXPECT_EQ(SoundOutCallTime(voice_), kSoundUnsetMarker);
  EXPECT_EQ(Read(&frames), kSoundOutPullSilence);
  EXPECT_EQ(frames, kFrames);
}

TEST_F(SoundModulatedVoiceTest, AnIdSwitchRebuildsTheInnerVoiceOrResetsTheVoice) {
  struct Case {
    const char* what;
    int32_t id;
    bool switched;
  } cases[] = {{"another registered sound", kOtherId, true},
               {"a sound without a description", kNoDescriptionId, false},
               {"a sound whose reference is zero: refused as creation refuses it", kZeroRefId, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create();
    SoundModulatedVoiceRestart(voice_, 0.0f, Input(kId, kMax));
    // Saved so that a refused switch can be shown to keep the very same inner voice with its old
    // pitch.
    const uint32_t inner = V().inner;
    const uint32_t applied_before = Applied().pitch;
    SoundModulatedVoiceUpdate(voice_, 0.0f, Input(c.id, kMax));
    if (c.switched) {
      EXPECT_EQ(V().sound_id, c.id);
      EXPECT_EQ(float(V().rate_factor), 1.0f / kOtherRef);
      EXPECT_EQ(V().active, 1u);
      EXPECT_NEAR(double(Applied().pitch) / 65536.0, kMax / kOtherRef, kMax / kOtherRef * 0.05 + 1e-4);
      uint32_t frames = 0;
      std::vector<int16_t> got;
      ASSERT_EQ(Read(&frames, &got), kSoundOutPullData);
      ASSERT_GT(frames, 0u);
      // The other sound is a constant -700, which resampling at any pitch leaves as it is, and the
      // ramp has no negative sample, so this value can come from the new sound alone.
      EXPECT_EQ(got.front(), -700) << "the new sound is heard";
    } else {
      EXPECT_EQ(V().sound_id, kSoundModulatedNoId);
      EXPECT_EQ(V().active, 0u);
      EXPECT_EQ(V().elapsed, 0u);
      // Still 0.5 from the first sound: the zero reference is turned down before its reciprocal
      // could replace the factor with infinity.
      EXPECT_EQ(float(V().rate_factor), 1.0f / kRef) << "no one over zero";
      EXPECT_EQ(V().inner, inner) << "kept, nothing applied";
      EXPECT_EQ(Applied().pitch, applied_before);
      EXPECT_TRUE(std::isfinite(float(V().rate_factor)));
    }
    // Every row makes its own voice, so it is deleted here, and voice_ is cleared to stop TearDown
    // from deleting it again.
    SoundOutCallDelete(voice_, kSoundOutDeleteFree);
    voice_ = 0;
  }
}

}  // namespace
}  // namespace tarn::sound
