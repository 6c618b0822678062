// A posted event heard in the mixer: a tool-written wave made into a type-1 node, an action that
// plays it posted through the channel open's guest entry, the processing pass, and the output
// stand-in's mixed samples read back against the decoded wave. Pause, resume and stop (at once
// and with a fade) and a start fade show in the samples; a refused or missing wave plays nothing;
// the mixer's thread feeds SDL's dummy device while another guest thread posts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_mixer.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tools/sound_data/voice_data_writer.h"

namespace tarn::sound {

// Every instance ends on the pass after its post: its owner says it does not go on.
int32_t SoundVoicePlaybackTestContinue(int32_t, int32_t) { return 0; }
TARN_GUEST_FUNCTION(SoundVoicePlaybackTestContinue);

std::function<void()> g_sound_voice_playback_body;
uint32_t SoundVoicePlaybackTestThread(uint32_t) {
  g_sound_voice_playback_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundVoicePlaybackTestThread);

namespace {

using bridge::ArgumentForm;
using orvix::audio::kOutputChannels;

constexpr int32_t kKey = 7;
constexpr int32_t kOwner = 0;
constexpr uint32_t kBlobBytes = 64 * 1024;
constexpr uint32_t kWaveAt = 16;
constexpr size_t kFrames = 256;

class SoundVoicePlaybackTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    *g_sound_core_listener_counter = 0;
    SoundListenerListInit();
    // The engine's listener before the game describes it: a positioned voice keeps its own level.
    ASSERT_NE(SoundCoreListenerCreate(), kSoundNoCoreListener);
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    SoundOutputDeviceSetFaults({});
    ASSERT_EQ(SoundOutputDeviceStartForTest(), 0);
    // The device's own voices (its ring) play in the same mixer.
    device_live_ = SoundOutputMixer().LiveVoices();
    device_held_ = SoundOutputMixer().HeldVoices();
    blob_ = {SoundHeapAlloc(kBlobBytes), kBlobBytes};
    record_ = SoundHeapAlloc(sizeof(SoundBankNodeRecord));
    node_ = SoundHeapAlloc(sizeof(SoundBankNode));
    action_ = SoundHeapAlloc(96);
    slot_ = SoundHeapAlloc(4);
    std::memset(&At<uint8_t>(blob_.base), 0, kBlobBytes);
    At<SoundBankNodeRecord>(record_) = SoundBankNodeRecord{};
    At<SoundBankNode>(node_) = SoundBankNode{};
    SoundMemFill(action_, 0, 96);
    W(action_ + 4) = 1;       // play
    W(action_ + 8) = node_;   // the sound: the node
    W(action_ + 52) = 1;      // fades
    W(action_ + 56) = 1;      // plays on: updated by the pass
    W(action_ + 72) = 1;
    SoundOutputMixer().MixBlock(kFrames, block_);  // nothing left from earlier tests
  }
  void TearDown() override {
    while (g_sound_instance_list->first != 0) {
      W(slot_) = g_sound_instance_list->first;
      SoundInstanceRelease(slot_);
    }
    SoundOutputWaveRelease(node_);
    SoundCoreListenerDestroyAll();
    for (uint32_t b : {blob_.base, record_, node_, action_, slot_}) SoundHeapFree(b);
    SoundOutputDeviceStopForTest();
    W(SoundOutputDeviceSlotAddress()) = 0;
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  be<uint32_t>& W(uint32_t a) { return At<be<uint32_t>>(a); }

  // The tool's wave in the blob, made into the type-1 node: the node's make result.
  int32_t MakeNode(const std::vector<uint8_t>& description, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> wave = tools::WriteSoundWave(description, data);
    EXPECT_LE(kWaveAt + wave.size(), kBlobBytes);
    std::memcpy(&At<uint8_t>(blob_.base + kWaveAt), wave.data(), wave.size());
    At<SoundBankNodeRecord>(record_).words[1] = 1;  // type 1
    At<SoundBankNodeRecord>(record_).words[kSoundNodeWaveOffsetWord - 1] = kWaveAt;
    return SoundNodeMake(record_, node_, SoundBlob{0, 0}, blob_);
  }
  // The event posted as the front end posts it: the instance handle.
  int32_t Open(float fade_in = 0.0f) {
    W(slot_) = action_;
    return bridge::GuestInvoke<int32_t, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineChannelOpen), kKey,
                                                                    kOwner, slot_, 0u, fade_in, 0u, 0u);
  }
  // Peaks of the passes every 10 ms while step runs (at most n).
  std::vector<float> Peaks(int n, const std::function<bool()>& going) {
    std::vector<float> peaks;
    for (int step = 0; step < n && going(); ++step) {
      g_fake_now += 10;
      peaks.push_back(Peak(PassAndMix()));
    }
    return peaks;
  }
  uint32_t Leaf() const { return g_sound_instance_list->first; }
  // One pass, then one mixed block: its left channel.
  std::vector<float> PassAndMix(size_t frames = kFrames) {
    SoundInstancesProcess();
    SoundOutputMixer().MixBlock(frames, block_);
    std::vector<float> left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = block_[i * kOutputChannels];
    return left;
  }
  static float Peak(const std::vector<float>& s) {
    float p = 0;
    for (float x : s) p = std::max(p, std::fabs(x));
    return p;
  }

  SoundBlob blob_{};
  uint32_t record_ = 0, node_ = 0, action_ = 0, slot_ = 0;
  size_t device_live_ = 0, device_held_ = 0;
  std::vector<float> block_;
};

