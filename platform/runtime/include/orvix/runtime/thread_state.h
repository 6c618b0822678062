// What a guest thread owns in the runtime: its register context and its stack in guest memory.
// Kernel threads (XThread) bind theirs to the host thread that runs them; other host threads have
// none.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvix/ppc/context.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::runtime {

// Room left above the initial stack pointer: the PowerPC ABI's 48-byte frame header and 64-byte
// parameter save area, which a callee may write in its caller's frame.
inline constexpr uint32_t kStackFrameReserve = 0x70;
inline constexpr uint32_t kStackAlignment = 16;

class ThreadState {
 public:
  // The stack is [stack_limit, stack_limit + stack_size), committed by the caller. The context
  // starts zeroed, with r1 below the top and the host floating-point mode at its default.
  ThreadState(memory::Memory& memory, uint32_t thread_id, uint32_t stack_limit, uint32_t stack_size);
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // The calling thread's state, or null on a host thread. Inline, as guest calls from host code
  // look it up on every call.
  static ThreadState* Get() { return current_; }
  // Makes state the calling thread's (null unbinds it).
  static void Bind(ThreadState* state);

  PPCContext* context() { return &context_; }
  memory::Memory& memory() const { return memory_; }
  uint8_t* base() const { return base_; }
  uint32_t thread_id() const { return thread_id_; }
  // As the console names them: the base is the top of the stack (exclusive), the limit its bottom.
  uint32_t stack_base() const { return stack_limit_ + stack_size_; }
  uint32_t stack_limit() const { return stack_limit_; }
  uint32_t stack_size() const { return stack_size_; }

  // The thread's name as the fault report gives it, cut to fit; set on the thread itself, so that
  // a handler on it reads a name no other thread is writing.
  void set_name(std::string_view name);
  const char* name() const { return name_; }

 private:
  // Initial-exec: the runtime is linked at start-up, never opened later, so the fast TLS model
  // holds; constinit spares every reader outside the runtime a call to an initialisation wrapper.
  __attribute__((tls_model("initial-exec"))) static constinit thread_local ThreadState* current_;

  PPCContext context_{};
  memory::Memory& memory_;
  uint8_t* const base_;  // memory_'s base, fixed once it is initialised
  const uint32_t thread_id_;
  const uint32_t stack_limit_;
  const uint32_t stack_size_;
  char name_[64] = {};
};

// In a signal handler: when host_address lies in the guard below the calling guest thread's stack,
// reports a guest stack overflow (the thread, its stack's range, the guest address) to the
// standard error and returns true. False, with nothing written, for any other address or thread.
bool ReportGuestStackOverflow(const void* host_address);

}  // namespace orvix::runtime
