/*
 * Builds the guest environment in dependency order: memory, placed globals, image data, locks,
 * call table, then the thread on the stack chosen for it. A step checked here that fails ends the
 * process through Fail, so callers never hold a half-built program.
 */
#include "tests/support/guest_program.h"

#include <cstdio>
#include <cstdlib>

#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "orvix/ppc/conventions.h"

namespace tarn::test {

GuestProgram::GuestProgram(const char* owner, uint32_t stack_size, Kernel kernel) : owner_(owner) {
  if (!memory_.Initialize()) Fail("no guest memory");
  if (!bridge::PlaceGuestGlobals(memory_)) Fail("the placed globals do not fit");
  // The globals at known addresses live in the image's data.
  if (!memory_.Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) Fail("no image data");
  core::HeapLockStaticInit();
  core::GcWorkerLocksStaticInit();
  if (!table_.Initialize(memory_, PPCImageConfig)) Fail("no indirect-call table");
  tarnbrumo_RegisterFunctions(&table_);
  // These values stand when there is no kernel, and the stack is then committed at this fixed
  // address; a started kernel replaces both.
  uint32_t stack = kStackLimit;
  uint32_t thread_id = 1;
  if (kernel == Kernel::kStarted) {
    kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory_);
    stack = kernel_->guest_stacks().Allocate(stack_size);
    if (stack == 0) Fail("no guest stack");
    thread_id = kKernelThreadId;
  } else if (!memory_.Commit(kStackLimit, stack_size)) {
    Fail("no guest stack");
  }
  thread_ = std::make_unique<orvix::runtime::ThreadState>(memory_, thread_id, stack, stack_size);
  orvix::runtime::ThreadState::Bind(thread_.get());
}

GuestProgram::~GuestProgram() {
  kernel_.reset();  // ends the kernel's threads in their waits while the program's thread is bound
  // The binding is a raw pointer to thread_, which is destroyed right after this body, so it must
  // be cleared here.
  orvix::runtime::ThreadState::Bind(nullptr);
}

void GuestProgram::Fail(const char* what) const {
  std::fprintf(stderr, "%s: %s\n", owner_, what);
  std::abort();
}

}  // namespace tarn::test
