/*
 * Checks that TarnGuardFpscr masks the floating-point exception traps on a thread with a bound
 * ThreadState and does nothing on one without. Each test runs on its own thread, because the host
 * control word and the bound state belong to a thread, and puts the default word back before that
 * thread ends.
 */
#include "fpscr_guard.h"

#include <gtest/gtest.h>

#include <thread>

#include "orvix/ppc/fp_control.h"
#include "orvix/ppc/tables.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"

namespace {

using orvix::platform::FPSCRPlatform;
using orvix::ppc::ReadHostFpControl;
using orvix::ppc::WriteHostFpControl;

class FpscrGuardTest : public orvix::test::GuestMemoryTest {};

TEST_F(FpscrGuardTest, DisablesEveryExceptionTrapOnGuestThreads) {
  CommitOrFail(0x70000000, 0x10000);
  orvix::runtime::ThreadState state(memory(), 1, 0x70000000, 0x10000);
  std::thread guest([&] {
    // The guard finds the guest context through this binding, which must therefore come before the
    // call.
    orvix::runtime::ThreadState::Bind(&state);
    // Traps for invalid operation and divide-by-zero enabled, round toward zero, vector mode on.
    const uint32_t unmasked = (FPSCRPlatform::kExceptionMasks & ~0x0280u) | 0x6000 | FPSCRPlatform::kFlushDenormals;
    WriteHostFpControl(unmasked);
    TarnGuardFpscr();
    // Only the mask bits are added, and the host register and the context's image must agree
    // afterwards.
    const uint32_t expected = unmasked | FPSCRPlatform::kExceptionMasks;
    EXPECT_EQ(ReadHostFpControl(), expected);
    EXPECT_EQ(state.context()->fpcr_image, expected) << "the rounding mode and flush bits are kept";
    WriteHostFpControl(FPSCRPlatform::kDefault);
    orvix::runtime::ThreadState::Bind(nullptr);
  });
  guest.join();
}

TEST(FpscrGuardHostThread, ChangesNothing) {
  std::thread host([] {
    // One trap stays enabled with no state bound, so a guard that acted here would change the
    // word.
    const uint32_t unmasked = FPSCRPlatform::kExceptionMasks & ~0x0200u;
    WriteHostFpControl(unmasked);
    TarnGuardFpscr();
    EXPECT_EQ(ReadHostFpControl(), unmasked);
    WriteHostFpControl(FPSCRPlatform::kDefault);
  });
  host.join();
}

}  // namespace