std::vector<int16_t> Ramp(size_t frames) {
  std::vector<int16_t> s(frames);
  for (size_t i = 0; i < frames; ++i) s[i] = int16_t(int32_t(i * 97 % 60000) - 30000);
  return s;
}

TEST_F(SoundVoicePlaybackTest, APostedPcmEventPlaysItsExactSamples) {
  const std::vector<int16_t> pcm = Ramp(3 * kFrames);
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16), tools::WriteVoicePcm16(pcm)), 1);
  ASSERT_NE(Open(), -1);
  ASSERT_NE(Leaf(), 0u);
  for (size_t block = 0; block < 3; ++block) {
    SCOPED_TRACE(block);
    PassAndMix();
    for (size_t i = 0; i < kFrames; ++i) {
      const float expected = float(pcm[block * kFrames + i]) / 32768.0f;
      ASSERT_EQ(block_[i * kOutputChannels], expected) << "frame " << i;
      ASSERT_EQ(block_[i * kOutputChannels + 1], expected) << "a centred mono voice is in both front channels";
      ASSERT_EQ(block_[i * kOutputChannels + 2], 0.0f);
    }
  }
  // Played to its end: silence, and the leaf's voice is ended for the pass that asks.
  EXPECT_EQ(Peak(PassAndMix()), 0.0f);
  EXPECT_EQ(SoundOutputMixer().LiveVoices(), device_live_);
  const uint32_t held = uint32_t(SoundOutputMixer().HeldVoices());
  EXPECT_EQ(SoundSlotSixthOp(At<SoundInstance>(Leaf()).word32, 0), 0);
  EXPECT_EQ(SoundOutputMixer().HeldVoices(), held - 1u) << "the ended voice's mixer voice goes with its record";
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

TEST_F(SoundVoicePlaybackTest, APostedVorbisEventPlaysWithinTheDecodersTolerance) {
  constexpr int kToneFrames = 4800;
  const std::vector<float> tone = tools::VoiceTestTone(kToneFrames, 1, 48000, 440.0f);
  const std::vector<uint8_t> vorbis = tools::WriteVoiceVorbis(tone, 1, 48000, 0.6f);
  ASSERT_FALSE(vorbis.empty());
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoiceVorbisTag, 1, 48000, 16), vorbis), 1);
  ASSERT_NE(Open(), -1);
  double error = 0, energy = 0;
  for (size_t at = 0; at + kFrames <= size_t(kToneFrames); at += kFrames) {
    const std::vector<float> left = PassAndMix();
    for (size_t i = 0; i < kFrames; ++i) {
      const double d = double(left[i]) - double(tone[at + i]);
      error += d * d;
      energy += double(tone[at + i]) * tone[at + i];
    }
  }
  EXPECT_LT(std::sqrt(error / energy), 0.05) << "relative RMS error, as the decoder's own tolerance";
}

TEST_F(SoundVoicePlaybackTest, PauseResumeAndStopShowInTheMixedSamples) {
  const std::vector<int16_t> pcm(24000, 16384);  // half a second at half level
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16), tools::WriteVoicePcm16(pcm)), 1);
  const int32_t handle = Open();
  ASSERT_NE(handle, -1);
  EXPECT_EQ(Peak(PassAndMix()), 0.5f);

  SoundInstancePauseNow(Leaf());
  EXPECT_EQ(Peak(PassAndMix()), 0.0f) << "paused";
  SoundInstanceResumeNow(Leaf());
  EXPECT_EQ(Peak(PassAndMix()), 0.5f) << "resumed";

  // A stop with a fade of 0.1 s: the level falls over the passes in between, then silence.
  SoundStopInstance(handle, 0.1f, 0);
  std::vector<float> peaks;
  for (int step = 0; step < 12 && Leaf() != 0; ++step) {
    g_fake_now += 10;
    peaks.push_back(Peak(PassAndMix()));
  }
  ASSERT_GE(peaks.size(), 3u);
  EXPECT_LT(peaks[1], 0.5f) << "the fade lowers the level";
  EXPECT_GT(peaks[1], 0.0f) << "and does not cut it at once";
  for (size_t i = 1; i < peaks.size(); ++i) EXPECT_LE(peaks[i], peaks[i - 1]) << "a falling ramp at " << i;
  EXPECT_EQ(Leaf(), 0u) << "the fade ended the instance";
  EXPECT_EQ(Peak(PassAndMix()), 0.0f) << "silence after the stop";
  EXPECT_EQ(SoundOutputMixer().LiveVoices(), device_live_);
  EXPECT_EQ(SoundOutputMixer().HeldVoices(), device_held_) << "the release let the mixer voice go";
}

