// The reverb send bus on a timer the test moves: construction and teardown with the audio library,
// preset selection, the cross-fade's timeline from the library's pass callback and the periodic
// update, and its spin lock.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_send_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cmath>
#include <thread>

#include "game/sound/core/sound_timer.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_reverb_presets.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/critical_section.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_set_counter.h"

namespace tarn::sound {
namespace {

constexpr int64_t kFrequency = 1000;  // the counter counts milliseconds

// Only decay and room vary: decay sets how long a later fade-out lasts, and room serves as a tag
// by which a test recognises which settings arrived.
SoundOutReverbSettings Settings(float decay, int32_t room) {
  return SoundOutReverbSettings{room, -100, 0.0f, decay, 0.8f, -200, 0.01f, -300, 0.02f, 100.0f, 100.0f, 5000.0f};
}

// The fixture allocates the bus as raw guest memory, so a test calls SoundOutSendBusCtor and
// SoundOutSendBusDtor itself and chooses whether an audio engine is running.
class SoundSendBusTest : public test::GuestKernelTest {
 protected:
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // allocations below would run on a broken fixture.
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    clock_.emplace(kFrequency, 10000);
    bus_ = orvix::console::GuestMalloc(sizeof(SoundOutSendBus));
    ASSERT_NE(bus_, 0u);
    // The non-zero fill makes a field that the constructor forgets visible: a lock or preset
    // expected to be 0 would read back as 0xCDCDCDCD.
    orvix::console::GuestMemset(bus_, 0xCD, sizeof(SoundOutSendBus));
    settings_ = orvix::console::GuestMalloc(sizeof(SoundOutReverbSettings));
    ASSERT_NE(settings_, 0u);
  }
  void TearDown() override {
    *g_sound_out_send_bus = 0;
    // Only a test that called StartEngine has an engine to shut down.
    if (engine_) orvix::console::AudioEngineShutdown();
    clock_.reset();
    *g_sound_mgr_presets = SoundMgrPresetTable{0, 0};
    GuestKernelTest::TearDown();
  }
  void StartEngine() {
    const uint32_t init = orvix::console::GuestMalloc(sizeof(orvix::console::AudioEngineInitRecord));
    At<orvix::console::AudioEngineInitRecord>(init) = {0, 1, {0, 0}, 0, 0};
    ASSERT_GE(orvix::console::AudioEngineInit(init, 0), 0);
    // Reached only when the start succeeded, because ASSERT_GE returns from this helper; TearDown
    // therefore never shuts down an engine that did not start.
    engine_ = true;
  }
  SoundOutSendBus& B() { return At<SoundOutSendBus>(bus_); }
  // The bus takes a guest address, so the settings go through one guest block that every call
  // overwrites. A change that waits in the bus must therefore live in the bus's own copy.
  void Publish(const SoundOutReverbSettings& s) {
    At<SoundOutReverbSettings>(settings_) = s;
    SoundOutSendBusPublish(bus_, settings_);
  }
  // Moves the timer on and runs the periodic update.
  void Step(int64_t ms) {
    // The timer has to move first, since the update measures the time passed since its last
    // counted step.
    test::SoundSetCounter::Advance(ms);
    SoundOutSendBusUpdateFades(bus_);
  }
  uint32_t State(uint32_t slot) { return B().state[slot]; }
  // A mono platform voice playing a looping full-scale-half 1 kHz tone to the main output and the
  // bus's two sends.
  uint32_t PlayingVoice() {
    namespace console = orvix::console;
    SoundOutNodeTablesStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    const uint32_t voice = console::GuestMalloc(sizeof(SoundOutPlatformVoice));
    // Fields that this helper does not set read as zero.
    console::GuestMemset(voice, 0, sizeof(SoundOutPlatformVoice));
    SoundOutPlatformVoice& v = At<SoundOutPlatformVoice>(voice);
    console::RtlInitializeCriticalSection(core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.lock));
    const uint32_t creation = console::GuestMalloc(sizeof(console::AudioVoiceCreation));
    console::GuestMemset(creation, 0, sizeof(console::AudioVoiceCreation));
    console::AudioVoiceCreation& c = At<console::AudioVoiceCreation>(creation);
    c.kind = console::kAudioFormatPcm;
    c.channels = 1;
    c.streams[0].sample_rate = 48000;
    c.byte57 = 3;
    c.destinations = 6;
    c.byte59 = 1;
    c.one = 1.0f;
    // Creation comes before the submit and start below, which use the library handle found in the
    // voice.
    EXPECT_GE(console::AudioSourceVoiceCreate(creation, voice), 0);
    v.dsp.destination_channels = 6;
    v.dsp.matrix = SoundHeapAlloc(6 * 4);  // the voice's finalisation frees it
    // Six 4-byte gains, one for each destination of the mono channel, start at zero before the
    // targets are set.
    console::GuestMemset(v.dsp.matrix, 0, 6 * 4);
    EXPECT_EQ(SoundOutPlatformSetTargets(voice, kSoundOutTargetsMono), 1u);
    constexpr uint32_t kFrames = 4800;  // 100 ms: whole 1 kHz cycles
    const uint32_t data = console::GuestMalloc(kFrames * 2);
    for (uint32_t i = 0; i < kFrames; ++i) {
      // At 48000 Hz, 48 samples make one 1 kHz cycle. The crest at i = 12 is 0.5 x 32767 =
      // 16383.5, rounded to 16384, which is 0.5 of full scale: the level the send test takes as
      // full.
      At<be<int16_t>>(data + 2 * i) = int16_t(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * i / 48.0)));
    }
    SoundOutBufferSetData(voice, data, kFrames * 2);
    // The loop bounds are in bytes: 4800 frames of 2 bytes give 9600. The range holds 100 whole
    // cycles, so the wrap adds no jump that could disturb a measured peak.
    EXPECT_EQ(SoundOutBufferSetLoop(voice, 0, kFrames * 2), 1u);
    EXPECT_GE(console::AudioVoiceSubmit(v.library_voice, core::GuestFieldAddress<SoundOutPlatformVoice>(voice, v.submit), 1), 0);
    EXPECT_GE(console::AudioVoiceStart(v.library_voice, console::kAudioStartLoop), 0);
    return voice;
  }
  // The peak of a send voice's last pass.
  double SendPeak(uint32_t slot) {
    double peak = 0;
    // The absolute value lets the negative half of the tone count too. Only the most recent pass
    // is seen, so a test has to run a pass after a change before it measures.
    for (const float s : orvix::console::AudioSubmixLastPass(B().send[slot])) peak = std::max(peak, double(std::fabs(s)));
    return peak;
  }

  // Optional, so that the clock can start after the base SetUp and end before the base TearDown.
  std::optional<test::SoundSetCounter> clock_;
  uint32_t bus_ = 0;
  uint32_t settings_ = 0;
  bool engine_ = false;
};

