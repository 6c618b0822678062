// Mutexes, waits on several objects, handle duplication, thread-local storage, the critical
// section's try-enter and the debug break: the kernel services that the job system relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "orvix/console/critical_section.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/errors.h"
#include "orvix/console/mutexes.h"
#include "orvix/console/thread_local_storage.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xthread.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kScratch = 0x40000000;
constexpr uint32_t kAWhile = 5000;  // ms: a bound that a passing test never reaches

// Commits a scratch area for handle arrays and results, and offers a second thread to test
// against. Ownership of a mutex belongs to a thread, so whether an object is free can only be
// checked from a thread other than the possible owner, whose own wait would succeed again.
class MutexesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kScratch, 0x10000);
  }
  // Each element converts to and from the guest's byte order when it is read or written.
  be<uint32_t>* Words(uint32_t address = kScratch) { return memory().At<be<uint32_t>>(address); }
  // Writes the handles at kScratch, for the multiple-object waits.
  uint32_t Array(const std::vector<uint32_t>& handles) {
    // Each call overwrites the array from kScratch on, so an earlier array is gone once another is
    // written.
    for (size_t i = 0; i < handles.size(); ++i) Words()[i] = handles[i];
    return kScratch;
  }
  // Runs f on another host thread and waits for it.
  template <typename F>
  static void OnOtherThread(F f) {
    // The join comes before the return, so locals that f captured by reference can be read
    // afterwards without atomics. Each call is a new thread, which owns nothing at first.
    std::thread(f).join();
  }
};

TEST_F(MutexesTest, AnOwnedMutexIsTheCreatorsAndAFreeOneGoesToTheFirstWaiter) {
  // The second argument decides whether the creating thread owns the mutex from the start.
  const uint32_t owned = GuestCreateMutex(0, 1, 0);
  const uint32_t free = GuestCreateMutex(0, 0, 0);
  ASSERT_NE(owned, 0u);
  ASSERT_NE(free, 0u);
  uint32_t other_owned = 0, other_free = 0;
  OnOtherThread([&] {
    // The creator is blocked in the join meanwhile and cannot release, so these 10 ms must run
    // out.
    other_owned = GuestWaitForSingleObject(owned, 10);
    other_free = GuestWaitForSingleObject(free, 0);
    // The release has to happen on this thread, since it is the one that took the mutex.
    EXPECT_NE(GuestReleaseMutex(free), 0u);
  });
  EXPECT_EQ(other_owned, kWaitTimeout) << "the creator owns it";
  EXPECT_EQ(other_free, kWaitObject0);
  EXPECT_NE(GuestReleaseMutex(owned), 0u);
  OnOtherThread([&] { other_owned = GuestWaitForSingleObject(owned, 0); });
  EXPECT_EQ(other_owned, kWaitObject0) << "free after the creator's release";
}

TEST_F(MutexesTest, TheOwnerWaitsAgainAndNeedsAReleaseForEachWait) {
  const uint32_t m = GuestCreateMutex(0, 1, 0);
  // Creation counted as the first acquisition, so this wait brings the count to 2.
  EXPECT_EQ(GuestWaitForSingleObject(m, 0), kWaitObject0);
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(1, Array({m}), 1, 0), kWaitObject0);  // count 3
  // Two releases take the count from 3 to 1. The other thread has to be refused after each of
  // them; the third release, below the loop, frees the mutex.
  for (int release = 0; release < 2; ++release) {
    EXPECT_NE(GuestReleaseMutex(m), 0u);
    uint32_t other = 0;
    OnOtherThread([&] { other = GuestWaitForSingleObject(m, 0); });
    EXPECT_EQ(other, kWaitTimeout) << "still owned after release " << release + 1;
  }
  EXPECT_NE(GuestReleaseMutex(m), 0u);
  EXPECT_EQ(GuestReleaseMutex(m), 0u) << "one release too many";
  EXPECT_EQ(GuestGetLastError(), kErrorNotOwner);
}

