#include "orvix/runtime/thread_state.h"

#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/ppc/tables.h"

namespace orvix::runtime {
namespace {

// The first frame's back chain: 0 ends the chain for stack walkers.
constexpr uint32_t kEndOfBackChain = 0;

}  // namespace

__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadState* ThreadState::current_ = nullptr;

ThreadState::ThreadState(memory::Memory& memory, uint32_t thread_id, uint32_t stack_limit, uint32_t stack_size)
    : memory_(memory),
      base_(memory.virtual_membase()),
      thread_id_(thread_id),
      stack_limit_(stack_limit),
      stack_size_(stack_size) {
  const uint32_t stack_pointer = (stack_base() - kStackFrameReserve) & ~(kStackAlignment - 1);
  context_.r1.u64 = stack_pointer;
  *memory_.At<be<uint32_t>>(stack_pointer) = kEndOfBackChain;
  context_.msr = ppc::kMsrExternalInterruptEnable;
  context_.fpcr_image = platform::FPSCRPlatform::kDefault;
}

void ThreadState::Bind(ThreadState* state) { current_ = state; }

}  // namespace orvix::runtime
