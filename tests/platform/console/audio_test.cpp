#include "orvix/console/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "orvix/audio/sdl_audio_sink.h"
#include "orvix/console/critical_section.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/fuzz/console_audio_xma_input.h"

namespace orvix::console {
namespace {

constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
constexpr uint32_t kRecords = 0x40000000;  // records, 64 KiB
constexpr uint32_t kData = 0x40100000;     // sample data
constexpr uint32_t kPassRoutine = ppc::kCodeBase + 0x100;
constexpr double kPi = 3.14159265358979;

std::atomic<uint32_t> g_pass_calls{0};
std::atomic<uint32_t> g_pass_context{0};
std::atomic<bool> g_pass_slow{false};
std::atomic<bool> g_in_pass{false};

void PassRoutine(PPCContext& ctx, uint8_t*) {
  g_in_pass = true;
  g_pass_context = ctx.r3.u32;
  if (g_pass_slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ++g_pass_calls;
}

class ConsoleAudioTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kRecords, 0x10000);
    CommitOrFail(kData, 0x100000);
    auto* init = At<AudioEngineInitRecord>(kRecords);
    *init = {0, 1, {}, 0, 0};
    ASSERT_EQ(AudioEngineInit(kRecords, 0), kAudioOk);
    AudioTapClear();
    g_pass_calls = 0;
    g_pass_slow = false;
    next_ = kRecords + 0x100;
  }
  void TearDown() override { AudioEngineShutdown(); }

  template <typename T>
  T* At(uint32_t address) {
    return memory().At<T>(address);
  }
  // A fresh guest record of n bytes, zeroed.
  uint32_t Alloc(uint32_t n) {
    const uint32_t at = next_;
    next_ += (n + 15) & ~15u;
    std::memset(At<uint8_t>(at), 0, n);
    return at;
  }
  uint32_t Pcm16(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      *At<be<int16_t>>(kData + uint32_t(2 * i)) = int16_t(std::lround(samples[i] * 32767.0f));
    }
    return uint32_t(2 * samples.size());
  }
  static std::vector<float> Tone(double hz, size_t frames, float amplitude = 0.5f) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) s[i] = amplitude * float(std::sin(2 * kPi * hz * double(i) / kAudioRate));
    return s;
  }

  // A mono PCM voice at rate, its outputs: main (input 0 to the given channels) and any sends.
  uint32_t MonoVoice(uint32_t rate = kAudioRate) {
    const uint32_t c = Alloc(sizeof(AudioVoiceCreation));
    auto* creation = At<AudioVoiceCreation>(c);
    creation->kind = kAudioFormatPcm;
    creation->channels = 1;
    creation->streams[0].sample_rate = rate;
    creation->destinations = 6;
    const uint32_t word = Alloc(4);
    EXPECT_EQ(AudioSourceVoiceCreate(c, word), kAudioOk);
    return *At<be<uint32_t>>(word);
  }
  // Connects input 0 to every output channel of each target, at the given gains of channels 0, 1.
  void Route(uint32_t voice, std::vector<uint32_t> targets, float left, float right) {
    const uint32_t entries = Alloc(6 * sizeof(AudioChannelMapEntry));
    for (uint8_t i = 0; i < 6; ++i) *At<AudioChannelMapEntry>(entries + 8 * i) = {0, i, {}, 0.0f};
    const uint32_t map = Alloc(sizeof(AudioCountedList));
    *At<AudioCountedList>(map) = {6, {}, entries};
    const uint32_t list = Alloc(8 * uint32_t(targets.size()));
    for (size_t i = 0; i < targets.size(); ++i) *At<AudioOutputTarget>(list + 8 * uint32_t(i)) = {targets[i], map};
    const uint32_t outputs = Alloc(sizeof(AudioCountedList));
    *At<AudioCountedList>(outputs) = {uint8_t(targets.size()), {}, list};
    ASSERT_EQ(AudioVoiceSetOutputs(voice, outputs), kAudioOk);
    for (uint8_t o = 0; o < targets.size(); ++o) SetGains(voice, o, {left, right, 0, 0, 0, 0});
  }
  void SetGains(uint32_t voice, uint8_t output, std::vector<float> gains) {
    const uint32_t entries = Alloc(6 * sizeof(AudioChannelGain));
    for (uint8_t i = 0; i < 6; ++i) *At<AudioChannelGain>(entries + 8 * i) = {i, {}, gains[i]};
    const uint32_t counted = Alloc(sizeof(AudioCountedList));
    *At<AudioCountedList>(counted) = {6, {}, entries};
    const uint32_t one = Alloc(sizeof(AudioOutputVolumes));
    *At<AudioOutputVolumes>(one) = {output, {}, counted};
    const uint32_t list = Alloc(sizeof(AudioCountedList));
    *At<AudioCountedList>(list) = {1, {}, one};
    ASSERT_EQ(AudioVoiceSetOutputVolumes(voice, list), kAudioOk);
  }
  int32_t Submit(uint32_t voice, uint32_t bytes, int32_t loop_count = 0, uint32_t loop_start = 0,
                 uint32_t loop_length = 0) {
    const uint32_t b = Alloc(sizeof(AudioSubmitBlock));
    auto* block = At<AudioSubmitBlock>(b);
    block->data = kData;
    block->size = bytes;
    block->loop_count = loop_count;
    block->pcm.loop_start = loop_start;
    block->pcm.loop_length = loop_length;
    return AudioVoiceSubmit(voice, b, 1);
  }
  // Runs passes and answers channel ch of the main output over them.
  std::vector<float> Passes(uint32_t n, uint32_t ch) {
    AudioTapClear();
    for (uint32_t i = 0; i < n; ++i) AudioRunPass();
    const std::vector<float> all = AudioTapRead();
    std::vector<float> out;
    for (size_t i = ch; i < all.size(); i += kAudioChannels) out.push_back(all[i]);
    return out;
  }
  static double Rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
  }
  static uint32_t ZeroCrossings(const std::vector<float>& s) {
    uint32_t n = 0;
    for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
  }
  uint8_t StateFlags(uint32_t voice) {
    const uint32_t r = Alloc(sizeof(AudioVoiceStateRecord));
    EXPECT_EQ(AudioVoiceGetState(voice, r), kAudioOk);
    return At<AudioVoiceStateRecord>(r)->flags;
  }
  uint32_t Word(uint32_t address) { return *At<be<uint32_t>>(address); }

  uint32_t next_ = 0;
};

