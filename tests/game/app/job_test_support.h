// Guest memory with the kernel's threads, the program's registered routines, a running game
// clock and a guest context on the test's thread, which stands for the game's main thread. The
// job system's workers run as real guest threads; a watchdog ends the program when a test hangs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/performance_counter.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_clock_start.h"

namespace tarn::app::test {

// Ends the program when the scope lasts longer than the limit: a deadlocked frame fails loudly.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the test did not finish within %lld s\n", (long long)limit.count());
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

class GuestThreadsTest : public tarn::test::GuestKernelTest {
 protected:
  static constexpr uint32_t kMainThreadId = kTestThreadId;

  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    StartClock();
  }

  template <typename T>
  T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = orvix::console::GuestMalloc(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  // A clock at the counter's rate, started now, with a frame interval of 1/60 s.
  void StartClock() {
    tarn::test::GameClockStartNow(Zeroed(sizeof(core::ClockRate)), Zeroed(sizeof(core::GameClock)));
  }
  core::GameClock& Clock() { return At<core::GameClock>(*core::g_game_clock); }
};

}  // namespace tarn::app::test
