// Semaphores, waits and thread handles of the system library, and the notification calls over
// the runtime's queue.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/notifications.h"
#include "orvix/console/threads.h"
#include "orvix/kernel/notification_queue.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

using namespace std::chrono_literals;

// Offers one committed page for the calls' outputs and starts each test with a freshly reset
// notification queue.
class KernelObjectsTest : public test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kScratch = 0x40000000;
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kScratch, 0x1000);
    // The queue is shared by the whole process, so notifications, states or records left by an
    // earlier test would otherwise show up in this one.
    kernel::notifications().Reset();
  }
  uint32_t Word(uint32_t address) { return *memory().At<be<uint32_t>>(address); }
};

TEST_F(KernelObjectsTest, ASemaphoreCountsUpToItsMaximum) {
  // The second argument is the starting count and the third the maximum, so this one starts empty
  // and holds at most 1.
  const uint32_t s = GuestCreateSemaphore(0, 0, 1, 0);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(GuestWaitForSingleObject(s, 0), kWaitTimeout);
  EXPECT_NE(GuestReleaseSemaphore(s, 1, kScratch), 0u);
  EXPECT_EQ(Word(kScratch), 0u) << "the count before";
  EXPECT_EQ(GuestReleaseSemaphore(s, 1, 0), 0u) << "past the maximum";
  EXPECT_EQ(GuestGetLastError(), 298u);
  // The refused release added nothing: one wait succeeds and the next times out.
  EXPECT_EQ(GuestWaitForSingleObject(s, 0), kWaitObject0);
  EXPECT_EQ(GuestWaitForSingleObject(s, 10), kWaitTimeout);
}

TEST_F(KernelObjectsTest, AManualEventStaysSetAndAnAutoEventWakesOneWait) {
  // The second argument selects manual reset and the third the starting state. The manual event
  // therefore starts unset and the automatic one set.
  const uint32_t manual = GuestCreateEvent(0, 1, 0, 0);
  const uint32_t automatic = GuestCreateEvent(0, 0, 1, 0);
  ASSERT_NE(manual, 0u);
  ASSERT_NE(automatic, 0u);
  EXPECT_EQ(GuestWaitForSingleObject(manual, 0), kWaitTimeout) << "created not signalled";
  EXPECT_NE(GuestSetEvent(manual), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GuestWaitForSingleObject(manual, 0), kWaitObject0) << "a wait does not reset it";
  EXPECT_EQ(GuestWaitForSingleObject(automatic, 0), kWaitObject0) << "created signalled";
  EXPECT_EQ(GuestWaitForSingleObject(automatic, 0), kWaitTimeout) << "the wait took it";
  // The test holds whichever thread comes first, as the event stays set until a wait takes it. The
  // limit of 5000 turns a lost wake into a failure instead of a hang.
  std::thread setter([automatic] {
    std::this_thread::sleep_for(20ms);
    GuestSetEvent(automatic);
  });
  EXPECT_EQ(GuestWaitForSingleObject(automatic, 5000), kWaitObject0);
  setter.join();
  EXPECT_EQ(GuestSetEvent(0x12345678), 0u) << "no such event";
}

TEST_F(KernelObjectsTest, AWaiterWakesWhenAnotherThreadPosts) {
  const uint32_t s = GuestCreateSemaphore(0, 0, 4, 0);
  std::thread poster([s] {
    std::this_thread::sleep_for(20ms);
    // A single release of 2 has to satisfy both waits below, and the final wait shows that no
    // third count was added.
    GuestReleaseSemaphore(s, 2, 0);
  });
  EXPECT_EQ(GuestWaitForSingleObject(s, 5000), kWaitObject0);
  EXPECT_EQ(GuestWaitForSingleObject(s, 5000), kWaitObject0);
  poster.join();
  EXPECT_EQ(GuestWaitForSingleObject(s, 0), kWaitTimeout);
}

TEST_F(KernelObjectsTest, BadArgumentsAndHandlesAreRefused) {
  // A starting count above the maximum is refused, and so is a maximum of 0.
  EXPECT_EQ(GuestCreateSemaphore(0, 2, 1, 0), 0u);
  EXPECT_EQ(GuestCreateSemaphore(0, 0, 0, 0), 0u);
  EXPECT_EQ(GuestWaitForSingleObject(0x1234, 0), kWaitFailed);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestResumeThread(0x1234), 0xFFFFFFFFu);
  const uint32_t s = GuestCreateSemaphore(0, 0, 1, 0);
  EXPECT_EQ(GuestResumeThread(s), 0xFFFFFFFFu) << "a semaphore is no thread";
  EXPECT_EQ(GuestReleaseSemaphore(s, 0, 0), 0u);
  EXPECT_EQ(GuestCreateThread(0, 0, 0x82000000, 0, 0, 0), 0u) << "no kernel to run it";
}

