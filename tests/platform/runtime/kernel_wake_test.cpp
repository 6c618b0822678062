// Wakes of sleeping and spinning waits through real threads: a signal's waits are woken after the
// dispatcher lock is let go, so no wake may be lost, none may reach a wait that has ended, and the
// signalled object may go as soon as its waiter has woken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xevent.h"
#include "orvix/kernel/xsemaphore.h"
#include "tests/support/wait_spin.h"

namespace orvix::kernel {
namespace {

using namespace std::chrono_literals;
using test::WaitSpin;
using Mode = XEvent::ResetMode;

object_ref<XEvent> MakeEvent(Mode mode, bool initially_set = false) {
  return object_ref<XEvent>(new XEvent(mode, initially_set));
}

// Spins a wait can be given: none, shorter than a hand-off, the default; each both as the machine's
// load decides and spinning whatever the load.
struct SpinCase {
  const char* microseconds;
  bool under_load;
};
constexpr SpinCase kSpinCases[] = {{"0", false}, {"1", true}, {"50", false}, {"50", true}};

std::string Describe(const SpinCase& spin) {
  return std::string("spin of ") + spin.microseconds + " us" + (spin.under_load ? " whatever the load" : "");
}

struct ScopedSpin {
  explicit ScopedSpin(const SpinCase& spin)
      : spin_(spin.microseconds), load_(test::kWaitSpinUnderLoadSetting, spin.under_load ? "true" : "false", "false") {}
  WaitSpin spin_;
  test::ScopedWaitSetting load_;
};

// Rounds of one manual event set for many waiters at once; each waiter reports through a
// semaphore that the setter waits on. Two events alternate, so that a waiter already through one
// round waits on the event of the next, which was reset before this round's was set. Every wait is
// bounded: a lost wake shows as a wait that timed out.
TEST(KernelWake, EveryWaiterOfASetWakesRoundAfterRound) {
  constexpr int kWaiters = 12;
  constexpr int kRounds = 150;
  for (const SpinCase& spin : kSpinCases) {
    SCOPED_TRACE(Describe(spin));
    const ScopedSpin scoped(spin);
    object_ref<XEvent> go[2] = {MakeEvent(Mode::kManual), MakeEvent(Mode::kManual)};
    object_ref<XSemaphore> done(new XSemaphore(0, kWaiters));
    std::atomic<int> timed_out{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
          if (go[round % 2]->Wait(10s) != kStatusSuccess) ++timed_out;
          EXPECT_TRUE(done->Post(1, nullptr));
        }
      });
    }
    for (int round = 0; round < kRounds; ++round) {
      go[(round + 1) % 2]->Reset();
      go[round % 2]->Set();
      for (int w = 0; w < kWaiters; ++w) {
        if (done->Wait(10s) != kStatusSuccess) ++timed_out;
      }
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(timed_out, 0);
  }
}

// Each Post of one to a semaphore that many threads wait on ends exactly one wait, and the count a
// woken waiter took is gone: no wake is lost and none is counted twice.
TEST(KernelWake, EachPostEndsOneOfManyWaits) {
  constexpr int kWaiters = 8;
  constexpr int kPerWaiter = 200;
  for (const SpinCase& spin : kSpinCases) {
    SCOPED_TRACE(Describe(spin));
    const ScopedSpin scoped(spin);
    object_ref<XSemaphore> items(new XSemaphore(0, kWaiters * kPerWaiter));
    std::atomic<int> taken{0};
    std::atomic<int> timed_out{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&] {
        for (int i = 0; i < kPerWaiter; ++i) {
          if (items->Wait(10s) == kStatusSuccess) {
            ++taken;
          } else {
            ++timed_out;
          }
        }
      });
    }
    for (int i = 0; i < kWaiters * kPerWaiter; ++i) {
      EXPECT_TRUE(items->Post(1, nullptr));
      if (i % 16 == 0) std::this_thread::yield();  // let waits go to sleep between posts
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(taken, kWaiters * kPerWaiter);
    EXPECT_EQ(items->count(), 0);
  }
}

// A wait whose time-out passes just as the event is set ends one way only: with the signal (which
// an auto-reset event then no longer holds) or timed out (the event keeps it). Neither lost nor
// taken twice, whichever side of the race the wake lands on.
TEST(KernelWake, AWaitTimingOutAsItIsWokenEitherTakesTheSignalOrLeavesIt) {
  constexpr int kRounds = 400;
  for (const SpinCase& spin : kSpinCases) {
    SCOPED_TRACE(Describe(spin));
    const ScopedSpin scoped(spin);
    int took = 0;
    int left = 0;
    for (int round = 0; round < kRounds; ++round) {
      object_ref<XEvent> event = MakeEvent(Mode::kAuto);
      const auto time_out = std::chrono::microseconds(50 + (round % 8) * 25);
      uint32_t status = kStatusUnsuccessful;
      std::thread waiter([&] { status = event->Wait(time_out); });
      std::this_thread::sleep_for(time_out);
      event->Set();
      waiter.join();
      ASSERT_TRUE(status == kStatusSuccess || status == kStatusTimeout) << status;
      const bool still_set = event->Wait(0ns) == kStatusSuccess;
      EXPECT_NE(status == kStatusSuccess, still_set) << "round " << round;
      ++(status == kStatusSuccess ? took : left);
    }
    // Both outcomes are legal; the counts only show which sides the race came down on.
    RecordProperty(Describe(spin) + " took", took);
    RecordProperty(Describe(spin) + " left", left);
  }
}

// The setter lets go of its reference as soon as Set returns and the woken waiter lets go of the
// last one: the event (and the waiter's wait) may be gone while the setter is still waking. Run
// under the address sanitizer, any touch of either after its end is reported.
TEST(KernelWake, AnObjectMayGoAsSoonAsItsWaiterHasWoken) {
  constexpr int kRounds = 300;
  for (const SpinCase& spin : kSpinCases) {
    SCOPED_TRACE(Describe(spin));
    const ScopedSpin scoped(spin);
    std::atomic<int> timed_out{0};
    for (int round = 0; round < kRounds; ++round) {
      object_ref<XEvent> for_waiter = MakeEvent(Mode::kAuto);
      object_ref<XEvent> for_setter = for_waiter;
      std::atomic<bool> waiting{false};
      std::thread waiter([&, event = std::move(for_waiter)]() mutable {
        waiting = true;
        XObject* const objects[] = {event.get()};
        if (WaitMultipleKept(objects, WaitType::kAny, 10s) != kStatusWait0) ++timed_out;
        event.reset();
      });
      std::thread setter([&, event = std::move(for_setter)]() mutable {
        while (!waiting) std::this_thread::yield();
        if (round % 2) std::this_thread::sleep_for(100us);  // the wait asleep by now, or still spinning
        event->Set();
        event.reset();
      });
      waiter.join();
      setter.join();
    }
    EXPECT_EQ(timed_out, 0);
  }
}

}  // namespace
}  // namespace orvix::kernel
