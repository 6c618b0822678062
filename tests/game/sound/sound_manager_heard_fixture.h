// A started manager (SoundMgrStart, its output on the device) whose mixing the device's feed
// thread runs, and what the tap hears of it, pass by pass: for the tests that hear sounds the
// manager plays from resident nodes made here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_mgr_sequence_sound.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_output_device.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_playlist_layer.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound::test {

inline constexpr uint32_t kHeardRate = 48000;

struct Tone {
  double hz;
  uint32_t frames;
};

// The tap's front channels gathered pass by pass: the tap keeps less than a run, so each wait
// appends the passes mixed since the last one.
class HeardRecorder {
 public:
  HeardRecorder() { orvix::console::AudioTapRead(&mixed_); }
  // Waits until `passes` more passes were mixed (bounded); false when they did not come.
  bool Wait(uint64_t passes) {
    namespace console = orvix::console;
    const uint64_t target = mixed_ + passes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      uint64_t mixed = 0;
      const std::vector<float> all = console::AudioTapRead(&mixed);
      const size_t frames = all.size() / console::kAudioChannels;
      const size_t fresh = size_t(mixed - mixed_) * console::kAudioPassFrames;
      if (fresh > frames) lost_ = true;
      for (size_t f = frames - std::min(fresh, frames); f < frames; ++f) {
        left_.push_back(all[f * console::kAudioChannels]);
        right_.push_back(all[f * console::kAudioChannels + 1]);
      }
      mixed_ = mixed;
      if (mixed_ >= target) return true;
    }
    return false;
  }
  const std::vector<float>& Left() const { return left_; }
  const std::vector<float>& Right() const { return right_; }
  bool Lost() const { return lost_; }

 private:
  uint64_t mixed_ = 0;
  std::vector<float> left_, right_;
  bool lost_ = false;
};

// The frequency of the samples [begin, end) by their rising zero crossings.
inline double Frequency(const std::vector<float>& s, size_t begin, size_t end) {
  size_t first = 0, last = 0, rises = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      if (rises == 0) first = i;
      last = i;
      ++rises;
    }
  }
  return rises < 2 ? 0.0 : double(rises - 1) * kHeardRate / double(last - first);
}

inline double Peak(const std::vector<float>& s, size_t begin, size_t end) {
  float peak = 0;
  for (size_t i = begin; i < end && i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

class SoundManagerHeardTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    tarn::test::SoundEngineBaseStart();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    ASSERT_EQ(SoundMgrStart(Block(16)), 1);
    params_ = Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = core::GuestRef<SoundPlayParams>(params_);
    p.pitch = 0x10000;
    p.pan = 64;
    p.flags = kSoundPlayDirect;
    p.owner = -1;
  }
  void TearDown() override {
    feed_.Stop();
    EXPECT_EQ(SoundMgrStop(), 0);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) core::GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A resident type-1 node of a sine at half scale: stereo on the left, the right silent, or mono.
  uint32_t ToneNode(const Tone& t, uint32_t channels = 2) {
    const uint32_t data = Block(t.frames * 2 * channels);
    for (uint32_t i = 0; i < t.frames; ++i) {
      const int16_t v = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * t.hz * i / kHeardRate)));
      core::GuestRef<uint8_t>(data + 2 * channels * i) = uint8_t(uint16_t(v) & 0xFF);
      core::GuestRef<uint8_t>(data + 2 * channels * i + 1) = uint8_t(uint16_t(v) >> 8);
    }
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = core::GuestRef<SoundMgrNodeType1>(node);
    n.h.id = 0x7400 + uint32_t(t.hz);
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = channels;
    n.frame_rate = kHeardRate;
    n.playable = 1;
    n.segment = SoundOutSegmentRecord{0, data, 0, 0, t.frames * 2 * channels, t.frames};
    return node;
  }
  // A validated playlist of the nodes, in order.
  uint32_t PlaylistNode(const std::vector<uint32_t>& nodes) {
    const uint32_t table = Block(uint32_t(nodes.size() * sizeof(SoundPlaylistEntry)));
    for (size_t i = 0; i < nodes.size(); ++i) {
      core::GuestRef<SoundPlaylistEntry>(table + uint32_t(i * sizeof(SoundPlaylistEntry))).node = nodes[i];
    }
    const uint32_t node = Block(sizeof(SoundPlaylistNode));
    SoundPlaylistNode& n = core::GuestRef<SoundPlaylistNode>(node);
    n.def.h.id = 0x7500;
    n.def.h.type = kSoundMgrNodeSequence;
    n.table = table;
    n.count = uint32_t(nodes.size());
    n.def.h.payload = SoundPlaylistValidate(node);
    return node;
  }
  // The feed thread's passes from here on mix the manager's output.
  void FeedOpen() { ASSERT_TRUE(feed_.Start()); }

  uint32_t params_ = 0;
  tarn::test::SoundDeviceFeed feed_;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::sound::test
