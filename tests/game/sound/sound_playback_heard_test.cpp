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
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kToneFrames = 48000;  // one second: it outlasts the passes read
constexpr double kToneAmplitude = 0.5;

std::vector<uint8_t> TonePcm(uint32_t frames) {
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < frames; ++i) {
    s.push_back(int16_t(std::lround(kToneAmplitude * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))));
  }
  return tools::BankWavePcm16(s);
}

class SoundPlaybackHeardTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundReportTablesInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->device_slot = 0;
    SoundEngineManagerResetCallbacks(manager_);
    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{1, 16, 2, 48000};
    const uint32_t params = SoundOutputParamsNew();
    blocks_.push_back(params);
    ASSERT_EQ(SoundMgrOutputCreate(manager_, format, params), 0);
    // The console audio library's passes run on the mixer's feed thread, paced by SDL's dummy device.
    setenv("CI", "1", 1);
    device_ = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
    ASSERT_TRUE(device_) << "the dummy device";
    orvix::audio::SharedVoiceOutputFeed(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*device_));
  }
  void TearDown() override {
    orvix::audio::SharedVoiceOutputUnfeed();
    device_.reset();
    if (M().started != 0) SoundMgrOutputStop(manager_);
    SoundOutReleaseListFreeAll();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    const uint32_t b = Block(uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    return b;
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  SoundPlayback& Pb(uint32_t p) { return GuestRef<SoundPlayback>(p); }
  SoundOutVoiceRequest& R(uint32_t p) { return GuestRef<SoundOutVoiceRequest>(Pb(p).request); }

  // The manager's type-1 node for a resident mono tone of the given frames: the wave description.
  uint32_t ToneNode(uint32_t frames) {
    const tools::BankWaveImage image = tools::WriteBankWaves(
        {tools::BankWaveSpec{.id = 0x61, .channels = 1, .frames = frames, .data = TonePcm(frames)}});
    const uint32_t header = Copy(image.header);
    const uint32_t data = Copy(image.data);
    const uint32_t desc = Block(sizeof(SoundOutWaveDesc));
    EXPECT_NE(SoundOutputDescribeWave(SoundMgrDevice(), Copy(image.entries[0]), desc, data, header,
                                      uint32_t(image.data.size()), uint32_t(image.header.size())),
              0u);
    // The manager reads the node's word 10 as its voice-part word: without one the sound is not
    // bound and plays on a plain platform voice.
    GuestRef<SoundBankNode>(desc).word(10) = 0;
    return desc;
  }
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

  std::unique_ptr<orvix::system::IAudioSystem> device_;
  uint32_t manager_ = 0;
  std::vector<uint32_t> blocks_;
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
