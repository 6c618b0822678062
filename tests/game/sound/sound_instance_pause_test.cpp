// Counted pause and resume of instances through the guest calling convention: immediate and
// faded, reversed fades carrying their progress, the fade steps' gains and ends, pending stops,
// and the entries that do nothing while the engine is not started.
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/api_a/sound_instance_pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

// The guest thread entry is a plain function that cannot carry a closure, so the body travels
// through this global. It holds one body at a time, and it must stay in place until the thread
// running it has been joined.
std::function<void()> g_sound_walk_test_body;

uint32_t SoundWalkTestThread(uint32_t) {
  g_sound_walk_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundWalkTestThread);

namespace {

using namespace std::chrono_literals;

using bridge::ArgumentForm;

// Builds leaves by hand on voices of the running manager and drives pause and resume on them. Time
// moves only when a test changes g_fake_now, and a fade advances its gain or ends only when a test
// calls Step, so each moment of a fade can be checked by itself.
class SoundInstancePauseTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    *g_sound_engine_started = 1;
    running_.Start();  // the engine's locks too
    accumulator_ = orvix::console::GuestMalloc(16);
    // Taken once the manager is running, so its own allocations are part of the base figure. A
    // test that frees all its leaves and timers must come back to exactly this number.
    manager_heap_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    running_.Stop();
    SoundInstanceFixture::TearDown();
  }
  // A listed leaf on a started voice slot of its own, the manager's silent sound.
  uint32_t Leaf(int32_t key, int32_t owner) {
    const uint32_t i = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(i, 0, sizeof(SoundInstance));
    SoundInstance& in = I(i);
    in.type = kSoundInstanceLeaf;
    in.key = key;
    in.owner = owner;
    in.word32 = running_.SilentVoice();
    // The three timers get the no-timer mark explicitly after the zero fill, because the tests
    // recognise a running fade by a timer that differs from this mark.
    in.start_fade_timer = kSoundNoTimer;
    in.fade_out_timer = kSoundNoTimer;
    in.pause_fade_timer = kSoundNoTimer;
    SoundInstanceList& l = *g_sound_instance_list;
    in.list = g_sound_instance_list.address();
    // Appends at the tail, so list order is creation order, which the first-match test depends on.
    // The old tail must be read into previous before l.last is overwritten. For the first leaf the
    // tail is 0, and the leaf becomes the head too.
    in.previous = l.last;
    if (l.last != 0) I(l.last).next = i; else l.first = i;
    l.last = i;
    l.count = l.count + 1;
    return i;
  }
  // Through the guest convention: f1 takes the integer register of its position.
  void PauseKeyFade(int32_t key, int32_t owner, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundPauseKeyFade), key, owner,
                                                         seconds, curve);
  }
  void PauseFade(uint32_t i, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundInstancePauseFade), i, seconds,
                                                         curve);
  }
  void ResumeFade(uint32_t i, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundInstanceResumeFade), i, seconds,
                                                         curve);
  }
  // The paused word of the leaf's voice slot.
  uint32_t Paused(uint32_t i) { return SlotAt(I(i).word32).paused; }
  // Runs both fade steps without looking at the state. Each acts only on its own kind of fade
  // (state 2 for pausing, 1 for resuming), so the accumulator receives one gain per call, in its
  // word at +4.
  void Step(uint32_t i) {
    SoundInstancePauseFadeStep(i, accumulator_);
    SoundInstanceResumeFadeStep(i, accumulator_);
  }

  SoundManagerRunning running_;
  uint32_t accumulator_ = 0, manager_heap_ = 0;
};

