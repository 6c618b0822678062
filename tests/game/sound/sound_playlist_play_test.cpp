// A playlist (type-5) node played as a definition plays it, through SoundNodePlay, over a started
// manager whose output the device's feed thread mixes: what the tap hears is each entry at its
// pitch and for its length, in order, then silence, and the slot ends once the last entry has.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
#include "game/sound/output/sound_output_mixer.h"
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

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kRate = 48000;

struct Tone {
  double hz;
  uint32_t frames;
};

// The tap's front left channel gathered pass by pass: the tap keeps less than the run, so each
// wait appends the passes mixed since the last one.
class LeftRecorder {
 public:
  LeftRecorder() { console::AudioTapRead(&mixed_); }
  // Waits until `passes` more passes were mixed (bounded); false when they did not come.
  bool Wait(uint64_t passes) {
    const uint64_t target = mixed_ + passes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      uint64_t mixed = 0;
      const std::vector<float> all = console::AudioTapRead(&mixed);
      const size_t frames = all.size() / console::kAudioChannels;
      const size_t fresh = size_t(mixed - mixed_) * console::kAudioPassFrames;
      if (fresh > frames) lost_ = true;
      for (size_t f = frames - std::min(fresh, frames); f < frames; ++f) left_.push_back(all[f * console::kAudioChannels]);
      mixed_ = mixed;
      if (mixed_ >= target) return true;
    }
    return false;
  }
  const std::vector<float>& Left() const { return left_; }
  bool Lost() const { return lost_; }

 private:
  uint64_t mixed_ = 0;
  std::vector<float> left_;
  bool lost_ = false;
};

// The frequency of the samples [begin, end) by their rising zero crossings.
double Frequency(const std::vector<float>& s, size_t begin, size_t end) {
  size_t first = 0, last = 0, rises = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      if (rises == 0) first = i;
      last = i;
      ++rises;
    }
  }
  return rises < 2 ? 0.0 : double(rises - 1) * kRate / double(last - first);
}

