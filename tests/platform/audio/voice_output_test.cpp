// The voice output: tool-written voices read back from the mixed block (PCM exactly, Vorbis
// within the codec's tolerance), pan and gain, rate conversion, fades of pause, resume and stop
// in the samples, the voice's end, and the feeding thread over SDL's dummy device while another
// thread starts and stops voices.
#include "orvix/audio/voice_output.h"

#include <SDL.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "orvix/audio/sdl_audio_sink.h"
#include "orvix/audio/sdl_audio_system.h"
#include "tools/sound_data/voice_data_writer.h"

namespace orvix::audio {
namespace {

using namespace tarn::tools;

// Fills frames * channels interleaved floats with one value, so whatever differs in the mixed
// block comes from gain, pan or a fade and not from the position in the voice.
DecodedVoice Constant(float value, size_t frames, uint32_t channels = 1, uint32_t rate = kOutputRate) {
  return DecodedVoice{channels, rate, std::vector<float>(frames * channels, value)};
}

// The block is interleaved, kOutputChannels floats to a frame, so frame 3 of channel 1 lies at 3 *
// kOutputChannels + 1. The index is unchecked: a test may read only frames it has just mixed.
float At(const std::vector<float>& block, size_t frame, uint32_t channel) { return block[frame * kOutputChannels + channel]; }

TEST(VoiceOutputTest, ToolWrittenVoicesReadBackFromTheMixedBlock) {
  // 16-bit PCM at the output rate: both front channels carry each sample exactly.
  std::vector<int16_t> words;
  // The cast truncates toward zero, so the words differ slightly from the float tone. The exact
  // comparison below therefore uses the decoded samples, not the tone.
  for (float s : VoiceTestTone(kOutputBlockFrames, 1, kOutputRate, 750.0f)) words.push_back(int16_t(s * 32767.0f));
  DecodedVoice pcm;
  ASSERT_TRUE(VoiceDecode(WriteVoiceDescription(kVoicePcmTag, 1, kOutputRate, 16), WriteVoicePcm16(words), 1 << 20, pcm));
  // Copied before Create takes the voice by move, after which pcm.samples can no longer be relied
  // on.
  const std::vector<float> expected = pcm.samples;
  VoiceOutput output;
  const uint32_t voice = output.Create(std::move(pcm));
  ASSERT_NE(voice, 0u);
  std::vector<float> block;
  // A block mixed before Play must also leave the voice at its start: the block after Play is
  // compared from expected[0].
  output.MixBlock(kOutputBlockFrames, block);
  EXPECT_EQ(output.LastBlock(), std::vector<float>(kOutputBlockFrames * kOutputChannels, 0.0f)) << "idle until played";
  output.Play(voice);
  // The voice is exactly one block long, so this mix plays all of it and the next one finds
  // nothing left.
  output.MixBlock(kOutputBlockFrames, block);
  EXPECT_EQ(output.LastBlock(), block) << "the tap holds the block";
  for (size_t i = 0; i < kOutputBlockFrames; ++i) {
    ASSERT_EQ(At(block, i, 0), expected[i]) << i;
    ASSERT_EQ(At(block, i, 1), expected[i]) << i;
    for (uint32_t c = 2; c < kOutputChannels; ++c) ASSERT_EQ(At(block, i, c), 0.0f);
  }
  output.MixBlock(kOutputBlockFrames, block);
  EXPECT_EQ(output.State(voice), VoiceState::kStopped) << "the voice ended";
  EXPECT_EQ(block, std::vector<float>(kOutputBlockFrames * kOutputChannels, 0.0f));

  // A stereo Vorbis voice: its channels land on the front pair, near the tone that was encoded.
  const std::vector<float> tone = VoiceTestTone(4096, 2, kOutputRate, 500.0f);
  DecodedVoice ogg;
  ASSERT_TRUE(VoiceDecode(WriteVoiceDescription(kVoiceVorbisTag, 2, kOutputRate, 16),
                          WriteVoiceVorbis(tone, 2, kOutputRate, 0.6f), 1 << 20, ogg));
  const uint32_t stereo = output.Create(std::move(ogg));
  output.Play(stereo);
  // Error and signal energy are summed over both channels. The square root of their ratio is the
  // error relative to the tone's RMS, so the 0.05 bound allows an error energy of 0.25% of the
  // tone's.
  double err = 0, power = 0;
  for (size_t b = 0; b < 4096 / kOutputBlockFrames; ++b) {
    output.MixBlock(kOutputBlockFrames, block);
    for (size_t i = 0; i < kOutputBlockFrames; ++i)
      for (uint32_t c = 0; c < 2; ++c) {
        // Frame i of block b is frame b * kOutputBlockFrames + i of the tone, which holds two
        // floats per frame whereas the block holds kOutputChannels.
        const float want = tone[(b * kOutputBlockFrames + i) * 2 + c];
        err += (At(block, i, c) - want) * (At(block, i, c) - want);
        power += want * want;
      }
  }
  EXPECT_LT(std::sqrt(err / power), 0.05);
}

TEST(VoiceOutputTest, PanGainAndRateShapeTheSamples) {
  VoiceOutput output;
  struct Case {
    const char* name;
    VoiceParams params;
    float left, right;
  };
  // Params are gain, then pan. Pan only lowers the far side, by 1 - |pan|: "half right" gives 0.5
  // * 0.5 = 0.25 on the right and 0.25 * 0.5 = 0.125 on the left. A pan of 7 counts as 1. The
  // values are exact binary fractions, so they compare with EXPECT_EQ.
  const Case cases[] = {
      {"centre", {1.0f, 0.0f}, 0.5f, 0.5f},
      {"all left", {1.0f, -1.0f}, 0.5f, 0.0f},
      {"half right", {0.5f, 0.5f}, 0.125f, 0.25f},
      {"pan clamped", {1.0f, 7.0f}, 0.0f, 0.5f},
  };
  std::vector<float> block;
  for (const Case& c : cases) {
    const uint32_t v = output.Create(Constant(0.5f, 16));
    output.SetParams(v, c.params);
    output.Play(v);
    output.MixBlock(4, block);
    EXPECT_EQ(At(block, 3, 0), c.left) << c.name;
    EXPECT_EQ(At(block, 3, 1), c.right) << c.name;
    // Twelve of the 16 frames are still unplayed here; without the release they would add to the
    // next case's block.
    output.Release(v);
  }
  // A 24 kHz voice advances half a frame per output frame: odd frames fall between its samples.
  DecodedVoice slow{1, kOutputRate / 2, {0.0f, 0.5f, 1.0f, 1.0f}};
  const uint32_t v = output.Create(std::move(slow));
  output.Play(v);
  output.MixBlock(5, block);
  // Output frame i reads position i / 2 with linear interpolation: frame 1 lies between 0.0 and
  // 0.5 and gives 0.25, frame 3 between 0.5 and 1.0 and gives 0.75.
  const float expected[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(At(block, i, 0), expected[i]) << i;
  EXPECT_EQ(output.Create(DecodedVoice{}), 0u) << "a voice without samples is refused";
}

TEST(VoiceOutputTest, PauseResumeAndStopShowInTheSamples) {
  VoiceOutput output;
  // Far longer than the 48 frames this voice is mixed for, so each silence below comes from a
  // pause or stop and not from the end of the samples.
  const uint32_t v = output.Create(Constant(1.0f, 4096));
  output.Play(v);
  std::vector<float> block;
  output.MixBlock(8, block);
  EXPECT_EQ(At(block, 7, 0), 1.0f);

  // Fade lengths count output frames. Frame i of the fade has gain 1 - i / 4, so the first is
  // still at full level and the fifth is the first silent one.
  output.Pause(v, 4);
  output.MixBlock(8, block);
  const float falling[8] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(At(block, i, 0), falling[i]) << "pause fade " << i;
  EXPECT_EQ(output.State(v), VoiceState::kPaused);
  output.MixBlock(8, block);
  EXPECT_EQ(block, std::vector<float>(8 * kOutputChannels, 0.0f)) << "paused: silence";

  // The mirror of the pause: gain i / 4, so the first resumed frame is still silent and full level
  // returns at frame 4.
  output.Resume(v, 4);
  output.MixBlock(8, block);
  const float rising[8] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(At(block, i, 0), rising[i]) << "resume fade " << i;

  output.Pause(v, 0);
  output.MixBlock(4, block);
  EXPECT_EQ(At(block, 0, 0), 0.0f) << "a pause without fade is at once";
  output.Resume(v, 0);
  output.MixBlock(4, block);
  EXPECT_EQ(At(block, 0, 0), 1.0f);

  output.Stop(v, 2);
  output.MixBlock(4, block);
  EXPECT_FLOAT_EQ(At(block, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(At(block, 1, 0), 0.5f);
  EXPECT_EQ(At(block, 2, 0), 0.0f);
  EXPECT_EQ(output.State(v), VoiceState::kStopped);
  // A stop is final, unlike a pause: neither Resume nor Play revives the voice, though most of its
  // samples are unplayed.
  output.Resume(v, 0);
  output.Play(v);
  output.MixBlock(4, block);
  EXPECT_EQ(block, std::vector<float>(4 * kOutputChannels, 0.0f)) << "a stopped voice stays silent";

  const uint32_t w = output.Create(Constant(1.0f, 64));
  output.Play(w);
  // Stopped before any block was mixed, so not even one frame of the voice may be heard.
  output.Stop(w, 0);
  output.MixBlock(4, block);
  EXPECT_EQ(block, std::vector<float>(4 * kOutputChannels, 0.0f)) << "silence after a stop";
}

// Each block counts the voices it mixed: playing ones only, not idle, paused or stopped ones.
TEST(VoiceOutputTest, VoicesMixedCountsThePlayingVoicesOfEveryBlock) {
  VoiceOutput output;
  const uint32_t a = output.Create(Constant(1.0f, 4096));
  const uint32_t b = output.Create(Constant(1.0f, 4096));
  const uint32_t paused = output.Create(Constant(1.0f, 4096));
  output.Create(Constant(1.0f, 4096));  // idle
  for (const uint32_t v : {a, b, paused}) output.Play(v);
  output.Pause(paused, 0);
  std::vector<float> block;
  for (int i = 0; i < 3; ++i) output.MixBlock(8, block);
  // A running total over blocks, not the number of voices now playing: a and b in each of three
  // blocks make 6. With b stopped, two more blocks add one each, giving 8.
  EXPECT_EQ(output.VoicesMixed(), 6u);
  output.Stop(b, 0);
  for (int i = 0; i < 2; ++i) output.MixBlock(8, block);
  EXPECT_EQ(output.VoicesMixed(), 8u);
  EXPECT_EQ(output.BlocksMixed(), 5u);
}

TEST(VoiceOutputTest, SixChannelsFoldIntoTheDevicesChannels) {
  const std::vector<float> frame = {0.1f, 0.2f, 0.4f, 0.8f, 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<float> out;
  FoldChannels(frame, 2, out);
  // 0.4f halved is exactly 0.2f, so the sums compare exactly. The last three channels of the frame
  // (0.8, 0.5, 0.25) do not reach a stereo device.
  EXPECT_EQ(out, (std::vector<float>{0.1f + 0.2f, 0.2f + 0.2f, 1.0f, 0.0f})) << "the centre at half into both";
  FoldChannels(frame, 1, out);
  // One channel takes the front left alone, not a mix of the six.
  EXPECT_EQ(out, (std::vector<float>{0.1f, 1.0f}));
  FoldChannels(frame, 4, out);
  EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f, 0.4f, 0.8f, 1.0f, 0.0f, 0.0f, 0.0f}));
  FoldChannels(frame, 0, out);
  EXPECT_EQ(out.size(), 2u) << "no device channels count as one";
}

TEST(VoiceOutputTest, TheThreadFeedsTheDeviceWhileAnotherThreadPlaysVoices) {
  setenv("CI", "1", 1);
  std::unique_ptr<system::IAudioSystem> created = sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created);
  // The reference form of dynamic_cast throws on a different type, so a wrong device fails the
  // test here.
  auto& device = dynamic_cast<sdl::SDLAudioSystem&>(*created);
  SdlAudioSink sink(device);
  {
    // Scoped so that the mixer is gone before the device it feeds is closed below.
    VoiceOutput output(&sink);
    constexpr size_t kQueue = 4 * kOutputBlockFrames;
    output.StartThread(kQueue);
    std::atomic<bool> done{false};
    std::thread poster([&] {
      for (int i = 0; i < 200 && !done; ++i) {
        const uint32_t v = output.Create(Constant(0.25f, 512));
        output.Play(v);
        // The pan cycles through -1, 0 and 1, changing while the feeding thread may already be
        // mixing the voice.
        output.SetParams(v, {0.5f, float(i % 3) - 1.0f});
        if (i % 2 == 0) output.Stop(v, 64);
        // Multiples of ten are released just after a fading stop, the other multiples of five
        // while still playing.
        if (i % 5 == 0) output.Release(v);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a stalled feed into a failed expectation below instead of a hang.
    while (output.BlocksMixed() < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Ends the poster's loop early. It must be joined before the scope closes, since it uses
    // output by reference.
    done = true;
    poster.join();
    EXPECT_GE(output.BlocksMixed(), 20u) << "the device takes blocks at its pace";
    EXPECT_LE(sink.QueuedFrames(), kQueue + kOutputBlockFrames) << "the queue stays bounded";
    output.StopThread();
  }
  created.reset();
}

// What plays is what the feeding thread mixes: without a device a playing voice is not heard.
TEST(VoiceOutputTest, VoicesMixingCountsTheFeedingThreadsLatestPass) {
  VoiceOutput alone;
  const uint32_t idle = alone.Create(Constant(0.25f, 4096));
  alone.Play(idle);
  alone.StartThread();  // no device: no thread
  std::vector<float> block;
  alone.MixBlock(64, block);
  // LiveVoices counts the playing voice even though no thread feeds it; VoicesMixing does not,
  // even after a block mixed by hand.
  EXPECT_EQ(alone.LiveVoices(), 1u);
  EXPECT_EQ(alone.VoicesMixing(), 0u) << "no device, nothing heard";

  setenv("CI", "1", 1);
  std::unique_ptr<system::IAudioSystem> created = sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created);
  SdlAudioSink sink(dynamic_cast<sdl::SDLAudioSystem&>(*created));
  {
    VoiceOutput output(&sink);
    // About 21.8 seconds at 48 kHz, longer than both ten-second waits together, so no voice runs
    // out by itself during the test.
    const uint32_t a = output.Create(Constant(0.25f, 1u << 20)), b = output.Create(Constant(0.25f, 1u << 20));
    output.Create(Constant(0.25f, 1u << 20));  // held, never played
    output.Play(a);
    output.Play(b);
    // Waits for an absolute block count, not for that many further blocks, and answers false if
    // the deadline passes first.
    const auto mixed_after = [&](uint64_t blocks) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (output.BlocksMixed() < blocks && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return output.BlocksMixed() >= blocks;
    };
    output.StartThread(4 * kOutputBlockFrames);
    ASSERT_TRUE(mixed_after(2));
    EXPECT_EQ(output.VoicesMixing(), 2u);
    output.Stop(b, 0);
    // A block under way during the stop may still count b. The second block completed from here
    // began after the stop, so its count is without b.
    ASSERT_TRUE(mixed_after(output.BlocksMixed() + 2));
    EXPECT_EQ(output.VoicesMixing(), 1u) << "a stopped voice is no longer mixed";
    output.StopThread();
    EXPECT_EQ(output.VoicesMixing(), 0u) << "the device is no longer fed";
    // Only a is left: b was stopped and the third voice was never played. Ending the feed does not
    // end a voice.
    EXPECT_EQ(output.LiveVoices(), 1u);
  }
  created.reset();
}

TEST(VoiceOutputTest, TheSharedFeedEndsBeforeItsDeviceCloses) {
  setenv("CI", "1", 1);
  std::unique_ptr<system::IAudioSystem> created = sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created);
  SharedVoiceOutputFeed(dynamic_cast<sdl::SDLAudioSystem*>(created.get()));
  // Without this, the check after the close could pass on a feed that never ran.
  ASSERT_TRUE(SharedVoiceOutputFeeding());
  const uint32_t v = SharedVoiceOutput().Create(Constant(0.25f, 4 * kOutputBlockFrames));
  SharedVoiceOutput().Play(v);
  // Closed under a feeding mixer: the thread must not queue into the closed device.
  created.reset();
  // No Unfeed was called, so closing the device must itself have ended the feed.
  EXPECT_FALSE(SharedVoiceOutputFeeding());
  // The shared mixer outlives the device, so the voice's handle is still good and has to be given
  // back.
  SharedVoiceOutput().Release(v);
  SharedVoiceOutputUnfeed();  // nothing left to end
}

}  // namespace
}  // namespace orvix::audio
