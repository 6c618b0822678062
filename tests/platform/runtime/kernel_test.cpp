#include "orvix/kernel/kernel_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvix/chrono/clock.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xevent.h"
#include "orvix/kernel/xmutant.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/wait_spin.h"

namespace orvix::kernel {
namespace {

using namespace std::chrono_literals;
using test::SpinUnderLoad;
using test::WaitSpin;
using Mode = XEvent::ResetMode;

object_ref<XEvent> MakeEvent(Mode mode, bool initially_set = false) {
  return object_ref<XEvent>(new XEvent(mode, initially_set));
}

// Spins (yielding) until done() holds.
template <typename F>
void WaitUntil(F&& done) {
  while (!done()) std::this_thread::yield();
}

TEST(KernelEvent, SetResetAndPulseReturnThePreviousState) {
  for (Mode mode : {Mode::kManual, Mode::kAuto}) {
    for (bool initial : {false, true}) {
      SCOPED_TRACE(testing::Message() << "auto " << (mode == Mode::kAuto) << " initial " << initial);
      object_ref<XEvent> event = MakeEvent(mode, initial);
      EXPECT_EQ(event->is_set(), initial);
      EXPECT_EQ(event->Set(), initial);
      EXPECT_TRUE(event->is_set());
      EXPECT_TRUE(event->Reset());
      EXPECT_FALSE(event->is_set());
      EXPECT_FALSE(event->Pulse());
      EXPECT_FALSE(event->is_set());  // a pulse with nobody waiting leaves nothing behind
    }
  }
}

TEST(KernelEvent, WaitTimesOutUntilSet) {
  for (Mode mode : {Mode::kManual, Mode::kAuto}) {
    SCOPED_TRACE(mode == Mode::kAuto ? "auto" : "manual");
    object_ref<XEvent> event = MakeEvent(mode);
    EXPECT_EQ(event->Wait(0ns), kStatusTimeout);
    EXPECT_EQ(event->Wait(5ms), kStatusTimeout);
    EXPECT_EQ(event->Wait(-1ms), kStatusTimeout);
    event->Set();
    EXPECT_EQ(event->Wait(0ns), kStatusSuccess);
    // A manual-reset event stays set; an auto-reset one was consumed by the wait.
    EXPECT_EQ(event->Wait(0ns), mode == Mode::kManual ? kStatusSuccess : kStatusTimeout);
    EXPECT_EQ(event->is_set(), mode == Mode::kManual);
  }
}

TEST(KernelEvent, WaitWithoutTimeOutEndsWhenSetElsewhere) {
  object_ref<XEvent> event = MakeEvent(Mode::kAuto);
  std::thread setter([&] {
    std::this_thread::sleep_for(2ms);
    event->Set();
  });
  EXPECT_EQ(event->Wait(), kStatusSuccess);
  setter.join();
  // A time-out far beyond the clock's range is a wait for ever, not an overflow into the past.
  event->Set();
  EXPECT_EQ(event->Wait(std::chrono::nanoseconds::max()), kStatusSuccess);
}

TEST(KernelEvent, ManualResetReleasesEveryWaiter) {
  object_ref<XEvent> event = MakeEvent(Mode::kManual);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event->Wait() == kStatusSuccess) ++released;
    });
  }
  event->Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 4);
  EXPECT_TRUE(event->is_set());
}

TEST(KernelEvent, AutoResetReleasesOneWaiterPerSet) {
  constexpr int kWaiters = 4;
  object_ref<XEvent> event = MakeEvent(Mode::kAuto);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (event->Wait() == kStatusSuccess) ++released;
    });
  }
  for (int set = 1; set <= kWaiters; ++set) {
    event->Set();
    WaitUntil([&] { return released.load() >= set; });
    // The one waiter took the signal with it: nobody else can be released by this Set.
    EXPECT_FALSE(event->is_set());
    EXPECT_EQ(released, set);
  }
  for (std::thread& waiter : waiters) waiter.join();
}

