// Runs guest functions from host code: interrupt callbacks that the GPU raises on its own threads.
#pragma once

#include <cstdint>
#include <span>

namespace orvix::memory {
class Memory;
}

namespace orvix::runtime {

class ThreadState;

class FunctionDispatcher {
 public:
  // The most arguments a call takes (r3 to r10).
  static constexpr size_t kMaxArguments = 8;

  explicit FunctionDispatcher(memory::Memory* memory) : memory_(memory) {}

  memory::Memory* memory() const { return memory_; }

  // Calls the guest function at address on thread_state's context with args in r3 on, through the
  // indirect-call path, and returns its r3. As an interrupt, it leaves the context as it found it.
  // 0, logged, without a thread state or with more than kMaxArguments arguments.
  uint64_t ExecuteInterrupt(ThreadState* thread_state, uint32_t address, std::span<const uint64_t> args);

 private:
  memory::Memory* memory_;
};

}  // namespace orvix::runtime
