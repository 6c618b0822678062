// The per-thread services: last error, error number, priority, and the performance counter.
#include <gtest/gtest.h>

#include <thread>

#include "orvix/chrono/clock.h"
#include "orvix/console/errors.h"
#include "orvix/console/heap_usage.h"
#include "orvix/console/performance_counter.h"
#include "orvix/console/thread_priority.h"
#include "orvix/kernel/kernel_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

using ThreadServicesTest = test::GuestMemoryTest;

TEST_F(ThreadServicesTest, ErrorsArePerThread) {
  GuestSetLastError(kErrorHandleEof);
  // GuestErrno answers the guest address of the error word, not its value. The address must stay
  // the same from call to call, and the word starts at 0 and is stored big-endian.
  const uint32_t mine = GuestErrno();
  ASSERT_NE(mine, 0u);
  EXPECT_EQ(GuestErrno(), mine);
  EXPECT_EQ(*memory().At<be<uint32_t>>(mine), 0u);
  SetGuestErrno(kErrnoOutOfMemory);
  EXPECT_EQ(*memory().At<be<uint32_t>>(mine), kErrnoOutOfMemory);

  uint32_t theirs = 0;
  // Starts at a value other than success, so the check below passes only if the new thread really
  // read a last error of its own.
  uint32_t their_last_error = 1;
  std::thread([&] {
    their_last_error = GuestGetLastError();
    theirs = GuestErrno();
  }).join();
  EXPECT_EQ(their_last_error, kErrorSuccess);
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(*memory().At<be<uint32_t>>(theirs), 0u);
  // The other thread's calls must not have disturbed the value set here at the start.
  EXPECT_EQ(GuestGetLastError(), kErrorHandleEof);
}

// A kernel thread's error word is the runtime heap's until the thread ends, however it sets it.
TEST_F(ThreadServicesTest, AKernelThreadsErrorWordGoesWithTheThread) {
  kernel::KernelState kernel(&memory());
  // Taken after the kernel state is built, so that whatever its construction allocates is not
  // counted as the thread's.
  const uint64_t before = GuestMallocUsedBytes();
  uint32_t word = 0;
  uint64_t during = 0;
  kernel::object_ref<kernel::XThread> thread(new kernel::XHostThread(&kernel, 0x20000, 0, [&] {
    // The setter runs before any GuestErrno call on this thread, so it has to create the word
    // itself; the heap figure read afterwards must include it.
    SetGuestErrno(kErrnoOutOfMemory);
    word = GuestErrno();
    during = GuestMallocUsedBytes();
    return 0;
  }));
  ASSERT_EQ(thread->Create(), kernel::kStatusSuccess);
  // The lambda writes this test's locals by reference, so they are read only after the wait has
  // succeeded.
  ASSERT_EQ(thread->Wait(std::chrono::seconds(5)), kernel::kStatusSuccess);
  ASSERT_NE(word, 0u);
  EXPECT_GT(during, before);
  EXPECT_EQ(GuestMallocUsedBytes(), before) << "the word went before the thread's end was signalled";
  // Comes after the heap comparison because this call may itself allocate a word for the test's
  // thread and change the figure.
  EXPECT_NE(GuestErrno(), 0u) << "this test's own thread still has one";
}

TEST_F(ThreadServicesTest, PrioritiesArePerThreadAndChecked) {
  EXPECT_EQ(GuestGetThreadPriority(kCurrentThreadHandle), kThreadPriorityNormal);
  // The setter answers nonzero for success and 0 for refusal, whereas the getter answers the
  // priority itself or the error value.
  EXPECT_NE(GuestSetThreadPriority(kCurrentThreadHandle, 1), 0u);
  EXPECT_EQ(GuestGetThreadPriority(kCurrentThreadHandle), 1);
  EXPECT_NE(GuestSetThreadPriority(kCurrentThreadHandle, kThreadPriorityTimeCritical), 0u);
  EXPECT_EQ(GuestGetThreadPriority(kCurrentThreadHandle), kThreadPriorityTimeCritical);
  int32_t other = 1;
  std::thread([&] { other = GuestGetThreadPriority(kCurrentThreadHandle); }).join();
  EXPECT_EQ(other, kThreadPriorityNormal);

  // A refused call names its reason in the last error: a bad priority and an unknown handle give
  // different codes. The last check of the test shows that the refusals left the priority as it
  // was.
  EXPECT_EQ(GuestSetThreadPriority(kCurrentThreadHandle, 3), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(GuestSetThreadPriority(0x1234, 0), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestGetThreadPriority(0x1234), kThreadPriorityErrorReturn);
  EXPECT_EQ(GuestGetThreadPriority(kCurrentThreadHandle), kThreadPriorityTimeCritical);
}

TEST_F(ThreadServicesTest, PerformanceCounterIsTheTimeBaseHighWordFirst) {
  CommitOrFail(0x40000000, 0x1000);
  EXPECT_NE(GuestQueryPerformanceFrequency(0x40000000), 0u);
  // The frequency is a 64-bit big-endian value that fits in 32 bits, so the word at +0 is zero and
  // the one at +4 holds it all.
  EXPECT_EQ(*memory().At<be<uint32_t>>(0x40000000), 0u);
  EXPECT_EQ(*memory().At<be<uint32_t>>(0x40000004), chrono::Clock::kGuestTickFrequency);
  EXPECT_NE(GuestQueryPerformanceCounter(0x40000008), 0u);
  const uint64_t first = *memory().At<be<uint64_t>>(0x40000008);
  // A direct clock reading is taken between two counter queries. Both must use the same time base
  // for it to fall between them; equality is allowed because neighbouring reads may share a tick.
  const uint64_t now = chrono::Clock::QueryGuestTickCount();
  GuestQueryPerformanceCounter(0x40000008);
  const uint64_t second = *memory().At<be<uint64_t>>(0x40000008);
  EXPECT_LE(first, now);
  EXPECT_LE(now, second);
}

}  // namespace
}  // namespace orvix::console