TEST_F(SoundSendBusTest, ConstructionIsSilentAndTeardownReleasesWhatTheBusHolds) {
  StartEngine();
  ASSERT_EQ(SoundOutSendBusCtor(bus_), bus_);
  EXPECT_EQ(B().voices.root, 0u);
  // An empty set points at its own header, which lies 4 bytes into the bus.
  EXPECT_EQ(B().voices.leftmost, bus_ + 4);
  EXPECT_EQ(B().voices.count, 0u);
  EXPECT_EQ(B().step_interval, kSoundOutFadeStepMs);
  EXPECT_NE(B().timer, kSoundNoTimer);
  EXPECT_EQ(B().lock, 0u);
  EXPECT_EQ(B().preset, 0u);
  for (const int32_t level : {int32_t(B().initial.room), int32_t(B().initial.room_hf), int32_t(B().initial.reflections),
                              int32_t(B().initial.reverb)}) {
    EXPECT_EQ(level, -10000);
  }
  ASSERT_EQ(SoundOutSendBusCreateSends(bus_), 1u);
  EXPECT_NE(B().send[0], 0u);
  EXPECT_NE(B().send[1], 0u);
  EXPECT_NE(B().send[0], B().send[1]);
  EXPECT_NE(B().registration, 0u);
  // One active slot and one idle slot form the stable state from which a cross-fade can start.
  EXPECT_EQ(State(0), kSoundOutSendActive);
  EXPECT_EQ(State(1), kSoundOutSendIdle);
  EXPECT_EQ(B().loaded[0].room, -10000) << "slot 0 holds the initial settings";

  // A voice set node is freed with the bus.
  const uint32_t node = SoundHeapAlloc(sizeof(SoundOutSendBusNode));
  // A hand-built tree of one node: no children, and the header at bus_ + 4 as its parent. It comes
  // from the engine heap, so the byte count checked below stays above 0 unless the destructor
  // frees it.
  At<SoundOutSendBusNode>(node) = {{0, 0, bus_ + 4, 0}, 0x1234};
  B().voices = {node, node, node, 0, 1};
  SoundOutSendBusDtor(bus_);
  EXPECT_EQ(B().send[0], 0u);
  EXPECT_EQ(B().send[1], 0u);
  EXPECT_EQ(B().timer, kSoundNoTimer);
  // Teardown leaves the base class's table in place, as a C++ destructor chain does.
  EXPECT_EQ(B().class_table, g_sound_base_data_class.address());
  EXPECT_EQ(B().voices.root, 0u);
  EXPECT_EQ(B().voices.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the timer and the voice set are freed";
  // The callback is withdrawn: a pass no longer reaches the bus.
  B().pending = 1;
  // With a change pending and the lock free, neither of these would hold back a callback that was
  // still registered.
  B().lock = 0;
  orvix::console::AudioRunPass();
  EXPECT_EQ(B().pending, 1u);
}

TEST_F(SoundSendBusTest, WithoutAnEngineNoSendIsMade) {
  SoundOutSendBusCtor(bus_);
  EXPECT_EQ(SoundOutSendBusCreateSends(bus_), 0u);
  EXPECT_EQ(B().send[0], 0u);
  // Teardown has to cope with a bus whose sends were never made; its timer still has to be freed.
  SoundOutSendBusDtor(bus_);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundSendBusTest, PresetsPublishOncePerChangeAndUnknownOnesPublishNothing) {
  SoundOutSendBusCtor(bus_);
  const uint32_t table = orvix::console::GuestMalloc(2 * sizeof(SoundOutReverbPreset));
  // Presets are found by id and not by position: id 5 is the second entry.
  At<SoundOutReverbPreset>(table) = {4, Settings(2.0f, -1000)};
  At<SoundOutReverbPreset>(table + sizeof(SoundOutReverbPreset)) = {5, Settings(3.0f, -500)};
  *g_sound_mgr_presets = SoundMgrPresetTable{table, 2};

  SoundOutSendBusSelectPreset(bus_, 5);
  EXPECT_EQ(B().preset, 5u);
  EXPECT_EQ(B().pending, 1u);
  EXPECT_EQ(B().pending_settings.room, -500);
  EXPECT_EQ(B().pending_settings.decay_time, 3.0f);
  // No engine runs here, so no pass consumes the change and the test clears it by hand.
  B().pending = 0;
  SoundOutSendBusSelectPreset(bus_, 5);
  EXPECT_EQ(B().pending, 0u) << "the same id again publishes nothing";

  SoundOutSendBusSelectPreset(bus_, 0);
  EXPECT_EQ(B().pending, 1u);
  EXPECT_EQ(B().pending_settings.room, -10000) << "id 0: the initial, silent settings";
  B().pending = 0;

  SoundOutSendBusSelectPreset(bus_, 9);
  // The id is recorded although the table has no entry for it.
  EXPECT_EQ(B().preset, 9u);
  EXPECT_EQ(B().pending, 0u) << "an unknown id publishes nothing";

  // A publish during a cross-fade (busy 1) is stored; any other busy value drops it.
  B().busy = 1;
  Publish(Settings(1.0f, -42));
  EXPECT_EQ(B().pending, 1u);
  EXPECT_EQ(B().pending_settings.room, -42);
  B().pending = 0;
  B().busy = 2;
  Publish(Settings(1.0f, -43));
  EXPECT_EQ(B().pending, 0u);
  // The settings block already holds -43 here, so -42 shows both that the publish was dropped and
  // that the bus keeps a copy.
  EXPECT_EQ(B().pending_settings.room, -42);
  EXPECT_EQ(B().lock, 0u) << "every publish releases the lock";
  SoundOutSendBusDtor(bus_);
}

TEST_F(SoundSendBusTest, ACrossFadeFollowsItsTimelineAndALaterChangeWaitsForIt) {
  StartEngine();
  SoundOutSendBusCtor(bus_);
  ASSERT_EQ(SoundOutSendBusCreateSends(bus_), 1u);
  // The initial settings decay over 1 s: slot 0's fade-out lasts 50 + 1000 x (1 + 1) ms.
  Publish(Settings(2.0f, -1000));
  orvix::console::AudioRunPass();  // the library's pass applies it
  EXPECT_EQ(B().pending, 0u);
  EXPECT_EQ(B().busy, 1u);
  EXPECT_EQ(State(0), kSoundOutSendFadingOut);
  EXPECT_EQ(B().remaining[0], 2050);
  EXPECT_EQ(State(1), kSoundOutSendFadingIn);
  EXPECT_EQ(B().remaining[1], kSoundOutFadeInMs);
  EXPECT_EQ(B().loaded[1].room, -1000);
  EXPECT_EQ(B().lock, 0u);

  // Two changes while it runs: they wait, and the later one replaces the earlier.
  Publish(Settings(1.0f, -2000));
  Publish(Settings(1.0f, -3000));
  orvix::console::AudioRunPass();
  // The pass found a fade still running, so it left the change waiting and did not touch slot 0's
  // settings.
  EXPECT_EQ(B().pending, 1u);
  EXPECT_EQ(B().loaded[0].room, -10000);

  Step(100);  // exactly one step interval: no step yet
  EXPECT_EQ(B().remaining[1], kSoundOutFadeInMs);
  EXPECT_EQ(B().remaining[0], 2050);
  // The refused step did not move the stamp, so this one counts the whole 101 ms and not just the
  // last one.
  Step(1);  // 101 ms since the stamp
  EXPECT_EQ(B().remaining[1], kSoundOutFadeInMs - 101);
  EXPECT_EQ(B().remaining[0], 2050 - 101);
  EXPECT_EQ(g_sound_out_send_states->state[0], kSoundOutSendFadingOut) << "the states' mirror";
  EXPECT_EQ(g_sound_out_send_states->state[1], kSoundOutSendFadingIn);

  // Slot 1 has 899 ms left and 4 x 225 = 900 uses them up, while slot 0 still has about 1049 to
  // go.
  for (int i = 0; i < 4; ++i) Step(225);  // 1001 ms in all
  EXPECT_EQ(State(1), kSoundOutSendActive);
  EXPECT_EQ(State(0), kSoundOutSendFadingOut);
  EXPECT_EQ(B().busy, 1u) << "one active, one fading out";
  orvix::console::AudioRunPass();
  EXPECT_EQ(B().pending, 1u) << "still no stable state";

  // Each step truncates its milliseconds from single-precision seconds, so a step may count one
  // millisecond less than the timer moved.
  int64_t elapsed = 101 + 4 * 225;
  // The bound only ends the loop if the slot never turns idle: 8 x 210 = 1680 ms is well over the
  // 1049 or so that remain.
  for (int i = 0; i < 8 && State(0) != kSoundOutSendIdle; ++i) {
    Step(210);
    elapsed += 210;
  }
  EXPECT_EQ(State(0), kSoundOutSendIdle);
  EXPECT_GE(elapsed, 2050);
  // Five steps bring the total to 1001 + 1050 = 2051. If truncated milliseconds make a sixth
  // necessary it is 2261, still below the limit of 2275.
  EXPECT_LT(elapsed, 2050 + 210 + 15) << "a step or so past its length, less a millisecond a step";
  EXPECT_EQ(B().busy, 0u);
  EXPECT_EQ(g_sound_out_send_states->state[0], kSoundOutSendIdle);

  orvix::console::AudioRunPass();
  EXPECT_EQ(B().pending, 0u);
  EXPECT_EQ(B().loaded[0].room, -3000) << "only the second change";
  // The slots have swapped roles: the idle one takes the new settings and the active one fades
  // out.
  EXPECT_EQ(State(0), kSoundOutSendFadingIn);
  EXPECT_EQ(State(1), kSoundOutSendFadingOut);
  // The length follows the decay of the settings being left, 50 + 1000 x (1 + 2) = 3050, and not
  // the 1 s of the new ones.
  EXPECT_EQ(B().remaining[1], 50 + 3000) << "slot 1 decays over 2 s";
  SoundOutSendBusDtor(bus_);
}

TEST_F(SoundSendBusTest, RegisteredVoicesReachTheSendsAtTheFadesLevels) {
  StartEngine();
  SoundOutSendBusCtor(bus_);
  ASSERT_EQ(SoundOutSendBusCreateSends(bus_), 1u);
  *g_sound_out_send_bus = bus_;
  const uint32_t voice = PlayingVoice();
  SoundOutPlatformVoiceRegister(bus_, voice);
  ASSERT_EQ(B().voices.count, 1u);
  orvix::console::AudioRunPass();
  const double full = 0.5;
  // Converts decibels to a linear gain: -20 dB, for example, would give a tenth of the tone's 0.5.
  const double fixed = full * std::pow(10.0, double(SoundOutFixedSendLevel()) / 20.0);
  // With a fixed level near zero, a voice that never reached the send would pass the next check.
  ASSERT_GT(fixed, 0.01);
  EXPECT_NEAR(SendPeak(0), fixed, fixed * 0.02) << "registered at the fixed level on the active send";
  EXPECT_EQ(SendPeak(1), 0.0);

  Publish(Settings(1.0f, -1000));
  orvix::console::AudioRunPass();  // the fade starts
  Step(101);
  orvix::console::AudioRunPass();
  // Slot 1 rises linearly, slot 0 falls: gains 1 - 899/1000 and (1949 - 1050) / 1000.
  EXPECT_NEAR(SendPeak(1), full * 0.101, full * 0.101 * 0.02);
  // The old send gets quieter only during its first 1000 ms; the last 1050 of its 2050 run at the
  // floor, which is why 1050 is subtracted.
  EXPECT_NEAR(SendPeak(0), full * 0.899, full * 0.899 * 0.02);
  // 1200 ms more make 1301 in all: slot 1 has finished, and slot 0 has about 749 ms left, inside
  // its silent tail.
  for (int i = 0; i < 6; ++i) Step(200);
  orvix::console::AudioRunPass();
  EXPECT_EQ(State(1), kSoundOutSendActive);
  EXPECT_NEAR(SendPeak(1), full, full * 0.02) << "0 dB once faded in";
  EXPECT_LT(SendPeak(0), full * 1e-4) << "past its audible second, the old send is at the floor";

  // Finalising takes the voice out of the bus's set, so it is done while the bus still stands.
  SoundOutPlatformVoiceFinalize(voice);
  EXPECT_EQ(B().voices.count, 0u);
  SoundOutSendBusSetSendLevel(bus_, 1, 0.0f);  // an empty set: nothing to do
  SoundOutSendBusDtor(bus_);
}

TEST_F(SoundSendBusTest, TheLockRefusesItsHolderTheCallbackOnlyTriesAndWaitersGetItOnRelease) {
  SoundOutSendBusCtor(bus_);
  ASSERT_EQ(SoundOutSpinLock(bus_, 1), 1u);
  {
    orvix::test::LogCapture log;
    // The thread that holds the lock asks again; waiting would never end, as only this thread can
    // release it.
    EXPECT_EQ(SoundOutSpinLock(bus_, 1), 0u) << "no wait for oneself";
    EXPECT_FALSE(log.lines().empty());
  }
  B().pending = 1;
  B().state[0] = kSoundOutSendActive;
  // Called by the thread that holds the lock, it gives up at once and leaves the change for a
  // later pass.
  SoundOutSendBusApplyPending(bus_);
  EXPECT_NE(B().pending, 0u);

  // Another thread tries (fails), then waits until the release.
  std::atomic<uint32_t> tried{2}, waited{2};
  // Both results start at 2, which the lock does not return, so 2 means that the thread has not
  // answered yet.
  std::thread other([&] {
    tried = SoundOutSpinLock(bus_, 0);
    waited = SoundOutSpinLock(bus_, 1);
    SoundOutSpinUnlock(bus_);
  });
  // The deadline keeps a thread that never answers from spinning this loop for ever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tried == 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(tried, 0u);
  // The release must come before the join: the other thread is waiting for this lock and could not
  // finish otherwise.
  SoundOutSpinUnlock(bus_);
  other.join();
  EXPECT_EQ(waited, 1u);
  EXPECT_EQ(B().lock, 0u);
  SoundOutSendBusDtor(bus_);
}

}  // namespace
}  // namespace tarn::sound
