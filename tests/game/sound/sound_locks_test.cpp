// The engine's locks on real guest threads: recursion, the start-up hold, the waits for a lock
// or an event, failed waits, releases by a thread that holds nothing, and entries reached
// before creation or after teardown.
#include "game/sound/core/sound_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bridge/guest_function.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/files.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// Exercises the engine's two recursive locks from the test thread and from one extra guest thread
// at a time. A test hands a closure to Start, which parks it in this global for the plain thread
// entry to run once. Atomics carry the thread's progress back, and Join waits on its handle. The
// next Start overwrites the global, so an earlier thread has to be joined first. Expectations read
// the shared lock state record directly, beside the calls' results.
std::function<void()> g_sound_lock_test_body;

uint32_t SoundLockTestThread(uint32_t) {
  g_sound_lock_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundLockTestThread);

namespace {

using namespace std::chrono_literals;
using orvix::console::kWaitObject0;

class SoundLocksTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
  }
  // Locks go before the guest kernel that provides their mutexes. Teardown leaves initialised at
  // 1, so a test that has already called SoundLocksDestroy gets a second call here, which must be
  // harmless.
  void TearDown() override {
    if (State().initialised != 0) SoundLocksDestroy();
    g_sound_lock_test_body = nullptr;
    GuestKernelTest::TearDown();
  }
  SoundLockState& State() { return *g_sound_lock_state; }
  // Creates the locks and lets go of both, as a finished start-up does.
  void Started() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
  }
  // The body is stored before the thread is created, since the thread may run at once. Bodies
  // capture test locals by reference, so the thread must be joined before those go out of scope.
  uint32_t Start(std::function<void()> body) {
    g_sound_lock_test_body = std::move(body);
    const uint32_t thread =
        orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundLockTestThread), 0, 0, 0);
    EXPECT_NE(thread, 0u);
    return thread;
  }
  static void Join(uint32_t thread) { EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), kWaitObject0); }
  // Succeeds once the flag has reached or passed the value: waiting for 1 returns at once if the
  // phase is already 2. The deadline turns a stuck lock into a failed test instead of a hang.
  static bool WaitFor(const std::atomic<int>& flag, int value) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (flag.load() < value) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  uint32_t Event(bool signalled) { return orvix::console::GuestCreateEvent(0, 1, signalled ? 1 : 0, 0); }
};

TEST_F(SoundLocksTest, CreationOwnsBothAndTheHolderNests) {
  SoundLocksCreate();
  EXPECT_NE(State().mutex_a, 0u);
  EXPECT_NE(State().mutex_b, 0u);
  EXPECT_EQ(State().count_a, 1);
  EXPECT_EQ(State().count_b, 1);
  EXPECT_EQ(State().initialised, 1u);
  SoundUnlockB();
  EXPECT_EQ(State().count_b, 0);
  // A is still owned from creation, so this nests: the count goes from 1 to 2, and two releases
  // bring it back to 0.
  EXPECT_TRUE(SoundLockA());
  EXPECT_EQ(State().count_a, 2);
  SoundUnlockA();
  SoundUnlockA();
  EXPECT_EQ(State().count_a, 0);
  {
    SoundLockBScope b;
    EXPECT_TRUE(b);
    EXPECT_EQ(State().count_b, 1);
  }
  EXPECT_EQ(State().count_b, 0);
}

