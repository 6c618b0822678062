// The platform voice services over the console audio library: voices made from guest records,
// driven through the services, and the main output read back from the library's tap, so that a
// gain, a pan, a hold or a loop shows in what is heard.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_platform_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "orvix/console/critical_section.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kToneFrames = 4800;  // 100 ms: a whole number of 1 kHz cycles
constexpr double kToneAmplitude = 0.5;

class SoundPlatformServicesTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutStageTableStaticInit();
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    const uint32_t init = Block(sizeof(console::AudioEngineInitRecord));
    GuestRef<console::AudioEngineInitRecord>(init).one = 1;
    ASSERT_GE(console::AudioEngineInit(init, 0), 0);
    console::AudioTapClear();
  }
  void TearDown() override {
    console::AudioEngineShutdown();
    *g_sound_out_send_bus = 0;
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A platform voice with a mono 48 kHz library voice, six destination channels and a zero matrix;
  // its outputs go to the main output and the sends.
  uint32_t Voice() {
    const uint32_t voice = Block(sizeof(SoundOutPlatformVoice));
    SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
    console::RtlInitializeCriticalSection(core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.lock));
    const uint32_t creation = Block(sizeof(console::AudioVoiceCreation));
    console::AudioVoiceCreation& c = GuestRef<console::AudioVoiceCreation>(creation);
    c.kind = console::kAudioFormatPcm;
    c.channels = 1;
    c.streams[0].sample_rate = 48000;
    c.byte57 = 3;
    c.destinations = 6;
    c.byte59 = 1;
    c.one = 1.0f;
    EXPECT_GE(console::AudioSourceVoiceCreate(creation, voice), 0);
    v.dsp.destination_channels = 6;
    v.dsp.matrix = Block(6 * 4);
    EXPECT_EQ(SoundOutPlatformSetTargets(voice, kSoundOutTargetsMono), 1u);
    return voice;
  }
  // A 1 kHz tone, big-endian 16-bit mono.
  uint32_t Tone(uint32_t frames = kToneFrames) {
    const uint32_t data = Block(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      const double s = kToneAmplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
      GuestRef<be<int16_t>>(data + 2 * i) = int16_t(std::lround(s * 32767.0));
    }
    return data;
  }
  void Play(uint32_t voice, uint32_t data, uint32_t frames, bool loop) {
    SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
    SoundOutBufferSetData(voice, data, frames * 2);
    if (loop) { ASSERT_EQ(SoundOutBufferSetLoop(voice, 0, frames * 2), 1u); }
    ASSERT_GE(console::AudioVoiceSubmit(v.library_voice, core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.submit), 1), 0);
    ASSERT_GE(console::AudioVoiceStart(v.library_voice, loop ? console::kAudioStartLoop : 0), 0);
    v.looping = loop ? 1 : 0;
    v.started = 1;
    g_sound_out_voice_count->count = g_sound_out_voice_count->count + 1;
  }
  // The RMS of each main channel over the next passes.
  std::vector<double> Rms(uint32_t passes = 8) {
    console::AudioTapClear();
    for (uint32_t i = 0; i < passes; ++i) console::AudioRunPass();
    const std::vector<float> tap = console::AudioTapRead();
    std::vector<double> sum(console::kAudioChannels, 0.0);
    const size_t frames = tap.size() / console::kAudioChannels;
    for (size_t f = 0; f < frames; ++f)
      for (uint32_t c = 0; c < console::kAudioChannels; ++c) sum[c] += double(tap[f * 6 + c]) * tap[f * 6 + c];
    for (double& s : sum) s = frames == 0 ? 0.0 : std::sqrt(s / double(frames));
    return sum;
  }
  static double ToneRms() { return kToneAmplitude / std::sqrt(2.0); }
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundPlatformServicesTest, ALevelReadsBackAtItsGainOnEveryChannel) {
  const uint32_t voice = Voice();
  Play(voice, Tone(), kToneFrames, true);
  for (const float level : {0.0f, -6.0f, -20.0f}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 0, level), 1u);
    EXPECT_FLOAT_EQ(float(GuestRef<SoundOutPlatformVoice>(voice).main_level), level);
    const std::vector<double> rms = Rms();
    const double want = ToneRms() * std::pow(10.0, level / 20.0);
    for (uint32_t c = 0; c < console::kAudioChannels; ++c) EXPECT_NEAR(rms[c], want, want * 0.01) << c;
  }
  EXPECT_FLOAT_EQ(SoundOutLevelGain(-6.0f), float(std::pow(10.0, -0.3)));
}