TEST(KernelEvent, PulseReleasesOnlyThreadsAlreadyWaiting) {
  for (Mode mode : {Mode::kManual, Mode::kAuto}) {
    SCOPED_TRACE(mode == Mode::kAuto ? "auto" : "manual");
    constexpr int kWaiters = 3;
    object_ref<XEvent> event = MakeEvent(mode);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        if (event->Wait() == kStatusSuccess) ++released;
      });
    }
    // Waiters that arrive after a pulse miss it, so pulse until all have been released.
    int pulses = 0;
    while (released < kWaiters) {
      EXPECT_FALSE(event->Pulse());
      ++pulses;
      if (mode == Mode::kAuto) {
        EXPECT_LE(released, pulses);  // at most one per pulse
      }
      std::this_thread::yield();
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_FALSE(event->is_set());
    EXPECT_EQ(event->Wait(0ns), kStatusTimeout);
  }
}

TEST(KernelWait, WaitOnAnyTakesTheLowestSignalledObject) {
  object_ref<XEvent> a = MakeEvent(Mode::kAuto);
  object_ref<XEvent> b = MakeEvent(Mode::kAuto);
  object_ref<XEvent> c = MakeEvent(Mode::kManual);
  XObject* const objects[] = {a.get(), b.get(), c.get()};
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAny, 0ns), kStatusTimeout);
  c->Set();
  b->Set();
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAny, 0ns), kStatusWait0 + 1);
  EXPECT_FALSE(b->is_set());
  EXPECT_TRUE(c->is_set());  // untouched by a wait that another object ended
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAny, 0ns), kStatusWait0 + 2);
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAny, 0ns), kStatusWait0 + 2);

  std::thread setter([&] { a->Set(); });
  c->Reset();
  setter.join();
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAny), kStatusWait0 + 0);
}

TEST(KernelWait, WaitOnAllNeedsEveryObjectAtOnce) {
  object_ref<XEvent> a = MakeEvent(Mode::kAuto);
  object_ref<XEvent> b = MakeEvent(Mode::kAuto);
  XObject* const objects[] = {a.get(), b.get()};
  a->Set();
  EXPECT_EQ(WaitMultiple(objects, WaitType::kAll, 0ns), kStatusTimeout);
  EXPECT_TRUE(a->is_set());  // a wait that did not end consumes nothing

  uint32_t status = kStatusUnsuccessful;
  std::thread waiter([&] { status = WaitMultiple(objects, WaitType::kAll); });
  b->Set();
  waiter.join();
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_FALSE(a->is_set());
  EXPECT_FALSE(b->is_set());
}

TEST(KernelWait, InvalidWaitsAreRefused) {
  object_ref<XEvent> event = MakeEvent(Mode::kManual, true);
  std::vector<XObject*> too_many(kMaximumWaitObjects + 1, event.get());
  std::vector<XObject*> most(kMaximumWaitObjects, event.get());
  XObject* const twice[] = {event.get(), event.get()};
  XObject* const with_null[] = {event.get(), nullptr};
  struct Case {
    const char* name;
    std::span<XObject* const> objects;
    WaitType type;
    uint32_t expected;
  };
  const Case cases[] = {
      {"no objects", {}, WaitType::kAny, kStatusInvalidParameter},
      {"too many", too_many, WaitType::kAny, kStatusInvalidParameter},
      {"the most allowed", most, WaitType::kAny, kStatusWait0},
      {"null", with_null, WaitType::kAny, kStatusInvalidParameter},
      {"twice, on all", twice, WaitType::kAll, kStatusInvalidParameter},
      {"twice, on any", twice, WaitType::kAny, kStatusWait0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WaitMultiple(c.objects, c.type, 0ns), c.expected);
    EXPECT_EQ(WaitMultipleKept(c.objects, c.type, 0ns), c.expected) << "a wait that takes no references";
  }
}