TEST_F(ConsoleAudioTest, EngineRecordsAndThreadId) {
  AudioEngineShutdown();
  EXPECT_LT(AudioEngineInit(0, 0), 0);
  EXPECT_LT(AudioEngineInit(0x30000000, 0), 0) << "not committed";
  const uint32_t word = Alloc(4);
  EXPECT_EQ(AudioSourceVoiceCreate(Alloc(92), word), kAudioFail) << "no engine";
  ASSERT_EQ(AudioEngineInit(kRecords, 0), kAudioOk);
  EXPECT_EQ(GuestGetCurrentThreadId(), CurrentGuestThreadId());
}

TEST_F(ConsoleAudioTest, ToneReadsBackAtVolumeAndChannelGains) {
  const uint32_t voice = MonoVoice();
  ASSERT_NE(voice, 0u);
  Route(voice, {kAudioMainOutput}, 1.0f, 0.25f);
  ASSERT_EQ(Submit(voice, Pcm16(Tone(1000, 48000))), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  for (const float volume : {1.0f, 0.5f, 0.1f}) {
    ASSERT_EQ(AudioVoiceSetVolume(voice, volume), kAudioOk);
    const double expected = 0.5 / std::sqrt(2.0) * volume;
    EXPECT_NEAR(Rms(Passes(8, 0)), expected, expected * 0.01) << volume;
    EXPECT_NEAR(Rms(Passes(8, 1)), expected * 0.25, expected * 0.01) << volume;
    EXPECT_EQ(Rms(Passes(2, 2)), 0.0) << "an unconnected channel stays silent";
  }
  const uint32_t got = Alloc(4);
  ASSERT_EQ(AudioVoiceGetVolume(voice, got), kAudioOk);
  EXPECT_FLOAT_EQ(*At<be<float>>(got), 0.1f);
  EXPECT_EQ(StateFlags(voice) & (kAudioStatePlaying | kAudioStateQueued), kAudioStatePlaying | kAudioStateQueued);
  EXPECT_EQ(AudioVoiceStop(voice, 1), kAudioOk);
  EXPECT_EQ(Rms(Passes(2, 0)), 0.0);
  EXPECT_EQ(StateFlags(voice) & kAudioStatePlaying, 0);
  EXPECT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  EXPECT_GT(Rms(Passes(2, 0)), 0.0) << "a stopped voice starts where it stopped";
  EXPECT_EQ(AudioVoiceStop(voice, 1), kAudioOk);
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(512, 0.25f))), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  EXPECT_NEAR(Passes(1, 0)[0], 0.25f * 0.1f, 1e-4) << "a stopped voice plays a new buffer from its start";
}

TEST_F(ConsoleAudioTest, PitchScalesTheRateAndIsHeldInItsRange) {
  const uint32_t voice = MonoVoice(24000);  // half the output rate: plays at half speed
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(voice, Pcm16(Tone(2000, 48000))), kAudioOk);  // 1 kHz at 24 kHz
  ASSERT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  const uint32_t base = ZeroCrossings(Passes(16, 0));
  ASSERT_EQ(AudioVoiceSetPitch(voice, float(std::log(2.0))), kAudioOk);
  const uint32_t doubled = ZeroCrossings(Passes(16, 0));
  EXPECT_NEAR(double(doubled), 2.0 * base, 2.0);
  EXPECT_EQ(AudioVoiceSetPitch(voice, 1e30f), kAudioOk) << "held at the bound";
  EXPECT_LT(AudioVoiceSetPitch(voice, std::nanf("")), 0);
}

