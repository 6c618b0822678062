/*
 * Checks guest and host threads against a kernel built afresh for each test: their start,
 * suspension, registers, guest and host stacks, floating-point mode and termination. Guest entries
 * are plain functions with no captured state, so they report through the globals below, and a test
 * reads those once a wait on the thread has succeeded or the kernel is gone. The fixture resets
 * the flags, gives each entry a guest address and creates the thread from it. Host threads run
 * lambdas instead, are built by hand and start at Create. The termination tests rest on one sign:
 * a flag set after a wait must stay false, since an ended thread never returns into guest code.
 */
#include "orvix/kernel/xthread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xmutant.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/wait_spin.h"

namespace orvix::kernel {
namespace {

using namespace std::chrono_literals;
using runtime::ThreadState;

// Carries just the code and image ranges; the functions are added one by one through Register.
constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};

// Guest entries are plain functions; they report through these.
std::atomic<int> g_runs{0};
// Set behind the waits of the entries, so true means that guest code ran on after its wait or
// loop.
std::atomic<bool> g_returned_from_wait{false};
XEvent* g_event = nullptr;  // what the waiting entries wait on
std::atomic<bool> g_stop_delaying{false};
std::atomic<bool> g_entered_wait{false};

// What RecordingEntry saw on the guest thread. The fields are not atomic: a test reads them only
// after Wait on that thread has succeeded, which puts the writes before the reads.
struct Seen {
  ThreadState* state = nullptr;
  PPCContext* context = nullptr;
  uint8_t* base = nullptr;
  XThread* thread = nullptr;
  bool in_thread = false;
  uint64_t r3 = 0;
  uint32_t mxcsr = 0;
  uint32_t fpcr_image = 0;
  size_t host_stack_size = 0;
};
Seen g_seen;

// Asks pthreads for the stack of the calling thread, so it has to run on the thread being
// measured. On failure it returns 0, which is below every expected size and so fails the check
// instead of passing it.
size_t CallerHostStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Leaves its argument plus one in r3, which becomes the exit code: started with 41, the thread
// ends with 42. The sum is made in 32 bits, so the upper half of r3 ends up zero.
void CountingEntry(PPCContext& ctx, uint8_t*) {
  ++g_runs;
  ctx.r3.u64 = ctx.r3.u32 + 1;
}

void RecordingEntry(PPCContext& ctx, uint8_t* base) {
  g_seen.state = ThreadState::Get();
  g_seen.context = &ctx;
  g_seen.base = base;
  g_seen.thread = XThread::GetCurrentThread();
  // The null test comes first, so a missing current thread is recorded as false and does not crash
  // the guest thread.
  g_seen.in_thread = g_seen.thread && g_seen.thread->IsInThread();
  g_seen.r3 = ctx.r3.u64;
  // MXCSR belongs to each host thread, so it must be read here and not by the test.
  g_seen.mxcsr = _mm_getcsr();
  g_seen.fpcr_image = ctx.fpcr_image;
  g_seen.host_stack_size = CallerHostStackSize();
}

// The first flag is set just before the wait: a test that sees it knows that the thread runs and
// is about to wait, not that it already sleeps. The event must outlive the thread's use of it.
void WaitingEntry(PPCContext&, uint8_t*) {
  g_entered_wait = true;
  g_event->Wait();
  g_returned_from_wait = true;
}

XMutant* g_mutant = nullptr;  // what the taking entry takes and gives back

// Takes a free mutant and gives it back until stopped: every wait is satisfied at once.
void TakingEntry(PPCContext&, uint8_t*) {
  // The flag is set after the first Wait has returned, unlike in WaitingEntry, so a test that sees
  // it knows that the mutant was taken at least once. A termination may come at any point of the
  // round, also while the mutant is held.
  while (!g_stop_delaying) {
    g_mutant->Wait();
    g_entered_wait = true;
    g_mutant->ReleaseOwnership();
  }
  g_returned_from_wait = true;
}

// Runs guest code without ever reaching a kernel wait, until told to stop.
void SpinningEntry(PPCContext&, uint8_t*) {
  // Tells the test that the thread is running, so that the time it measures does not include the
  // start.
  g_entered_wait = true;
  while (!g_stop_delaying) std::this_thread::yield();
}

// Each round is a short kernel wait. With the stop flag left false the loop has no end of its own,
// so the line after it is reached only when a test lets the thread go.
void DelayingEntry(PPCContext&, uint8_t*) {
  while (!g_stop_delaying) Delay(1ms);
  g_returned_from_wait = true;
}

// Builds memory, function table and kernel in that order, since the kernel works on the fixture's
// memory and its threads run functions registered in the table.
class ThreadTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(table_.Initialize(memory(), kImage));
    kernel_ = std::make_unique<KernelState>(&memory());
    // The globals outlive a test, so each starts from known values. g_event and g_mutant are not
    // reset: a test that starts an entry using one of them points it at its own object first.
    g_runs = 0;
    g_returned_from_wait = false;
    g_stop_delaying = false;
    g_entered_wait = false;
    g_seen = Seen{};
  }
  // Ends the kernel while the table and the guest memory still exist. Tests that already reset it
  // themselves are fine, as resetting an empty unique_ptr does nothing.
  void TearDown() override { kernel_.reset(); }

  // Registers entry at the next code slot and returns its guest address.
  uint32_t Register(RecompiledFunction entry) {
    // PowerPC instructions are four bytes long, so the slots are kCodeBase, kCodeBase + 4,
    // kCodeBase + 8 and so on. An entry registered twice gets two addresses.
    const uint32_t address = ppc::kCodeBase + 4 * next_slot_++;
    table_.RegisterFunction(address, entry);
    return address;
  }
  object_ref<XThread> Start(RecompiledFunction entry, uint32_t context = 0, uint32_t flags = 0,
                            uint32_t stack_size = 0) {
    // The creation record takes the stack size before the flags, the reverse of this function's
    // parameters. A refused creation gives null, hence the ASSERT_TRUE on the result in most
    // tests.
    return object_ref<XThread>(kernel_->CreateThread({Register(entry), context, stack_size, flags}));
  }

  runtime::FunctionTable table_;
  std::unique_ptr<KernelState> kernel_;
  uint32_t next_slot_ = 0;
};

