// The multi-stream loop player heard from the output device: its segment nodes on the manager's
// mixer, pulled by the output thread through the converter and the ring, keep both streams
// sounding pass after pass, each at its own level and side.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_mixer.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

// The mean of the first two channels over the tap's last pass, once `passes` more were mixed.
bool HeardLevels(uint64_t passes, float* left, float* right) {
  uint64_t start = 0;
  console::AudioTapRead(&start);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t mixed = 0;
    const std::vector<float> all = console::AudioTapRead(&mixed);
    if (mixed < start + passes || all.size() < console::kAudioChannels * console::kAudioPassFrames) continue;
    double l = 0, r = 0;
    for (size_t i = all.size() - console::kAudioChannels * console::kAudioPassFrames; i < all.size();
         i += console::kAudioChannels) {
      l += all[i];
      r += all[i + 1];
    }
    *left = float(l / console::kAudioPassFrames);
    *right = float(r / console::kAudioPassFrames);
    return true;
  }
  return false;
}

class SoundLoopPlayersHeardTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundVoicePcmTablesStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    SoundOutMultiPlayerTableStaticInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->device_slot = 0;
    SoundEngineManagerResetCallbacks(manager_);
    format_ = SoundHeapAlloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{1, 16, 2, 48000};
    params_ = SoundOutputParamsNew();
  }
  void TearDown() override {
    if (g_sound_lock_state->mutex_b != 0) SoundMgrOutputStop(manager_);
    SoundHeapFree(format_);
    SoundHeapFree(params_);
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
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }

  uint32_t manager_ = 0, format_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundLoopPlayersHeardTest, BothStreamsOfAMultiStreamNodeKeepSoundingPassAfterPass) {
  setenv("CI", "1", 1);
  std::unique_ptr<orvix::system::IAudioSystem> created = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created) << "the dummy device";
  ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
  // Two stereo streams of 50 ms each: the first on the left at 0.25, the second on the right at
  // 0.125. Played once they would be silent long before the second reading.
  constexpr uint32_t kFrames = 2400;
  const uint32_t data = Block(2 * kFrames * 4);
  for (uint32_t i = 0; i < kFrames; ++i) {
    GuestRef<be<int16_t>>(data + 4 * i) = 8192;
    GuestRef<be<int16_t>>(data + kFrames * 4 + 4 * i + 2) = 4096;
  }
  const uint32_t node = Block(sizeof(SoundMgrNodeType6));
  SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
  n.type = kSoundMgrNodeMultiStream;
  n.stream_count = 2;
  n.segment = SoundOutSegmentRecord{0, data, 0, 0, 2 * kFrames * 4, kFrames};
  const uint32_t slots = Block(8);
  GuestRef<be<uint32_t>>(slots + 4) = node;
  const uint32_t formats = Block(2 * sizeof(SoundOutFormat));
  GuestRef<SoundOutFormat>(formats) = SoundOutFormat{1, 16, 2, 48000};
  GuestRef<SoundOutFormat>(formats + 16) = SoundOutFormat{1, 16, 2, 48000};
  const uint32_t settings = Block(2 * sizeof(SoundOutSettingsBlock));
  SoundOutSettingsDefaults(settings);
  SoundOutSettingsDefaults(settings + sizeof(SoundOutSettingsBlock));
  uint32_t player = 0;
  {
    const SoundLockBScope lock;
    ASSERT_EQ(SoundOutMultiCreate(slots, formats, slots + 4, settings), 0);
    player = GuestRef<be<uint32_t>>(slots);
    for (uint32_t s = 0; s < 2; ++s) ASSERT_GE(SoundOutCallAddSource(M().mixer, SoundOutVoiceCallGetSource(player, s)), 0);
  }
  SoundOutputMixerOpen(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*created));
  float left = 0, right = 0;
  ASSERT_TRUE(HeardLevels(40, &left, &right));
  ASSERT_TRUE(HeardLevels(80, &left, &right)) << "later, after many passes";
  EXPECT_GT(right, 0.02f) << "the second stream still sounds";
  EXPECT_NEAR(left, 2 * right, 0.1f * left) << "each stream at its own level";
  {
    const SoundLockBScope lock;
    const SoundOutMultiLoopPlayer& p = GuestRef<SoundOutMultiLoopPlayer>(player);
    EXPECT_EQ(GuestRef<be<uint32_t>>(p.looped), 1u);
    EXPECT_EQ(GuestRef<be<uint32_t>>(p.looped + 4), 1u);
  }
  SoundMgrOutputStop(manager_);
  SoundOutVoiceCallDelete(player, kSoundOutDeleteFree);
  created.reset();
}

}  // namespace
}  // namespace tarn::sound