TEST_F(ConsoleAudioTest, OnceEndsAndLoopRepeatsItsRegion) {
  // 1,000 frames of a constant: once it ends within the first pass; looping it goes on.
  const uint32_t bytes = Pcm16(std::vector<float>(1000, 0.5f));
  const uint32_t once = MonoVoice();
  Route(once, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(once, bytes), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(once, 0), kAudioOk);
  std::vector<float> out = Passes(8, 0);
  EXPECT_NEAR(out[999], 0.5f, 1e-3);
  EXPECT_EQ(out[1000], 0.0f);
  EXPECT_EQ(StateFlags(once) & (kAudioStatePlaying | kAudioStateQueued), 0) << "found idle";
  const uint32_t count = Alloc(4);
  ASSERT_EQ(AudioVoiceGetQueuedCount(once, count), kAudioOk);
  EXPECT_EQ(Word(count), 1000u) << "samples played";

  const uint32_t looped = MonoVoice();
  Route(looped, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(looped, bytes, -1, 400, 1600), kAudioOk);  // frames 200..1000
  ASSERT_EQ(AudioVoiceRelease(once), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(looped, kAudioStartLoop), kAudioOk);
  out = Passes(16, 0);
  EXPECT_NEAR(out[4000], 0.5f, 1e-3);
  EXPECT_NE(StateFlags(looped) & kAudioStatePlaying, 0);
  ASSERT_EQ(AudioVoiceGetQueuedCount(looped, count), kAudioOk);
  EXPECT_EQ(Word(count), 16u * kAudioPassFrames);
  ASSERT_EQ(AudioVoiceGetPosition(looped, count), kAudioOk);
  const uint32_t frame = Word(count) / 2;
  EXPECT_GE(frame, 200u);
  EXPECT_LT(frame, 1000u);
  EXPECT_EQ(AudioVoiceFlush(looped), kAudioOk);
  EXPECT_EQ(Rms(Passes(2, 0)), 0.0);
}

// A playing buffer is read where it lies: what the guest writes behind the play position is
// heard on the next round, and a buffer taken away stops its voice instead of being read.
TEST_F(ConsoleAudioTest, APlayingBufferIsReadFromGuestMemoryAsItPlays) {
  const uint32_t bytes = Pcm16(std::vector<float>(2048, 0.25f));
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(voice, bytes, -1), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  Pcm16(std::vector<float>(2048, -0.5f));  // after the submit and the start
  std::vector<float> out = Passes(4, 0);
  EXPECT_NEAR(out.front(), -0.5f, 1e-3) << "not the copy of the submit";
  EXPECT_NEAR(out.back(), -0.5f, 1e-3);
  // Half the ring played: the half behind the play position is rewritten, as a ring filler does.
  Pcm16(std::vector<float>(1024, 0.75f));
  out = Passes(8, 0);
  EXPECT_NEAR(out[0], -0.5f, 1e-3) << "frame 1024 on, not rewritten";
  EXPECT_NEAR(out[1023], -0.5f, 1e-3);
  EXPECT_NEAR(out[1024], 0.75f, 1e-3) << "the rewritten half on the next round";
  EXPECT_NEAR(out[2047], 0.75f, 1e-3);

  ASSERT_TRUE(memory().Protect(kData, 0x10000, memory::kProtectNone));
  {
    test::LogCapture log;
    out = Passes(3, 0);
    EXPECT_EQ(log.Count("no longer guest memory"), 1u);
  }
  EXPECT_EQ(Rms(out), 0.0) << "nothing is read from the buffer once it is gone";
  EXPECT_EQ(StateFlags(voice) & kAudioStatePlaying, 0) << "the voice has stopped";
  ASSERT_TRUE(memory().Protect(kData, 0x10000, memory::kProtectReadWrite));
}

// The test hook keeps a voice busy after its stop and flush, as a voice the library is slow to
// let go; cleared, the state query answers what the voice does.
TEST_F(ConsoleAudioTest, AVoiceHeldBusyAnswersPlayingUntilReleased) {
  const uint32_t voice = MonoVoice();
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(512, 0.25f))), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  ASSERT_TRUE(AudioVoiceHoldBusy(voice, true));
  ASSERT_EQ(AudioVoiceStop(voice, 0), kAudioOk);
  ASSERT_EQ(AudioVoiceFlush(voice), kAudioOk);
  EXPECT_EQ(StateFlags(voice), kAudioStatePlaying | kAudioStateQueued);
  ASSERT_TRUE(AudioVoiceHoldBusy(voice, false));
  EXPECT_EQ(StateFlags(voice), 0);
  EXPECT_FALSE(AudioVoiceHoldBusy(voice + 1000, true)) << "no such voice";
}

TEST_F(ConsoleAudioTest, SendVoicesCarryTheirShareIntoTheMainOutput) {
  const uint32_t word = Alloc(8);
  const uint32_t creation = Alloc(sizeof(AudioSubmixCreation));
  ASSERT_EQ(AudioSubmixVoiceCreate(creation, word), kAudioOk);
  ASSERT_EQ(AudioSubmixVoiceCreate(creation, word + 4), kAudioOk);
  EXPECT_LT(AudioSubmixVoiceCreate(creation, Alloc(4)), 0) << "two sends";
  const uint32_t send0 = Word(word);
  const uint32_t send1 = Word(word + 4);
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput, send0, send1}, 0.0f, 0.0f);
  SetGains(voice, 1, {0.5f, 0.5f, 0, 0, 0, 0});
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(4096, 0.5f))), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, 0), kAudioOk);
  ASSERT_EQ(AudioVoiceSetVolume(send0, 0.5f), kAudioOk);
  const std::vector<float> main = Passes(1, 0);
  const std::vector<float> on_send = AudioSubmixLastPass(send0);
  ASSERT_EQ(on_send.size(), kAudioPassFrames * kAudioChannels);
  EXPECT_NEAR(on_send[0], 0.25f, 1e-3);
  EXPECT_EQ(AudioSubmixLastPass(send1)[0], 0.0f);
  EXPECT_NEAR(main[10], 0.125f, 1e-3) << "the send's share at its volume";
  EXPECT_TRUE(AudioSubmixLastPass(voice).empty());
}