// A token passed round a ring of threads: each takes its event and the shared mutant in one wait on
// both, logs its turn, gives the mutant back and sets the next thread's event. The log is the order
// of the turns, which the ring fixes whatever the scheduler does.
std::vector<std::pair<int, int>> RingOfTurns(int threads, int rounds) {
  std::vector<object_ref<XEvent>> turn;
  for (int t = 0; t < threads; ++t) turn.push_back(MakeEvent(Mode::kAuto, t == 0));
  object_ref<XMutant> shared(new XMutant(false));
  std::vector<std::pair<int, int>> log;
  std::atomic<int> failed_waits{0};
  std::vector<std::thread> ring;
  for (int t = 0; t < threads; ++t) {
    ring.emplace_back([&, t] {
      XObject* const both[] = {turn[t].get(), shared.get()};
      for (int round = 0; round < rounds; ++round) {
        if (WaitMultiple(both, WaitType::kAll, 10s) != kStatusSuccess) {
          ++failed_waits;
          return;
        }
        log.emplace_back(t, round);  // under the mutant
        EXPECT_TRUE(shared->ReleaseOwnership());
        turn[(t + 1) % threads]->Set();
      }
    });
  }
  for (std::thread& thread : ring) thread.join();
  EXPECT_EQ(failed_waits, 0);
  return log;
}

TEST(KernelWait, HandOffsComeOutTheSameWhetherWaitsSleepAtOnceOrSpinFirst) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 1000;
  std::vector<std::pair<int, int>> sleeping;
  {
    WaitSpin spin("0");
    sleeping = RingOfTurns(kThreads, kRounds);
  }
  ASSERT_EQ(sleeping.size(), size_t(kThreads * kRounds));
  for (size_t i = 0; i < sleeping.size(); ++i) {
    ASSERT_EQ(sleeping[i], std::make_pair(int(i % kThreads), int(i / kThreads))) << "turn " << i;
  }
  for (const char* microseconds : test::kWaitSpins) {
    SCOPED_TRACE(std::string("spin of ") + microseconds + " us");
    WaitSpin spin(microseconds);
    EXPECT_EQ(RingOfTurns(kThreads, kRounds), sleeping);
  }
}