TEST_F(SoundPlatformServicesTest, PanGivesTheWorkedFrontCoefficientsAndSilencesTheRest) {
  const uint32_t voice = Voice();
  Play(voice, Tone(), kToneFrames, true);
  struct Case {
    uint8_t position;
    double left, right;
  };
  // gain(T[128 - p] / 65536) and gain(T[p] / 65536) of the engine's pan table: -96 dB at the
  // far side, full level on both at the centre, -3.0103 dB on the far side half way.
  for (const Case& c : {Case{0, 1.0, 1.5849e-5}, Case{32, 1.0, 0.70711}, Case{64, 1.0, 1.0},
                        Case{128, 1.5849e-5, 1.0}}) {
    SCOPED_TRACE(int(c.position));
    ASSERT_EQ(SoundOutPlatformSetPan(voice, c.position), 1u);
    const uint32_t matrix = GuestRef<SoundOutPlatformVoice>(voice).dsp.matrix;
    EXPECT_NEAR(float(GuestRef<be<float>>(matrix)), c.left, c.left * 1e-3);
    EXPECT_NEAR(float(GuestRef<be<float>>(matrix + 4)), c.right, c.right * 1e-3);
    for (uint32_t i = 2; i < 6; ++i) EXPECT_EQ(float(GuestRef<be<float>>(matrix + 4 * i)), 0.0f);
    const std::vector<double> rms = Rms();
    EXPECT_NEAR(rms[0], ToneRms() * c.left, ToneRms() * c.left * 0.01 + 1e-6);
    EXPECT_NEAR(rms[1], ToneRms() * c.right, ToneRms() * c.right * 0.01 + 1e-6);
    for (uint32_t i = 2; i < 6; ++i) EXPECT_EQ(rms[i], 0.0) << i;
  }
}

TEST_F(SoundPlatformServicesTest, SendLevelsReachOnlyTheirSendAndLeaveTheMainLevel) {
  const uint32_t bus = Block(sizeof(SoundOutSendBus));
  for (uint32_t s = 0; s < 2; ++s) {
    const uint32_t creation = Block(sizeof(console::AudioSubmixCreation));
    console::AudioSubmixCreation& c = GuestRef<console::AudioSubmixCreation>(creation);
    c.one = 1;
    c.sample_rate = 48000;
    c.channels = 6;
    const uint32_t entries = Block(6 * sizeof(console::AudioChannelMapEntry));
    for (uint32_t i = 0; i < 6; ++i) {
      auto& e = GuestRef<console::AudioChannelMapEntry>(entries + 8 * i);
      e.input = uint8_t(i);
      e.output = uint8_t(i);
      e.volume = 1.0f;
    }
    const uint32_t map = Block(8);
    GuestRef<console::AudioCountedList>(map) = console::AudioCountedList{6, {}, entries};
    const uint32_t target = Block(8);
    GuestRef<console::AudioOutputTarget>(target) = console::AudioOutputTarget{0, map};
    const uint32_t outputs = Block(8);
    GuestRef<console::AudioCountedList>(outputs) = console::AudioCountedList{1, {}, target};
    c.outputs = outputs;
    const uint32_t word = core::GuestFieldAddress<SoundOutSendBus>(bus, GuestRef<SoundOutSendBus>(bus).send[s]);
    ASSERT_GE(console::AudioSubmixVoiceCreate(creation, word), 0);
  }
  *g_sound_out_send_bus = bus;
  const uint32_t voice = Voice();  // its targets now name both sends
  Play(voice, Tone(), kToneFrames, true);
  ASSERT_EQ(SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 0, -6.0f), 1u);
  ASSERT_EQ(SoundOutPlatformSetLevel(voice, kSoundOutSendOutputA, 0, -20.0f), 1u);
  EXPECT_FLOAT_EQ(float(GuestRef<SoundOutPlatformVoice>(voice).main_level), -6.0f);
  console::AudioRunPass();
  const SoundOutSendBus& b = GuestRef<SoundOutSendBus>(bus);
  const std::vector<float> a = console::AudioSubmixLastPass(b.send[0]);
  const std::vector<float> silent = console::AudioSubmixLastPass(b.send[1]);
  ASSERT_FALSE(a.empty());
  double peak_a = 0, peak_b = 0;
  for (const float s : a) peak_a = std::max(peak_a, double(std::fabs(s)));
  for (const float s : silent) peak_b = std::max(peak_b, double(std::fabs(s)));
  EXPECT_NEAR(peak_a, kToneAmplitude * 0.1, kToneAmplitude * 0.1 * 0.02);
  EXPECT_EQ(peak_b, 0.0);  // the other send's gains are still the targets' zero
}