TEST_F(ConsoleAudioTest, PassCallbackRunsOncePerPassAndUnregisterWaitsForIt) {
  runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), kImage));
  table.RegisterFunction(kPassRoutine, &PassRoutine);
  const uint32_t registration = Alloc(4);
  ASSERT_EQ(AudioPassCallbackRegister(1, kPassRoutine, 0x1234, registration), kAudioOk);
  ASSERT_NE(Word(registration), 0u);
  for (int i = 0; i < 3; ++i) AudioRunPass();
  EXPECT_EQ(g_pass_calls, 3u);
  EXPECT_EQ(g_pass_context, 0x1234u);

  g_pass_slow = true;
  g_in_pass = false;
  std::thread pass([] { AudioRunPass(); });
  for (int i = 0; i < 2000 && !g_in_pass; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(g_in_pass);
  EXPECT_EQ(AudioPassCallbackUnregister(Word(registration)), kAudioOk);
  EXPECT_EQ(g_pass_calls, 4u) << "returned only after the running call";
  pass.join();
  AudioRunPass();
  EXPECT_EQ(g_pass_calls, 4u);
  EXPECT_LT(AudioPassCallbackUnregister(Word(registration)), 0);
}

// An effect whose Process takes its voice's lock (a host mutex here), as the game's does.
constexpr uint32_t kEffectCreate = ppc::kCodeBase + 0x200;
constexpr uint32_t kEffectProcess = ppc::kCodeBase + 0x300;
constexpr uint32_t kEffectRelease = ppc::kCodeBase + 0x400;
constexpr uint8_t kEffectId = 7;

enum class ProcessMode { kPlain, kTakesTheVoiceLock, kReleasesItsVoice };
std::atomic<ProcessMode> g_process_mode{ProcessMode::kPlain};
std::atomic<uint32_t> g_effect_object{0};
std::atomic<uint32_t> g_effect_voice{0};
std::atomic<bool> g_in_process{false};
std::atomic<bool> g_process_gave_up{false};
std::atomic<int32_t> g_self_release{0};
std::atomic<uint32_t> g_releases{0};
std::mutex g_voice_lock;
std::mutex g_release_thread_mutex;
std::thread::id g_release_thread;

void EffectCreate(PPCContext& ctx, uint8_t*) {
  *memory::Memory::active()->At<be<uint32_t>>(ctx.r5.u32) = g_effect_object.load();
  ctx.r3.u64 = 0;
}

void EffectProcess(PPCContext& ctx, uint8_t*) {
  g_in_process = true;
  if (g_process_mode == ProcessMode::kTakesTheVoiceLock) {
    // Bounded, so that a release that waits for this Process ends the test instead of hanging it.
    bool taken = false;
    for (int i = 0; i < 10000 && !(taken = g_voice_lock.try_lock()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (taken) g_voice_lock.unlock();
    g_process_gave_up = !taken;
  } else if (g_process_mode == ProcessMode::kReleasesItsVoice) {
    g_self_release = AudioVoiceRelease(g_effect_voice);
  }
  ctx.r3.u64 = 0;
}

void EffectRelease(PPCContext& ctx, uint8_t*) {
  ++g_releases;
  std::lock_guard hold(g_release_thread_mutex);
  g_release_thread = std::this_thread::get_id();
  ctx.r3.u64 = 1;  // a reference left: the object is not freed
}

// A voice's effect objects are released once, whatever runs its Process when the voice goes: no
// pass; a pass whose Process waits for the voice lock the releasing thread holds (the release
// returns, and the objects go as that Process ends); a Process that releases its own voice.
TEST_F(ConsoleAudioTest, EffectObjectsAreReleasedOnceWithoutWaitingOnTheirVoicesLock) {
  runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), kImage));
  table.RegisterFunction(kEffectCreate, &EffectCreate);
  table.RegisterFunction(kEffectProcess, &EffectProcess);
  table.RegisterFunction(kEffectRelease, &EffectRelease);
  const uint32_t slots = Alloc(4 * kAudioEffectSlotCount);
  *At<be<uint32_t>>(slots + 4 * kAudioEffectSlotProcess) = kEffectProcess;
  *At<be<uint32_t>>(slots + 4 * kAudioEffectSlotRelease) = kEffectRelease;
  const uint32_t object = Alloc(4);
  *At<be<uint32_t>>(object) = slots;
  g_effect_object = object;

  const uint32_t description = Alloc(sizeof(AudioDescription));
  At<AudioDescription>(description)->id = kEffectId;
  At<AudioDescription>(description)->words[0] = kEffectCreate;
  const uint32_t descriptions = Alloc(sizeof(AudioCountedList));
  *At<AudioCountedList>(descriptions) = {1, {}, description};
  ASSERT_EQ(AudioDescriptionsRegister(descriptions), kAudioOk);
  const uint32_t entry = Alloc(sizeof(AudioEffectChainEntry));
  At<AudioEffectChainEntry>(entry)->effect = kEffectId;
  const uint32_t entries = Alloc(4);
  *At<be<uint32_t>>(entries) = entry;
  const uint32_t chain = Alloc(sizeof(AudioEffectChain));
  *At<AudioEffectChain>(chain) = {1, {}, entries};
  const uint32_t bytes = Pcm16(Tone(440, kAudioPassFrames * 4));

  const auto playing_voice = [&] {
    const uint32_t c = Alloc(sizeof(AudioVoiceCreation));
    auto* creation = At<AudioVoiceCreation>(c);
    creation->kind = kAudioFormatPcm;
    creation->channels = 1;
    creation->streams[0].sample_rate = kAudioRate;
    creation->destinations = 6;
    creation->effect_chain = chain;
    const uint32_t word = Alloc(4);
    EXPECT_EQ(AudioSourceVoiceCreate(c, word), kAudioOk);
    const uint32_t voice = Word(word);
    EXPECT_EQ(Submit(voice, bytes, 1), kAudioOk);
    EXPECT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
    return voice;
  };
  const auto released_on = [&] {
    std::lock_guard hold(g_release_thread_mutex);
    return g_release_thread;
  };
  const auto await = [](const std::atomic<bool>& flag) {
    for (int i = 0; i < 10000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
  };

  for (const ProcessMode mode : {ProcessMode::kPlain, ProcessMode::kTakesTheVoiceLock, ProcessMode::kReleasesItsVoice}) {
    SCOPED_TRACE(int(mode));
    g_process_mode = mode;
    g_in_process = false;
    g_process_gave_up = false;
    g_self_release = 1;
    g_releases = 0;
    const uint32_t voice = playing_voice();
    g_effect_voice = voice;
    if (mode == ProcessMode::kPlain) {
      AudioRunPass();
      EXPECT_TRUE(g_in_process);
      EXPECT_EQ(AudioVoiceRelease(voice), kAudioOk);
      EXPECT_EQ(g_releases, 1u) << "released at once with no Process running";
      EXPECT_EQ(released_on(), std::this_thread::get_id());
      continue;
    }
    std::atomic<bool> pass_done{false};
    std::thread::id pass_thread;
    std::unique_lock voice_lock(g_voice_lock, std::defer_lock);
    if (mode == ProcessMode::kTakesTheVoiceLock) voice_lock.lock();
    std::thread pass([&] {
      AudioRunPass();
      pass_done = true;
    });
    pass_thread = pass.get_id();
    if (mode == ProcessMode::kTakesTheVoiceLock) {
      ASSERT_TRUE(await(g_in_process));
      EXPECT_EQ(AudioVoiceRelease(voice), kAudioOk);
      EXPECT_FALSE(g_process_gave_up) << "the release returned while the Process still waited for the voice lock";
      EXPECT_EQ(g_releases, 0u) << "not while the Process runs";
      voice_lock.unlock();
    }
    if (!await(pass_done)) {
      // A pass that deadlocked on its own insert cannot be joined: end here rather than hang.
      ADD_FAILURE() << "the pass did not end";
      std::fprintf(stderr, "the pass did not end\n");
      std::_Exit(1);
    }
    pass.join();
    EXPECT_FALSE(g_process_gave_up);
    if (mode == ProcessMode::kReleasesItsVoice) EXPECT_EQ(g_self_release, kAudioOk);
    EXPECT_EQ(g_releases, 1u) << "released once, as the Process ended";
    EXPECT_EQ(released_on(), pass_thread);
    AudioRunPass();
    EXPECT_EQ(g_releases, 1u);
  }
}

