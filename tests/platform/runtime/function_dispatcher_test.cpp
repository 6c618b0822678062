/*
 * Runs guest callbacks through ExecuteInterrupt on a real thread state and checks what comes back
 * and what is left behind. The fixture puts two callbacks into a function table, and the
 * dispatcher is given only their guest addresses. Callback leaves its arguments in a global and
 * overwrites registers, so a test can compare the context before and after the call.
 * VectorCallback does the same for the floating-point mode, which lives both in the context and in
 * the host thread.
 */
#include "orvix/runtime/function_dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::runtime {
namespace {

constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
constexpr uint32_t kCallback = 0x825C6ECC;  // a synthetic slot of the indirect-call table
constexpr uint32_t kStack = 0x70000000;
constexpr uint32_t kStackSize = 0x10000;

// Global because a registered callback is a plain function pointer and can't carry a test's state.
// It outlives each test, so a test that expects no call must clear it first.
std::vector<uint64_t> g_arguments;

// Takes eight arguments, returns their sum, and clobbers what a callee may.
void Callback(PPCContext& ctx, uint8_t*) {
  g_arguments.clear();
  uint64_t sum = 0;
  for (unsigned r = 3; r <= 10; ++r) {
    g_arguments.push_back(ctx.gpr(r).u64);
    sum += ctx.gpr(r).u64;
  }
  ctx.r3.u64 = sum;
  ctx.r4.u64 = 0xDEAD;
  ctx.r31.u64 = 0xBEEF;
  ctx.lr = 0x12345678;
}

// Vector code: switches the host floating-point mode and rounds toward zero.
constexpr uint32_t kVectorCallback = kCallback + 4;
// Sits one slot after Callback, since slots are 4 bytes of guest address apart.
void VectorCallback(PPCContext& ctx, uint8_t*) {
  ppc::EnterVectorFpMode(ctx);
  ppc::WriteFpscr(ctx, 1);
}

class FunctionDispatcherTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(table_.Initialize(memory(), kImage));
    table_.RegisterFunction(kCallback, &Callback);
    table_.RegisterFunction(kVectorCallback, &VectorCallback);
    // The stack must be committed before the thread state is built on it.
    CommitOrFail(kStack, kStackSize);
    state_ = std::make_unique<ThreadState>(memory(), 1, kStack, kStackSize);
  }
  FunctionTable table_;
  std::unique_ptr<ThreadState> state_;
};

TEST_F(FunctionDispatcherTest, InterruptGetsItsArgumentsAndLeavesTheContextAsItWas) {
  FunctionDispatcher dispatcher(&memory());
  EXPECT_EQ(dispatcher.memory(), &memory());
  PPCContext& ctx = *state_->context();
  ctx.r3.u64 = 0x33;
  ctx.r31.u64 = 0x31;
  ctx.lr = 0x820C1000;
  const uint64_t r1 = ctx.r1.u64;

  const uint64_t args[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(dispatcher.ExecuteInterrupt(state_.get(), kCallback, args), 36u);
  EXPECT_EQ(g_arguments, std::vector<uint64_t>(std::begin(args), std::end(args)));
  EXPECT_EQ(ctx.r3.u64, 0x33u);
  // r4 carried the argument 2 and was then set to 0xDEAD, so 0 shows that argument registers are
  // restored too.
  EXPECT_EQ(ctx.r4.u64, 0u);
  EXPECT_EQ(ctx.r31.u64, 0x31u);
  EXPECT_EQ(ctx.r1.u64, r1);
  EXPECT_EQ(ctx.lr, 0x820C1000u);
}

TEST_F(FunctionDispatcherTest, InterruptLeavesTheHostFloatingPointModeAsItWas) {
  FunctionDispatcher dispatcher(&memory());
  PPCContext& ctx = *state_->context();
  // Brings the host in line with the context first, so that one value, before, can be checked
  // against both afterwards.
  ppc::WriteHostFpControl(ctx.fpcr_image);
  const uint32_t before = ppc::ReadHostFpControl();
  dispatcher.ExecuteInterrupt(state_.get(), kVectorCallback, {});
  const uint32_t after = ppc::ReadHostFpControl();
  // Comes ahead of the checks so that later tests on this thread start from the default mode.
  ppc::WriteHostFpControl(platform::FPSCRPlatform::kDefault);
  EXPECT_EQ(ctx.fpcr_image, before);
  EXPECT_EQ(after, before) << "scalar code after the interrupt must not run flushing denormals";
}

TEST_F(FunctionDispatcherTest, RefusesWithoutAThreadStateOrWithTooManyArguments) {
  FunctionDispatcher dispatcher(&memory());
  test::LogCapture log;
  g_arguments.clear();
  // One more than the eight that fit in r3 to r10.
  const uint64_t nine[9] = {};
  EXPECT_EQ(dispatcher.ExecuteInterrupt(nullptr, kCallback, {}), 0u);
  EXPECT_EQ(dispatcher.ExecuteInterrupt(state_.get(), kCallback, nine), 0u);
  EXPECT_TRUE(g_arguments.empty()) << "the callback never ran";
  // One line for each refused call.
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace orvix::runtime
