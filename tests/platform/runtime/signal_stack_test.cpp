// The fault handler's alternate stacks: every thread that can fault has one, the page watches'
// callbacks run there, and a thread whose own stack runs out dies reported, not silently.
#include "orvix/thread/signal_stack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xthread.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/physical_watches.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::thread {
namespace {

// The calling thread's alternate stack as the system has it.
struct SignalStackState {
  size_t size = 0;
  bool enabled = false;
  bool on_it = false;
};
SignalStackState CurrentSignalStack() {
  stack_t stack{};
  sigaltstack(nullptr, &stack);
  return {stack.ss_size, (stack.ss_flags & SS_DISABLE) == 0, (stack.ss_flags & SS_ONSTACK) != 0};
}

// The recorded calls of one invalidation callback: where it ran.
struct StackRecorder {
  std::atomic<int> calls{0};
  std::atomic<bool> on_signal_stack{false};
  static std::pair<uint32_t, uint32_t> Thunk(void* context, uint32_t start, uint32_t length, bool) {
    auto* self = static_cast<StackRecorder*>(context);
    self->on_signal_stack = CurrentSignalStack().on_it;
    ++self->calls;
    return {start, length};
  }
};

// Deep enough to outrun any thread's stack; the limit only keeps the compiler from calling the
// recursion endless.
volatile int g_depth_limit = INT_MAX;
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  if (depth >= g_depth_limit) return 0;
  return Recurse(depth + 1) + frame[0];
}

class SignalStackTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(0xA0000000, 0x10000);
    kernel_ = std::make_unique<kernel::KernelState>(&memory());
  }
  void TearDown() override { kernel_.reset(); }

  memory::PhysicalWatches& watches() { return memory().physical_watches(); }
  // A guest-side thread of the kernel running body.
  void RunKernelThread(std::function<void()> body, std::string name = {}) {
    kernel::object_ref<kernel::XThread> thread(new kernel::XHostThread(kernel_.get(), 0x100000, 0, [&body] {
      body();
      return 0;
    }));
    if (!name.empty()) thread->set_name(std::move(name));
    ASSERT_EQ(thread->Create(), kernel::kStatusSuccess);
    ASSERT_EQ(thread->Wait(), kernel::kStatusSuccess);
  }

  std::unique_ptr<kernel::KernelState> kernel_;
};

TEST_F(SignalStackTest, TheWatchesThreadAndEveryKernelThreadHaveOne) {
  // The fixture's thread made the memory's watches.
  SignalStackState main = CurrentSignalStack();
  EXPECT_TRUE(main.enabled);
  EXPECT_EQ(main.size, kSignalStackSize);
  EXPECT_FALSE(main.on_it);

  SignalStackState in_thread;
  RunKernelThread([&in_thread] { in_thread = CurrentSignalStack(); });
  EXPECT_TRUE(in_thread.enabled);
  EXPECT_EQ(in_thread.size, kSignalStackSize);

  // Asking again on a thread keeps the stack it has.
  EnsureSignalStack();
  stack_t before{}, after{};
  sigaltstack(nullptr, &before);
  EnsureSignalStack();
  sigaltstack(nullptr, &after);
  EXPECT_EQ(before.ss_sp, after.ss_sp);
}

TEST_F(SignalStackTest, AWatchedPagesCallbacksRunOnTheAlternateStackAndTheStoreLands) {
  StackRecorder recorder;
  void* handle = watches().RegisterPhysicalMemoryInvalidationCallback(&StackRecorder::Thunk, &recorder);
  ASSERT_NE(handle, nullptr);
  watches().EnablePhysicalMemoryAccessCallbacks(0x3000, 0x10, true, false);
  *memory().At<be<uint32_t>>(0xA0003010) = 0x12345678u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  EXPECT_EQ(recorder.calls.load(), 1);
  EXPECT_TRUE(recorder.on_signal_stack.load());
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xA0003010)), 0x12345678u);

  // The same from a kernel thread, on its own alternate stack.
  recorder.on_signal_stack = false;
  watches().EnablePhysicalMemoryAccessCallbacks(0x4000, 0x10, true, false);
  RunKernelThread([this] { *memory().At<be<uint32_t>>(0xA0004000) = 0xCAFEF00Du; });
  EXPECT_EQ(recorder.calls.load(), 2);
  EXPECT_TRUE(recorder.on_signal_stack.load());
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xA0004000)), 0xCAFEF00Du);
  watches().UnregisterPhysicalMemoryInvalidationCallback(handle);
}

// The child's stack runs out in plain host code: the fault reaches a handler on the alternate
// stack, which reports it (a sanitizer's report where one runs, else the watches' own line).
TEST_F(SignalStackTest, AStackOverflowIsReportedBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Recurse(0), "stack.overflow");
  EXPECT_DEATH(RunKernelThread([] { Recurse(0); }), "stack.overflow");
}

// A frame of 16 KiB made near the bottom of a guest thread's stack writes its back chain, its
// lowest word, first: that lands in the guard below the stack (not in the stack below it), and
// the fault is reported as the guest thread's overflow, in guest terms.
TEST_F(SignalStackTest, AGuestFrameOverflowingItsStackIsReportedWithTheGuestThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr uint32_t kFrame = 0x4000;
  const auto overflow = [this] {
    runtime::ThreadState& state = *runtime::ThreadState::Get();
    const uint32_t caller_r1 = state.stack_limit() + 0x100;
    const uint32_t r1 = caller_r1 - kFrame;
    *memory().At<be<uint32_t>>(r1) = caller_r1;
    state.context()->r1.u64 = r1;
  };
  // A stack below the thread's, which the frame would write with a narrower guard (the process
  // would then live on).
  const auto below_and_overflow = [&] {
    ASSERT_NE(kernel_->guest_stacks().Allocate(0x10000), 0u);
    RunKernelThread(overflow, "frame walker");
  };
  EXPECT_DEATH(below_and_overflow(),
               "Guest stack overflow on guest thread [0-9]+ \"frame walker\": its stack 0x7[0-9a-f]{7}-0x7[0-9a-f]{7}, "
               "written at guest address 0x7[0-9a-f]{7} in the guard below it");
}

}  // namespace
}  // namespace orvix::thread
