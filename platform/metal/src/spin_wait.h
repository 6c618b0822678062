// Bounded spins before a sleep: a hand-off between two running threads takes well under a
// microsecond, a sleep and a wake-up through the host scheduler tens of them on an idle machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvix::metal::detail {

// Spans the gap between the passes of one command buffer, and a committer that waits for each
// buffer before it sends the next.
inline constexpr std::chrono::microseconds kSpinBeforeSleep{50};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Calls ready() until it holds or the budget has passed; returns its last answer.
template <class Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget = kSpinBeforeSleep) {
  constexpr uint32_t kRoundsPerClockReading = 64;
  const auto end = std::chrono::steady_clock::now() + budget;
  for (;;) {
    for (uint32_t round = 0; round < kRoundsPerClockReading; ++round) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

}  // namespace orvix::metal::detail