TEST_F(ThreadTest, CreatedSuspendedRunsOnlyOnceResumed) {
  object_ref<XThread> thread = Start(&CountingEntry, 41, XThread::kCreateSuspended);
  ASSERT_TRUE(thread);
  // The thread object is signalled by the thread's end, so while it is suspended the wait can only
  // time out.
  EXPECT_EQ(thread->Wait(20ms), kStatusTimeout);
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(thread->exit_code(), XThread::kStillActive);

  uint32_t previous = 0;
  EXPECT_EQ(thread->Resume(&previous), kStatusSuccess);
  // Resume reports the suspend count from before the call: 1 from the creation flag, now 0.
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(thread->Wait(), kStatusSuccess);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(thread->exit_code(), 42u);  // the entry's r3
}

TEST_F(ThreadTest, RunsAtOnceWithoutTheSuspendedFlag) {
  object_ref<XThread> thread = Start(&CountingEntry, 7);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->Wait(), kStatusSuccess);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(thread->exit_code(), 8u);
  // Starts at 99 so that the 0 checked below must have been written by Resume.
  uint32_t previous = 99;
  EXPECT_EQ(thread->Resume(&previous), kStatusSuccess);  // resuming a running thread changes nothing
  EXPECT_EQ(previous, 0u);
}