// A time-out shorter than the spin ends the wait all the same, and a wait on all that timed out
// holds none of its objects.
TEST(KernelWait, ASpinningWaitEndsAtItsTimeOutAndTakesNothing) {
  WaitSpin spin("100000");  // far longer than the time-outs
  object_ref<XEvent> never = MakeEvent(Mode::kAuto);
  EXPECT_EQ(never->Wait(2ms), kStatusTimeout);

  object_ref<XMutant> held(new XMutant(false));
  object_ref<XMutant> free(new XMutant(false));
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    EXPECT_EQ(held->Wait(), kStatusSuccess);
    holding = true;
    WaitUntil([&] { return release.load(); });
    EXPECT_TRUE(held->ReleaseOwnership());
  });
  WaitUntil([&] { return holding.load(); });
  XObject* const both[] = {free.get(), held.get()};
  EXPECT_EQ(WaitMultiple(both, WaitType::kAll, 2ms), kStatusTimeout);
  uint32_t free_elsewhere = kStatusUnsuccessful;
  std::thread([&] {
    free_elsewhere = free->Wait(0ns);
    EXPECT_TRUE(free->ReleaseOwnership());
  }).join();
  EXPECT_EQ(free_elsewhere, kStatusSuccess) << "the timed-out wait on all took no object";
  release = true;
  holder.join();
  EXPECT_EQ(WaitMultiple(both, WaitType::kAll, 0ns), kStatusSuccess);
  EXPECT_TRUE(free->ReleaseOwnership());
  EXPECT_TRUE(held->ReleaseOwnership());
}

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A wait's spin halves each time one on its object runs out before the signal, until waits on it
// sleep at once; a signal that comes soon after a wait went to sleep gives the whole spin back. A spin shows as
// processor time used by the waiting thread, a sleep as next to none.
TEST(KernelWait, SpinsHalveAsTheyRunOutAndGrowBackWhenSignalsComeSoon) {
  const SpinUnderLoad anywhere;
  WaitSpin spin("40000");
  constexpr auto kSpun = 5ms;   // of the 40 ms spin, on a loaded machine
  constexpr auto kSlept = 1ms;  // more than a sleep uses, less than the shortest spins but one
  object_ref<XEvent> late = MakeEvent(Mode::kAuto);
  const auto used_by_wait = [&] {
    const auto before = ThreadProcessorTime();
    EXPECT_EQ(late->Wait(50ms), kStatusTimeout);
    return ThreadProcessorTime() - before;
  };
  EXPECT_GE(used_by_wait(), kSpun) << "a wait spins first";
  for (int miss = 1; miss < 7; ++miss) used_by_wait();  // 20 ms, 10 ms ... 0.6 ms
  EXPECT_LT(used_by_wait(), kSlept) << "after seven spins in vain the wait sleeps at once";

  // Signals 1 ms into a wait: within the longest spin, which a wait then watches again.
  for (int hit = 0; hit < 10; ++hit) {
    std::thread setter([&] {
      std::this_thread::sleep_for(1ms);
      late->Set();
    });
    EXPECT_EQ(late->Wait(1s), kStatusSuccess);
    setter.join();
  }
  EXPECT_GE(used_by_wait(), kSpun) << "signals soon after the sleeps began: waits spin in full again";
}

// The fourth field of /proc/loadavg ("0.50 0.40 0.30 3/421 2440"); 0 when it cannot be read.
uint32_t RunnableThreadsOfTheMachine() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return 0;
  unsigned runnable = 0;
  if (std::fscanf(file, "%*s %*s %*s %u/", &runnable) != 1) runnable = 0;
  std::fclose(file);
  return runnable;
}

// While every core of the machine has a thread to run, a wait sleeps at once: its spin would only
// keep the thread that signals from running.
TEST(KernelWait, WaitsDoNotSpinWhileEveryCoreIsBusy) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()) + 1; ++i) {
    busy.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  object_ref<XEvent> never = MakeEvent(Mode::kAuto);
  {
    // A wait on its way to sleep reads the machine's load, at most every few milliseconds.
    WaitSpin none("0");
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(never->Wait(1ms), kStatusTimeout);
  }
  // The wait reads the kernel's count of runnable threads; where that count lags (a container's
  // own view of it, refreshed now and then) the busy threads are not seen and there is nothing to test.
  const uint32_t runnable = RunnableThreadsOfTheMachine();
  WaitSpin spin("20000");
  const auto before = ThreadProcessorTime();
  EXPECT_EQ(never->Wait(30ms), kStatusTimeout);
  const auto used = ThreadProcessorTime() - before;
  stop = true;
  for (std::thread& thread : busy) thread.join();
  if (runnable <= busy.size() - 1) GTEST_SKIP() << "the machine counts " << runnable << " runnable threads";
  // A 20 ms spin among one busy thread more than the cores still runs for most of it; a sleep runs
  // for microseconds (a sanitizer's slower calls included).
  EXPECT_LT(used, 5ms) << "the wait spun on a machine with no idle core";
}