TEST_F(MutexesTest, OnlyTheOwnerReleases) {
  const uint32_t m = GuestCreateMutex(0, 1, 0);
  // The starting values are the opposite of what is expected, so a lambda that set nothing would
  // fail the checks.
  uint32_t released = 1, error = 0;
  OnOtherThread([&] {
    released = GuestReleaseMutex(m);
    error = GuestGetLastError();
  });
  EXPECT_EQ(released, 0u);
  EXPECT_EQ(error, kErrorNotOwner);
  // The handle is valid but of the wrong type, which is reported as an invalid handle and not as a
  // missing ownership.
  EXPECT_EQ(GuestReleaseMutex(GuestCreateSemaphore(0, 0, 1, 0)), 0u) << "a semaphore is no mutex";
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestReleaseMutex(0x1234), 0u);
  EXPECT_NE(GuestReleaseMutex(m), 0u) << "the owner's release still works";
}

// A wait on all never holds a subset: while one object is held elsewhere, the free ones stay free
// for everybody, and once all are free they are taken together.
TEST_F(MutexesTest, AWaitOnAllTakesEveryObjectOrNone) {
  const uint32_t a = GuestCreateMutex(0, 0, 0);
  const uint32_t b = GuestCreateMutex(0, 0, 0);
  const uint32_t c = GuestCreateMutex(0, 0, 0);
  std::atomic<bool> holding{false}, release{false};
  // Takes b on a thread of its own and keeps it until release is set. The holding flag makes the
  // test go on only once b is really taken.
  std::thread holder([&] {
    EXPECT_EQ(GuestWaitForSingleObject(b, kAWhile), kWaitObject0);
    holding = true;
    while (!release) std::this_thread::sleep_for(1ms);
    EXPECT_NE(GuestReleaseMutex(b), 0u);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  // a and c are free and b is not, so the wait has to give up after 20 ms with nothing taken.
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(3, Array({a, b, c}), 1, 20), kWaitTimeout);
  uint32_t a_free = 0, c_free = 0;
  // Checked on another thread: had the wait kept a or c, this test's thread would own them and
  // could take them again without noticing.
  OnOtherThread([&] {
    a_free = GuestWaitForSingleObject(a, 0);
    c_free = GuestWaitForSingleObject(c, 0);
    GuestReleaseMutex(a);
    GuestReleaseMutex(c);
  });
  EXPECT_EQ(a_free, kWaitObject0) << "the timed-out wait took nothing";
  EXPECT_EQ(c_free, kWaitObject0);

  // A waiter blocked on all of them: a taker of a alone gets in ahead of it while b is held.
  std::atomic<uint32_t> all{0xDEAD};
  // Blocks on b, then takes all three at once. It has to release them itself, as their owner.
  std::thread waiter([&] {
    all = GuestWaitForMultipleObjectsThunk(3, Array({a, b, c}), 1, kAWhile);
    for (uint32_t m : {a, b, c}) EXPECT_NE(GuestReleaseMutex(m), 0u);
  });
  // Gives the waiter time to block. If it has not yet begun to wait, the checks below still pass
  // but show less.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(GuestWaitForSingleObject(a, 0), kWaitObject0) << "a is not held by the blocked wait";
  // a must be free again before the waiter is joined, or its wait on all could not be met.
  EXPECT_NE(GuestReleaseMutex(a), 0u);
  // Lets the holder release b, the last object that the waiter lacks.
  release = true;
  holder.join();
  waiter.join();
  EXPECT_EQ(all, kWaitObject0);
}

TEST_F(MutexesTest, AWaitOnAllIncludesMutexesTheWaiterOwns) {
  const uint32_t mine = GuestCreateMutex(0, 1, 0);
  const uint32_t free = GuestCreateMutex(0, 0, 0);
  // The wait adds a second acquisition to the mutex that is owned already, so mine needs two
  // releases and free needs one. The third release of mine fails.
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(2, Array({mine, free}), 1, 0), kWaitObject0);
  EXPECT_NE(GuestReleaseMutex(mine), 0u);
  EXPECT_NE(GuestReleaseMutex(mine), 0u);
  EXPECT_NE(GuestReleaseMutex(free), 0u);
  EXPECT_EQ(GuestReleaseMutex(mine), 0u);
}

