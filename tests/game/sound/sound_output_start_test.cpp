// The output device on the console audio library: creation and start with the 50 ms ring voice,
// refused formats and initialisations, the ring fill at given play positions with every pull
// status, the live thread writing its source into the ring, and the stop in each of the thread's
// states, bounded when the thread cannot end.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_output_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/voices/sound_voice_least.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/console/files.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {

// The scripted source: each pull fills `produce` frames with `value` and answers `status`.
struct OutputTestSource {
  // Atomic throughout, because the test thread changes the script while the output thread may be
  // in the middle of a pull.
  std::atomic<int32_t> status{0};
  std::atomic<uint32_t> produce{UINT32_MAX};  // UINT32_MAX: as many as asked
  std::atomic<int16_t> value{1000};
  std::atomic<uint32_t> pulls{0};
};
OutputTestSource g_output_source;

// Stands in the source's pull slot. It writes its samples and reports the frame count whatever the
// status is, so the caller alone decides what an error or a silent status does to the data.
int32_t SoundOutputTestPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  OutputTestSource& s = g_output_source;
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  // The cap keeps the writes inside the destination; UINT32_MAX therefore comes out as exactly the
  // frames asked for.
  const uint32_t frames = std::min<uint32_t>(r.frames, s.produce.load());
  const SoundOutputGlobals& g = *g_sound_output_globals;
  // A sample is two bytes, so 1200 frames of 4 bytes are 2400 samples, or 4800 bytes.
  const uint32_t samples = frames * (uint32_t(g.frame_bytes) / 2);
  for (uint32_t i = 0; i < samples; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value.load();
  core::GuestRef<be<uint32_t>>(produced) = frames;
  s.pulls++;
  return s.status.load();
}
TARN_GUEST_FUNCTION(SoundOutputTestPull);

// The application callback: counts the phases; phase 0 may be made to take mutex B.
struct OutputTestCallback {
  // Shared between the test thread and the output thread, which is why each member is atomic.
  std::atomic<uint32_t> begins{0};
  std::atomic<uint32_t> ends{0};
  std::atomic<bool> end_takes_b{false};
  std::atomic<bool> in_end{false};
  std::atomic<bool> b_taken_elsewhere{false};  // the callback takes mutex B only after this
  std::atomic<uint32_t> last_processor{0};
  std::atomic<uint32_t> last_tag{0};
  std::atomic<uint32_t> wrong_locks{0};  // phases called without their mutex, or with both
};
OutputTestCallback g_output_callback;

