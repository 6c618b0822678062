// A positioned (non-direct) type-1 sound, played as a definition plays it through SoundNodePlay
// with a listener made by the manager: the manager voices it on a platform voice at the device,
// the output thread streams it there, and what the tap hears is panned by where the sound lies
// from the listener and quieter by the default distance model the further it is.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_output_lists.h"
#include "orvix/console/audio.h"
#include "tests/game/sound/sound_image_constants.h"
#include "tests/game/sound/sound_manager_heard_fixture.h"

namespace tarn::sound::test {
namespace {

namespace console = orvix::console;

constexpr float kNear = 2.0f;
constexpr float kFar = 8.0f;

class SoundPositionedHeardTest : public SoundManagerHeardTest {
 protected:
  void SetUp() override {
    SoundManagerHeardTest::SetUp();
    if (HasFatalFailure()) return;
    // The program's start-up fills the device stream's class table, which a positioned sound's
    // platform voice is fed through; without it the voice is refused and the sound ends at once.
    SoundOutPcmStreamTablesStaticInit();
    SoundImageConstantsSet();
    // At the origin, facing +z with +y up: the description's fourth vector is the side whose cross
    // with the front gives the top, so +x lies on the listener's left.
    const float words[kSoundListenerDescriptionWords] = {0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0};
    const uint32_t d = Block(kSoundListenerDescriptionWords * 4);
    for (uint32_t k = 0; k < kSoundListenerDescriptionWords; ++k) core::GuestRef<be<float>>(d + 4 * k) = words[k];
    listener_ = SoundMgrListenerCreate(d);
    ASSERT_NE(listener_, kSoundListenerNotAdded);
    SoundPlayParams& p = core::GuestRef<SoundPlayParams>(params_);
    p.flags = 0;
    p.listener_count = 1;
    p.listener = SoundPlayListenerEntry{listener_, 1};
  }
  void TearDown() override {
    if (listener_ != 0 && listener_ != kSoundListenerNotAdded) SoundMgrListenerDestroy(listener_);
    SoundManagerHeardTest::TearDown();
  }
  void Place(float x) { core::GuestRef<SoundPlayParams>(params_).position[0] = x; }
  // A mono tone started near the listener on its left, as a definition starts it; the device
  // feed runs from here on.
  uint32_t PlayNear(const Tone& t) {
    const uint32_t tone = ToneNode(t, 1);
    Place(kNear);
    const uint32_t slot = SoundNodePlay(tone, 0xFFFFFFFF, params_, 0, 0, 0, 0);
    FeedOpen();
    return slot;
  }
  // The frame's pass: the manager's update voices and places, the slot's update asks whether it
  // plays on, as the engine's pass does; one device pass is heard meanwhile.
  int32_t Pass(HeardRecorder& tap, uint32_t slot) {
    EXPECT_TRUE(tap.Wait(1));
    SoundMgrUpdate();
    return SoundSlotSixthOp(slot, 0);
  }
  static double Rms(const std::vector<float>& s, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
  }
  static double Gain(float distance) { return std::pow(10.0, SoundParamsComputeDefault(distance) / 65536.0 / 20.0); }

  uint32_t listener_ = 0;
};

TEST_F(SoundPositionedHeardTest, ItIsPannedByItsPlaceAndQuieterByTheDistanceModelFarAway) {
  ASSERT_LT(Gain(kFar), 0.9 * Gain(kNear)) << "the model attenuates with distance";
  HeardRecorder tap;
  const uint32_t slot = PlayNear({440.0, 2 * kHeardRate});
  ASSERT_NE(slot, kSoundNoSlot);
  // Each place is held for a third of a second; its last sixth is measured, past what the
  // device's ring still held of the place before.
  const uint32_t hold = kHeardRate / 3 / console::kAudioPassFrames;
  const uint32_t measured = kHeardRate / 6;
  struct Heard {
    const char* place;
    float x;
    double left = 0, right = 0;
  };
  Heard heard[] = {{"near, on the left", kNear}, {"near, on the right", -kNear}, {"far, on the left", kFar}};
  for (Heard& h : heard) {
    SCOPED_TRACE(h.place);
    if (h.x != kNear) {
      Place(h.x);
      ASSERT_EQ(SoundSlotSetLevel(slot, params_, 0, 0), 1) << "it plays on, moved";
    }
    for (uint32_t pass = 0; pass < hold; ++pass) ASSERT_EQ(Pass(tap, slot), 1) << "it plays on";
    const size_t end = tap.Left().size();
    h.left = Rms(tap.Left(), end - measured, end);
    h.right = Rms(tap.Right(), end - measured, end);
  }
  ASSERT_FALSE(tap.Lost());
  EXPECT_GT(heard[0].left, 0.1);
  EXPECT_LT(heard[0].right, 0.01 * heard[0].left) << "a source on the left is heard on the left";
  EXPECT_NEAR(heard[1].right, heard[0].left, 0.05 * heard[0].left) << "moved to the right, the other way";
  EXPECT_LT(heard[1].left, 0.01 * heard[1].right);
  EXPECT_NEAR(heard[2].left / heard[0].left, Gain(kFar) / Gain(kNear), 0.05 * Gain(kFar) / Gain(kNear))
      << "further away, quieter by the distance model";

  SoundSlotStop(slot);
  EXPECT_EQ(core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks.count, 0u);
  ASSERT_TRUE(tap.Wait(24));
  EXPECT_EQ(g_sound_output_globals->stream_list.count, 0u) << "the device lets the sound's stream go";
  const size_t from = tap.Left().size();
  ASSERT_TRUE(tap.Wait(8));
  EXPECT_LT(Peak(tap.Left(), from, tap.Left().size()), 1e-4) << "stopped: silent";
}

// Played to its end, the sound ends by itself: the slot's update answers so once the device's
// stream holds the whole wave, which the device plays out whole; nothing of it is left at the
// manager or the device.
TEST_F(SoundPositionedHeardTest, ItEndsWithItsWaveAndLeavesNothingPlaying) {
  const uint32_t frames = kHeardRate / 5;
  HeardRecorder tap;
  const uint32_t slot = PlayNear({660.0, frames});
  ASSERT_NE(slot, kSoundNoSlot);
  int32_t alive = 1;
  uint32_t passes = 0;
  for (; passes < 400 && alive != 0; ++passes) alive = Pass(tap, slot);
  EXPECT_EQ(alive, 0) << "it ends by itself";
  EXPECT_EQ(core::GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks.count, 0u);
  ASSERT_TRUE(tap.Wait(48));
  EXPECT_EQ(g_sound_output_globals->stream_list.count, 0u) << "its device stream has drained and gone";
  const std::vector<float>& left = tap.Left();
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1e-4f) ++start;
  ASSERT_LE(start + frames, left.size());
  EXPECT_NEAR(Frequency(left, start + frames / 10, start + frames - frames / 10), 660.0, 660.0 * 0.02);
  EXPECT_LT(Peak(left, start + frames + kHeardRate / 10, left.size()), 1e-4) << "silent after its end";
}

}  // namespace
}  // namespace tarn::sound::test