TEST_F(SoundPlatformServicesTest, AHeldLoopingVoiceIsSilentAndComesBackAtItsVolume) {
  const uint32_t voice = Voice();
  Play(voice, Tone(), kToneFrames, true);
  SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 0, 0.0f);
  ASSERT_EQ(SoundOutPlatformSetVolume(voice, -6.0f), 1u);
  const double before = Rms()[0];
  ASSERT_GT(before, 0.1);
  EXPECT_EQ(SoundOutPlatformHold(voice), 1u);
  EXPECT_EQ(SoundOutPlatformHold(voice), 1u);  // a second hold keeps the saved volume
  EXPECT_NEAR(float(GuestRef<SoundOutPlatformVoice>(voice).held_volume), std::pow(10.0, -0.3), 1e-6);
  EXPECT_EQ(Rms()[0], 0.0);
  EXPECT_EQ(SoundOutPlatformPoll(voice), 1u);  // held and started counts as playing
  EXPECT_EQ(SoundOutPlatformUnhold(voice), 1u);
  EXPECT_NEAR(Rms()[0], before, before * 0.01);
  EXPECT_EQ(SoundOutPlatformUnhold(voice), 1u);  // not held: nothing to do
}

TEST_F(SoundPlatformServicesTest, AHeldOnceVoiceStopsAndResumes) {
  const uint32_t voice = Voice();
  Play(voice, Tone(48000), 48000, false);
  SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 0, 0.0f);
  ASSERT_GT(Rms(2)[0], 0.1);
  EXPECT_EQ(SoundOutPlatformHold(voice), 1u);
  EXPECT_EQ(Rms(2)[0], 0.0);
  EXPECT_EQ(SoundOutPlatformUnhold(voice), 1u);
  EXPECT_GT(Rms(2)[0], 0.1);
}

TEST_F(SoundPlatformServicesTest, ALoopingBufferLoopsAndAOnceBufferEnds) {
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    const uint32_t voice = Voice();
    Play(voice, Tone(480), 480, loop);
    SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 0, 0.0f);
    Rms(8);  // 2048 frames: past the buffer's 480
    const double late = Rms(4)[0];
    if (loop) {
      EXPECT_NEAR(late, ToneRms(), ToneRms() * 0.01);
    } else {
      EXPECT_EQ(late, 0.0);
    }
    SoundOutPlatformStop(voice);
  }
}

TEST_F(SoundPlatformServicesTest, TheStartedCountGoesDownOnceWhateverStopsOrPollsTheVoice) {
  const uint32_t voice = Voice();
  // A stop of a voice that never started leaves the count.
  EXPECT_EQ(SoundOutPlatformStop(voice), 1u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);
  EXPECT_EQ(SoundOutPlatformPoll(voice), 0u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);

  Play(voice, Tone(480), 480, false);
  EXPECT_EQ(g_sound_out_voice_count->count, 1u);
  EXPECT_EQ(SoundOutPlatformPoll(voice), 1u);
  EXPECT_EQ(SoundOutPlatformBusy(voice), 1);
  Rms(4);  // played out
  EXPECT_EQ(SoundOutPlatformBusy(voice), 0);
  EXPECT_EQ(SoundOutPlatformPoll(voice), 0u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);
  EXPECT_EQ(GuestRef<SoundOutPlatformVoice>(voice).started, 0u);
  EXPECT_EQ(SoundOutPlatformStop(voice), 1u);  // found idle before: no second count-down
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);

  Play(voice, Tone(480), 480, true);
  EXPECT_EQ(SoundOutPlatformStop(voice), 1u);
  EXPECT_EQ(SoundOutPlatformStop(voice), 1u);
  EXPECT_EQ(SoundOutPlatformPoll(voice), 0u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);
}