TEST_F(MutexesTest, AWaitOnAnyTakesTheLowestSignalledObjectOnly) {
  const uint32_t held = GuestCreateMutex(0, 0, 0);
  const uint32_t x = GuestCreateMutex(0, 0, 0);
  const uint32_t y = GuestCreateMutex(0, 0, 0);
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    GuestWaitForSingleObject(held, kAWhile);
    holding = true;
    while (!release) std::this_thread::sleep_for(1ms);
    GuestReleaseMutex(held);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  // Index 0 is held by the other thread, and 1 and 2 are both free. The lower free one is taken,
  // and the result carries its index.
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(3, Array({held, x, y}), 0, 0), kWaitObject0 + 1);
  uint32_t y_free = 0;
  // Another thread can take y, so the wait left it alone although it was signalled too.
  OnOtherThread([&] {
    y_free = GuestWaitForSingleObject(y, 0);
    GuestReleaseMutex(y);
  });
  EXPECT_EQ(y_free, kWaitObject0);
  EXPECT_NE(GuestReleaseMutex(x), 0u);
  release = true;
  holder.join();
}

TEST_F(MutexesTest, SixtyFourObjectsAreTheMostAWaitTakes) {
  std::vector<uint32_t> handles;
  // One handle more than the limit, so that the array for the call with 65 is valid throughout and
  // only the count is wrong.
  for (uint32_t i = 0; i < 65; ++i) handles.push_back(GuestCreateMutex(0, 0, 0));
  const uint32_t array = Array(handles);
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(65, array, 1, 0), kWaitFailed);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(0, array, 1, 0), kWaitFailed);
  ASSERT_EQ(GuestWaitForMultipleObjectsThunk(64, array, 1, 0), kWaitObject0);
  uint32_t last = 0;
  // Index 63 is the last entry of the largest wait allowed, the one that a limit off by one would
  // miss.
  OnOtherThread([&] { last = GuestWaitForSingleObject(handles[63], 0); });
  EXPECT_EQ(last, kWaitTimeout) << "all 64 were taken";
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NE(GuestReleaseMutex(handles[i]), 0u);
}

// Handles are numbered in steps of four; past a few thousand of them the table keeps finding every
// one, and values between or beyond them name nothing.
TEST_F(MutexesTest, EveryHandleMadeIsFoundAndNoOtherValue) {
  constexpr uint32_t kHandles = 5000;  // more than one chunk of the table's slots
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < kHandles; ++i) handles.push_back(GuestCreateMutex(0, 0, 0));
  // The handles follow each other without a gap, which the values tried at the end of the test
  // depend on.
  for (uint32_t i = 1; i < kHandles; ++i) ASSERT_EQ(handles[i], handles[i - 1] + 4) << "handle " << i;
  uint32_t released_elsewhere = 0;
  uint32_t error = 0;
  OnOtherThread([&] {
    // The other thread takes every mutex through its handle, which shows that all 5000 are found,
    // including those in later chunks.
    for (uint32_t h : handles) EXPECT_EQ(GuestWaitForSingleObject(h, 0), kWaitObject0) << std::hex << h;
    // A found mutex that this thread does not own: not an unknown handle.
    released_elsewhere = GuestReleaseMutex(handles.front());
    EXPECT_EQ(released_elsewhere, 1u);
    // The first mutex was just released and is now free. The handle is still found, so the error
    // is about ownership.
    released_elsewhere = GuestReleaseMutex(handles.front());
    error = GuestGetLastError();
    // Starts at 1 because the first mutex has been released above.
    for (uint32_t i = 1; i < kHandles; ++i) GuestReleaseMutex(handles[i]);
  });
  EXPECT_EQ(released_elsewhere, 0u);
  EXPECT_EQ(error, kErrorNotOwner);
  const uint32_t next = handles.back() + 4;
  // Values inside the range but not on a step of four, the first number not handed out, one 4096
  // slots further on, and extremes including zero. All must fail as unknown handles in both the
  // wait and the release.
  for (uint32_t value : {handles.back() + 2, handles.front() + 1, next, next + 4 * 4096, 0xFFFFFFFCu, 0u, 0xE0000000u}) {
    EXPECT_EQ(GuestWaitForSingleObject(value, 0), kWaitFailed) << std::hex << value;
    EXPECT_EQ(GuestReleaseMutex(value), 0u) << std::hex << value;
    EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle) << std::hex << value;
  }
}

