// The output device's ring as the library plays it: a tone written into the ring behind the play
// position by the output thread is heard whole while the dummy device paces the passes, and the
// stop gives up on a ring voice that stays busy within its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_out_converter.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/audio_tap_recorder.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

namespace console = orvix::console;
using core::GuestRef;

// The device: mono, 48 kHz, so a 4800-byte ring of two 2400-byte frames.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kRingFrames = 2400;
constexpr uint32_t kFrameFrames = 1200;
// The tone: 24 kHz through the converter. Its envelope decays at its own angular rate, so only a
// slow tone lasts the two seconds; this one has no zero crossing in them.
constexpr uint32_t kToneRate = 24000;
constexpr float kToneLevel = 0.5f;
constexpr float kToneFrequency = 0.00015f;  // 0.15 Hz
constexpr size_t kTwoSeconds = 2 * kRate;

using tarn::test::AudioTapRecorder;
using tarn::test::AudioTapRecording;

class SoundOutputRingTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    *g_sound_output_globals = SoundOutputGlobals{};
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutToneGenTableStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutputThreadTablesStaticInit();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    scratch_ = SoundHeapAlloc(64);
  }
  void TearDown() override {
    StopRecording();
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    SoundHeapFree(scratch_);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "everything the device took is given back";
    console::AudioEngineShutdown();
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Slot() { return scratch_; }
  uint32_t Format() { return scratch_ + 16; }
  uint32_t Params() { return scratch_ + 32; }
  // The tap read before every pass from now on, into the one recorder of the test.
  AudioTapRecorder& StartRecording() {
    recording_ = std::make_unique<AudioTapRecording>(table_, scratch_ + 56);
    return recording_->recorder();
  }
  void StopRecording() {
    if (recording_) recording_->Stop();
  }
  uint32_t Device() { return GuestRef<be<uint32_t>>(Slot()); }
  SoundOutputThread& D() { return GuestRef<SoundOutputThread>(Device()); }
  void Create() {
    GuestRef<SoundOutFormat>(Format()) = SoundOutFormat{1, 16, 1, kRate};
    GuestRef<SoundOutputParams>(Params()) = SoundOutputParams{0, 0, 2, 7};
    {
      const SoundLockBScope hold;  // the manager's hold
      ASSERT_EQ(SoundOutputCreate(Slot(), Format(), Params()), 0);
    }
    ASSERT_EQ(g_sound_output_globals->ring_size, 2 * kRingFrames);
    ASSERT_EQ(g_sound_output_globals->frame_size, 2 * kFrameFrames);
  }
  // A second handle to the output thread, so that its end can be seen after the stop closed its own.
  uint32_t ThreadWatch() {
    const uint32_t word = scratch_ + 48;
    EXPECT_NE(console::GuestDuplicateHandle(console::kCurrentProcessHandle, D().thread, console::kCurrentProcessHandle,
                                            word, 0, 0, 2),
              0u);
    return GuestRef<be<uint32_t>>(word);
  }
  void ExpectEnded(uint32_t watch) {
    EXPECT_EQ(console::GuestWaitForSingleObject(watch, 0), console::kWaitObject0) << "no output thread is left";
    console::GuestCloseHandle(watch);
  }

  uint32_t scratch_ = 0;
  std::unique_ptr<AudioTapRecording> recording_;
};

