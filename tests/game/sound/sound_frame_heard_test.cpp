// A manager sound heard through the running program's own path: the front end started on a real
// engine over the output device, the console audio library fed by SDL's dummy device on its own
// thread, and nothing but the front end's frame step driving the engine. The step's instance pass
// ends in the manager's frame, whose allocation pass voices the pending request and whose device
// update services the release list; the tone is read back from the library's bounded tap and
// judged by its frequency and level. The front end's stop then takes the output down.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_startup.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/chrono/clock.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/sound_engine_base.h"
#include "tools/sound_data/bank_wave_writer.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
using tarn::test::SoundRms;
namespace console = orvix::console;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
constexpr uint32_t kToneFrames = 10 * 48000;  // outlasts every pass read

// What the tap holds of the front left channel once `passes` more were mixed by the feed thread,
// the last `keep` (at most `passes`) of them; empty when the bound passed first.
std::vector<float> HeardFrontLeft(uint64_t passes, uint32_t keep) {
  return tarn::test::SoundTapChannel(tarn::test::SoundTapAfterPasses(passes, keep, std::chrono::milliseconds(10)), 0);
}

// Sign changes per second of the samples: twice the frequency of a pure tone.
double CrossingsPerSecond(const std::vector<float>& s) {
  uint32_t crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
  return s.empty() ? 0.0 : crossings * 48000.0 / double(s.size());
}

class SoundFrameHeardTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    SoundOutputDeviceTablesInit();
    SoundLockStaticInit();
    SoundHandleMapStaticInit();
    core::LocaleStaticInit();
    *g_sound_instance_id_counter = 1;
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
    // The game clock the frame step reads, at the time base's rate from now.
    const uint32_t rate = core::NewLockedZeroed(sizeof(core::ClockRate));
    const uint32_t clock = core::NewLockedZeroed(sizeof(core::GameClock));
    ASSERT_TRUE(rate != 0 && clock != 0);
    GuestRef<core::ClockRate>(rate).rate = float(orvix::chrono::Clock::kGuestTickFrequency);
    core::GameClock& c = GuestRef<core::GameClock>(clock);
    c.rate = rate;
    const uint64_t now = orvix::chrono::Clock::QueryGuestTickCount();
    c.base_high = uint32_t(now >> 32);
    c.base_low = uint32_t(now);
    *core::g_game_clock = clock;
    tools::SoundDataDesc d;
    d.mode = "resident";
    game_.Write("sound/game.sd4", tools::WriteSoundDataFile(d));
    game_.Write("sound/game/readme", {0});
  }
  void TearDown() override {
    feed_.Stop();
    SoundLoaderStop();
    if (*g_sound_manager != 0) SoundManagerStop(0);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    *g_sound_manager = 0;
    *g_sound_listener_record = 0;
    *core::g_game_clock = 0;
    GuestKernelTest::TearDown();
  }
  SoundManager& M() { return GuestRef<SoundManager>(manager_); }
  SoundEngineManager& Engine() { return GuestRef<SoundEngineManager>(SoundEngineManagerRecordAddress()); }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    const uint32_t b = SoundHeapAlloc(uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) GuestRef<uint8_t>(b + uint32_t(i)) = bytes[i];
    blocks_.push_back(b);
    return b;
  }
  // The manager's type-1 node of a resident 1 kHz mono tone at half scale, described by the
  // started engine's device as a bank load registers its waves.
  uint32_t ToneNode() {
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < kToneFrames; ++i) {
      s.push_back(int16_t(std::lround(kToneAmplitude * 32767.0 * std::sin(2.0 * M_PI * kToneHz * i / 48000.0))));
    }
    const tools::BankWaveImage image = tools::WriteBankWaves(
        {tools::BankWaveSpec{.id = 0x62, .channels = 1, .frames = kToneFrames, .data = tools::BankWavePcm16(s)}});
    const uint32_t header = Copy(image.header);
    const uint32_t data = Copy(image.data);
    const uint32_t desc = Copy(std::vector<uint8_t>(sizeof(SoundOutWaveDesc), 0));
    EXPECT_NE(SoundOutputDescribeWave(SoundMgrDevice(), Copy(image.entries[0]), desc, data, header,
                                      uint32_t(image.data.size()), uint32_t(image.header.size())),
              0u);
    GuestRef<SoundBankNode>(desc).word(10) = 0;  // no voice part: a platform voice plays it
    return desc;
  }
  void Frames(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) SoundFrameProcess(manager_, 1);
  }
  void FreeBlocks() {
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    blocks_.clear();
  }

  orvix::test::GameFolder game_;
  tarn::test::SoundDeviceFeed feed_;
  uint32_t manager_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundFrameHeardTest, AManagerSoundIsVoicedByTheFrameStepAndHeardAtTheDeviceUntilItsStop) {
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  ASSERT_EQ(Engine().started, 1u) << "the manager's output runs";
  ASSERT_TRUE(feed_.Start());
  // A leaf's kind-1 voice: the manager's sound of the node, its request pending.
  const uint32_t voice = SoundManagerRunning::OutputVoice(1, ToneNode());
  const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  ASSERT_NE(v, nullptr);
  const uint32_t sound = v->output_id;
  ASSERT_NE(GuestRef<SoundPlayback>(sound).request, kSoundPlaybackNoRequest);
  const uint32_t request = GuestRef<SoundPlayback>(sound).request;
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(request).state, kSoundOutRequestPending);
  EXPECT_EQ(SoundRms(HeardFrontLeft(2, 2)), 0.0) << "nothing plays before a frame";

  Frames(1);
  EXPECT_EQ(GuestRef<SoundOutVoiceRequest>(request).state, kSoundOutRequestVoiced) << "the frame's allocation pass";
  const std::vector<float> heard = HeardFrontLeft(6, 4);  // passes wholly after the voicing
  ASSERT_FALSE(heard.empty()) << "the feed thread mixed no passes";
  // The mono tone on both front speakers at the centre, each at the tone's own level.
  EXPECT_NEAR(SoundRms(heard), kToneAmplitude / std::sqrt(2.0), 0.01) << "the tone's level";
  EXPECT_NEAR(CrossingsPerSecond(heard), 2 * kToneHz, 2 * kToneHz * 0.02) << "the tone's 1 kHz";

  // The stop hands the platform voice to the release list, which the next frame's device update
  // services: the voice goes and the device falls silent.
  SoundVoiceOutputRelease(kSoundVoiceBlock, voice);
  Frames(1);
  EXPECT_EQ(Engine().scheduler.requests.count, 0u);
  EXPECT_LT(SoundRms(HeardFrontLeft(2, 2)), 1e-6) << "silent after the stop";
  FreeBlocks();

  feed_.Stop();
  SoundManagerStop(0);
  EXPECT_EQ(M().enabled, 0u);
  EXPECT_EQ(Engine().started, 0u) << "the engine's shutdown stopped the manager's output";
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is given back";
}

}  // namespace
}  // namespace tarn::sound
