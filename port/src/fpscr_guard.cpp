#include "fpscr_guard.h"

#include "orvix/ppc/fp_control.h"
#include "orvix/ppc/tables.h"
#include "orvix/runtime/thread_state.h"

void TarnGuardFpscr() {
  orvix::runtime::ThreadState* state = orvix::runtime::ThreadState::Get();
  PPCContext* ctx = state ? state->context() : nullptr;
  if (!ctx) return;  // a host thread
  // On x86 a set mask bit disables the trap.
  const uint32_t control = orvix::ppc::ReadHostFpControl() | orvix::platform::FPSCRPlatform::kExceptionMasks;
  ctx->fpcr_image = control;
  orvix::ppc::WriteHostFpControl(control);
}