TEST_F(SoundVoicePlaybackTest, StartPauseAndResumeFadesRampInTheMixedSamples) {
  const std::vector<int16_t> pcm(24000, 16384);
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16), tools::WriteVoicePcm16(pcm)), 1);
  ASSERT_NE(Open(0.1f), -1);
  const std::vector<float> rise = Peaks(14, [] { return true; });
  EXPECT_LT(rise.front(), 0.25f) << "a start fade begins near silence";
  EXPECT_EQ(rise.back(), 0.5f) << "and ends at the full level";
  for (size_t i = 1; i < rise.size(); ++i) EXPECT_GE(rise[i], rise[i - 1]) << "a rising ramp at " << i;

  SoundInstancePauseFade(Leaf(), 0.1f, 0);
  const std::vector<float> fall = Peaks(14, [] { return true; });
  EXPECT_GT(fall[1], 0.0f);
  EXPECT_LT(fall[1], 0.5f);
  EXPECT_EQ(fall.back(), 0.0f) << "paused at the end of its fade";
  for (size_t i = 1; i < fall.size(); ++i) EXPECT_LE(fall[i], fall[i - 1]) << "a falling ramp at " << i;

  SoundInstanceResumeFade(Leaf(), 0.1f, 0);
  const std::vector<float> back = Peaks(14, [] { return true; });
  EXPECT_LT(back[1], 0.5f);
  EXPECT_EQ(back.back(), 0.5f) << "resumed to the full level";
  for (size_t i = 1; i < back.size(); ++i) EXPECT_GE(back[i], back[i - 1]) << "a rising ramp at " << i;
}

TEST_F(SoundVoicePlaybackTest, VoicesShareTheNodesWaveAndOutliveItsRelease) {
  const std::vector<int16_t> pcm(4800, 8192);
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16), tools::WriteVoicePcm16(pcm)), 1);
  ASSERT_NE(Open(), -1);
  ASSERT_NE(Open(), -1);
  EXPECT_EQ(Peak(PassAndMix()), 0.5f) << "two voices of one wave";
  SoundOutputWaveRelease(node_);
  EXPECT_EQ(Peak(PassAndMix()), 0.5f) << "the node's release leaves playing voices their samples";
  EXPECT_EQ(SoundOutputVoiceCreate(node_), 0u) << "but no new voice is made";
}

TEST_F(SoundVoicePlaybackTest, AStopAtOnceSilencesTheNextBlock) {
  const std::vector<int16_t> pcm(24000, -8192);
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16), tools::WriteVoicePcm16(pcm)), 1);
  const int32_t handle = Open();
  EXPECT_EQ(Peak(PassAndMix()), 0.25f);
  SoundStopInstance(handle, 0.0f, 0);
  EXPECT_EQ(Peak(PassAndMix()), 0.0f);
  EXPECT_EQ(Leaf(), 0u);
}

TEST_F(SoundVoicePlaybackTest, ANodeWhoseWaveIsRefusedGetsNoVoice) {
  struct Case {
    const char* name;
    std::vector<uint8_t> description;
  };
  const Case cases[] = {
      {"unknown codec", tools::WriteVoiceDescription(0x0002, 1, 48000, 16)},
      {"Vorbis tag over PCM bytes", tools::WriteVoiceDescription(tools::kVoiceVorbisTag, 1, 48000, 16)},
      {"no channels", tools::WriteVoiceDescription(tools::kVoicePcmTag, 0, 48000, 16)},
  };
  // A node that loaded a wave before is refused as soon as a load of it fails.
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16),
                     tools::WriteVoicePcm16(std::vector<int16_t>(512, 1000))),
            1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeNode(c.description, tools::WriteVoicePcm16(std::vector<int16_t>(512, 1000))), 0);
    EXPECT_EQ(SoundOutputWaveOf(node_), 0u);
    EXPECT_EQ(Open(), -1) << "the voice is refused, never silence played as if decoded";
    EXPECT_EQ(g_sound_instance_list->count, 0) << "and the leaf is not kept";
    EXPECT_EQ(SoundVoicesInUse(), 0u);
    EXPECT_EQ(Peak(PassAndMix()), 0.0f);
    EXPECT_EQ(SoundOutputMixer().LiveVoices(), device_live_);
  }
}

