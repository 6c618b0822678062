#include "orvix/runtime/function_dispatcher.h"

#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::runtime {
namespace {

// The link register of a call made by host code: there is no guest instruction to return to.
constexpr uint64_t kHostReturnAddress = 0;
constexpr unsigned kFirstArgumentRegister = 3;

}  // namespace

uint64_t FunctionDispatcher::ExecuteInterrupt(ThreadState* thread_state, uint32_t address,
                                              std::span<const uint64_t> args) {
  if (!thread_state) {
    ORVIX_LOG_ERROR(log::cpu(), "ExecuteInterrupt({:08X}): no guest thread state on this thread", address);
    return 0;
  }
  if (args.size() > kMaxArguments) {
    ORVIX_LOG_ERROR(log::cpu(), "ExecuteInterrupt({:08X}): {} arguments, at most {} fit in registers", address,
                    args.size(), kMaxArguments);
    return 0;
  }
  PPCContext& ctx = *thread_state->context();
  const PPCContext interrupted = ctx;
  for (size_t i = 0; i < args.size(); ++i) ctx.gpr(kFirstArgumentRegister + unsigned(i)).u64 = args[i];
  ctx.lr = kHostReturnAddress;
  ctx.ctr = address;
  ppc::CallIndirect(ctx, memory_->virtual_membase(), address);
  const uint64_t result = ctx.r3.u64;
  const uint32_t fp_control_of_interrupt = ctx.fpcr_image;
  ctx = interrupted;
  // fpcr_image mirrors the host register, so the interrupted code's mode goes back there too.
  if (ctx.fpcr_image != fp_control_of_interrupt) ppc::WriteHostFpControl(ctx.fpcr_image);
  return result;
}

}  // namespace orvix::runtime