double Peak(const std::vector<float>& s, size_t begin, size_t end) {
  float peak = 0;
  for (size_t i = begin; i < end && i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
  return peak;
}

class SoundPlaylistPlayTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceTablesInit();
    SoundOutputDeviceSetFaults({});
    SoundReportTablesInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    ASSERT_EQ(SoundMgrStart(Block(16)), 1);
    params_ = Block(sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(params_);
    p.pitch = 0x10000;
    p.pan = 64;
    p.flags = kSoundPlayDirect;
    p.owner = -1;
    setenv("CI", "1", 1);
    device_ = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
    ASSERT_TRUE(device_) << "the dummy device";
  }
  void TearDown() override {
    if (device_) SoundOutputMixerClose();
    device_.reset();
    EXPECT_EQ(SoundMgrStop(), 0);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A resident stereo type-1 node of a sine at half scale on the left, the right silent.
  uint32_t ToneNode(const Tone& t) {
    const uint32_t data = Block(t.frames * 4);
    for (uint32_t i = 0; i < t.frames; ++i) {
      const int16_t v = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * t.hz * i / kRate)));
      GuestRef<uint8_t>(data + 4 * i) = uint8_t(uint16_t(v) & 0xFF);
      GuestRef<uint8_t>(data + 4 * i + 1) = uint8_t(uint16_t(v) >> 8);
    }
    const uint32_t node = Block(sizeof(SoundMgrNodeType1));
    SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(node);
    n.h.id = 0x7400 + uint32_t(t.hz);
    n.h.type = kSoundMgrNodeSegmentType1;
    n.h.payload = 1;
    n.setting = kSoundDecoderPcm16Le;
    n.channels = 2;
    n.frame_rate = kRate;
    n.playable = 1;
    n.segment = SoundOutSegmentRecord{0, data, 0, 0, t.frames * 4, t.frames};
    return node;
  }
  // A validated playlist of the nodes, in order.
  uint32_t PlaylistNode(const std::vector<uint32_t>& nodes) {
    const uint32_t table = Block(uint32_t(nodes.size() * sizeof(SoundPlaylistEntry)));
    for (size_t i = 0; i < nodes.size(); ++i) {
      GuestRef<SoundPlaylistEntry>(table + uint32_t(i * sizeof(SoundPlaylistEntry))).node = nodes[i];
    }
    const uint32_t node = Block(sizeof(SoundPlaylistNode));
    SoundPlaylistNode& n = GuestRef<SoundPlaylistNode>(node);
    n.def.h.id = 0x7500;
    n.def.h.type = kSoundMgrNodeSequence;
    n.table = table;
    n.count = uint32_t(nodes.size());
    n.def.h.payload = SoundPlaylistValidate(node);
    return node;
  }
  static uint32_t PlayingCount() { return GuestRef<SoundList>(SoundPlaylistListAddress()).count; }

  uint32_t params_ = 0;
  std::unique_ptr<orvix::system::IAudioSystem> device_;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundPlaylistPlayTest, EachEntryIsHeardAtItsPitchForItsLengthInOrderAndTheSlotEndsWithTheLast) {
  const std::vector<Tone> tones = {{440.0, 4800}, {880.0, 9600}, {660.0, 7200}};
  std::vector<uint32_t> nodes;
  for (const Tone& t : tones) nodes.push_back(ToneNode(t));
  const uint32_t playlist = PlaylistNode(nodes);
  ASSERT_EQ(GuestRef<SoundPlaylistNode>(playlist).def.h.payload, 1u);
  console::AudioTapClear();
  const uint32_t slot = SoundNodePlay(playlist, 0xFFFFFFFF, params_, 0, 0, 0, 0);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(PlayingCount(), 1u);
  LeftRecorder tap;
  SoundOutputMixerOpen(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*device_));
  int32_t alive = 1;
  for (int pass = 0; pass < 800 && alive != 0; ++pass) {
    ASSERT_TRUE(tap.Wait(1));
    alive = SoundSlotSixthOp(slot, 0);
  }
  EXPECT_EQ(alive, 0) << "the slot ends by itself once the last entry has played";
  EXPECT_EQ(PlayingCount(), 0u) << "the playing playlist leaves the list with its sound";
  ASSERT_TRUE(tap.Wait(48));  // what the mixer and the device read ahead is heard
  ASSERT_FALSE(tap.Lost()) << "the recorder kept up with the tap";
  const std::vector<float>& left = tap.Left();
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1e-4f) ++start;
  uint32_t total = 0;
  for (const Tone& t : tones) total += t.frames;
  ASSERT_LE(start + total + kRate / 10, left.size()) << "every entry and a tenth of a second after them";
  size_t at = start;
  for (const Tone& t : tones) {
    const size_t margin = t.frames / 10;
    SCOPED_TRACE(t.hz);
    EXPECT_NEAR(Frequency(left, at + margin, at + t.frames - margin), t.hz, t.hz * 0.02);
    EXPECT_GT(Peak(left, at + margin, at + t.frames - margin), 0.1);
    at += t.frames;
  }
  EXPECT_LT(Peak(left, at + 256, at + kRate / 10), 1e-3) << "silent after the last entry";
}

// A playlist whose entry is not loaded is refused at its start, and nothing is left playing.
TEST_F(SoundPlaylistPlayTest, AnEntryWithoutDataFailsTheStartAndNothingPlays) {
  const uint32_t tone = ToneNode({440.0, 4800});
  const uint32_t playlist = PlaylistNode({tone, tone});
  ASSERT_EQ(GuestRef<SoundPlaylistNode>(playlist).def.h.payload, 1u);
  GuestRef<SoundMgrNodeType1>(tone).h.payload = 0;
  EXPECT_EQ(SoundNodePlay(playlist, 0xFFFFFFFF, params_, 0, 0, 0, 0), kSoundNoSlot);
  EXPECT_EQ(PlayingCount(), 0u);
}

}  // namespace
}  // namespace tarn::sound