// Runs on the output thread in each pass and records which mutexes that thread holds. A lock error
// is only counted here, and the test compares the count with zero on its own thread.
void SoundOutputTestCallback(uint32_t processor, uint32_t tag, uint32_t phase) {
  OutputTestCallback& c = g_output_callback;
  c.last_processor = processor;
  c.last_tag = tag;
  const bool a = SoundLockAHeldHere();
  const bool b = SoundLockBHeldHere();
  // True when the locking is wrong: the begin phase needs mutex B without A, the other phase needs
  // A without B.
  if (phase == kSoundOutputPhaseBegin ? (!b || a) : (!a || b)) c.wrong_locks++;
  if (phase == kSoundOutputPhaseBegin) {
    c.begins++;
    return;
  }
  c.ends++;
  if (c.end_takes_b) {
    c.in_end = true;
    // Waits with mutex A held until the test owns mutex B, so that the lock below is sure to
    // block. The limit of 5000 short sleeps ends the wait if the test never gets that far.
    for (int i = 0; i < 5000 && !c.b_taken_elsewhere; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The lock can be refused, and only a lock that was taken may be released.
    if (SoundLockB()) SoundUnlockB();
    c.in_end = false;
  }
}
TARN_GUEST_FUNCTION(SoundOutputTestCallback);

namespace {

namespace console = orvix::console;
using core::GuestRef;

constexpr uint16_t kProcessor = 2;
constexpr uint16_t kTag = 7;

// Polls about once a millisecond and answers false once the time is up, so a condition that never
// comes true fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SoundOutputStartTest : public test::GuestKernelTest {
 protected:
  // Resets the globals, fills the class tables and builds a source whose table holds nothing but
  // the pull. No device exists yet; each test makes its own through Create.
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    *g_sound_heap_bytes = 0;
    *g_sound_output_globals = SoundOutputGlobals{};
    *g_sound_out_send_bus = 0;
    g_sound_out_voice_count->count = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundEffectChainTableStaticInit();
    SoundDecoderDescriptionStaticInit();
    SoundOutputThreadTablesStaticInit();
    SoundLocksCreate();
    // The test thread lets go of both mutexes after the creation, because the output thread has to
    // take each of them in its passes.
    SoundUnlockB();
    SoundUnlockA();
    g_output_source.status = 0;
    g_output_source.produce = UINT32_MAX;
    g_output_source.value = 1000;
    g_output_source.pulls = 0;
    g_output_callback.begins = 0;
    g_output_callback.ends = 0;
    g_output_callback.end_takes_b = false;
    g_output_callback.wrong_locks = 0;
    // One test shortens the bounds, and they outlive the fixture, so they are set on the way in
    // and on the way out.
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    scratch_ = SoundHeapAlloc(64);
    table_ = SoundHeapAlloc(sizeof(SoundOutClassTable));
    // The block's content is not assumed to be zero, so each slot is cleared before the pull is
    // put in.
    for (uint32_t i = 0; i < kSoundOutClassSlotCount; ++i) GuestRef<SoundOutClassTable>(table_).slots[i] = 0;
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutputTestPull);
    source_ = SoundHeapAlloc(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(source_).vtable = table_;
    // Counts the three blocks above; a refused creation has to bring the heap back to this figure,
    // not to zero.
    baseline_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    SoundOutputSetStopBounds(kSoundOutputThreadStopMs, kSoundOutputVoiceStopMs);
    // After a stop that gave up on its thread, some blocks stay allocated on purpose and the count
    // cannot reach zero.
    if (!leaked_) {
      SoundHeapFree(source_);
      SoundHeapFree(table_);
      SoundHeapFree(scratch_);
      EXPECT_EQ(*g_sound_heap_bytes, 0u) << "everything the device took is given back";
    }
    console::AudioEngineShutdown();
    // The locks are destroyed only if they are still initialised, so an earlier teardown of them
    // does no harm.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // The scratch block is split by hand: the device slot at 0, the format at 16, the parameters at
  // 32 and the watch handle at 48. The format's four words fill the space up to 32 exactly.
  uint32_t Slot() { return scratch_; }
  uint32_t Format() { return scratch_ + 16; }
  uint32_t Params() { return scratch_ + 32; }
  int32_t Create(uint32_t bits, uint32_t channels, uint32_t rate, uint32_t callback = 0) {
    GuestRef<SoundOutFormat>(Format()) = SoundOutFormat{1, bits, channels, rate};
    GuestRef<SoundOutputParams>(Params()) = SoundOutputParams{0, callback, kProcessor, kTag};
    // A marker that is neither 0 nor a device, so a test can see whether the creation wrote to the
    // slot at all.
    GuestRef<be<uint32_t>>(Slot()) = 0xAAAA;
    const SoundLockBScope hold;  // the manager's hold
    return SoundOutputCreate(Slot(), Format(), Params());
  }
  uint32_t Device() { return GuestRef<be<uint32_t>>(Slot()); }
  // Reads the slot again on each call, so it is valid only while the slot holds a device; the
  // marker or a 0 must not be followed.
  SoundOutputThread& D() { return GuestRef<SoundOutputThread>(Device()); }
  SoundOutputGlobals& G() { return *g_sound_output_globals; }
  // A second handle to the output thread, so that its end can be seen after the stop closed its own.
  uint32_t ThreadWatch() {
    const uint32_t word = scratch_ + 48;
    EXPECT_NE(console::GuestDuplicateHandle(console::kCurrentProcessHandle, D().thread, console::kCurrentProcessHandle,
                                            word, 0, 0, 2),
              0u);
    return GuestRef<be<uint32_t>>(word);
  }
  void ExpectEnded(uint32_t watch) {
    // A wait of 0 ms only asks for the present state: the thread must have ended already when the
    // stop returned.
    EXPECT_EQ(console::GuestWaitForSingleObject(watch, 0), console::kWaitObject0) << "no output thread is left";
    console::GuestCloseHandle(watch);
  }

  uint32_t scratch_ = 0;
  uint32_t table_ = 0;
  uint32_t source_ = 0;
  uint32_t baseline_ = 0;
  bool leaked_ = false;
};

TEST_F(SoundOutputStartTest, A48kStereoDeviceOpensA9600ByteRingAndStartsItsThread) {
  ASSERT_EQ(Create(16, 2, 48000, TARN_GUEST_ADDRESS(SoundOutputTestCallback)), 0);
  ASSERT_NE(Device(), 0xAAAAu);
  EXPECT_EQ(G().device, Device());
  // 48000 frames of 4 bytes are 192000 bytes a second, and 50 ms of that is 9600 bytes.
  EXPECT_EQ(G().ring_size, 9600u);
  // Half the ring, which is 1200 frames or 25 ms.
  EXPECT_EQ(G().frame_size, 4800u);
  EXPECT_EQ(G().frame_bytes, 4u);
  EXPECT_EQ(G().fill, 0u);
  EXPECT_NE(G().ring, 0u);
  EXPECT_NE(G().frame_buffer, 0u);
  EXPECT_EQ(D().voice_mark, kSoundOutputVoiceMark);
  EXPECT_NE(D().ring_voice, 0u);
  EXPECT_NE(D().stop_event, 0u);
  EXPECT_NE(D().thread_id, 0u);
  EXPECT_EQ(console::GuestGetThreadPriority(D().thread), kSoundOutputThreadPriority);
  EXPECT_EQ(*g_sound_output_started, 1u);
  EXPECT_NE(*g_sound_out_send_bus, 0u);
  EXPECT_EQ(GuestRef<SoundOutThreadSlots>(SoundOutputSharedGet()).running[kSoundOutputThreadSlot], 1u);
  const SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(D().ring_voice);
  // The voice plays the whole ring as one endlessly repeated buffer, so the thread only has to
  // rewrite the parts already played.
  EXPECT_EQ(v.submit.data, G().ring);
  EXPECT_EQ(v.submit.size, 9600u);
  EXPECT_EQ(v.submit.loop_count, -1);
  EXPECT_EQ(v.started, 1u);
  EXPECT_EQ(v.looping, kSoundOutSettingsLooping);
  EXPECT_EQ(g_sound_out_voice_count->count, 1u) << "the ring voice counts against the voice limit";

  // The end phase closes a pass, so a second one shows that the thread went round again after its
  // first.
  EXPECT_TRUE(WaitFor([] { return g_output_callback.ends.load() >= 2; })) << "the thread makes its passes";
  EXPECT_EQ(g_output_callback.last_processor, kProcessor);
  EXPECT_EQ(g_output_callback.last_tag, kTag);
  EXPECT_EQ(g_output_callback.wrong_locks, 0u) << "phase 1 under mutex B alone, phase 0 under mutex A alone";
  EXPECT_EQ(SoundOutputOpenVoice(Device(), Format()), 0u) << "a device has one ring voice";
  // The refused second opening must not have disturbed the sizes of the ring in use.
  EXPECT_EQ(G().ring_size, 9600u);

  // Taken before the stop, which closes the device's own thread handle.
  const uint32_t watch = ThreadWatch();
  SoundOutputStop(Slot());
  ExpectEnded(watch);
  EXPECT_EQ(G().device, 0u);
  EXPECT_EQ(G().ring, 0u);
  EXPECT_EQ(G().frame_buffer, 0u);
  EXPECT_EQ(*g_sound_out_send_bus, 0u);
  EXPECT_EQ(g_sound_out_voice_count->count, 0u);
}

TEST_F(SoundOutputStartTest, RefusedFormatsAndInitialisationsLeaveTheSlotAndNothingRunning) {
  struct Case {
    uint32_t bits, channels, rate;
    const char* why;
  };
  const Case cases[] = {
      {16, 1, 22050, "2205 bytes are no whole number of 2-byte frames"},
      {8, 2, 48000, "the device takes 16-bit formats only"},
      {16, 3, 48000, "the device takes one or two channels"},
  };
  // The cases share one set-up, so whatever a refusal left behind would also upset the next round.
  for (const Case& c : cases) {
    orvix::test::LogCapture log;
    EXPECT_EQ(Create(c.bits, c.channels, c.rate), -1) << c.why;
    EXPECT_EQ(Device(), 0xAAAAu) << c.why;
    EXPECT_EQ(G().device, 0u);
    EXPECT_EQ(G().ring, 0u);
    EXPECT_EQ(G().frame_buffer, 0u);
    EXPECT_EQ(*g_sound_out_send_bus, 0u) << "the failed start's bus is released";
    EXPECT_EQ(*g_sound_heap_bytes, baseline_) << c.why;
  }
}

// A device record as the start leaves it, with a ring and frame buffer but no thread.
class SoundOutputFillTest : public SoundOutputStartTest {
 protected:
  // Builds the device by hand with neither thread nor voice, so the fill runs on the test thread
  // and the test chooses the play position.
  void SetUp() override {
    SoundOutputStartTest::SetUp();
    device_ = SoundHeapAlloc(sizeof(SoundOutputThread));
    SoundOutputThreadCtor(device_);
    GuestRef<SoundOutputThread>(device_).source = source_;
    G().ring_size = 9600;
    G().frame_size = 4800;
    G().frame_bytes = 4;
    G().ring = SoundHeapAlloc(9600);
    G().frame_buffer = SoundHeapAlloc(4800);
    // The pattern gives samples of 0x5555, which match neither silence nor the source's 1000, so
    // untouched bytes stand out.
    SoundMemFill(G().ring, 0x55, 9600);
    SoundMemFill(G().frame_buffer, 0x55, 4800);
  }
  void TearDown() override {
    // Ring, frame buffer and record must all go before the base TearDown, which expects the heap
    // count to be zero.
    SoundHeapFree(G().ring);
    SoundHeapFree(G().frame_buffer);
    SoundOutputThreadDelete(device_, kSoundOutDeleteFree);
    SoundOutputStartTest::TearDown();
  }
  int16_t RingSample(uint32_t byte) { return GuestRef<be<int16_t>>(G().ring + byte); }
  uint32_t device_ = 0;
};

TEST_F(SoundOutputFillTest, ThePlayPositionDecidesHowManyFramesAreWrittenAndWhere) {
  struct Case {
    // The distance from fill to position, taken round the ring, is cut down to whole frames of
    // 4800 bytes. Fill 4800 and position 100 give 9600 - 4800 + 100 = 4900, so one frame is
    // written. Fill 7200 and position 2400 give 4800: 2400 bytes go to the ring's end, 2400 to its
    // start, and the fill stops at 2400.
    uint32_t fill, position;
    uint32_t pulls, fill_after;
    uint32_t written_from, written_to;  // bytes of the ring that hold the source's value
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, "equal: no fill"},
      {0, 4800, 1, 4800, 0, 4800, "ahead by one frame"},
      {0, 4799, 0, 0, 0, 0, "ahead by less than a frame"},
      {4800, 0, 1, 0, 4800, 9600, "4800 in 9600: one piece, the fill wraps to 0"},
      {4800, 100, 1, 0, 4800, 9600, "wrapped: ring size - fill + position"},
      {7200, 2400, 1, 2400, 7200, 2400, "a frame split across the end of the ring"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a 1000 can only come from the fill under test.
    SoundMemFill(G().ring, 0, 9600);
    G().fill = c.fill;
    g_output_source.pulls = 0;
    SoundOutputFillToPosition(device_, c.position);
    EXPECT_EQ(g_output_source.pulls, c.pulls) << c.what;
    EXPECT_EQ(G().fill, c.fill_after) << c.what;
    for (uint32_t b = 0; b < 9600; b += 2) {
      // A start above the end means that the written range wraps; equal ends mean that nothing was
      // written.
      const bool inside = c.written_from <= c.written_to ? (b >= c.written_from && b < c.written_to)
                                                         : (b >= c.written_from || b < c.written_to);
      if (RingSample(b) != (inside ? 1000 : 0)) {
        ADD_FAILURE() << c.what << ": ring byte " << b;
        // One report per case is enough, as a misplaced frame would otherwise fail at thousands of
        // bytes.
        break;
      }
    }
  }
}

TEST_F(SoundOutputFillTest, EachPullStatusLeavesTheFrameItsDueContent) {
  struct Case {
    // The silent bytes follow from the frames produced at 4 bytes each: 600 frames keep 2400 bytes
    // and 300 keep 1200. Statuses 3 and 8 keep none, although the source did write its samples.
    int32_t status;
    uint32_t produce;  // frames of the 1200 asked
    uint32_t value_bytes;  // leading bytes of the frame that keep the source's value; the rest is 0
    const char* what;
  };
  const Case cases[] = {
      {0, 1200, 4800, "data: the whole frame"},
      {1, 600, 2400, "a short delivery: the rest is zero"},
      {2, 0, 0, "ended with nothing: a silent frame"},
      {3, 1200, 0, "status 3: silence whatever the source wrote"},
      {8, 1200, 0, "status 8: silence"},
      {-1, 300, 1200, "an error: what it did not produce is zeroed, not the last frame again"},
      {-1, 0, 0, "an error with nothing: silence"},
      {0, 5000, 4800, "more than asked counts as the full frame"},
  };
  for (const Case& c : cases) {
    // Old sound is put in the buffer for each case, so a tail that was not zeroed shows up as
    // 0x5555 in the ring.
    SoundMemFill(G().frame_buffer, 0x55, 4800);  // the last frame's sound
    SoundMemFill(G().ring, 0x55, 9600);
    G().fill = 0;
    g_output_source.status = c.status;
    g_output_source.produce = c.produce;
    SoundOutputFillFrames(device_, 1);
    // The fill moves on by a full frame even after an error or an empty delivery, so the ring
    // stays in step with playback.
    EXPECT_EQ(G().fill, 4800u) << c.what;
    for (uint32_t b = 0; b < 4800; b += 2) {
      if (RingSample(b) != (b < c.value_bytes ? 1000 : 0)) {
        ADD_FAILURE() << c.what << ": ring byte " << b << " holds " << RingSample(b);
        break;
      }
    }
  }
}

TEST_F(SoundOutputFillTest, WithoutASourceTheFrameIsSilent) {
  GuestRef<SoundOutputThread>(device_).source = 0;
  G().fill = 0;
  // Two frames of 4800 bytes cover the 9600 byte ring once and bring the fill back to 0. The ring
  // held the 0x55 pattern before, so zeros prove that silence was written and not merely that
  // nothing happened.
  SoundOutputFillFrames(device_, 2);
  EXPECT_EQ(G().fill, 0u) << "two frames round the ring";
  for (uint32_t b = 0; b < 9600; b += 2) ASSERT_EQ(RingSample(b), 0) << b;
}

TEST_F(SoundOutputStartTest, TheThreadFillsTheRingAsFarAsTheLibraryHasPlayedIt) {
  ASSERT_EQ(Create(16, 2, 48000, TARN_GUEST_ADDRESS(SoundOutputTestCallback)), 0);
  {
    // The thread is already running, and its fill reads the source under mutex B, so the source
    // may only be changed with that mutex held.
    const SoundLockBScope hold;
    D().source = source_;
  }
  g_output_source.value = 12000;
  const uint32_t ends = g_output_callback.ends.load();
  // The first end counted may belong to a pass that began before the source was set; three leave
  // later passes that had it.
  ASSERT_TRUE(WaitFor([&] { return g_output_callback.ends.load() >= ends + 3; }));
  // No library pass has run in this test yet, so the play position has not moved and equals the
  // fill.
  EXPECT_EQ(g_output_source.pulls.load(), 0u) << "nothing played, nothing to fill";
  // Each library pass plays part of the ring; the thread fills behind it.
  for (int i = 0; i < 400 && g_output_source.pulls.load() < 4; ++i) {
    console::AudioRunPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(g_output_source.pulls.load(), 4u) << "two rounds of the ring";
  {
    // A pull is counted before its frame reaches the ring, so taking the mutex also waits for a
    // fill in progress to finish.
    const SoundLockBScope hold;  // the fill runs under mutex B
    for (uint32_t b = 0; b < 9600; b += 2) ASSERT_EQ(int16_t(GuestRef<be<int16_t>>(G().ring + b)), 12000) << b;
    EXPECT_EQ(G().fill % 4800, 0u);
  }
  SoundOutputStop(Slot());
}

TEST_F(SoundOutputStartTest, TheStopEndsTheThreadInEachOfItsStates) {
  // Both rounds use the same slot, so the second also shows that a device can be created again
  // after a stop.
  for (const bool holder : {false, true}) {
    SCOPED_TRACE(holder ? "while another thread holds mutex B" : "while the thread sleeps");
    ASSERT_EQ(Create(16, 2, 48000, TARN_GUEST_ADDRESS(SoundOutputTestCallback)), 0);
    ASSERT_TRUE(WaitFor([] { return g_output_callback.ends.load() >= 1; }));
    const uint32_t watch = ThreadWatch();
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    std::thread other;
    if (holder) {
      // Holds mutex B from a third thread, which leaves an output thread that wants it waiting.
      other = std::thread([&] {
        if (!SoundLockB()) return;
        holding = true;
        WaitFor([&] { return release.load(); });
        SoundUnlockB();
      });
      ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    }
    const auto begin = std::chrono::steady_clock::now();
    if (holder) {
      // Called without mutex B, which the other thread owns until after the checks; taking it here
      // would block for good.
      SoundOutputStop(Slot());  // the test thread stands for a caller on another lock path
    } else {
      const SoundLockBScope lock;  // the manager's hold
      SoundOutputStop(Slot());
    }
    // Staying under the bound shows that the thread really ended and that the stop did not just
    // give up waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(kSoundOutputThreadStopMs));
    ExpectEnded(watch);
    // The mutex is let go only now, so the stop and the thread's end have both been shown to work
    // without it.
    release = true;
    if (other.joinable()) other.join();
    // A thread still alive would raise this count during the next 30 ms.
    const uint32_t ends = g_output_callback.ends.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_output_callback.ends.load(), ends) << "no pass after the stop";
  }
}

TEST_F(SoundOutputStartTest, AThreadStuckInItsPhaseZeroCallbackBoundsTheStopAndKeepsWhatItUses) {
  ASSERT_EQ(Create(16, 2, 48000, TARN_GUEST_ADDRESS(SoundOutputTestCallback)), 0);
  ASSERT_TRUE(WaitFor([] { return g_output_callback.ends.load() >= 1; }));
  const uint32_t watch = ThreadWatch();
  // Device and ring are noted before the stop, as the checks afterwards need the old addresses.
  const uint32_t device = Device();
  const uint32_t ring = G().ring;
  // The thread cannot end in this test, so the bound is cut to 200 ms to keep the wait short.
  SoundOutputSetStopBounds(200, kSoundOutputVoiceStopMs);
  // Must be false before the next line lets the callback wait; otherwise it could take mutex B and
  // leave before the test holds it.
  g_output_callback.b_taken_elsewhere = false;
  g_output_callback.end_takes_b = true;
  ASSERT_TRUE(WaitFor([] { return g_output_callback.in_end.load(); }));
  {
    // The order forces the standstill: the callback is already waiting inside its phase, the test
    // takes mutex B, and only then does the flag send the callback on to the same mutex.
    const SoundLockBScope lock;  // the manager's hold, which the callback wants
    g_output_callback.b_taken_elsewhere = true;
    orvix::test::LogCapture log;
    const auto begin = std::chrono::steady_clock::now();
    SoundOutputStop(Slot());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
    EXPECT_EQ(log.Count("did not end within"), 1u);
    // Read through the saved address. The thread is still alive and may use the voice and the
    // ring, so the stop has to leave both allocated.
    EXPECT_EQ(GuestRef<SoundOutputThread>(device).ring_voice != 0, true) << "the voice stays with the thread";
    EXPECT_EQ(G().ring, ring) << "so does the ring";
  }
  // Keeps any further pass from taking mutex B again. The scope above has ended, so the blocked
  // callback can now get the mutex, release it and return.
  g_output_callback.end_takes_b = false;
  EXPECT_EQ(console::GuestWaitForSingleObject(watch, 5000), console::kWaitObject0)
      << "once mutex B is free the thread sees the stop and ends";
  console::GuestCloseHandle(watch);
  // Tells TearDown to skip the frees and the zero check, which cannot hold after this test.
  leaked_ = true;  // the kept device, ring and voice belong to no one now
}

TEST_F(SoundOutputStartTest, ManyStartsAndStopsLeaveNothingBehind) {
  // Whatever a round failed to give back adds up over 200 rounds and shows in TearDown's byte
  // check.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(Create(16, 2, 48000, TARN_GUEST_ADDRESS(SoundOutputTestCallback)), 0) << i;
    // Odd rounds give the thread time to run; even rounds stop it straight after the start,
    // possibly before its first pass.
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint32_t watch = ThreadWatch();
    {
      const SoundLockBScope lock;
      SoundOutputStop(Slot());
    }
    ExpectEnded(watch);
  }
}

TEST_F(SoundOutputStartTest, AStopWithoutADeviceOnlyWithdrawsAndShutsDown) {
  // A slot of 0 means that there is no device, so the stop has no thread or voice to wait for.
  GuestRef<be<uint32_t>>(Slot()) = 0;
  SoundOutputStop(Slot());
  EXPECT_EQ(G().device, 0u);
}

}  // namespace
}  // namespace tarn::sound