TEST_F(SoundLocksTest, StartUpHoldsMutexAUntilItsRelease) {
  SoundLocksCreate();
  SoundUnlockB();
  std::atomic<int> phase{0};
  const uint32_t thread = Start([&] {
    phase = 1;
    SoundLockAScope a;
    if (a) phase = 2;
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  // Phase 1 is set before the lock call, so it proves only that the thread is running. The pause
  // gives it time to get through if A were free.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(phase.load(), 1) << "the entry waits for the start-up";
  SoundUnlockA();
  ASSERT_TRUE(WaitFor(phase, 2));
  // Phase 2 is set while the scope still holds A. Only after the join has the scope's release run,
  // so the count can be checked.
  Join(thread);
  EXPECT_EQ(State().count_a, 0);
}

TEST_F(SoundLocksTest, TheWaitForALockOrAnEventTakesTheFreeLockFirst) {
  Started();
  const uint32_t set = Event(true);
  EXPECT_EQ(SoundLockAOrEvent(set), kSoundLockAcquired) << "the mutex is index 0 and wins";
  EXPECT_EQ(State().count_a, 1);
  EXPECT_EQ(SoundLockBOrEvent(set), kSoundLockAcquired);
  EXPECT_EQ(State().count_b, 1);
  SoundUnlockB();
  // With A held here, another thread's wait ends on the event and takes nothing.
  std::atomic<uint32_t> result{0xDEAD};
  Join(Start([&] { result = SoundLockAOrEvent(set); }));
  EXPECT_EQ(result.load(), kSoundLockEventSignalled);
  EXPECT_EQ(State().count_a, 1);
  SoundUnlockA();
  orvix::console::GuestCloseHandle(set);
}

TEST_F(SoundLocksTest, TheEventEndsAWaitForAHeldLock) {
  Started();
  ASSERT_TRUE(SoundLockA());
  const uint32_t stop = Event(false);
  std::atomic<int> phase{0};
  std::atomic<uint32_t> result{0xDEAD};
  const uint32_t thread = Start([&] {
    phase = 1;
    result = SoundLockAOrEvent(stop);
    phase = 2;
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  // A is still held here, so only the event can end the wait. If the thread has not begun waiting
  // yet, it finds the event already set.
  orvix::console::GuestSetEvent(stop);
  ASSERT_TRUE(WaitFor(phase, 2));
  Join(thread);
  EXPECT_EQ(result.load(), kSoundLockEventSignalled);
  EXPECT_EQ(State().count_a, 1);
  SoundUnlockA();
  orvix::console::GuestCloseHandle(stop);
}

TEST_F(SoundLocksTest, AFailedWaitTakesNothingAndDescribesItself) {
  Started();
  const uint32_t real = State().mutex_a;
  State().mutex_a = 0x0BAD0000;  // no object
  {
    SoundLockAScope a;
    EXPECT_FALSE(a);
  }
  EXPECT_EQ(State().count_a, 0) << "nothing counted and nothing released";
  const uint32_t record = *g_sound_lock_error_a;
  ASSERT_NE(record, 0u);
  EXPECT_EQ(memory().At<SoundLockErrorRecord>(record)->code, kSoundNoErrorCode);
  const uint32_t bytes = *g_sound_heap_bytes;
  EXPECT_GE(bytes, sizeof(SoundLockErrorRecord));
  EXPECT_FALSE(SoundLockA());
  EXPECT_EQ(*g_sound_lock_error_a, record) << "later failures reuse the record";
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
  // The real handle goes back before the teardown, which would otherwise be given a number that
  // names no mutex.
  State().mutex_a = real;
  SoundLocksDestroy();
  EXPECT_EQ(*g_sound_lock_error_a, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundLocksTest, OnlyTheHolderReleases) {
  Started();
  ASSERT_TRUE(SoundLockA());
  Join(Start([] { SoundUnlockA(); }));
  EXPECT_EQ(State().count_a, 1);
  std::atomic<uint32_t> result{0xDEAD};
  const uint32_t never = Event(false);
  // Still held here: another thread's wait does not end until the event.
  std::atomic<int> phase{0};
  const uint32_t thread = Start([&] {
    phase = 1;
    result = SoundLockAOrEvent(never);
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  // Had the other thread's release freed A, this wait would take the lock and report it acquired,
  // even with the event set as well.
  std::this_thread::sleep_for(20ms);
  orvix::console::GuestSetEvent(never);
  Join(thread);
  EXPECT_EQ(result.load(), kSoundLockEventSignalled);
  SoundUnlockA();
  EXPECT_EQ(State().count_a, 0);
  orvix::console::GuestCloseHandle(never);
}

TEST_F(SoundLocksTest, EntriesBeforeCreationAndAfterTeardownDoNothing) {
  EXPECT_FALSE(SoundLockA());
  EXPECT_FALSE(SoundLockB());
  EXPECT_EQ(SoundLockAOrEvent(0), kSoundLockWaitFailed);
  // A release without a hold must not push the count down to -1.
  SoundUnlockA();
  EXPECT_EQ(State().count_a, 0);

  Started();
  ASSERT_TRUE(SoundLockA());  // the shutdown holds A
  std::atomic<int> phase{0};
  std::atomic<bool> ran_locked{false};
  const uint32_t thread = Start([&] {
    phase = 1;
    SoundLockAScope a;
    ran_locked = bool(a);
    phase = 2;
  });
  ASSERT_TRUE(WaitFor(phase, 1));
  // Gives the thread time to block on A. If it arrives late it finds no mutex, and the result
  // expected below is the same.
  std::this_thread::sleep_for(20ms);
  SoundLocksDestroy();
  ASSERT_TRUE(WaitFor(phase, 2));
  Join(thread);
  EXPECT_FALSE(ran_locked.load()) << "an entry that waited through the teardown does nothing";
  EXPECT_EQ(State().mutex_a, 0u);
  EXPECT_EQ(State().initialised, 1u);
  // The teardown ran with A held, so the count is sampled rather than assumed; the calls after it
  // must leave it unchanged.
  const int32_t count = State().count_a;
  EXPECT_FALSE(SoundLockA());
  SoundUnlockA();
  EXPECT_EQ(State().count_a, count);
  EXPECT_EQ(SoundLockBOrEvent(0), kSoundLockWaitFailed);
}

}  // namespace
}  // namespace tarn::sound