TEST_F(SoundVoicePlaybackTest, AnEvaluationKeepsNothingOfTheLastRunsLevelAndPan) {
  // The pass evaluates one block for each run of instances; an owner without a position leaves
  // the level at full and the pan centred, whatever the run before left.
  const uint32_t address = SoundHeapAlloc(sizeof(SoundPlayParams));
  SoundPlayParams& b = At<SoundPlayParams>(address);
  b = SoundPlayParams{};
  b.level = -6 * 65536;
  b.pan = 10;
  b.flags = 0x1 | 0x8;
  SoundInstanceParamsEvaluate(1, kKey, kOwner, address);
  EXPECT_EQ(b.level, 0);
  EXPECT_EQ(b.pan, 64);
  EXPECT_EQ(b.flags, 0u) << "the flags are the evaluation's own";
  EXPECT_EQ(SoundOutputVoiceParams(b).pan, 0.0f);
  SoundHeapFree(address);
}

TEST_F(SoundVoicePlaybackTest, TheBlocksLevelAndPanReachTheMixer) {
  struct Case {
    int32_t level;
    uint32_t flags;
    uint8_t pan;
    float gain, left, right;
  };
  const Case cases[] = {
      {0, 0, 0, 1.0f, 1.0f, 1.0f},                 // no pan flag: centred
      {-6 * 65536, 0, 0, 0.501187f, 1.0f, 1.0f},   // -6 dB
      {-0x600000, 0, 0, 0.0f, 1.0f, 1.0f},         // the floor is silence
      {0, 1, 0, 1.0f, 1.0f, 0.0f},                 // hard left
      {0, 1, 128, 1.0f, 0.0f, 1.0f},               // hard right
      {0, 1, 96, 1.0f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SoundPlayParams block{};
    block.level = c.level;
    block.flags = c.flags;
    block.pan = c.pan;
    const orvix::audio::VoiceParams p = SoundOutputVoiceParams(block);
    EXPECT_NEAR(p.gain, c.gain, 1e-5f) << c.level;
    EXPECT_NEAR(std::min(1.0f, 1.0f - p.pan), c.left, 1e-6f) << int(c.pan);
    EXPECT_NEAR(std::min(1.0f, 1.0f + p.pan), c.right, 1e-6f) << int(c.pan);
  }
}

// The mixer's thread feeds SDL's dummy device while a second guest thread posts events and this
// one runs the pass: every wait is bounded, and every voice is let go at the end.
TEST_F(SoundVoicePlaybackTest, TheMixerFeedsTheDeviceWhileAnotherThreadPostsEvents) {
  setenv("CI", "1", 1);
  std::unique_ptr<orvix::system::IAudioSystem> created = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created);
  SoundOutputMixerOpen(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*created));
  ASSERT_TRUE(SoundOutputMixerFeeding());
  const uint64_t mixed_before = SoundOutputMixer().BlocksMixed();
  ASSERT_EQ(MakeNode(tools::WriteVoiceDescription(tools::kVoicePcmTag, 1, 48000, 16),
                     tools::WriteVoicePcm16(std::vector<int16_t>(4800, 3000))),
            1);
  const uint32_t handle = SoundHeapAlloc(4);
  At<be<int32_t>>(handle) = kOwner;
  At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle)).record[2] =
      TARN_GUEST_ADDRESS(SoundVoicePlaybackTestContinue);
  SoundHeapFree(handle);
  const uint32_t slot = SoundHeapAlloc(4);
  std::atomic<int> posted{0};
  std::atomic<bool> done{false};
  g_sound_voice_playback_body = [&] {
    for (int i = 0; i < 200; ++i) {
      At<be<uint32_t>>(slot) = action_;
      if (bridge::GuestInvoke<int32_t, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineChannelOpen),
                                                                  kKey + i % 5, kOwner, slot, 0u, 0.0f, 0u, 0u) != -1)
        ++posted;
    }
    done = true;
  };
  const uint32_t thread =
      orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundVoicePlaybackTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!done || SoundOutputMixer().BlocksMixed() < mixed_before + 8) && std::chrono::steady_clock::now() < deadline) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  }
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  for (int i = 0; i < 4 && g_sound_instance_list->count != 0; ++i) SoundInstancesProcess();
  EXPECT_GT(posted.load(), 0);
  EXPECT_GE(SoundOutputMixer().BlocksMixed(), mixed_before + 8) << "the thread feeds the device at its pace";
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  EXPECT_EQ(SoundOutputMixer().LiveVoices(), device_live_);
  SoundHeapFree(slot);
  SoundOutputMixerClose();
  EXPECT_FALSE(SoundOutputMixerFeeding());
  created.reset();
}

}  // namespace
}  // namespace tarn::sound