TEST_F(ConsoleAudioTest, DamagedCompressedPacketsAreRefused) {
  const uint32_t c = Alloc(sizeof(AudioVoiceCreation));
  auto* creation = At<AudioVoiceCreation>(c);
  creation->kind = kAudioFormatXma;
  creation->channels = 1;
  creation->streams[0] = {48000, 2, {}};
  const uint32_t word = Alloc(4);
  ASSERT_EQ(AudioSourceVoiceCreate(c, word), kAudioOk);
  const uint32_t voice = Word(word);
  std::memset(At<uint8_t>(kData), 0, 4096);
  *At<be<uint32_t>>(kData + 2048) = 1u << 26 | 20000u << 11;  // its frame starts past its end
  EXPECT_LT(Submit(voice, 4096), 0) << "a damaged packet";
  EXPECT_LT(Submit(voice, 1000), 0) << "a part packet";
  creation->channels = 0;
  EXPECT_LT(AudioSourceVoiceCreate(c, word), 0) << "no streams";
}

// A device that takes every block at once, as fast as the thread mixes.
class CountingSink final : public audio::AudioSink {
 public:
  bool Queue(std::span<const float> samples) override {
    blocks_ += samples.empty() ? 0 : 1;
    return true;
  }
  size_t QueuedFrames() const override { return 0; }
  uint64_t blocks() const { return blocks_; }

 private:
  std::atomic<uint64_t> blocks_{0};
};