// A close takes away one handle and the table's reference with it; another handle of the same
// object still reaches it, and the object goes with the last.
TEST_F(KernelObjectsTest, AClosedHandleNamesNothingAndItsObjectLivesOnThroughAnother) {
  // Handles may already be open at this point, so the counts below are taken relative to this
  // level.
  const uint32_t level = OpenKernelHandleCount();
  const uint32_t event = GuestCreateEvent(0, 1, 0, 0);
  ASSERT_NE(event, 0u);
  // The new handle is written to kScratch. It has a different value but names the same event.
  ASSERT_NE(GuestDuplicateHandle(kCurrentProcessHandle, event, kCurrentProcessHandle, kScratch, 0, 0, 0), 0u);
  const uint32_t duplicate = Word(kScratch);
  EXPECT_NE(duplicate, event);
  EXPECT_EQ(OpenKernelHandleCount(), level + 2);

  EXPECT_NE(GuestCloseHandle(event), 0u);
  EXPECT_EQ(OpenKernelHandleCount(), level + 1);
  EXPECT_EQ(GuestSetEvent(event), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitFailed);
  EXPECT_EQ(GuestCloseHandle(event), 0u) << "closed once";
  // The event is still reachable through the second handle, although the first now fails in each
  // call.
  EXPECT_NE(GuestSetEvent(duplicate), 0u);
  EXPECT_EQ(GuestWaitForSingleObject(duplicate, 0), kWaitObject0);
  EXPECT_NE(GuestCloseHandle(duplicate), 0u);
  EXPECT_EQ(OpenKernelHandleCount(), level);
}