TEST_F(MutexesTest, BadWaitsFail) {
  const uint32_t m = GuestCreateMutex(0, 0, 0);
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(2, Array({m, m}), 1, 0), kWaitFailed) << "one handle twice";
  // One unknown handle fails the whole wait, even a wait on any whose first object is free.
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(2, Array({m, 0x1234}), 0, 0), kWaitFailed);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(1, 0x10, 0, 0), kWaitFailed) << "an array outside guest memory";
  // The first of the two handles lies in the last four committed bytes, and the second would be
  // read past them.
  EXPECT_EQ(GuestWaitForMultipleObjectsThunk(2, kScratch + 0x10000 - 4, 0, 0), kWaitFailed)
      << "an array running off the committed page";
}

TEST_F(MutexesTest, TimeOutsEndTheWaitAfterTheirTime) {
  const uint32_t m = GuestCreateMutex(0, 1, 0);
  uint32_t single = 0, all = 0;
  std::chrono::steady_clock::duration took{};
  // The waits run on another thread because the owner's would succeed at once.
  OnOtherThread([&] {
    const auto start = std::chrono::steady_clock::now();
    single = GuestWaitForSingleObject(m, 30);
    all = GuestWaitForMultipleObjectsThunk(1, Array({m}), 1, 30);
    took = std::chrono::steady_clock::now() - start;
  });
  EXPECT_EQ(single, kWaitTimeout);
  EXPECT_EQ(all, kWaitTimeout);
  // Two waits of 30 ms, one after the other. Only the lower bound is checked, since a busy host
  // may wake the thread late.
  EXPECT_GE(took, 60ms);
  // A release wakes a waiter with time left.
  std::atomic<uint32_t> woken{0xDEAD};
  std::thread waiter([&] {
    woken = GuestWaitForSingleObject(m, kAWhile);
    GuestReleaseMutex(m);
  });
  // Lets the waiter block first, so that the release has a thread to wake.
  std::this_thread::sleep_for(10ms);
  EXPECT_NE(GuestReleaseMutex(m), 0u);
  waiter.join();
  EXPECT_EQ(woken, kWaitObject0);
}