// The longest run of i where the test holds.
template <typename Test>
size_t LongestRun(size_t begin, size_t end, Test test) {
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = begin; i < end; ++i) {
    run = test(i) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(SoundOutputRingTest, ATonePulledThroughTheConverterIsHeardWholeForTwoSeconds) {
  setenv("CI", "1", 1);
  std::unique_ptr<orvix::system::IAudioSystem> created = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
  ASSERT_TRUE(created) << "the dummy device";
  Create();
  // The tone at 24 kHz, the converter delivering the device's 48 kHz.
  const uint32_t nodes = SoundHeapAlloc(32);  // a format, then a node's slot
  const uint32_t node_format = nodes;
  const uint32_t node_slot = nodes + 16;
  GuestRef<SoundOutFormat>(node_format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kToneRate};
  GuestRef<be<uint32_t>>(node_slot) = 0;
  ASSERT_EQ(SoundOutToneGenCreate(node_slot, node_format), 0);
  const uint32_t tone = GuestRef<be<uint32_t>>(node_slot);
  GuestRef<SoundOutFormat>(node_format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
  ASSERT_EQ(SoundOutCreateB(node_slot, node_format), 0);
  const uint32_t conv = GuestRef<be<uint32_t>>(node_slot);
  SoundHeapFree(nodes);
  ASSERT_EQ(SoundOutCallAddSource(conv, tone), 0);
  SoundOutToneGenSetParams(tone, kToneLevel, kToneFrequency);
  console::AudioTapClear();
  AudioTapRecorder& tap = StartRecording();
  {
    const SoundLockBScope hold;
    D().source = conv;
  }
  orvix::audio::SharedVoiceOutputFeed(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*created));
  ASSERT_TRUE(orvix::audio::SharedVoiceOutputFeeding());

  // The ring starts silent; the tone comes once the thread has filled behind the play position.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto heard = [&] {
    const std::vector<float> s = tap.Loudest();
    return std::find_if(s.begin(), s.end(), [](float v) { return v != 0.0f; }) - s.begin();
  };
  while (std::chrono::steady_clock::now() < deadline) {
    if (tap.Frames() > size_t(heard()) + kTwoSeconds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  {
    const SoundLockBScope hold;
    D().source = 0;
  }
  StopRecording();
  // A loaded machine may run the output thread late: the passes that found the ring unwritten
  // played silence there, and say so.
  const uint64_t underruns = console::AudioVoiceUnderruns(GuestRef<SoundOutPlatformVoice>(D().ring_voice).library_voice);
  const uint32_t watch = ThreadWatch();
  SoundOutputStop(Slot());
  ExpectEnded(watch);
  EXPECT_FALSE(orvix::audio::SharedVoiceOutputFeeding());
  SoundOutCallDelete(conv, kSoundOutDeleteFree);
  SoundOutCallDelete(tone, kSoundOutDeleteFree);
  created.reset();

  ASSERT_TRUE(tap.KeptUp()) << "every pass was read from the tap";
  const std::vector<float> s = tap.Loudest();
  const size_t begin = size_t(heard());
  ASSERT_GE(s.size(), begin + kTwoSeconds) << "two seconds of the tone within the deadline";
  const size_t end = begin + kTwoSeconds;
  const float peak = std::abs(*std::max_element(s.begin() + begin, s.begin() + end,
                                                [](float a, float b) { return std::abs(a) < std::abs(b); }));
  ASSERT_GT(peak, 0.05f) << "the tone is heard at its level";
  if (underruns == 0) {
    EXPECT_LT(LongestRun(begin, end, [&](size_t i) { return s[i] == 0.0f; }), size_t(console::kAudioPassFrames))
        << "no zero run longer than a pass";
  }
  // Stale bytes of the ring would repeat what was heard a frame or a ring before; silence may not.
  for (const size_t back : {size_t(kFrameFrames), size_t(kRingFrames)}) {
    EXPECT_LT(LongestRun(begin + back, end, [&](size_t i) { return s[i] != 0.0f && s[i] == s[i - back]; }),
              size_t(console::kAudioPassFrames))
        << "no frame repeated " << back << " samples on: the ring holds what the thread last wrote";
  }
  // The tone changes by far less than a hundredth of its peak from one sample to the next; a gap or
  // a stale piece of the ring shows as a step. With underruns, a step may only lead into or out of
  // silence.
  size_t steps = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    const bool step = std::abs(s[i] - s[i - 1]) > peak / 100;
    const bool at_silence = s[i] == 0.0f || s[i - 1] == 0.0f;
    steps += step && (underruns == 0 || !at_silence) ? 1 : 0;
  }
  EXPECT_EQ(steps, 0u) << (underruns == 0 ? "the tone is continuous"
                                          : "the tone is continuous but for silence where the ring ran out");
}

TEST_F(SoundOutputRingTest, TheStopGivesUpOnARingVoiceThatStaysBusyWithinItsBound) {
  Create();
  const uint32_t library_voice = GuestRef<SoundOutPlatformVoice>(D().ring_voice).library_voice;
  ASSERT_TRUE(console::AudioVoiceHoldBusy(library_voice, true));
  constexpr uint32_t kVoiceBound = 150;
  SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kVoiceBound);
  const uint32_t watch = ThreadWatch();
  orvix::test::LogCapture log;
  const auto begin = std::chrono::steady_clock::now();
  {
    const SoundLockBScope hold;  // the manager's hold
    SoundOutputStop(Slot());
  }
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(kVoiceBound)) << "the stop waited for the voice";
  EXPECT_LT(took, std::chrono::milliseconds(kVoiceBound + 2000)) << "and no longer than its bound";
  EXPECT_EQ(log.Count("still plays after"), 1u);
  ExpectEnded(watch);
  EXPECT_FALSE(console::AudioVoiceHoldBusy(library_voice, false)) << "the busy voice was released all the same";
  EXPECT_EQ(g_sound_output_globals->device, 0u);
  EXPECT_EQ(g_sound_output_globals->ring, 0u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);
}

}  // namespace
}  // namespace tarn::sound