TEST_F(SoundPlatformServicesTest, QueriesAnswerThePositionAndTheSamplesPlayed) {
  const uint32_t voice = Voice();
  Play(voice, Tone(48000), 48000, false);
  for (int i = 0; i < 4; ++i) console::AudioRunPass();
  const uint32_t word = Block(8);
  ASSERT_EQ(SoundOutPlatformQueryCount(voice, word), 1u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(word), 4 * console::kAudioPassFrames);
  ASSERT_EQ(SoundOutPlatformQuery(voice, word + 4), 1u);
  EXPECT_GT(GuestRef<be<uint32_t>>(word + 4), 0u);

  // A voice the library does not know: every service fails, Busy with the library's result.
  const uint32_t none = Block(sizeof(SoundOutPlatformVoice));
  GuestRef<SoundOutPlatformVoice>(none).library_voice = 0xDEAD0000;
  EXPECT_LT(SoundOutPlatformBusy(none), 0);
  EXPECT_EQ(SoundOutPlatformPoll(none), 1u);  // a failed query counts as playing
  EXPECT_EQ(SoundOutPlatformStop(none), 0u);
  EXPECT_EQ(SoundOutPlatformSetVolume(none, 0.0f), 0u);
  EXPECT_EQ(SoundOutPlatformSetFrequency(none, 0.0f), 0u);
  EXPECT_EQ(SoundOutPlatformQuery(none, word), 0u);
  EXPECT_EQ(SoundOutPlatformQueryCount(none, word), 0u);
  EXPECT_EQ(SoundOutPlatformSetLevel(none, kSoundOutMainOutput, 0, 0.0f), 0u);
  GuestRef<SoundOutPlatformVoice>(none).looping = 1;
  EXPECT_EQ(SoundOutPlatformHold(none), 0u);
  EXPECT_EQ(GuestRef<SoundOutPlatformVoice>(none).word104, 0u);  // flags change only on success
}

TEST_F(SoundPlatformServicesTest, TheLoopRegionMustEndAtTheEndOfTheData) {
  const uint32_t voice = Block(sizeof(SoundOutPlatformVoice));
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  SoundOutBufferSetData(voice, 0x4000, 1000);
  EXPECT_EQ(v.submit.data, 0x4000u);
  ASSERT_EQ(SoundOutBufferSetLoop(voice, 0, 1000), 1u);
  EXPECT_EQ(v.submit.loop_count, -1);
  EXPECT_EQ(v.submit.pcm.loop_length, 1000u);
  EXPECT_EQ(SoundOutBufferSetLoop(voice, 0, 999), 0u);
  EXPECT_EQ(SoundOutBufferSetLoop(voice, 0xFFFFFFFF, 1001), 0u);  // the sum wraps to 1000
  EXPECT_EQ(v.submit.loop_count, -1);                              // refusals keep the loop
  EXPECT_EQ(SoundOutBufferSetLoop(voice, 200, 800), 1u);
  EXPECT_EQ(v.submit.pcm.loop_start, 200u);
  ASSERT_EQ(SoundOutBufferSetLoop(voice, 1000, 0), 1u);
  EXPECT_EQ(v.submit.loop_count, 0);
  EXPECT_EQ(v.submit.pcm.loop_start, 0u);
  EXPECT_EQ(v.submit.pcm.loop_length, 0u);
}

TEST_F(SoundPlatformServicesTest, XmaLoopsCopyPerStreamAndAtMostSix) {
  const uint32_t voice = Block(sizeof(SoundOutPlatformVoice));
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  const uint32_t format = Block(sizeof(SoundOutXmaFormatHead) + 8 * sizeof(SoundOutXmaStreamRecord));
  GuestRef<SoundOutXmaFormatHead>(format).stream_count = 8;
  for (uint32_t i = 0; i < 8; ++i) {
    auto& r = GuestRef<SoundOutXmaStreamRecord>(format + 12 + 20 * i);
    r.loop_start = 100 + i;
    r.loop_end = 200 + i;
    r.loop_subframes = 0x5A;
  }
  v.submit.reserved = 0x77;  // the word after the six regions
  EXPECT_EQ(SoundOutXmaLoopCopy(voice, format), 1u);
  EXPECT_EQ(v.submit.loop_count, 0);  // loop count 0, the regions copied all the same
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v.submit.xma[i].start, 100 + i);
    EXPECT_EQ(v.submit.xma[i].end, 200 + i);
    EXPECT_EQ(v.submit.xma[i].subframe_end, 5);
    EXPECT_EQ(v.submit.xma[i].subframe_skip, 10);
  }
  EXPECT_EQ(v.submit.reserved, 0x77u);
  GuestRef<SoundOutXmaFormatHead>(format).loop_count = 1;
  SoundOutXmaLoopCopy(voice, format);
  EXPECT_EQ(v.submit.loop_count, -1);
}