TEST_F(ConsoleAudioTest, VoicesComeAndGoWhileTheProcessingThreadRuns) {
  runtime::FunctionTable table;
  ASSERT_TRUE(table.Initialize(memory(), kImage));
  table.RegisterFunction(kPassRoutine, &PassRoutine);
  const uint32_t registration = Alloc(4);
  ASSERT_EQ(AudioPassCallbackRegister(1, kPassRoutine, 7, registration), kAudioOk);
  CountingSink sink;
  audio::VoiceOutput& mixer = audio::SharedVoiceOutput();
  mixer.SetSink(&sink);
  struct StopFirst {
    ~StopFirst() { audio::SharedVoiceOutput().SetSink(nullptr); }
  } stop_first;
  mixer.StartThread();
  const uint32_t bytes = Pcm16(Tone(440, 2048));
  const uint32_t records = next_;
  for (int i = 0; i < 50; ++i) {
    const uint32_t voice = MonoVoice();
    Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
    ASSERT_EQ(Submit(voice, bytes), kAudioOk);
    ASSERT_EQ(AudioVoiceStart(voice, i % 2), kAudioOk);
    ASSERT_EQ(AudioVoiceSetPitch(voice, 0.1f * float(i % 5)), kAudioOk);
    StateFlags(voice);
    ASSERT_EQ(AudioVoiceRelease(voice), kAudioOk);
    next_ = records;
  }
  for (int i = 0; i < 2000 && sink.blocks() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(AudioPassCallbackUnregister(Word(registration)), kAudioOk);
  const uint32_t calls = g_pass_calls;
  mixer.SetSink(nullptr);  // stops the thread
  EXPECT_GE(sink.blocks(), 8u);
  EXPECT_GE(calls, 1u);
  EXPECT_EQ(g_pass_calls, calls) << "none after the unregistration returned";
}

// A device that takes blocks at the output rate, as the audio device does.
class PacedSink final : public audio::AudioSink {
 public:
  bool Queue(std::span<const float> samples) override {
    queued_ += samples.size() / kAudioChannels;
    return true;
  }
  size_t QueuedFrames() const override {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const uint64_t played = uint64_t(seconds * kAudioRate);
    return queued_ > played ? size_t(queued_ - played) : 0;
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<uint64_t> queued_{0};
};

// The guest rewrites the half of a looping ring that is not playing while the processing thread
// plays it, in order from the start, and tells the library after each write, nothing else: the
// passes that reach the half afterwards read what it wrote.
TEST_F(ConsoleAudioTest, ARingRewrittenWhileItPlaysIsReadOnceTheWriteIsTold) {
  EXPECT_LT(AudioVoiceBufferWritten(0x1234, 2), 0) << "no such voice";
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  EXPECT_LT(AudioVoiceBufferWritten(voice, 2), 0) << "nothing submitted";
  constexpr uint32_t kFrames = 4096;
  constexpr uint32_t kHalf = kFrames / 2;
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.0f)), -1), kAudioOk);
  EXPECT_EQ(AudioVoiceBufferWritten(voice, 0), kAudioOk) << "a ring, said before its first write";
  EXPECT_LT(AudioVoiceBufferWritten(voice, 2 * kFrames + 2), 0) << "more than the buffer";
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  PacedSink sink;
  audio::VoiceOutput& mixer = audio::SharedVoiceOutput();
  mixer.SetSink(&sink);
  struct StopFirst {
    ~StopFirst() { audio::SharedVoiceOutput().SetSink(nullptr); }
  } stop_first;
  mixer.StartThread();
  const uint32_t position = Alloc(4);
  uint32_t writes = 0;
  uint32_t next = 0;  // the half written next: the ring is written in order
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (writes < 6 && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(AudioVoiceGetPosition(voice, position), kAudioOk);
    const uint32_t frame = Word(position) / 2;
    // Early in the other half: this one is a whole quarter of the ring away from any pass.
    if (frame / kHalf == next || frame % kHalf >= kHalf / 4) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    for (uint32_t i = 0; i < kHalf; ++i) *At<be<int16_t>>(kData + 2 * (next * kHalf + i)) = int16_t(8192);
    ASSERT_EQ(AudioVoiceBufferWritten(voice, 2 * kHalf), kAudioOk);
    ++writes;
    next ^= 1;
  }
  mixer.SetSink(nullptr);
  ASSERT_EQ(writes, 6u);
  const std::vector<float> last = mixer.LastBlock();
  ASSERT_FALSE(last.empty());
  if (AudioVoiceUnderruns(voice) == 0) EXPECT_NEAR(last[0], 0.25f, 1e-3) << "both halves rewritten";
  ASSERT_EQ(AudioVoiceFlush(voice), kAudioOk);
  EXPECT_LT(AudioVoiceBufferWritten(voice, 2), 0) << "flushed";
}

// A looping buffer its owner says is a ring plays its first lap as it lies and then silence until
// a write is told, never that lap again; an ordinary looping buffer plays its lap over and over.
TEST_F(ConsoleAudioTest, ARingSaidSoPlaysItsFirstLapOnceUntilItIsWritten) {
  constexpr uint32_t kFrames = 2 * kAudioPassFrames;
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "a ring" : "a looping buffer");
    const uint32_t voice = MonoVoice();
    Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
    ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.5f)), -1), kAudioOk);
    ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
    if (ring) ASSERT_EQ(AudioVoiceBufferWritten(voice, 0), kAudioOk);
    const std::vector<float> heard = Passes(4, 0);
    ASSERT_EQ(heard.size(), size_t(2 * kFrames));
    size_t wrong = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
      wrong += std::abs(heard[i] - (i < kFrames || !ring ? 0.5f : 0.0f)) > 1e-3f ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(AudioVoiceUnderruns(voice), ring ? 2u : 0u);
  }
}

