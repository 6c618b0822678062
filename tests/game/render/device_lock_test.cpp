// The device lock: nesting by its holder, refused leaves, real guest threads pinned to one
// processor, and the device's thread ownership through the counted critical section.
#include "game/render/device_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bridge/guest_function.h"
#include "orvix/console/threads.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {

// The bodies the test's guest threads run, by their parameter.
std::function<void()> g_lock_test_bodies[2];

uint32_t DeviceLockTestThread(uint32_t body) {
  g_lock_test_bodies[body]();
  return 0;
}
TARN_GUEST_FUNCTION(DeviceLockTestThread);

namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 10s;
constexpr uint32_t kMovieProcessor = 3;

class DeviceLockTest : public RenderDeviceTest {
 protected:
  void TearDown() override {
    for (auto& body : g_lock_test_bodies) body = nullptr;
    RenderDeviceTest::TearDown();
  }
  DeviceLock& Lock() { return *g_device_lock; }
  uint32_t Self() { return orvix::console::CurrentGuestThreadId(); }
  uint32_t DeviceOwner() { return Device().library.owner_thread; }

  // Starts a guest thread on processor 3 that runs body slot.
  uint32_t Start(uint32_t slot, std::function<void()> body) {
    g_lock_test_bodies[slot] = std::move(body);
    const uint32_t thread = orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(DeviceLockTestThread), slot,
                                                              orvix::console::kCreateSuspended, 0);
    EXPECT_NE(thread, 0u);
    orvix::console::GuestSetThreadProcessor(thread, kMovieProcessor);
    orvix::console::GuestResumeThread(thread);
    return thread;
  }
  static void Join(uint32_t thread) {
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  }
  // Waits (bounded) until flag holds at least value.
  static bool WaitFor(const std::atomic<int>& flag, int value) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (flag.load() < value) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(DeviceLockTest, TheHolderNestsAndItsOutermostLeaveFreesTheLock) {
  EXPECT_EQ(Lock().owner, kDeviceLockFree);
  DeviceLockEnter();
  DeviceLockEnter();
  EXPECT_EQ(Lock().owner, Self());
  EXPECT_EQ(Lock().depth, 1u);
  EXPECT_EQ(Lock().section.recursion_count, 1) << "the section is entered once";
  EXPECT_EQ(Lock().ownership_count, 1u);
  DeviceLockLeave();
  EXPECT_EQ(Lock().owner, Self());
  EXPECT_EQ(Lock().depth, 0u);
  EXPECT_EQ(Lock().section.recursion_count, 1);
  DeviceLockLeave();
  EXPECT_EQ(Lock().owner, kDeviceLockFree);
  EXPECT_EQ(Lock().ownership_count, 0u);
  EXPECT_EQ(Lock().section.owning_thread, 0u);

  for (int i = 0; i < 4; ++i) DeviceLockEnter();
  DeviceLockLeave();
  EXPECT_EQ(Lock().depth, 2u);
  for (int i = 0; i < 3; ++i) DeviceLockLeave();
  EXPECT_EQ(Lock().owner, kDeviceLockFree);
  DeviceLockLeave();  // no holder: refused
  EXPECT_EQ(Lock().owner, kDeviceLockFree);
  EXPECT_EQ(Lock().depth, 0u);
  EXPECT_EQ(Lock().section.lock_count, -1);
}

// Both threads report processor 3, as the movie threads do: each must still wait for the other.
TEST_F(DeviceLockTest, ThreadsOfOneProcessorTakeTurns) {
  std::atomic<int> holder_state{0}, contender_state{0};
  std::atomic<bool> release{false};
  uint32_t holder_id = 0, contender_id = 0;
  const uint32_t holder = Start(0, [&] {
    holder_id = Self();
    DeviceLockEnter();
    EXPECT_EQ(DeviceOwner(), holder_id);
    holder_state = 1;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!release.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    DeviceLockLeave();
    holder_state = 2;
  });
  ASSERT_TRUE(WaitFor(holder_state, 1));
  const uint32_t contender = Start(1, [&] {
    contender_id = Self();
    contender_state = 1;
    DeviceLockLeave();  // it does not hold the lock: refused
    DeviceLockEnter();
    contender_state = 2;
    EXPECT_EQ(Lock().owner, contender_id);
    EXPECT_EQ(Lock().depth, 0u);
    EXPECT_EQ(DeviceOwner(), contender_id);
    DeviceLockLeave();
  });
  ASSERT_TRUE(WaitFor(contender_state, 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(contender_state.load(), 1) << "entered while the other thread held the lock";
  EXPECT_EQ(Lock().owner, holder_id);
  EXPECT_EQ(Lock().depth, 0u);
  release = true;
  Join(holder);
  Join(contender);
  EXPECT_EQ(contender_state.load(), 2);
  EXPECT_NE(holder_id, contender_id);
  EXPECT_EQ(Lock().owner, kDeviceLockFree);
  EXPECT_EQ(DeviceOwner(), 0u);
}

// Ownership moves only when the count goes from 0 to 1 and back, whichever entry made it.
TEST_F(DeviceLockTest, TheDeviceIsOwnedWhileAnyCountedEntryIsHeld) {
  const uint32_t thread = Start(0, [&] {
    const uint32_t self = Self();
    DeviceCriticalEnter(record_);
    EXPECT_EQ(DeviceOwner(), self);
    DeviceLockEnter();
    EXPECT_EQ(Lock().ownership_count, 2u);
    DeviceLockLeave();
    EXPECT_EQ(DeviceOwner(), self) << "given up while a direct entry is held";
    EXPECT_EQ(Lock().ownership_count, 1u);
    DeviceCriticalLeave(record_);
    EXPECT_EQ(DeviceOwner(), 0u);
    EXPECT_EQ(Lock().ownership_count, 0u);
    DeviceCriticalLeave(record_);  // outside the section: refused
    EXPECT_EQ(Lock().ownership_count, 0u);
    EXPECT_EQ(Lock().section.lock_count, -1);
  });
  Join(thread);
}

}  // namespace
}  // namespace tarn::render::test