TEST_F(SoundPlatformServicesTest, TheListenerIsStoredWithUnitFrontAndTop) {
  const uint32_t record = Block(sizeof(console::Audio3DListener));
  console::Audio3DListener& l = GuestRef<console::Audio3DListener>(record);
  l.front = {0.0f, 0.0f, 2.0f};
  l.top = {0.0f, 3.0f, 4.0f};
  l.position = {1.0f, 2.0f, 3.0f};
  l.velocity = {4.0f, 5.0f, 6.0f};
  SoundOutListenerSet(record);
  const console::Audio3DListener& got = *g_sound_out_listener;
  EXPECT_FLOAT_EQ(got.front.z, 1.0f);
  EXPECT_FLOAT_EQ(got.top.y, 0.6f);
  EXPECT_FLOAT_EQ(got.top.z, 0.8f);
  EXPECT_FLOAT_EQ(got.position.y, 2.0f);
  EXPECT_FLOAT_EQ(got.velocity.z, 6.0f);
  EXPECT_FLOAT_EQ(l.front.z, 2.0f);  // the caller's record is left as it was
}

TEST_F(SoundPlatformServicesTest, TheDecoderOpensIntoTheVoicesContext) {
  const uint32_t voice = Block(sizeof(SoundOutPlatformVoice));
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  const uint32_t context = core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.decoder_context);
  SoundDecoderCtxInit(context);
  const uint32_t word = Block(4);
  const uint32_t handle = SoundOutDecoderOpen(voice, word);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(word), handle);
  EXPECT_EQ(GuestRef<SoundDecoderCtx>(context).word12, 1u);
  SoundDecoderCtxRelease(context);

  *g_sound_decoder_description = SoundDecoderDescription{0, 0};  // cannot be opened
  GuestRef<SoundDecoderCtx>(context).word12 = 5;
  GuestRef<be<uint32_t>>(word) = 9;
  EXPECT_EQ(SoundOutDecoderOpen(voice, word), 0u);
  EXPECT_EQ(GuestRef<SoundDecoderCtx>(context).word12, 5u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(word), 9u);
}

TEST_F(SoundPlatformServicesTest, TheDescriptionNodesSourceIsPulledUnderTheVoicesLock) {
  const uint32_t voice = Block(sizeof(SoundOutPlatformVoice));
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  const uint32_t lock = core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.lock);
  console::RtlInitializeCriticalSection(lock);
  const uint32_t node = core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.description_node);
  SoundEffectChainCtor(node, 0);
  const uint32_t request = Block(16);
  GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{4, Block(8)};
  EXPECT_EQ(SoundOutPlatformVoicePullSource(voice, request, request + 8), -1);  // no source

  // The description's source: a voice's last stage whose data has ended.
  const uint32_t format = Block(sizeof(SoundOutFormat));
  GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
  const uint32_t slot = Block(4);
  ASSERT_EQ(SoundOutOutputStageCreate(slot, format), 0);
  const uint32_t ended = GuestRef<be<uint32_t>>(slot);
  GuestRef<SoundOutNode>(ended).hold_state = kSoundOutEnded;
  GuestRef<SoundEffectChain>(node).source = ended;
  EXPECT_EQ(SoundOutPlatformVoicePullSource(voice, request, request + 8), kSoundOutPullEnded);
  EXPECT_EQ(GuestRef<console::GuestCriticalSection>(lock).owning_thread, 0u);  // left again

  SoundOutPlatformVoiceSetOwner(voice, 0x1234);
  EXPECT_EQ(v.owner_node, 0x1234u);
  EXPECT_EQ(GuestRef<console::GuestCriticalSection>(lock).owning_thread, 0u);
  SoundOutCallDelete(ended, kSoundOutDeleteFree);
  SoundEffectChainDtor(node);
}

}  // namespace
}  // namespace tarn::sound