// A ring written only part way: the passes play what was written and then silence, not the bytes
// of the lap before, and count an underrun; the bytes written on are played when the ring reaches
// them next.
TEST_F(ConsoleAudioTest, ARingWrittenPartWayPlaysSilencePastTheWriteAndThenTheNewBytes) {
  constexpr uint32_t kFrames = 4 * kAudioPassFrames;
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.5f)), -1), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  auto write = [&](uint32_t from, uint32_t frames, float value) {
    for (uint32_t i = from; i < from + frames; ++i) *At<be<int16_t>>(kData + 2 * i) = int16_t(std::lround(value * 32767));
    ASSERT_EQ(AudioVoiceBufferWritten(voice, 2 * frames), kAudioOk);
  };
  // Frames counted from the start across laps: the submitted lap, then 384 frames of the next,
  // written behind the play position after the second pass, then 128 frames more, written after
  // the sixth, too late for that lap.
  auto expected = [&](size_t i) {
    if (i < kFrames) return 0.5f;
    if (i < kFrames + 384) return 0.25f;
    if (i >= 2 * kFrames + 384 && i < 2 * kFrames + 512) return -0.25f;
    return 0.0f;
  };
  std::vector<float> heard = Passes(2, 0);
  write(0, 384, 0.25f);
  for (const float f : Passes(4, 0)) heard.push_back(f);
  EXPECT_EQ(AudioVoiceUnderruns(voice), 1u) << "the sixth pass ran past the write";
  write(384, 128, -0.25f);
  for (const float f : Passes(5, 0)) heard.push_back(f);
  ASSERT_EQ(heard.size(), size_t(11 * kAudioPassFrames));
  size_t wrong = 0;
  for (size_t i = 0; i < heard.size(); ++i) wrong += std::abs(heard[i] - expected(i)) > 1e-3f ? 1 : 0;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(AudioVoiceUnderruns(voice), 6u) << "every pass from the sixth reached unwritten bytes";
  Passes(1, 0);
  const uint32_t position = Alloc(4);
  ASSERT_EQ(AudioVoiceGetPosition(voice, position), kAudioOk);
  EXPECT_EQ(Word(position), 0u) << "three laps played: the ring plays from its start next";
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.5f)), -1), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  EXPECT_EQ(AudioVoiceUnderruns(voice), 0u) << "counted afresh for a new buffer";
}

// The owner writes the half of a two-half ring behind the play position, as the output device's
// thread does, and tells each write once it is done; once, its write lands while the voice already
// plays in that half (a late thread). The rest of that half is heard from it in that lap, and every
// later half is heard once, in order: none is rewritten before it was played.
TEST_F(ConsoleAudioTest, ARingWrittenLateIsHeardInItsLapAndNoWriteOverrunsThePlayPosition) {
  constexpr uint32_t kFrames = 4 * kAudioPassFrames;
  constexpr uint32_t kHalf = kFrames / 2;
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.5f)), -1), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  ASSERT_EQ(AudioVoiceBufferWritten(voice, 0), kAudioOk);
  const uint32_t position = Alloc(4);
  uint32_t fill = 0;  // the owner's next half, in frames
  uint32_t writes = 0;
  // Writes the half behind the play position with the next value; true when it did.
  auto write_behind = [&] {
    EXPECT_EQ(AudioVoiceGetPosition(voice, position), kAudioOk);
    const uint32_t frame = Word(position) / 2;
    const uint32_t behind = frame >= fill ? frame - fill : kFrames - fill + frame;
    if (behind < kHalf) return false;
    const int16_t value = int16_t(std::lround(0.1f * float(++writes) * 32767.0f));
    for (uint32_t i = 0; i < kHalf; ++i) *At<be<int16_t>>(kData + 2 * (fill + i)) = value;
    fill = (fill + kHalf) % kFrames;
    return true;
  };
  auto told = [&] { ASSERT_EQ(AudioVoiceBufferWritten(voice, 2 * kHalf), kAudioOk); };
  std::vector<float> heard = Passes(2, 0);
  ASSERT_TRUE(write_behind()) << "the first half has played";
  for (const float f : Passes(3, 0)) heard.push_back(f);  // the write is told only within the next lap
  told();
  for (int pass = 0; pass < 9; ++pass) {
    if (write_behind()) told();
    for (const float f : Passes(1, 0)) heard.push_back(f);
  }
  // By pass: the submitted lap, a pass of silence before the late write, its second pass, then two
  // passes of every later write.
  const float kExpected[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.5f};
  ASSERT_EQ(heard.size(), std::size(kExpected) * kAudioPassFrames);
  for (size_t p = 0; p < std::size(kExpected); ++p) {
    size_t wrong = 0;
    for (size_t i = 0; i < kAudioPassFrames; ++i) wrong += std::abs(heard[p * kAudioPassFrames + i] - kExpected[p]) > 1e-3f;
    EXPECT_EQ(wrong, 0u) << "pass " << p << " plays " << heard[p * kAudioPassFrames] << " for " << kExpected[p];
  }
  EXPECT_EQ(AudioVoiceUnderruns(voice), 1u) << "only the pass before the late write";
}