TEST_F(ThreadTest, EntryRunsOnTheThreadsOwnContext) {
  // Suspended first, so that the state is fetched before the entry runs and can be compared with
  // what the entry finds.
  object_ref<XThread> thread = Start(&RecordingEntry, 0x1234, XThread::kCreateSuspended);
  ASSERT_TRUE(thread);
  ThreadState* state = thread->thread_state();
  ASSERT_NE(state, nullptr);
  thread->Resume();
  ASSERT_EQ(thread->Wait(), kStatusSuccess);

  EXPECT_EQ(g_seen.state, state);
  EXPECT_EQ(g_seen.context, state->context());
  EXPECT_EQ(g_seen.base, memory().virtual_membase());
  EXPECT_EQ(g_seen.thread, thread.get());
  EXPECT_TRUE(g_seen.in_thread);
  // Compares all 64 bits: the 32-bit start argument must arrive with the upper half of r3 clear.
  EXPECT_EQ(g_seen.r3, 0x1234u);
  EXPECT_EQ(g_seen.state->thread_id(), thread->thread_id());
  EXPECT_TRUE(thread->is_guest_thread());
}

TEST_F(ThreadTest, HostThreadsHaveNoThreadState) {
  EXPECT_EQ(ThreadState::Get(), nullptr);
  EXPECT_EQ(XThread::GetCurrentThread(), nullptr);
  // Starts from non-null values that are never dereferenced; a null afterwards shows that the
  // thread really got null back.
  ThreadState* on_std_thread = reinterpret_cast<ThreadState*>(1);
  XThread* current_on_std_thread = reinterpret_cast<XThread*>(1);
  std::thread([&] {
    on_std_thread = ThreadState::Get();
    current_on_std_thread = XThread::GetCurrentThread();
  }).join();
  EXPECT_EQ(on_std_thread, nullptr);
  EXPECT_EQ(current_on_std_thread, nullptr);

  object_ref<XThread> thread = Start(&CountingEntry, 0, XThread::kCreateSuspended);
  // Asked from the test's own thread, which is not the thread the object stands for.
  EXPECT_FALSE(thread->IsInThread());
  thread->Resume();
}

TEST_F(ThreadTest, GuestStackIsCommittedGuardedAndAligned) {
  struct Case {
    uint32_t requested;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, XThread::kDefaultGuestStackSize},
      {0x10001, 0x11000},                        // whole pages
      {0x100, XThread::kMinimumGuestStackSize},  // never below the minimum
  };
  // Keeps the earlier threads, and with them their stacks, so that each new stack is compared with
  // others that exist at the same time.
  std::vector<object_ref<XThread>> threads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    object_ref<XThread> thread = Start(&CountingEntry, 0, XThread::kCreateSuspended, c.requested);
    ASSERT_TRUE(thread);
    const ThreadState& state = *thread->thread_state();
    const uint32_t limit = state.stack_limit();
    EXPECT_EQ(state.stack_size(), c.expected);
    EXPECT_GE(limit, kGuestStackRegionStart);
    EXPECT_LE(state.stack_base(), kGuestStackRegionEnd);
    EXPECT_TRUE(memory().IsAccessible(limit, state.stack_size(), memory::kProtectReadWrite));
    // The guard: wider than a frame of 16 KiB, so that one made at the limit faults in it.
    static_assert(kGuestStackGuardSize >= 0x4000);
    // Every page of the guard is looked at, from its lowest up to the stack limit; a single
    // committed page would let an overflow pass unnoticed.
    for (uint32_t page = limit - kGuestStackGuardSize; page < limit; page += memory::kPageSize) {
      EXPECT_NE(memory().Query(page).state, memory::PageState::kCommitted) << std::hex << page;
    }
    for (const object_ref<XThread>& other : threads) {
      const ThreadState& o = *other->thread_state();
      // The other stack may lie above or below, so one of the two distances must hold a whole
      // guard.
      EXPECT_TRUE(state.stack_base() + kGuestStackGuardSize <= o.stack_limit() ||
                  o.stack_base() + kGuestStackGuardSize <= limit)
          << "stacks closer than their guard";
    }

    const uint32_t r1 = thread->thread_state()->context()->r1.u32;
    EXPECT_EQ(r1 % 16, 0u);
    EXPECT_GE(r1, limit);
    EXPECT_GE(state.stack_base() - r1, runtime::kStackFrameReserve);
    // Together with the line above: r1 is the stack base less the reserve, rounded down to 16
    // bytes, which can cost at most 15 more.
    EXPECT_LT(state.stack_base() - r1, runtime::kStackFrameReserve + 16);
    EXPECT_EQ(*memory().At<be<uint32_t>>(r1), 0u);  // the back chain ends here
    // Last in the loop body, as thread is empty after the move.
    threads.push_back(std::move(thread));
  }
  for (const object_ref<XThread>& thread : threads) {
    thread->Resume();
    ASSERT_EQ(thread->Wait(), kStatusSuccess);
    // Released with the thread, before its end was signalled.
    EXPECT_EQ(memory().Query(thread->thread_state()->stack_limit()).state, memory::PageState::kReserved);
  }
}