// The count goes 1, 2, 1, 0. Only the first pause touches the voice and only the last resume sets
// resume_pending; the steps between change the number alone.
TEST_F(SoundInstancePauseTest, ImmediatePausesAndResumesAreCounted) {
  const uint32_t a = Leaf(1, 9);
  // A zero length is an immediate pause, through the entry and the fade alike.
  PauseFade(a, 0.0f, 4);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(Paused(a), 1u) << "the voice is paused";
  EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer);
  SoundEnginePauseAll();
  EXPECT_EQ(I(a).pause_count, 2);
  EXPECT_EQ(Paused(a), 1u) << "a nested pause only counts";
  SoundEngineResumeAll();
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(I(a).resume_pending, 0) << "still paused";
  ResumeFade(a, 0.0f, 4);
  EXPECT_EQ(I(a).pause_count, 0);
  EXPECT_EQ(I(a).resume_pending, 1) << "the update resumes the voices";
  // No update runs in this test, so the request is cleared by hand. Otherwise the loop below could
  // not tell an old request from a new one.
  I(a).resume_pending = 0;
  for (float seconds : {0.0f, 0.5f}) {
    ResumeFade(a, seconds, 4);
    EXPECT_EQ(I(a).pause_count, 0);
    EXPECT_EQ(I(a).resume_pending, 0) << "a resume of a playing instance changes nothing";
    EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer);
  }
}

TEST_F(SoundInstancePauseTest, SelectiveEntriesMatchOwnerAndKey) {
  const uint32_t a = Leaf(1, 9), b = Leaf(2, 9), c = Leaf(1, 8);
  SoundPauseOwner(9);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(I(b).pause_count, 1);
  EXPECT_EQ(I(c).pause_count, 0);
  // Brings a and b back to 0, so that the counts after the next call show that call alone.
  SoundResumeOwner(9);
  PauseKeyFade(1, 9, 0.0f, 0);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(I(b).pause_count, 0);
  EXPECT_EQ(I(c).pause_count, 0);
  EXPECT_EQ(SoundKeyInstanceExists(1, 8), 1u);
  EXPECT_EQ(SoundKeyInstanceExists(2, 8), 0u);

  // Not started: the walking entries do nothing; the existence test still answers.
  *g_sound_engine_started = 0;
  SoundEnginePauseAll();
  SoundPauseOwnerFade(9, 1.0f, 2);
  // Key 2 of owner 9 is exactly b, so this would raise its count to 1 if the started word were not
  // looked at.
  PauseKeyFade(2, 9, 0.0f, 0);
  EXPECT_EQ(I(b).pause_count, 0);
  EXPECT_EQ(SoundKeyInstanceExists(1, 9), 1u);
}

TEST_F(SoundInstancePauseTest, PendingStopIgnoresEveryRequest) {
  const uint32_t a = Leaf(1, 9);
  I(a).stop_pending = 1;
  SoundEnginePauseAll();
  PauseFade(a, 1.0f, 3);
  SoundInstancePauseNow(a);
  EXPECT_EQ(I(a).pause_count, 0);
  // Set by hand so that the resumes below have a count they could take down. With 0 they would
  // change nothing even without the pending stop.
  I(a).pause_count = 1;
  ResumeFade(a, 1.0f, 3);
  SoundInstanceResumeNow(a);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(Paused(a), 0u) << "the voice was never paused";
  EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer) << "no fade was started";
}