TEST_F(MutexesTest, TheCurrentThreadDuplicatesIntoAHandleOfItsOwn) {
  kernel::KernelState kernel(&memory());
  uint32_t duplicated = 0, result = 0, priority_set = 0;
  // The handle for the current thread has a meaning only on a kernel thread, so the duplication
  // runs inside one. The call at the end of the test, made from the plain host thread, fails.
  kernel::object_ref<kernel::XThread> thread(new kernel::XHostThread(&kernel, 0x20000, 0, [&] {
    result = GuestDuplicateHandle(kCurrentProcessHandle, kCurrentThreadHandle, kCurrentProcessHandle, kScratch, 0, 0, 2);
    // The new handle was written to kScratch, which is the first word.
    duplicated = Words()[0];
    priority_set = GuestSetThreadPriority(duplicated, 1);
    return 0;
  }));
  ASSERT_EQ(thread->Create(), kernel::kStatusSuccess);
  // The results are read only after the thread has ended, and the zero-time wait on the duplicate
  // below counts on that too.
  ASSERT_EQ(thread->Wait(std::chrono::seconds(5)), kernel::kStatusSuccess);
  EXPECT_NE(result, 0u);
  EXPECT_NE(duplicated, 0u);
  EXPECT_NE(duplicated, kCurrentThreadHandle);
  EXPECT_NE(priority_set, 0u) << "the duplicate names the thread";
  EXPECT_EQ(GuestWaitForSingleObject(duplicated, 0), kWaitObject0) << "the thread's object: ended";

  const uint32_t m = GuestCreateMutex(0, 0, 0);
  // This copy goes to kScratch + 4, the second word.
  ASSERT_NE(GuestDuplicateHandle(kCurrentProcessHandle, m, kCurrentProcessHandle, kScratch + 4, 0, 0, 2), 0u);
  const uint32_t copy = Words()[1];
  EXPECT_NE(copy, m);
  // Taken through the copy and released through the original, which works only if both lead to the
  // same object.
  EXPECT_EQ(GuestWaitForSingleObject(copy, 0), kWaitObject0);
  EXPECT_NE(GuestReleaseMutex(m), 0u) << "both handles name one mutex";

  EXPECT_EQ(GuestDuplicateHandle(kCurrentProcessHandle, kCurrentThreadHandle, kCurrentProcessHandle, kScratch, 0, 0, 2), 0u)
      << "this test's thread is no kernel thread";
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestDuplicateHandle(kCurrentProcessHandle, m, kCurrentProcessHandle, 0x10, 0, 0, 2), 0u);
  // The first argument has to name a process; 0x1234 does not.
  EXPECT_EQ(GuestDuplicateHandle(0x1234, m, kCurrentProcessHandle, kScratch, 0, 0, 2), 0u);
}

TEST_F(MutexesTest, ThreadLocalSlotsReadZeroUntilTheThreadSetsThem) {
  const uint32_t slot = KeTlsAlloc();
  const uint32_t second = KeTlsAlloc();
  ASSERT_LT(slot, kTlsSlotCount);
  ASSERT_LT(second, kTlsSlotCount);
  EXPECT_NE(slot, second);
  EXPECT_EQ(KeTlsGetValue(slot), 0u);
  EXPECT_NE(KeTlsSetValue(slot, 0x1234), 0u);
  EXPECT_EQ(KeTlsGetValue(slot), 0x1234u);
  EXPECT_EQ(KeTlsGetValue(second), 0u);
  uint32_t other_before = 1, other_after = 0;
  // The value set here stays with this thread: the first thread still reads 0x1234 afterwards.
  OnOtherThread([&] {
    other_before = KeTlsGetValue(slot);
    KeTlsSetValue(slot, 7);
    other_after = KeTlsGetValue(slot);
  });
  EXPECT_EQ(other_before, 0u);
  EXPECT_EQ(other_after, 7u);
  EXPECT_EQ(KeTlsGetValue(slot), 0x1234u);

  // kTlsSlotCount is one past the last slot number, so it is refused for writing and reads 0.
  EXPECT_EQ(KeTlsSetValue(kTlsSlotCount, 1), 0u);
  EXPECT_EQ(KeTlsGetValue(kTlsSlotCount), 0u);
  uint32_t unallocated = 0;
  // Ends with the highest slot that is neither of the two allocated ones.
  for (uint32_t s = 0; s < kTlsSlotCount; ++s) {
    if (s != slot && s != second) unallocated = s;
  }
  EXPECT_EQ(KeTlsSetValue(unallocated, 1), 0u) << "a slot that was never allocated";
  // Two slots are taken already, so the count starts at 2 and the loop uses up the rest. The next
  // allocation has none left.
  for (uint32_t taken = 2; taken < kTlsSlotCount; ++taken) ASSERT_LT(KeTlsAlloc(), kTlsSlotCount);
  EXPECT_EQ(KeTlsAlloc(), kTlsOutOfIndexes);
}