// Waits, sets and releases on other threads look their handles up while the handles are closed
// and made again: none reaches an object that went (the sanitizer builds see it if one does).
TEST_F(KernelObjectsTest, LookupsRacingWithClosesNeverReachAGoneObject) {
  constexpr int kSlots = 8, kRounds = 2000, kUsers = 3, kSweeps = 2000;
  const uint32_t level = OpenKernelHandleCount();
  std::array<std::atomic<uint32_t>, kSlots> handles;
  // The high maximum leaves room for the users' releases, which each of them follows with a wait.
  for (auto& h : handles) h = GuestCreateSemaphore(0, 0, 1000000, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> sweeps{0};
  std::vector<std::thread> users;
  for (int u = 0; u < kUsers; ++u) {
    users.emplace_back([&] {
      while (!stop) {
        for (auto& h : handles) {
          // Each call loads the slot afresh, so the release and the wait may hit different
          // semaphores when a close falls between them. Their results are ignored, because a
          // handle may be gone by the time it is looked up.
          GuestReleaseSemaphore(h, 1, 0);
          GuestWaitForSingleObject(h, 0);
        }
        ++sweeps;
      }
    });
  }
  // Closes go on until the users have swept the table often enough beside them.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Runs for at least 2000 rounds, and longer if the users have not yet made 2000 sweeps between
  // them. The deadline ends the loop on a machine too slow for that.
  for (int round = 0; round < kRounds || sweeps < kSweeps; ++round) {
    const uint32_t made = GuestCreateSemaphore(0, 0, 1000000, 0);
    ASSERT_NE(made, 0u);
    // The exchange puts the new handle in place and returns the old one in a single step, so users
    // find a handle in the slot at any time and each old handle is closed once. Round 9, for
    // example, replaces slot 1.
    EXPECT_NE(GuestCloseHandle(handles[round % kSlots].exchange(made)), 0u);
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  stop = true;
  EXPECT_GE(sweeps.load(), kSweeps);
  // The users must have ended before the remaining handles are closed, or they would go on looking
  // them up.
  for (std::thread& t : users) t.join();
  for (auto& h : handles) EXPECT_NE(GuestCloseHandle(h), 0u);
  EXPECT_EQ(OpenKernelHandleCount(), level);
}

TEST_F(KernelObjectsTest, ListenersGetTheirAreasInOrderAndTheFilterPicks) {
  // The mask 0x23 has bits 0, 1 and 5 set, one bit for each area listened to, which leaves out
  // area 2.
  const uint32_t listener = GuestNotifyCreateListener(0x23);
  ASSERT_NE(listener, 0u);
  kernel::notifications().Post(9, 1);
  kernel::notifications().Post(0x04000002, 5);  // area 2: not listened to
  kernel::notifications().Post(0x0A000001, 0);
  kernel::notifications().Post(11, 3);
  // Asking for id 11 takes it from behind the two older notifications. A filter of 0 then returns
  // those in the order they were posted.
  EXPECT_NE(XNotifyGetNext(listener, 11, kScratch, kScratch + 4), 0u);
  EXPECT_EQ(Word(kScratch), 11u);
  EXPECT_EQ(Word(kScratch + 4), 3u);
  EXPECT_NE(XNotifyGetNext(listener, 0, kScratch, kScratch + 4), 0u);
  EXPECT_EQ(Word(kScratch), 9u);
  EXPECT_NE(XNotifyGetNext(listener, 0, kScratch, kScratch + 4), 0u);
  EXPECT_EQ(Word(kScratch), 0x0A000001u);
  // With three taken the listener has nothing left, so the post for area 2 never reached it.
  EXPECT_EQ(XNotifyGetNext(listener, 0, kScratch, kScratch + 4), 0u);
  EXPECT_EQ(XNotifyGetNext(listener + 1, 0, kScratch, kScratch + 4), 0u) << "an unknown listener";
  kernel::notifications().Post(9, 0);
  EXPECT_EQ(XNotifyGetNext(listener, 0, 0x10, kScratch + 4), 0u) << "outputs outside guest memory";
}

TEST_F(KernelObjectsTest, SystemAnswersComeFromTheQueue) {
  // The state is set on the queue itself, and the guest calls then report it through their output
  // address, returning 0 for success.
  kernel::notifications().set_system_state(1);
  kernel::notifications().set_media_playing(true);
  EXPECT_EQ(GuestSystemStateQuery(kScratch), 0u);
  EXPECT_EQ(Word(kScratch), 1u);
  EXPECT_EQ(GuestSystemMediaStatus(kScratch), 0u);
  EXPECT_EQ(Word(kScratch), 1u);
  EXPECT_NE(GuestMsgCallWithBuffer(4, kScratch), 0u) << "no record for parameter 4";
  EXPECT_NE(XamLoaderSetLaunchData(kScratch, 0x10000), 0u) << "too large";
}

// Outputs on a page the guest may read but not write: each call refuses them instead of writing
// through the host's read-only mapping, and the pending notification stays for a later call.
TEST_F(KernelObjectsTest, OutputsOnAReadOnlyPageAreRefused) {
  // Lies well away from the scratch page, which must stay writable for the other output and for
  // the last call.
  constexpr uint32_t kReadOnly = kScratch + 0x10000;
  CommitOrFail(kReadOnly, 0x1000);
  ASSERT_TRUE(memory().Protect(kReadOnly, 0x1000, memory::kProtectRead));
  const uint32_t listener = GuestNotifyCreateListener(0x23);
  kernel::notifications().Post(9, 1);
  // Parameter 4 gets a record here so that the refusal below is due to the page, since a missing
  // record would fail the call as well.
  kernel::notifications().SetHandOverRecord(4, {});
  // Each of the two outputs is tried on the read-only page with the other one writable, so both
  // must be checked before the notification is taken from the queue.
  EXPECT_EQ(XNotifyGetNext(listener, 0, kReadOnly, kScratch + 4), 0u) << "id on a read-only page";
  EXPECT_EQ(XNotifyGetNext(listener, 0, kScratch, kReadOnly + 4), 0u) << "parameter on a read-only page";
  EXPECT_NE(GuestSystemStateQuery(kReadOnly), 0u);
  EXPECT_NE(GuestSystemMediaStatus(kReadOnly), 0u);
  EXPECT_NE(GuestMsgCallWithBuffer(4, kReadOnly), 0u);
  EXPECT_NE(XNotifyGetNext(listener, 0, kScratch, kScratch + 4), 0u) << "the notification is still pending";
  EXPECT_EQ(Word(kScratch), 9u);
}

}  // namespace
}  // namespace orvix::console
