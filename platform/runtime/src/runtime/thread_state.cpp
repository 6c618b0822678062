/*
 * Sets up a guest thread's registers and first stack frame, and keeps a per-thread pointer to the
 * state bound to the host thread. The fault path reads that pointer to recognise a guest stack
 * overflow.
 */
#include "orvix/runtime/thread_state.h"

#include <algorithm>

#include "orvix/base/signal_safe_text.h"
#include "orvix/kernel/guest_stacks.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/ppc/tables.h"

namespace orvix::runtime {
namespace {

// The first frame's back chain: 0 ends the chain for stack walkers.
constexpr uint32_t kEndOfBackChain = 0;

}  // namespace

// With initial-exec, an access is a fixed offset from the thread pointer and cannot allocate, so a
// signal handler can read it.
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadState* ThreadState::current_ = nullptr;

ThreadState::ThreadState(memory::Memory& memory, uint32_t thread_id, uint32_t stack_limit, uint32_t stack_size)
    : memory_(memory),
      base_(memory.virtual_membase()),
      thread_id_(thread_id),
      stack_limit_(stack_limit),
      stack_size_(stack_size) {
  // Rounding down after subtracting leaves at least the full reserve above the pointer. The back
  // chain is stored there at once, so the stack must already be writable.
  const uint32_t stack_pointer = (stack_base() - kStackFrameReserve) & ~(kStackAlignment - 1);
  context_.r1.u64 = stack_pointer;
  *memory_.At<be<uint32_t>>(stack_pointer) = kEndOfBackChain;
  context_.msr = ppc::kMsrExternalInterruptEnable;
  context_.fpcr_image = platform::FPSCRPlatform::kDefault;
}

void ThreadState::Bind(ThreadState* state) { current_ = state; }

void ThreadState::set_name(std::string_view name) {
  // Longer names are cut to leave room for the terminator.
  const size_t length = std::min(name.size(), sizeof(name_) - 1);
  std::copy_n(name.data(), length, name_);
  name_[length] = '\0';
}

// Called while handling a fault, hence the plain write helpers in place of the logger.
bool ReportGuestStackOverflow(const void* host_address) {
  const ThreadState* state = ThreadState::Get();
  if (!state) return false;
  const uint32_t limit = state->stack_limit();
  const uint32_t guest = state->memory().HostToGuestVirtual(host_address);  // arithmetic only
  // A limit smaller than the guard would make the subtraction below wrap.
  if (guest == 0 || limit < kernel::kGuestStackGuardSize) return false;
  // The guard is the half-open range just below the limit: the limit itself is still valid stack.
  if (guest < limit - kernel::kGuestStackGuardSize || guest >= limit) return false;
  base::WriteToStandardError("Guest stack overflow on guest thread ");
  base::WriteDecimalToStandardError(state->thread_id());
  if (state->name()[0] != '\0') {
    base::WriteToStandardError(" \"");
    base::WriteToStandardError(state->name());
    base::WriteToStandardError("\"");
  }
  base::WriteToStandardError(": its stack ");
  base::WriteHexToStandardError(limit, 8);
  base::WriteToStandardError("-");
  base::WriteHexToStandardError(state->stack_base() - 1, 8);
  base::WriteToStandardError(", written at guest address ");
  base::WriteHexToStandardError(guest, 8);
  base::WriteToStandardError(" in the guard below it\n");
  return true;
}

}  // namespace orvix::runtime