// The count rises as soon as the fade starts, but the voice is paused only by the step that finds
// the fade at its end. Until then a resume can turn the fade round without touching the voice.
TEST_F(SoundInstancePauseTest, PauseFadeFallsAlongItsCurveThenPausesTheVoices) {
  const uint32_t a = Leaf(1, 9);
  const uint32_t leaf_heap = *g_sound_heap_bytes;  // the leaf and its sound
  SoundPauseOwnerFade(9, 1.0f, 6);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(I(a).pause_fade_state, 2);
  EXPECT_EQ(I(a).pause_fade_length, 0x10000);
  EXPECT_EQ(I(a).pause_fade_curve, 6);
  EXPECT_EQ(I(a).pause_fade_offset, 0);
  EXPECT_NE(I(a).pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(Paused(a), 0u) << "the voices play on through the fade";
  g_fake_now = 250;
  // The steps add to this word, so it starts from 0 to hold the fade's gain alone. After 250 ticks
  // of a 1,000-tick fade the position is 0x4000. Read from the far end that is 0x10000 - 0x4000 =
  // 0xC000, and the shift by 9 makes it table index 96.
  At<be<int32_t>>(accumulator_ + 4) = 0;
  Step(a);
  EXPECT_EQ(At<be<int32_t>>(accumulator_ + 4), kSoundCurveTable[6][0xC000 >> 9])
      << "a falling fade reads its curve from the far end";
  g_fake_now = 1000;
  Step(a);
  EXPECT_EQ(Paused(a), 1u) << "the voice is paused";
  EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(I(a).pause_fade_state, 0);
  EXPECT_EQ(I(a).pause_fade_length, 0);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(*g_sound_heap_bytes, leaf_heap) << "the timer is freed";
}

// A reversal keeps the running fade's length and curve and changes only its direction and offset.
// Second row: 0x10000 of a 0x20000 pause fade has passed, so the resume starts at offset 0x10000.
// After another 0x4000 the new pause starts at 0x20000 - 0x4000 - 0x10000 = 0xC000.
TEST_F(SoundInstancePauseTest, ReversedFadesContinueFromTheLevelReached) {
  struct Case {
    float length;
    int64_t pause_for, resume_for;  // ticks before each reversal
    int32_t resume_offset;
  };
  // Length 1 s = 0x10000: a pause fade interrupted after t gives a resume fade at L - t; a pause
  // during that resume fade after u gives L - u - (L - t).
  const Case cases[] = {{1.0f, 250, 500, 0xC000}, {2.0f, 1000, 250, 0x10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const uint32_t a = Leaf(1, 9);
    g_fake_now = 0;
    PauseFade(a, c.length, 5);
    g_fake_now += c.pause_for;
    ResumeFade(a, 3.0f, 7);  // length and curve of the running fade stay
    EXPECT_EQ(I(a).pause_count, 0);
    EXPECT_EQ(I(a).pause_fade_state, 1);
    EXPECT_EQ(I(a).pause_fade_offset, c.resume_offset);
    EXPECT_EQ(I(a).pause_fade_length, int32_t(c.length * 65536));
    EXPECT_EQ(I(a).pause_fade_curve, 5);
    EXPECT_EQ(I(a).resume_pending, 0) << "the voices were never paused";
    g_fake_now += c.resume_for;
    PauseFade(a, 3.0f, 7);
    EXPECT_EQ(I(a).pause_count, 1);
    EXPECT_EQ(I(a).pause_fade_state, 2);
    // In the first row this is 0x10000 - 0x8000 - 0xC000 = -0x4000. The resume fade had run past
    // its length, but no step had been called to end it, so the offset goes below zero.
    EXPECT_EQ(I(a).pause_fade_offset,
              int32_t(c.length * 65536) - int32_t(c.resume_for * 65536 / kFakeFrequency) - c.resume_offset);
    EXPECT_EQ(I(a).pause_fade_curve, 5);
    EXPECT_EQ(Paused(a), 0u);
    // An immediate resume in the middle of a pause fade drops the timer. It asks for no voice
    // resume, because the voice pause that the fade would have ended with never happened.
    SoundInstanceResumeNow(a);
    EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer);
    EXPECT_EQ(I(a).resume_pending, 0) << "a pause fade still ran";
    // Each row builds its own leaf, so the voice and the leaf are given back here and the list is
    // emptied before the next row. The heap check after the loop counts on it.
    SoundSlotStop(I(a).word32);
    SoundHeapFree(a);
    *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  }
  EXPECT_EQ(*g_sound_heap_bytes, manager_heap_);
}

// Here the voice really was paused, so the resume is requested at the start of the fade and the
// gain then rises over a voice that is already playing. The end of the fade only clears the timer
// and state.
TEST_F(SoundInstancePauseTest, ResumeFadeOfPausedVoicesRisesAndEndsQuietly) {
  const uint32_t a = Leaf(1, 9);
  SoundInstancePauseNow(a);
  ResumeFade(a, 0.5f, 2);
  EXPECT_EQ(I(a).pause_fade_state, 1);
  EXPECT_EQ(I(a).resume_pending, 1);
  EXPECT_EQ(I(a).pause_fade_length, 0x8000);
  g_fake_now = 250;
  // Only 0x10 above the floor of -0x600000, so adding the curve's gain would fall below it and the
  // sum has to be held there.
  At<be<int32_t>>(accumulator_ + 4) = -0x5FFFF0;
  Step(a);
  EXPECT_EQ(At<be<int32_t>>(accumulator_ + 4), -0x600000) << "floored";
  At<be<int32_t>>(accumulator_ + 4) = 0;
  Step(a);
  // 250 ticks are 0x4000 of a 0x8000 fade, which is half way. The table position is therefore
  // 0x8000, index 64, scaled by the fade's length and read from the near end.
  EXPECT_EQ(At<be<int32_t>>(accumulator_ + 4), kSoundCurveTable[2][0x8000 >> 9]) << "a rising fade";
  g_fake_now = 600;
  Step(a);
  EXPECT_EQ(I(a).pause_fade_timer, kSoundNoTimer);
  EXPECT_EQ(I(a).pause_fade_state, 0);
  EXPECT_EQ(Paused(a), 1u) << "the steps leave the voices' resume to the update";
}

// The first API group's walks, through the guest convention (r3 to r6 and f1).
TEST_F(SoundInstancePauseTest, GroupAWalksMatchAndPassTheirModeAndSeconds) {
  const uint32_t a = Leaf(1, 9), b = Leaf(2, 9), c = Leaf(1, 8);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesPauseAll), 77u, 5u, 0.5f);
  for (uint32_t i : {a, b, c}) {
    EXPECT_EQ(I(i).pause_count, 1);
    EXPECT_EQ(I(i).pause_fade_curve, 5) << "the mode word is the fade's curve";
    EXPECT_EQ(I(i).pause_fade_length, SoundFixedFromFloat(0.5f));
  }
  // From here the seconds are 0, so the resumes act at once. The counts of a, b and c go from 1,
  // 1, 1 to 0, 0, 1 here, to 1, 1, 2 with the next pause, to 1, 1, 1 by key, and to 0 at the end.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesResumeByObject), 9, 77u, 3u, 0.0f);
  EXPECT_EQ(I(a).pause_count, 0);
  EXPECT_EQ(I(b).pause_count, 0);
  EXPECT_EQ(I(c).pause_count, 1);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesPauseAll), 0u, 0u, 0.0f);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesResumeByKey), 1, 8, 77u, 0u, 0.0f);
  EXPECT_EQ(I(a).pause_count, 1);
  EXPECT_EQ(I(b).pause_count, 1);
  EXPECT_EQ(I(c).pause_count, 1) << "only key 1 of owner 8 resumed";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesResumeAll), 0u, 0u, 0.0f);
  for (uint32_t i : {a, b, c}) EXPECT_EQ(I(i).pause_count, 0);
}