// Waits on one mutant take it without the dispatcher lock while no other wait is queued on it; a
// wait on all takes its two under the lock. Each thread checks, while it holds a mutant, that no
// one else does: exclusion holds across both ways of taking, and no release misses a queued wait
// (every wait is bounded, and one that ran out is counted).
TEST(KernelWait, MutantsExcludeAcrossWaitsOnOneAndWaitsOnAll) {
  constexpr int kRounds = 2000;
  for (const char* microseconds : test::kWaitSpins) {
    SCOPED_TRACE(std::string("spin of ") + microseconds + " us");
    WaitSpin spin(microseconds);
    object_ref<XMutant> mutants[] = {object_ref<XMutant>(new XMutant(false)), object_ref<XMutant>(new XMutant(false))};
    std::atomic<int> holders[2] = {0, 0};
    std::atomic<int> failed_waits{0};
    std::atomic<int> overlaps{0};
    auto hold = [&](int m) {
      if (holders[m].fetch_add(1) != 0) ++overlaps;
    };
    auto give_back = [&](int m) {
      holders[m].fetch_sub(1);
      EXPECT_TRUE(mutants[m]->ReleaseOwnership());
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      const int m = t % 2;
      threads.emplace_back([&, m] {
        for (int round = 0; round < kRounds; ++round) {
          if (mutants[m]->Wait(10s) != kStatusSuccess) {
            ++failed_waits;
            return;
          }
          hold(m);
          give_back(m);
        }
      });
    }
    threads.emplace_back([&] {
      XObject* const both[] = {mutants[0].get(), mutants[1].get()};
      for (int round = 0; round < kRounds; ++round) {
        if (WaitMultiple(both, WaitType::kAll, 10s) != kStatusSuccess) {
          ++failed_waits;
          return;
        }
        hold(0);
        hold(1);
        give_back(1);
        give_back(0);
      }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed_waits, 0);
    EXPECT_EQ(overlaps, 0);
    for (auto& mutant : mutants) EXPECT_EQ(mutant->Wait(0ns), kStatusSuccess) << "every mutant ends free";
  }
}

// A wait on all that is queued on a free mutant keeps it from the lock-free way, yet a poll of the
// mutant still takes it as before; its release ends the queued wait once the other object is set,
// and the owner's waits count whichever way they were taken.
TEST(KernelWait, AWaitOnAllQueuedOnAFreeMutantLeavesItToOthersUntilItCompletes) {
  WaitSpin spin("0");
  object_ref<XMutant> mutant(new XMutant(false));
  object_ref<XEvent> gate = MakeEvent(Mode::kAuto);
  std::atomic<bool> done{false};
  std::atomic<bool> release{false};
  uint32_t status = kStatusUnsuccessful;
  std::thread all([&] {
    XObject* const both[] = {mutant.get(), gate.get()};
    status = WaitMultiple(both, WaitType::kAll, 10s);
    EXPECT_EQ(mutant->Wait(0ns), kStatusSuccess) << "the owner's own wait, lock-free";
    done = true;
    WaitUntil([&] { return release.load(); });
    EXPECT_TRUE(mutant->ReleaseOwnership());
    EXPECT_TRUE(mutant->ReleaseOwnership());
    EXPECT_FALSE(mutant->ReleaseOwnership());
  });
  std::this_thread::sleep_for(20ms);  // most often the wait on all is queued by then
  for (int poll = 0; poll < 100; ++poll) {
    ASSERT_EQ(mutant->Wait(0ns), kStatusSuccess) << "poll " << poll;
    EXPECT_EQ(mutant->Wait(0ns), kStatusSuccess) << "taken twice by its owner";
    EXPECT_TRUE(mutant->ReleaseOwnership());
    EXPECT_TRUE(mutant->ReleaseOwnership());
    std::this_thread::yield();
  }
  gate->Set();
  WaitUntil([&] { return done.load(); });
  EXPECT_EQ(status, kStatusSuccess);
  EXPECT_EQ(mutant->Wait(0ns), kStatusTimeout) << "the wait on all owns the mutant";
  EXPECT_FALSE(mutant->ReleaseOwnership());
  release = true;
  all.join();
  EXPECT_EQ(mutant->Wait(0ns), kStatusSuccess);
  EXPECT_TRUE(mutant->ReleaseOwnership());
}

class CountedObject final : public XObject {
 public:
  explicit CountedObject(bool* destroyed) : destroyed_(destroyed) {}

 private:
  ~CountedObject() override { *destroyed_ = true; }
  bool IsSignaledLocked() const override { return false; }
  bool* destroyed_;
};

TEST(KernelObject, ReleaseDestroysAtZero) {
  bool destroyed = false;
  auto* object = new CountedObject(&destroyed);
  object->Retain();
  object->Release();
  EXPECT_FALSE(destroyed);
  {
    object_ref<CountedObject> first(object);
    object_ref<CountedObject> second = first;
    object_ref<CountedObject> third = retain_object(object);
    first.reset();
    second.reset();
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

class KernelStateTest : public test::GuestMemoryTest {};

TEST_F(KernelStateTest, IsTheProcessInstanceWhileItLives) {
  EXPECT_EQ(system::kernel_state(), nullptr);
  {
    KernelState kernel(&memory());
    EXPECT_EQ(system::kernel_state(), &kernel);
    EXPECT_EQ(kernel.title_id(), 0u);
    kernel.set_title_id(0x4D5307E6);
    EXPECT_EQ(kernel.title_id(), 0x4D5307E6u);
    EXPECT_FALSE(kernel.is_terminating());
  }
  EXPECT_EQ(system::kernel_state(), nullptr);
}

TEST(KernelClock, GuestTicksFollowTheHostClockAtTheTimebaseFrequency) {
  using chrono::Clock;
  EXPECT_EQ(Clock::guest_tick_frequency(), 49'875'000u);
  EXPECT_EQ(Clock::host_tick_frequency(), 1'000'000'000u);

  const uint64_t host_before = Clock::QueryHostTickCount();
  const uint64_t guest_first = Clock::QueryGuestTickCount();
  const uint64_t host_after_first = Clock::QueryHostTickCount();
  uint64_t guest_last = guest_first;
  // Ticks never go back, whichever thread reads them.
  std::thread other([&] {
    for (int i = 0; i < 10000; ++i) {
      const uint64_t now = Clock::QueryGuestTickCount();
      EXPECT_GE(now, guest_last);
      guest_last = now;
    }
  });
  other.join();
  std::this_thread::sleep_for(10ms);
  const uint64_t host_before_second = Clock::QueryHostTickCount();
  const uint64_t guest_second = Clock::QueryGuestTickCount();
  const uint64_t host_after = Clock::QueryHostTickCount();
  EXPECT_GE(guest_second, guest_last);

  // The guest's elapsed ticks lie between the host's shortest and longest possible interval.
  const auto to_guest = [](uint64_t host_ticks) { return host_ticks * 399 / 8000; };  // 49.875 MHz / 1 GHz
  EXPECT_GE(guest_second - guest_first + 1, to_guest(host_before_second - host_after_first));
  EXPECT_LE(guest_second - guest_first, to_guest(host_after - host_before) + 1);
  EXPECT_GE(guest_second - guest_first, 10 * 49'875u - 1);  // at least the 10 ms slept
}

TEST(KernelClock, SystemTimeCountsHundredNanosecondsSince1601) {
  using HundredNanoseconds = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  const auto unix_now = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t file_time = chrono::Clock::QueryGuestSystemTime();
  const uint64_t expected =
      116'444'736'000'000'000ull + uint64_t(std::chrono::duration_cast<HundredNanoseconds>(unix_now).count());
  EXPECT_GE(file_time, expected);
  EXPECT_LT(file_time - expected, 10'000'000u);  // within a second
}

TEST(KernelClock, UptimeIsMillisecondsOfHostTicks) {
  const uint64_t millis = chrono::Clock::QueryHostUptimeMillis();
  std::this_thread::sleep_for(3ms);
  EXPECT_GE(chrono::Clock::QueryHostUptimeMillis(), millis + 3);
}

}  // namespace
}  // namespace orvix::kernel