// A write across the ring's end told late, with the voice already in its part past the end: that
// part is heard at once, the part the voice has passed is not replayed.
TEST_F(ConsoleAudioTest, ARingWriteAcrossItsEndToldLateIsHeardFromThePlayPosition) {
  constexpr uint32_t kFrames = 4 * kAudioPassFrames;
  const uint32_t voice = MonoVoice();
  Route(voice, {kAudioMainOutput}, 1.0f, 1.0f);
  ASSERT_EQ(Submit(voice, Pcm16(std::vector<float>(kFrames, 0.5f)), -1), kAudioOk);
  ASSERT_EQ(AudioVoiceStart(voice, kAudioStartLoop), kAudioOk);
  ASSERT_EQ(AudioVoiceBufferWritten(voice, 0), kAudioOk);
  auto write = [&](uint32_t from, uint32_t frames, float value) {
    for (uint32_t i = from; i < from + frames; ++i) {
      *At<be<int16_t>>(kData + 2 * (i % kFrames)) = int16_t(std::lround(value * 32767));
    }
    ASSERT_EQ(AudioVoiceBufferWritten(voice, 2 * frames), kAudioOk);
  };
  // Frames counted from the start across laps: the submitted lap; 640 frames of the next, written
  // in time; 512 more from frame 640 on, over the end, told once the voice has reached the end.
  auto expected = [&](size_t i) {
    if (i < kFrames) return 0.5f;
    if (i < kFrames + 640) return 0.25f;
    if (i >= 2 * kFrames && i < 2 * kFrames + 128) return -0.25f;
    return 0.0f;
  };
  std::vector<float> heard = Passes(3, 0);
  write(0, 640, 0.25f);
  for (const float f : Passes(5, 0)) heard.push_back(f);
  write(640, 512, -0.25f);
  for (const float f : Passes(1, 0)) heard.push_back(f);
  ASSERT_EQ(heard.size(), size_t(9 * kAudioPassFrames));
  size_t wrong = 0;
  for (size_t i = 0; i < heard.size(); ++i) wrong += std::abs(heard[i] - expected(i)) > 1e-3f ? 1 : 0;
  EXPECT_EQ(wrong, 0u);
}

TEST(ConsoleAudioXmaSeeds, SeedsAndTheirCutsDecodeSoundlyOrAreRefused) {
  size_t decoded = 0;
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("console_audio_xma_fuzz", 16, 257,
                                                           [&](const uint8_t* d, size_t n) {
    audio::DecodedVoice v;
    uint32_t channels = 0;
    if (!ConsoleAudioXmaFuzzInput(d, n, v, channels)) return;
    ++decoded;
    ASSERT_EQ(v.channels, channels);
    for (float s : v.samples) ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
  });
  EXPECT_EQ(seeds, 4u);
  EXPECT_GE(decoded, 1u);
}

class Console3DTest : public ConsoleAudioTest {
 protected:
  struct Result {
    std::vector<float> matrix;
    float doppler, distance;
  };
  Result Calculate(Audio3DVector position, Audio3DVector velocity = {0, 0, 0}) {
    const uint32_t l = Alloc(sizeof(Audio3DListener));
    *At<Audio3DListener>(l) = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    const uint32_t e = Alloc(sizeof(Audio3DEmitter));
    auto* emitter = At<Audio3DEmitter>(e);
    emitter->position = position;
    emitter->velocity = velocity;
    emitter->channel_count = 1;
    emitter->curve_distance_scaler = 1.0f;
    emitter->doppler_scaler = 1.0f;
    const uint32_t matrix = Alloc(24);
    const uint32_t d = Alloc(sizeof(Audio3DDspSettings));
    auto* dsp = At<Audio3DDspSettings>(d);
    dsp->matrix = matrix;
    dsp->source_channels = 1;
    dsp->destination_channels = 6;
    EXPECT_EQ(Audio3DCalculate(l, e, kAudio3DCalculateMatrix | kAudio3DCalculateDoppler, d), kAudioOk);
    Result r{{}, dsp->doppler_factor, dsp->distance};
    for (uint32_t i = 0; i < 6; ++i) r.matrix.push_back(*At<be<float>>(matrix + 4 * i));
    return r;
  }
};

TEST_F(Console3DTest, DistanceAzimuthAndDoppler) {
  ASSERT_EQ(Audio3DInit(kAudio3DSpeakerMask, 343.5f), kAudioOk);
  for (const float d : {1.0f, 2.0f, 4.0f, 8.0f}) {
    const Result ahead = Calculate({0, 0, d});
    EXPECT_FLOAT_EQ(ahead.distance, d);
    EXPECT_EQ(ahead.matrix, (std::vector<float>{0, 0, 1, 0, 0, 0})) << "ahead: the centre";
    EXPECT_FLOAT_EQ(ahead.doppler, 1.0f);
  }
  const Result right = Calculate({1, 0, 0});
  EXPECT_NEAR(right.matrix[1], 1.0f, 1e-6) << "to the right: front right";
  EXPECT_NEAR(right.matrix[5], 0.0f, 1e-6);
  const Result half = Calculate({1, 0, 1});  // 45 degrees: centre and front right at equal power
  EXPECT_NEAR(half.matrix[2], std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(half.matrix[1], std::sqrt(0.5f), 1e-5);
  const Result behind = Calculate({0, 0, -3});
  EXPECT_NEAR(behind.matrix[4], std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(behind.matrix[5], std::sqrt(0.5f), 1e-5);
  EXPECT_EQ(behind.matrix[3], 0.0f) << "never the low-frequency channel";
  // Toward the listener at a tenth of the speed of sound: 343.5 / (343.5 - 34.35).
  EXPECT_NEAR(Calculate({0, 0, 10}, {0, 0, -34.35f}).doppler, 1.1111111f, 1e-5);
  EXPECT_NEAR(Calculate({0, 0, 10}, {0, 0, 34.35f}).doppler, 343.5f / (343.5f + 34.35f), 1e-5);
  EXPECT_NEAR(Calculate({0, 0, 10}, {0, 0, -1e6f}).doppler, 2.0f, 1e-5) << "held at half the speed of sound";
  const Result here = Calculate({0, 0, 0}, {0, 0, -50});
  EXPECT_EQ(here.distance, 0.0f);
  EXPECT_EQ(here.doppler, 1.0f) << "at the listener";
  EXPECT_EQ(here.matrix[2], 1.0f);
}

}  // namespace
}  // namespace orvix::console
