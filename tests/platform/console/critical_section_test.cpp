/*
 * Runs the guest critical section calls on a record in committed guest memory and reads the
 * record's fields back. A free record holds lock_count -1, recursion_count 0 and owning_thread 0;
 * an entry raises lock_count by one and a leave lowers it again. The fixture initializes one
 * record before each test body. The tests with further threads join them before the final checks,
 * so those reads of the plain fields do not race.
 */
#include "orvix/console/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

class CriticalSectionTest : public test::GuestMemoryTest {
 protected:
  // The section and the counter both lie in the single 0x1000-byte page that SetUp commits, far
  // enough apart not to overlap.
  static constexpr uint32_t kSection = 0x40000040;
  static constexpr uint32_t kCounter = 0x40000100;
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The page has to be committed before the section is initialized, because the initialization
    // writes the record into it.
    CommitOrFail(0x40000000, 0x1000);
    RtlInitializeCriticalSection(kSection);
  }
  // Returns a reference into guest memory, so each use sees the fields as the last call left them.
  GuestCriticalSection& section() { return *memory().At<GuestCriticalSection>(kSection); }
};

TEST_F(CriticalSectionTest, StartsFreeAndIsRecursiveForItsOwner) {
  EXPECT_EQ(section().lock_count, -1);
  EXPECT_EQ(section().recursion_count, 0);
  EXPECT_EQ(section().owning_thread, 0u);

  RtlEnterCriticalSection(kSection);
  RtlEnterCriticalSection(kSection);
  EXPECT_EQ(section().owning_thread, CurrentGuestThreadId());
  EXPECT_EQ(section().recursion_count, 2);
  // Two entries from -1 give 1, while recursion_count counts from 0 and gives 2.
  EXPECT_EQ(section().lock_count, 1);
  RtlLeaveCriticalSection(kSection);
  EXPECT_EQ(section().owning_thread, CurrentGuestThreadId()) << "still held once";
  RtlLeaveCriticalSection(kSection);
  EXPECT_EQ(section().owning_thread, 0u);
  EXPECT_EQ(section().lock_count, -1);
}

TEST_F(CriticalSectionTest, OwnerIsTheGuestThreadWhenThereIsOne) {
  CommitOrFail(0x7E000000, 0x10000);
  runtime::ThreadState state(memory(), 42, 0x7E000000, 0x10000);
  runtime::ThreadState::Bind(&state);
  RtlEnterCriticalSection(kSection);
  EXPECT_EQ(section().owning_thread, 42u);
  RtlLeaveCriticalSection(kSection);
  // The binding is dropped before `state` goes out of scope; otherwise this thread would stay
  // bound to a destroyed object in later tests.
  runtime::ThreadState::Bind(nullptr);
  EXPECT_NE(CurrentGuestThreadId(), 42u);
}

TEST_F(CriticalSectionTest, ExcludesOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        RtlEnterCriticalSection(kSection);
        // The nested entry makes the first leave below a partial one: if it already freed the
        // section, another thread could get in before the second leave.
        RtlEnterCriticalSection(kSection);
        auto& counter = *memory().At<be<uint32_t>>(kCounter);
        counter = counter + 1;  // not atomic: only the lock keeps increments apart
        RtlLeaveCriticalSection(kSection);
        RtlLeaveCriticalSection(kSection);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(*memory().At<be<uint32_t>>(kCounter), uint32_t(kThreads * kRounds));
  EXPECT_EQ(section().lock_count, -1);
  EXPECT_EQ(section().owning_thread, 0u);
}

TEST_F(CriticalSectionTest, LeaveByAnotherThreadIsLoggedAndIgnored) {
  RtlEnterCriticalSection(kSection);
  const uint32_t owner = CurrentGuestThreadId();
  test::LogCapture log;
  // Joining at once completes the foreign leave before the record and the log are examined.
  std::thread([&] { RtlLeaveCriticalSection(kSection); }).join();
  EXPECT_EQ(section().owning_thread, owner);
  EXPECT_EQ(section().recursion_count, 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("RtlLeaveCriticalSection"), std::string::npos);
  RtlLeaveCriticalSection(kSection);
  EXPECT_EQ(section().lock_count, -1);
}

TEST_F(CriticalSectionTest, ARecordNeverSetUpIsEnteredAfterTwoBoundsAndThenLikeAnyOther) {
  constexpr uint32_t kZeroed = 0x40000080;  // committed memory reads as zeros
  test::LogCapture log;
  RtlEnterCriticalSection(kZeroed);
  auto& zeroed = *memory().At<GuestCriticalSection>(kZeroed);
  EXPECT_EQ(zeroed.owning_thread, CurrentGuestThreadId());
  // A zeroed record has lock_count 0, which otherwise means held once. The entry restarts from -1,
  // so the result is 0 and not 1, and the leave brings it to -1 like an initialized record.
  EXPECT_EQ(zeroed.lock_count, 0) << "counted as free before the entry";
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("entered as free"), std::string::npos);
  RtlLeaveCriticalSection(kZeroed);
  EXPECT_EQ(zeroed.lock_count, -1);
  const size_t logged = log.lines().size();
  RtlEnterCriticalSection(kZeroed);
  RtlLeaveCriticalSection(kZeroed);
  EXPECT_EQ(log.lines().size(), logged) << "no second wait";
}

TEST_F(CriticalSectionTest, AHeldSectionIsWaitedForPastTheBoundUntilItsHandOver) {
  RtlEnterCriticalSection(kSection);
  const uint32_t owner = CurrentGuestThreadId();
  test::LogCapture log;
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    RtlEnterCriticalSection(kSection);
    entered = true;
    RtlLeaveCriticalSection(kSection);
  });
  // Ten bounds limit the polling, so a wait that is never logged fails the checks below and does
  // not hang the loop.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * kEnterWaitBound);
  while (log.Count("waiting on") == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(entered) << "not entered beside its owner";
  EXPECT_EQ(section().owning_thread, owner);
  EXPECT_EQ(log.Count("waiting on"), 1u) << "one bound passed and was logged";
  // The leave must precede the join, since the waiter cannot finish while this thread holds the
  // section.
  RtlLeaveCriticalSection(kSection);
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(section().lock_count, -1);
}

}  // namespace
}  // namespace orvix::console