TEST_F(ThreadTest, GuestThreadStartsInTheDefaultFpMode) {
  // The creator runs toward zero with denormals flushed; the new thread must not inherit that.
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(platform::FPSCRPlatform::kExceptionMasks | platform::FPSCRPlatform::kFlushDenormals |
             platform::FPSCRPlatform::GuestToHost[1]);
  object_ref<XThread> thread = Start(&RecordingEntry);
  // Restored before the first ASSERT, which would otherwise leave the function with the changed
  // mode still set on the test's thread.
  _mm_setcsr(saved);
  ASSERT_TRUE(thread);
  ASSERT_EQ(thread->Wait(), kStatusSuccess);
  // The default MXCSR of x86: the six exceptions masked (0x1F80), rounding bits zero for nearest,
  // and neither denormal bit set.
  EXPECT_EQ(g_seen.mxcsr, 0x1F80u);
  // The context's copy must agree with the register, or the two would disagree about the mode in
  // force.
  EXPECT_EQ(g_seen.fpcr_image, 0x1F80u);
}

// A guest thread's requested size is for its guest stack and leaves the host stack at the default;
// a host thread's request sets the host stack itself, with 0 standing for the default.
TEST_F(ThreadTest, HostStackSizes) {
  struct Case {
    const char* name;
    bool host_thread;
    uint32_t requested;
    size_t expected;
  };
  const Case cases[] = {
      {"guest thread", false, 0x4000, XThread::kDefaultHostStackSize},
      {"GPU thread", true, 0x20000, 0x20000},
      {"default host thread", true, 0, XThread::kDefaultHostStackSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t seen = 0;
    object_ref<XThread> thread;
    if (c.host_thread) {
      // The lambda writes to this round's local, so the thread has to be waited for before the
      // round ends.
      thread = object_ref<XThread>(new XHostThread(kernel_.get(), c.requested, 0, [&seen] {
        seen = CallerHostStackSize();
        return 0;
      }));
      ASSERT_EQ(thread->Create(), kStatusSuccess);
    } else {
      thread = Start(&RecordingEntry, 0, 0, c.requested);
      ASSERT_TRUE(thread);
    }
    ASSERT_EQ(thread->Wait(), kStatusSuccess);
    // Sanitizer run times may enlarge small stacks; never shrink them or swap in the default.
    const size_t actual = c.host_thread ? seen : g_seen.host_stack_size;
    EXPECT_GE(actual, c.expected);
    // Only a request below the default can show that the default was not used in its place; for
    // the other cases the two are equal.
    if (c.expected < XThread::kDefaultHostStackSize) {
      EXPECT_LT(actual, XThread::kDefaultHostStackSize);
    }
  }
  EXPECT_GE(XThread::kDefaultHostStackSize, size_t(16) << 20);
}

void AddOne(PPCContext& ctx, uint8_t*) { ctx.r3.u64 += 1; }

// A host thread gets a guest context of its own, so it can look up a guest address in the function
// table and call it as guest code would: r3 goes in as 41 and comes back as 42.
TEST_F(ThreadTest, HostThreadCanCallGuestCode) {
  const uint32_t add_one = Register(&AddOne);
  struct Report {
    bool has_state = false;
    bool in_thread = false;
    bool current = false;
    uint64_t result = 0;
    uint8_t cpu = 0;
    std::string name;
  } report;
  // Declared apart from its initialisation because the lambda captures it by reference. It is
  // still null when the lambda is made, and set by the time Create starts the thread.
  XHostThread* raw = nullptr;
  raw = new XHostThread(kernel_.get(), 0x20000, 0, [&] {
    ThreadState* state = ThreadState::Get();
    report.has_state = state != nullptr;
    report.in_thread = raw->IsInThread();
    report.current = XThread::GetCurrentThread() == raw;
    XThread::GetCurrentThread()->SetActiveCpu(2);
    report.cpu = raw->active_cpu();
    // Linux thread names hold 15 characters and a terminator. "GPU VSync" has 9 and comes back
    // whole.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    report.name = name;
    // Without a state the call is skipped, and the test fails on has_state instead of crashing the
    // thread.
    if (state) {
      PPCContext& ctx = *state->context();
      ctx.r3.u64 = 41;
      runtime::ResolveIndirectFunction(add_one)(ctx, state->base());
      report.result = ctx.r3.u64;
    }
    return 7;
  });
  object_ref<XThread> thread(raw);
  // Set before Create, so that the running thread can find the name already on itself.
  thread->set_name("GPU VSync");
  ASSERT_EQ(thread->Create(), kStatusSuccess);
  ASSERT_EQ(thread->Wait(), kStatusSuccess);
  EXPECT_TRUE(report.has_state);
  EXPECT_TRUE(report.in_thread);
  EXPECT_TRUE(report.current);
  EXPECT_EQ(report.result, 42u);
  EXPECT_EQ(report.cpu, 2);
  EXPECT_EQ(report.name, "GPU VSync");
  EXPECT_EQ(thread->exit_code(), 7u);
  EXPECT_FALSE(thread->is_guest_thread());
  EXPECT_EQ(thread->Create(), kStatusUnsuccessful);  // a thread starts once
}

TEST_F(ThreadTest, ThreadSuspendsItselfUntilResumed) {
  object_ref<XEvent> pausing(new XEvent(XEvent::ResetMode::kManual, false));
  std::atomic<bool> resumed{false};
  object_ref<XThread> thread(new XHostThread(kernel_.get(), 0x20000, 0, [&] {
    // Must come before Suspend, as nothing after it runs until the resume. So the test can get
    // past its wait while the thread is still on its way to suspending.
    pausing->Set();
    XThread::GetCurrentThread()->Suspend();
    resumed = true;
    return 0;
  }));
  ASSERT_EQ(thread->Create(), kStatusSuccess);
  ASSERT_EQ(pausing->Wait(), kStatusSuccess);
  EXPECT_EQ(thread->Suspend(), kStatusNotImplemented);  // only a thread itself
  EXPECT_EQ(thread->Wait(20ms), kStatusTimeout);
  EXPECT_FALSE(resumed);

  // The thread may not have reached its suspension yet: resume until one was taken back.
  uint32_t previous = 0;
  while (previous == 0) {
    ASSERT_EQ(thread->Resume(&previous), kStatusSuccess);
    if (previous == 0) std::this_thread::yield();
  }
  // Exactly 1: the thread's own Suspend counted, and the refused one from the test added nothing.
  EXPECT_EQ(previous, 1u);
  EXPECT_EQ(thread->Wait(), kStatusSuccess);
  EXPECT_TRUE(resumed);
}

TEST_F(ThreadTest, TerminateTitleEndsTheTitlesThreads) {
  // Never set, so only the termination can end a wait on it.
  object_ref<XEvent> never(new XEvent(XEvent::ResetMode::kAuto, false));
  g_event = never.get();
  object_ref<XThread> waiting = Start(&WaitingEntry);
  object_ref<XThread> delaying = Start(&DelayingEntry);
  object_ref<XThread> suspended = Start(&CountingEntry, 0, XThread::kCreateSuspended);
  // Created suspended so that it is marked as the main thread before its entry can run.
  object_ref<XThread> main_thread = Start(&WaitingEntry, 0, XThread::kCreateSuspended);
  main_thread->set_main_thread(true);
  main_thread->Resume();
  ASSERT_TRUE(waiting && delaying && suspended && main_thread);

  // The shell's waiter: a host thread that waits for the main thread to end.
  uint32_t waiter_status = kStatusUnsuccessful;
  // A plain std::thread is no thread of the title and is not ended with it; its wait has to return
  // normally when the main thread ends. The status is read only after the join.
  std::thread waiter([&] { waiter_status = main_thread->Wait(); });

  // Nothing here waits for the entries to begin, so the termination may meet a thread before its
  // wait or inside it; the checks are the same for both.
  kernel_->TerminateTitle();
  EXPECT_TRUE(kernel_->is_terminating());
  waiter.join();
  EXPECT_EQ(waiter_status, kStatusSuccess);
  XObject* const all[] = {waiting.get(), delaying.get(), suspended.get(), main_thread.get()};
  EXPECT_EQ(WaitMultiple(all, WaitType::kAll), kStatusSuccess);
  // A terminated thread ends with exit code 0, also the one that never left its suspension.
  for (XObject* object : all) EXPECT_EQ(static_cast<XThread*>(object)->exit_code(), 0u);
  EXPECT_TRUE(main_thread->is_main_thread());

  kernel_.reset();  // waits until the host threads are gone
  EXPECT_FALSE(g_returned_from_wait);  // no wait returned into guest code
  EXPECT_EQ(g_runs, 0);                // the suspended thread never ran
}

// The shutdown's wait: guest threads in kernel waits end within it; one that never waits keeps it
// to its bound (false), and host threads are not waited for.
TEST_F(ThreadTest, EndTitleAndWaitWaitsForGuestThreadsOnlyAndWithinItsBound) {
  object_ref<XEvent> never(new XEvent(XEvent::ResetMode::kAuto, false));
  g_event = never.get();
  std::atomic<bool> host_running{true};
  object_ref<XThread> host(new XHostThread(kernel_.get(), 0x20000, 0, [&] {
    while (host_running) std::this_thread::sleep_for(1ms);
    return 0;
  }));
  ASSERT_EQ(host->Create(), kStatusSuccess);
  object_ref<XThread> waiting = Start(&WaitingEntry);
  object_ref<XThread> delaying = Start(&DelayingEntry);
  ASSERT_TRUE(waiting && delaying);
  // The host thread is still looping at this point. If it were waited for, the call would use up
  // its 10 seconds and return false.
  EXPECT_TRUE(kernel_->EndTitleAndWait(10s));
  // A zero timeout only polls: the threads must have ended already when EndTitleAndWait returned.
  EXPECT_EQ(waiting->Wait(0ns), kStatusSuccess);
  EXPECT_EQ(delaying->Wait(0ns), kStatusSuccess);
  EXPECT_EQ(host->exit_code(), XThread::kStillActive);
  // The title's end does not stop the host thread, so the test has to do it.
  host_running = false;
  EXPECT_EQ(host->Wait(), kStatusSuccess);
  EXPECT_FALSE(g_returned_from_wait);
}

TEST_F(ThreadTest, EndTitleAndWaitGivesUpOnAThreadThatNeverWaits) {
  object_ref<XThread> spinning = Start(&SpinningEntry);
  ASSERT_TRUE(spinning);
  while (!g_entered_wait) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(kernel_->EndTitleAndWait(50ms));
  // It must use its whole bound before giving up. The start is taken before the call, so the
  // measured time cannot come out shorter than the wait itself.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // The entry reaches no kernel wait where it could be ended, so it must be let go by the flag, or
  // tearing down the kernel would wait for it forever.
  g_stop_delaying = true;
  EXPECT_EQ(spinning->Wait(10s), kStatusSuccess);
}

// A wait watches its objects for a while before its thread sleeps: a termination that comes then is
// found when the watch ends, and the thread ends all the same.
TEST_F(ThreadTest, TerminateTitleEndsAThreadWhoseWaitIsStillSpinning) {
  // Set up before the thread starts, so that it is in place when the entry comes to its wait.
  test::WaitSpin spin("100000");
  object_ref<XEvent> never(new XEvent(XEvent::ResetMode::kAuto, false));
  g_event = never.get();
  object_ref<XThread> waiting = Start(&WaitingEntry);
  ASSERT_TRUE(waiting);
  while (!g_entered_wait) std::this_thread::yield();
  kernel_->TerminateTitle();
  EXPECT_EQ(waiting->Wait(), kStatusSuccess);
  EXPECT_EQ(waiting->exit_code(), 0u);
  // Comes before the flag is read: once the host threads are gone, none can set it late.
  kernel_.reset();
  EXPECT_FALSE(g_returned_from_wait);
}

// A wait that its object satisfies at once passes without the dispatcher lock; a termination
// reaches it all the same.
TEST_F(ThreadTest, TerminateTitleEndsAThreadWhoseWaitsAreSatisfiedAtOnce) {
  object_ref<XMutant> free(new XMutant(false));
  g_mutant = free.get();
  object_ref<XThread> taking = Start(&TakingEntry);
  ASSERT_TRUE(taking);
  while (!g_entered_wait) std::this_thread::yield();
  kernel_->TerminateTitle();
  // Bounded, unlike in the other termination tests, because this entry would loop on for good if
  // the termination missed it.
  const uint32_t ended = taking->Wait(10s);
  if (ended != kStatusSuccess) g_stop_delaying = true;  // let the thread go rather than hang
  EXPECT_EQ(ended, kStatusSuccess);
  kernel_.reset();
  EXPECT_FALSE(g_returned_from_wait);
  // The thread can be ended between taking the mutant and giving it back. A zero timeout succeeds
  // only if that ownership did not stay behind.
  EXPECT_EQ(free->Wait(0ns), kStatusSuccess) << "the ended thread holds the mutant no longer";
}

TEST_F(ThreadTest, TerminateTitleSparesHostThreadsAndRefusesNewGuestThreads) {
  object_ref<XEvent> request(new XEvent(XEvent::ResetMode::kAuto, false));
  object_ref<XEvent> answer(new XEvent(XEvent::ResetMode::kAuto, false));
  std::atomic<bool> running{true};
  object_ref<XThread> worker(new XHostThread(kernel_.get(), 0x20000, 0, [&] {
    while (running) {
      // The short timeout brings the loop back to its condition, so clearing running ends the
      // thread within about 5 ms even when no request comes.
      if (request->Wait(5ms) == kStatusSuccess) answer->Set();
    }
    return 3;
  }));
  ASSERT_EQ(worker->Create(), kStatusSuccess);

  kernel_->TerminateTitle();
  // One round trip after the termination: the worker's wait, its Set and the test's own wait must
  // all still work.
  request->Set();
  EXPECT_EQ(answer->Wait(), kStatusSuccess);
  EXPECT_EQ(worker->exit_code(), XThread::kStillActive);

  // Starts as success, so the refusal has to overwrite it. CreateThread is called directly because
  // Start does not pass a status on.
  uint32_t status = kStatusSuccess;
  EXPECT_EQ(kernel_->CreateThread({Register(&CountingEntry), 0, 0, 0}, &status), nullptr);
  EXPECT_EQ(status, kStatusThreadIsTerminating);

  running = false;
  EXPECT_EQ(worker->Wait(), kStatusSuccess);
  EXPECT_EQ(worker->exit_code(), 3u);
}

}  // namespace
}  // namespace orvix::kernel
