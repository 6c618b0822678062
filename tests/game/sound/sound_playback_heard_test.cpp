// A resident bank wave started through the manager's play entry: its playback's voice request is
// voiced by the scheduler's allocation pass of the engine's frame on a platform wave voice beside
// the output device, and the tone is read back from the console audio tap, mixed by the feed
// thread, at its level; a level change reaches the voice
// through the request's update, a hold silences it, and its stop lets the voice go. A wave that
// ends drops its request, and the playback forgets it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_update.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_engine_frame.h"
#include "tests/game/sound/sound_manager_running_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kToneFrames = 48000;  // one second: it outlasts the passes read
class SoundPlaybackHeardTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    running_.Start();
    if (HasFatalFailure()) return;
    manager_ = running_.Address();
    running_.FeedStart();
  }
  void TearDown() override {
    running_.Stop();
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) { return running_.Block(bytes); }
  SoundEngineManager& M() { return running_.Manager(); }
  SoundPlayback& Pb(uint32_t p) { return GuestRef<SoundPlayback>(p); }
  SoundOutVoiceRequest& R(uint32_t p) { return GuestRef<SoundOutVoiceRequest>(Pb(p).request); }

  // The manager's type-1 node for a resident mono tone of the given frames, at half scale.
  uint32_t ToneNode(uint32_t frames) { return running_.ToneNode(frames); }
  uint32_t Request(int32_t level) {
    const uint32_t r = Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(r);
    p.pitch = 0x10000;
    p.level = level;
    p.pan = 64;
    p.flags = kSoundPlayDirect;
    p.owner = -1;
    return r;
  }
  // The RMS of the front left channel over the next passes of the feed thread.
  double Rms(uint32_t passes = 8) { return SoundManagerRunning::HeardRms(passes); }
  uint32_t Update(uint32_t p) {
    const uint32_t pair = Block(sizeof(SoundRequestPair));
    GuestRef<SoundRequestPair>(pair).block_selector = -1;
    return SoundPlaybackUpdate(manager_, p, pair);
  }

  SoundManagerRunning running_;
  uint32_t manager_ = 0;
};

TEST_F(SoundPlaybackHeardTest, AStartedWaveIsVoicedByTheSchedulerAndHeardAtItsLevel) {
  const uint32_t node = ToneNode(kToneFrames);
  const uint32_t p = SoundMgrVoiceStart(node, Request(0), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  EXPECT_EQ(Pb(p).has_voice_part, 0u);
  ASSERT_NE(Pb(p).request, kSoundPlaybackNoRequest);
  EXPECT_EQ(R(p).state, kSoundOutRequestPending);
  EXPECT_EQ(Rms(2), 0.0) << "nothing is heard before the allocation pass";

  SoundEngineFrame();
  ASSERT_EQ(R(p).state, kSoundOutRequestVoiced);
  const uint32_t holder = R(p).voice;
  EXPECT_EQ(GuestRef<SoundOutVoiceHolder>(holder).desc, node);
  const double full = Rms();
  EXPECT_GT(full, 0.05) << "the tone reaches the output";
  EXPECT_GT(SoundPlaybackCurrentTime(manager_, p), 0.0f);

  // A level of -6 units goes in through the request's update and is heard at its gain.
  constexpr int32_t kLevel = -6 * 0x10000;
  const uint32_t quieter = Request(kLevel);
  EXPECT_EQ(SoundMgrVoiceSetLevel(p, quieter, 0), 1u);
  EXPECT_EQ(R(p).level, kLevel);
  // The request's update callback runs before the new entries are copied in: the voice takes the
  // entry of the change before, so the next change delivers this one.
  EXPECT_EQ(SoundMgrVoiceSetLevel(p, quieter, 0), 1u);
  EXPECT_EQ(Update(p), 1u);
  const double low = Rms();
  EXPECT_NEAR(low / full, SoundOutLevelGain(-6.0f) / SoundOutLevelGain(0.0f), 0.05);

  // Held, the request keeps its voice and the voice is silent; unheld it sounds again.
  SoundMgrInstancePause(manager_, p);
  EXPECT_EQ(R(p).held, 1u);
  EXPECT_LT(Rms(), 0.01);
  SoundMgrInstanceResume(manager_, p);
  EXPECT_GT(Rms(), 0.5 * low);

  // The stop takes the request and its voice along.
  SoundMgrVoiceStop(p);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  SoundEngineFrame();  // the device update services the release list
  EXPECT_LT(Rms(), 1e-6);
}

TEST_F(SoundPlaybackHeardTest, AWaveThatEndsDropsItsRequestAndThePlaybackForgetsIt) {
  const uint32_t p = SoundMgrVoiceStart(ToneNode(2400), Request(0), 0, 0, 0);  // 50 ms
  ASSERT_NE(p, kSoundStartFailed);
  SoundEngineFrame();
  ASSERT_EQ(R(p).state, kSoundOutRequestVoiced);
  EXPECT_EQ(Update(p), 1u);
  Rms(32);  // well past its end
  EXPECT_EQ(Update(p), 0u) << "the poll finds the voice gone";
  EXPECT_EQ(M().scheduler.requests.count, 0u) << "the request was destroyed";
  EXPECT_EQ(M().playbacks.count, 0u) << "and its playback ended";
}

TEST_F(SoundPlaybackHeardTest, ASoundWhoseWaveCannotBeVoicedIsDroppedAndEndsAtItsUpdate) {
  const uint32_t node = ToneNode(kToneFrames);
  GuestRef<SoundOutWaveDesc>(node).info.segment.memory = 0;  // no data: the wave voice refuses it
  const uint32_t p = SoundMgrVoiceStart(node, Request(0), 0, 0, 0);
  ASSERT_NE(p, kSoundStartFailed);
  SoundEngineFrame();
  EXPECT_EQ(R(p).state, kSoundOutRequestDropped);
  EXPECT_EQ(SoundPlaybackCurrentTime(manager_, p), kSoundUnsetMarker);
  EXPECT_EQ(Update(p), 0u);
  EXPECT_EQ(M().scheduler.requests.count, 0u);
  EXPECT_EQ(M().playbacks.count, 0u);
}

}  // namespace
}  // namespace tarn::sound
