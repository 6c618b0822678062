/*
 * Gives host code a frame on the guest thread's stack by lowering r1, with locals taken one at a
 * time above the callee's reserve. Each move down is checked by Below, and running out of stack
 * ends the process. The destructor puts the caller's r1 back, which drops all locals at once, so
 * nested frames must end in reverse order of creation.
 */
#include "bridge/guest_stack_frame.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::bridge {
namespace {

static_assert(orvix::runtime::kStackFrameReserve % kGuestLocalAlignment == 0, "locals stay aligned above r1");

constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

[[noreturn]] void Fail(std::string_view what) {
  ORVIX_LOG_CRITICAL(orvix::log::cpu(), "TARN bridge: {}", what);
  // abort runs no destructors or exit handlers, so the message is flushed first.
  orvix::FlushLogging();
  std::abort();
}

// A host thread has no guest stack to put the frame on: a fault of the caller, not of guest code.
PPCContext& CurrentContext() {
  PPCContext* ctx = CurrentGuestThread().ctx;
  if (!ctx) Fail("guest stack frame on a host thread");
  return *ctx;
}

}  // namespace

GuestStackFrame::GuestStackFrame()
    : GuestStackFrame(CurrentContext(), CurrentGuestThread().base, CurrentGuestThread().stack_limit) {}

GuestStackFrame::GuestStackFrame(PPCContext& ctx, uint8_t* base, uint32_t stack_limit)
    : ctx_(ctx), base_(base), stack_limit_(stack_limit), caller_r1_(uint32_t(ctx.r1.u64)) {
  // The callee-writable area of this frame; locals go above it as they are taken.
  const uint32_t r1 = Below(caller_r1_, orvix::runtime::kStackFrameReserve) & ~(orvix::runtime::kStackAlignment - 1);
  // Below checked the limit before the rounding, which can still take r1 under it.
  if (r1 < stack_limit_) Fail(fmt::format("guest stack overflow: no room for a frame at the stack limit {:#010x}", stack_limit_));
  orvix::ppc::Store<uint32_t>(base_, r1, caller_r1_);
  ctx_.r1.u64 = r1;
}

GuestStackFrame::~GuestStackFrame() { ctx_.r1.u64 = caller_r1_; }

uint32_t GuestStackFrame::Below(uint32_t r1, uint64_t size) const {
  // The first test keeps the subtraction from wrapping. With limit 0x1000 and r1 0x1040, 0x40
  // bytes fit exactly and 0x41 fail.
  if (r1 < stack_limit_ || size > r1 - stack_limit_) {
    Fail(fmt::format("guest stack overflow: {:#x} bytes below r1 {:#010x} pass the stack limit {:#010x}", size, r1,
                     stack_limit_));
  }
  return r1 - uint32_t(size);
}

uint32_t GuestStackFrame::Allocate(uint32_t size) {
  const uint32_t r1 = Below(uint32_t(ctx_.r1.u64), AlignUp(size, kGuestLocalAlignment));
  // The reserve slides down with r1, so the link to the caller's r1 is stored anew. The new local
  // takes the space just under the old reserve's end, below earlier locals, whose addresses stay
  // valid.
  orvix::ppc::Store<uint32_t>(base_, r1, caller_r1_);
  ctx_.r1.u64 = r1;
  const uint32_t address = r1 + orvix::runtime::kStackFrameReserve;
  std::memset(Host(address), 0, size);
  return address;
}

uint8_t* GuestStackFrame::Host(uint32_t address) const { return orvix::memory::Translate(base_, address); }

}  // namespace tarn::bridge
