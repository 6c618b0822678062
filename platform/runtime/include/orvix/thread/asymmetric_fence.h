// A fence split in two unequal halves for a pair of threads that each store a flag and then look
// at the other's (a Dekker-style hand-over): the side that runs all the time pays for a compiler
// barrier only, and the side that runs seldom pays for a barrier on every thread of the process.
// Either the light side's store before its fence is seen after the heavy side's fence, or the
// light side's loads after its fence see what the heavy side stored before its own.
// Where the kernel offers no such barrier, both halves are full fences.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvix::thread {

namespace detail {
enum class FenceKind : uint8_t { kUnknown, kProcessBarrier, kFullFences };
extern std::atomic<FenceKind> g_fence_kind;
// Registers the process barrier once and returns what both halves do from then on.
FenceKind ResolveFenceKind();
}  // namespace detail

// The side that runs often.
inline void LightFence() {
  detail::FenceKind kind = detail::g_fence_kind.load(std::memory_order_relaxed);
  if (kind == detail::FenceKind::kUnknown) kind = detail::ResolveFenceKind();
  if (kind == detail::FenceKind::kProcessBarrier) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// The side that runs seldom: a full fence on every running thread of the process.
void HeavyFence();

// Whether the light side is a compiler barrier alone (the kernel's process barrier is registered).
bool LightFenceIsCompilerOnly();

}  // namespace orvix::thread