class SoundGroupAThreadTest : public SoundInstancePauseTest {
 protected:
  // The body has to be stored before the thread is created, since the thread may call it at once.
  // The caller must join the returned thread before it starts another or lets the locals captured
  // by the body go.
  uint32_t Start(std::function<void()> body) {
    g_sound_walk_test_body = std::move(body);
    const uint32_t thread = orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundWalkTestThread), 0, 0, 0);
    EXPECT_NE(thread, 0u);
    return thread;
  }
  static void Join(uint32_t thread) {
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  }
  // Waits until the flag is at least the value, so a phase that has already moved on still counts.
  // The ten-second limit turns a thread that never gets there into a failed test instead of a
  // hang.
  static bool WaitFor(const std::atomic<int>& flag, int value) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (flag.load() < value) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void TearDown() override {
    SoundInstancePauseTest::TearDown();
    g_sound_walk_test_body = nullptr;
  }
};

// Not started: the walks return before the mutex, which another thread holds here.
TEST_F(SoundGroupAThreadTest, NotStartedWalksNeitherWaitNorTouch) {
  const uint32_t a = Leaf(1, 9);
  I(a).pause_count = 1;
  *g_sound_engine_started = 0;
  std::atomic<int> phase{0};
  const uint32_t holder = Start([&] {
    // Held until the body returns, which happens only after phase 2. The walks below therefore run
    // entirely while another thread owns the mutex.
    SoundLockAScope lock;
    phase = 1;
    WaitFor(phase, 2);
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  const auto begun = std::chrono::steady_clock::now();
  // If these four walks did act, the count would go from 1 to 2, then to 1 and 0, and stay there.
  // The 1 expected at the end is thus not something that pauses and resumes cancelling out could
  // produce.
  SoundInstancesPauseAll(0, 0, 0.0f);
  SoundInstancesResumeAll(0, 0, 0.0f);
  SoundInstancesResumeByObject(9, 0, 0, 0.0f);
  SoundInstancesResumeByKey(1, 9, 0, 0, 0.0f);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s) << "a walk waited for the held mutex";
  phase = 2;
  Join(holder);
  EXPECT_EQ(I(a).pause_count, 1);
}

// A walk that passed the started test and waits while the shutdown holds mutex A does nothing
// once the locks are torn down.
TEST_F(SoundGroupAThreadTest, AWalkWaitingThroughTheShutdownTouchesNothing) {
  const uint32_t a = Leaf(1, 9);
  ASSERT_TRUE(SoundLockA());  // the shutdown's hold
  std::atomic<int> phase{0};
  const uint32_t walker = Start([&] {
    phase = 1;
    SoundInstancesPauseAll(0, 0, 0.0f);
    phase = 2;
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  // Phase 1 is set just before the walk is called, so this gives the walker time to pass the
  // started test and reach the mutex held by this thread.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(phase.load(), 1) << "the walk did not wait for mutex A";
  // The walker thread may read this word at the same moment, hence the shared store. It comes
  // before the locks are torn down, so a walk let through by the teardown already finds the engine
  // stopped.
  orvix::store_shared_be(*g_sound_engine_started, 0u);
  // TearDown calls Stop once more, so Stop has to accept being called on a manager that has
  // already stopped.
  running_.Stop();  // as the shutdown does: the manager's output, then the engine's locks
  ASSERT_TRUE(WaitFor(phase, 2));
  Join(walker);
  EXPECT_EQ(I(a).pause_count, 0);
  EXPECT_EQ(Paused(a), 0u);
}

// All three leaves share key 1 and owner 9, and a stands before b in the list. Event 4 clears a
// alone; c holds event -1, which is refused even when -1 is what the caller asks for.
TEST_F(SoundInstancePauseTest, DeactivateClearsOnlyTheFirstMatch) {
  const uint32_t a = Leaf(1, 9), b = Leaf(1, 9), c = Leaf(1, 9);
  for (uint32_t i : {a, b, c}) {
    I(i).event_id = 4;
    I(i).continue_word = 1;
  }
  I(c).event_id = -1;
  *g_sound_engine_started = 0;  // not looked at
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceDeactivate), -1, 1, 9);
  EXPECT_EQ(I(c).continue_word, 1) << "an event of -1 matches nothing";
  // One call with the wrong owner and one with the wrong key: event, key and owner must all match.
  SoundInstanceDeactivate(4, 1, 8);
  SoundInstanceDeactivate(4, 2, 9);
  EXPECT_EQ(I(a).continue_word, 1);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceDeactivate), 4, 1, 9);
  EXPECT_EQ(I(a).continue_word, 0);
  EXPECT_EQ(I(b).continue_word, 1);
  EXPECT_EQ(I(c).continue_word, 1);
}

