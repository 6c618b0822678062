// The manager's output started and stopped many times over with a bank wave playing: each cycle
// starts the device, its thread, scheduler, mixer and converter, registers a resident tone with
// the device as a bank load does, starts a wave voice on it and lets it go while it still plays
// (so that the stop finds it busy on the release list), waits for the output thread to fill the
// ring, and stops. A thread runs the audio library's passes all the while, as its device would.
// Every stop returns, and each cycle gives back what it took. The thread sanitizer job runs these
// cycles for their races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tools/sound_data/bank_wave_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

constexpr int kCycles = 200;
constexpr uint32_t kToneFrames = 48000;  // a second: still playing when its cycle stops

class SoundOutputCyclesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->device_slot = 0;
    params_ = SoundOutputParamsNew();
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < kToneFrames; ++i)
      samples.push_back(int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0))));
    image_ = tools::WriteBankWaves(
        {tools::BankWaveSpec{.id = 0x51, .channels = 1, .frames = kToneFrames, .data = tools::BankWavePcm16(samples)}});
    image_.entries[0].resize(sizeof(SoundBankNodeRecord), 0);  // no markers
    record_ = Copy(image_.entries[0]);
    data_ = Copy(image_.data);
    blob_ = SoundHeapAlloc(16);
    node_ = SoundHeapAlloc(sizeof(SoundOutWaveDesc));
    description_ = SoundHeapAlloc(sizeof(SoundItemSet));
    GuestRef<SoundItemSet>(description_) = SoundItemSet{};
    settings_ = SoundHeapAlloc(sizeof(SoundPlayParams));
    std::memset(&GuestRef<uint8_t>(settings_), 0, sizeof(SoundPlayParams));
    SoundPlayParams& s = GuestRef<SoundPlayParams>(settings_);
    s.pitch = kSoundOutRatioUnity;
    s.pan = 64;
    baseline_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    EndPasses();
    SoundMgrOutputStopFacade();
    for (const uint32_t b : {params_, record_, data_, blob_, node_, description_, settings_}) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  uint32_t Copy(const std::vector<uint8_t>& bytes) {
    const uint32_t b = SoundHeapAlloc(uint32_t(bytes.size()));
    std::memcpy(&GuestRef<uint8_t>(b), bytes.data(), bytes.size());
    return b;
  }
  // The wave's voice, let go while it plays: it waits on the release list for the stop.
  void PlayAndLetGo() {
    const SoundLockBScope lock;
    ASSERT_NE(int32_t(SoundMgrDeviceCallA(record_, node_, SoundBlob{data_, uint32_t(image_.data.size())},
                                          SoundBlob{blob_, 16})),
              -1);
    const uint32_t holder = SoundOutWaveVoiceCreate(node_, settings_, 0, 0, description_);
    ASSERT_NE(holder, kSoundOutVoiceRefused);
    const uint32_t voice = GuestRef<SoundOutVoiceHolder>(holder).voice;
    SoundHeapFree(holder);
    ASSERT_NE(SoundOutPlatformBusy(voice), 0) << "still playing when it is let go";
    SoundOutVoiceReleaseOrDefer(voice);
  }
  // The library's passes, every millisecond, until told to end.
  void PumpPasses() {
    pump_ = std::thread([this] {
      while (!pump_end_) {
        orvix::console::AudioRunPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void EndPasses() {
    pump_end_ = true;
    if (pump_.joinable()) pump_.join();
  }
  // Until the output thread has filled the ring at least once past the start.
  static bool Filled() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SoundMgrDeviceSeconds() <= 0.0f) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::thread pump_;
  std::atomic<bool> pump_end_{false};
  tools::BankWaveImage image_;
  uint32_t params_ = 0, record_ = 0, data_ = 0, blob_ = 0, node_ = 0, description_ = 0, settings_ = 0;
  uint32_t baseline_ = 0;
};

TEST_F(SoundOutputCyclesTest, TwoHundredStartsAndStopsWithAWavePlaying) {
  PumpPasses();
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(SoundMgrOutputStart(params_), 1);
    PlayAndLetGo();
    if (HasFatalFailure()) return;
    EXPECT_EQ(g_sound_out_voice_count->count, 2u) << "the ring voice and the wave";
    ASSERT_TRUE(Filled()) << "the output thread runs";
    const auto begin = std::chrono::steady_clock::now();
    SoundMgrOutputStopFacade();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kSoundOutputThreadStopMs));
    EXPECT_EQ(SoundMgrDevice(), 0u);
    EXPECT_EQ(g_sound_output_globals->release_list.count, 0u) << "the stop finalised the busy voice";
    EXPECT_EQ(g_sound_out_voice_count->count, 0u);
    ASSERT_EQ(*g_sound_heap_bytes, baseline_) << "the cycle gave back what it took";
  }
  EndPasses();
}

}  // namespace
}  // namespace tarn::sound
