// The lock the register window reads its ranges under: a change waits for the reads in flight, a
// read inside a read goes on past a waiting writer, and threads past the slots read through the
// shared lock, none of them seeing a change half made.
#include "orvix/thread/read_mostly_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "orvix/ppc/conventions.h"
#include "orvix/runtime/mmio_handler.h"

namespace orvix::thread {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread started before it to reach its wait, so that the case it sets up is
// the one looked at; the results hold whether it did or not.
constexpr auto kSettle = 50ms;

constexpr auto kWaitLimit = 10s;

// False when the flag was not set in time: a test that fails ends instead of hanging.
bool WaitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ReadMostlyLockTest, AWriterWaitsForTheReadInFlightWhichReadsAgainPastIt) {
  ReadMostlyLock lock;
  std::atomic<bool> inside{false}, go_on{false}, written{false};
  bool nested_read = false, written_inside = true;
  std::thread reader([&] {
    lock.WhileReading([&] {
      inside = true;
      WaitFor(go_on);
      nested_read = lock.WhileReading([] { return true; });
      written_inside = written.load();
      return 0;
    });
  });
  EXPECT_TRUE(WaitFor(inside));
  std::thread writer([&] {
    std::lock_guard hold(lock);
    written = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(written.load());
  go_on = true;
  reader.join();
  writer.join();
  EXPECT_TRUE(nested_read);
  EXPECT_FALSE(written_inside);
  EXPECT_TRUE(written.load());
}

TEST(ReadMostlyLockTest, MoreThreadsThanSlotsNeverSeeAChangeHalfMade) {
  constexpr uint32_t kReaders = ReadMostlyLock::kSlots + 16;
  constexpr int kReads = 200, kWrites = 2000;
  ReadMostlyLock lock;
  uint64_t first = 0, second = 0;  // the writer keeps them equal
  std::atomic<uint32_t> torn{0};
  auto read = [&] {
    lock.WhileReading([&] {
      if (first != second) ++torn;
      return 0;
    });
  };
  std::latch all_in(kReaders + 1);  // every reader holds its slot, or found none, before the writes
  std::vector<std::thread> readers;
  for (uint32_t t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      read();
      all_in.arrive_and_wait();
      for (int i = 0; i < kReads; ++i) read();
    });
  }
  all_in.arrive_and_wait();
  for (int i = 0; i < kWrites; ++i) {
    std::lock_guard hold(lock);
    ++first;
    ++second;
  }
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(first, uint64_t(kWrites));
}

// What the register window promises its devices: once UnregisterRange returns, no store into the
// range is still in its handler.
struct SlowDevice {
  std::atomic<bool> entered{false}, go_on{false}, left{false};
  static void Write(void* context, uint32_t, uint32_t) {
    auto* device = static_cast<SlowDevice*>(context);
    device->entered = true;
    WaitFor(device->go_on);
    device->left = true;
  }
};

TEST(ReadMostlyLockTest, AnUnregisteredRangeHasNoStoreInItsHandler) {
  constexpr uint32_t kBase = 0x7F100000;
  runtime::MMIOHandler& handler = *runtime::MMIOHandler::global_handler();
  SlowDevice device;
  ASSERT_TRUE(handler.RegisterRange(kBase, 0x1000, &device, nullptr, &SlowDevice::Write));
  std::thread store([] { ppc::MmioStore(kBase + 8, 1); });
  EXPECT_TRUE(WaitFor(device.entered));
  std::atomic<bool> unregistered{false};
  bool left_at_return = false;
  std::thread unregister([&] {
    handler.UnregisterRange(kBase);
    left_at_return = device.left.load();
    unregistered = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(unregistered.load());
  device.go_on = true;
  store.join();
  unregister.join();
  EXPECT_TRUE(left_at_return);
  uint32_t value = 0;
  EXPECT_FALSE(handler.CheckLoad(kBase, &value));
}

}  // namespace
}  // namespace orvix::thread
