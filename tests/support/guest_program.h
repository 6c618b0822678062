// What game code needs outside a test fixture (test environments, fuzz targets, benchmarks): guest
// memory with the placed globals, the heap's locks, a guest thread with its stack bound to the
// calling thread, and the program's registered routines in the indirect-call table. With a kernel
// (for code that starts or waits on guest threads) the thread's stack comes from the kernel's range,
// where the kernel's threads get theirs. Aborts, saying whose set-up failed, when any of it cannot
// be had.
#pragma once

#include <cstdint>
#include <memory>

#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::test {

class GuestProgram {
 public:
  // Without a kernel: outside the kernel's range of thread stacks, so that a kernel made later never
  // hands out the same pages, below the game heap's first region and far from both ends of the
  // placed allocations.
  static constexpr uint32_t kStackLimit = 0x3E000000;
  static constexpr uint32_t kDefaultStackSize = 0x40000;

  static constexpr uint32_t kKernelThreadId = 0x7000;   // far from the kernel's thread ids

  enum class Kernel { kNone, kStarted };

  explicit GuestProgram(const char* owner, uint32_t stack_size = kDefaultStackSize, Kernel kernel = Kernel::kNone);
  ~GuestProgram();
  GuestProgram(const GuestProgram&) = delete;
  GuestProgram& operator=(const GuestProgram&) = delete;

  orvix::memory::Memory& memory() { return memory_; }
  orvix::runtime::FunctionTable& table() { return table_; }
  orvix::kernel::KernelState* kernel() { return kernel_.get(); }
  // The guest thread, for binding to another host thread too.
  orvix::runtime::ThreadState* thread() { return thread_.get(); }

  // Ends the process with "<owner>: <what>".
  [[noreturn]] void Fail(const char* what) const;

 private:
  const char* owner_;
  orvix::memory::Memory memory_;
  orvix::runtime::FunctionTable table_;
  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
};

}  // namespace tarn::test
