// Guest stacks come from one reserved range of guest memory, 0x70000000 to 0x7EFFFFFF, where the
// console keeps its thread stacks: just below the device-register window. Each stack is committed
// with an uncommitted guard below it, larger than any frame the game's code makes, so that an
// overflow faults (and is reported as one, runtime/thread_state.h) instead of running into the
// next stack.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace orvix::memory {
class Memory;
}

namespace orvix::kernel {

inline constexpr uint32_t kGuestStackRegionStart = 0x70000000;
inline constexpr uint32_t kGuestStackRegionEnd = 0x7F000000;
// A frame's lowest word is written first (its back chain), so a frame of up to this many bytes
// below the limit lands in the guard.
inline constexpr uint32_t kGuestStackGuardSize = 0x10000;

class GuestStacks {
 public:
  // Reserves the range in memory; a failure is logged and every allocation fails after it.
  explicit GuestStacks(memory::Memory& memory);
  ~GuestStacks();
  GuestStacks(const GuestStacks&) = delete;
  GuestStacks& operator=(const GuestStacks&) = delete;

  // Commits size bytes (rounded up to whole pages) and returns the stack's lowest address, or 0
  // when the range has no room.
  uint32_t Allocate(uint32_t size);
  // Decommits a stack that Allocate returned, with the same size.
  void Free(uint32_t stack_limit, uint32_t size);

 private:
  memory::Memory& memory_;
  bool reserved_ = false;
  std::mutex mutex_;
  std::map<uint32_t, uint32_t> free_;  // start -> size of each free run, guard pages included
};

}  // namespace orvix::kernel