TEST_F(SoundInstancePauseTest, ScaledStoreSaturatesAndSkipsANullDestination) {
  const uint32_t out = orvix::console::GuestMalloc(4);
  const struct {
    float value;
    int32_t stored;
  } cases[] = {
      {0.5f, SoundFixedFromFloat(0.5f)},
      {-1.25f, SoundFixedFromFloat(-1.25f)},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<int32_t>::min()},
      {1e30f, std::numeric_limits<int32_t>::max()},
      {-1e30f, std::numeric_limits<int32_t>::min()},
  };
  for (const auto& k : cases) {
    // A start value that none of the rows expects, so a store that did not happen cannot pass for
    // a correct one.
    At<be<int32_t>>(out) = 7;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundScaledStore), out, k.value);
    EXPECT_EQ(int32_t(At<be<int32_t>>(out)), k.stored) << k.value;
  }
  EXPECT_NE(SoundFixedFromFloat(0.5f), 0) << "the scale turns seconds into ticks";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundScaledStore), 0u, 1.0f);  // nothing stored, no fault
  // With the locks gone mutex A can no longer be taken, and the store is skipped although the
  // destination is valid. The 7 written next must survive.
  running_.Stop();  // the manager's output, then the engine's locks
  At<be<int32_t>>(out) = 7;
  SoundScaledStore(out, 0.5f);
  EXPECT_EQ(int32_t(At<be<int32_t>>(out)), 7) << "no store without mutex A";
}

}  // namespace
}  // namespace tarn::sound