// A freed slot takes no values; allocated again it reads 0 on every thread that had set it.
TEST_F(MutexesTest, AFreedSlotIsRefusedUntilAllocatedAgainAndThenReadsZero) {
  const uint32_t slot = KeTlsAlloc();
  ASSERT_LT(slot, kTlsSlotCount);
  KeTlsSetValue(slot, 0x55);
  OnOtherThread([&] { KeTlsSetValue(slot, 0x66); });
  EXPECT_NE(KeTlsFree(slot), 0u);
  // Reading a freed slot gives 0 and not the 0x55 set before.
  EXPECT_EQ(KeTlsGetValue(slot), 0u);
  EXPECT_EQ(KeTlsSetValue(slot, 1), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(KeTlsFree(slot), 0u) << "freed twice";
  EXPECT_EQ(KeTlsFree(kTlsSlotCount), 0u);

  // The same number has to come back, or the checks below would look at a slot that never held a
  // value.
  ASSERT_EQ(KeTlsAlloc(), slot) << "the lowest free slot";
  EXPECT_EQ(KeTlsGetValue(slot), 0u);
  uint32_t other = 1;
  OnOtherThread([&] { other = KeTlsGetValue(slot); });
  EXPECT_EQ(other, 0u) << "another thread's value went with the free";
  EXPECT_NE(KeTlsSetValue(slot, 9), 0u);
  EXPECT_EQ(KeTlsGetValue(slot), 9u);
}

// A fresh guest memory is a fresh process: no slot is allocated and every value is 0 again.
TEST_F(MutexesTest, ANewProcessStartsWithoutSlots) {
  const uint32_t slot = KeTlsAlloc();
  KeTlsSetValue(slot, 5);
  // The old memory is destroyed before the new one is made, so the two never exist side by side.
  memory_.reset();
  memory_ = std::make_unique<memory::Memory>();
  ASSERT_TRUE(memory_->Initialize());
  // This is the same host thread that stored 5, so the value must not outlive the guest memory it
  // was set under.
  EXPECT_EQ(KeTlsGetValue(slot), 0u);
  EXPECT_EQ(KeTlsAlloc(), 0u);
}

TEST_F(MutexesTest, TryEnterTakesAFreeOrOwnSectionWithoutWaiting) {
  constexpr uint32_t cs = kScratch + 0x100;
  RtlInitializeCriticalSection(cs);
  EXPECT_NE(RtlTryEnterCriticalSection(cs), 0u);
  // The owner may enter again, and each entry needs a leave of its own: two here.
  EXPECT_NE(RtlTryEnterCriticalSection(cs), 0u) << "recursively";
  uint32_t other = 1;
  OnOtherThread([&] { other = RtlTryEnterCriticalSection(cs); });
  EXPECT_EQ(other, 0u);
  RtlLeaveCriticalSection(cs);
  OnOtherThread([&] { other = RtlTryEnterCriticalSection(cs); });
  EXPECT_EQ(other, 0u) << "one entry is left";
  RtlLeaveCriticalSection(cs);
  // Enters and leaves on the same thread, so the record read below is that of a free section.
  OnOtherThread([&] {
    other = RtlTryEnterCriticalSection(cs);
    RtlLeaveCriticalSection(cs);
  });
  EXPECT_NE(other, 0u);
  const auto& record = *memory().At<GuestCriticalSection>(cs);
  // A lock count of -1 with no owning thread is the state of a section that nobody has entered.
  EXPECT_EQ(record.lock_count, -1);
  EXPECT_EQ(record.owning_thread, 0u);
}

TEST_F(MutexesTest, TheDebugBreakReportsAndReturns) {
  test::LogCapture log;
  // The count is compared with its earlier value, so breaks from before this test do not matter to
  // it.
  const uint64_t before = GuestDebugBreakCount();
  // Every break returns to the loop and is counted, while the log gets a line only at each power
  // of ten.
  for (unsigned i = 0; i < 1000; ++i) GuestDebugBreak();
  EXPECT_EQ(GuestDebugBreakCount(), before + 1000);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 4u)
      << "the 1st, 10th, 100th and 1000th: a break in every frame does not flood the log";
  EXPECT_EQ(log.Count("(seen 1000 times)"), 1u);
}

}  // namespace
}  // namespace orvix::console
