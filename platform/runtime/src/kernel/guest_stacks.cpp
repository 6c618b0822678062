/*
 * Hands out guest stacks from one address range that is reserved at construction and released at
 * destruction. An ordered map from start address to length holds the free runs. Allocate takes the
 * lowest run that fits and cuts a guard plus the stack's whole pages off its front; Free puts the
 * same span back and joins it to its neighbours. When the reservation fails the map stays empty,
 * so Allocate returns 0.
 */
#include "orvix/kernel/guest_stacks.h"

#include <iterator>

#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace orvix::kernel {
namespace {

constexpr uint32_t kGuardSize = kGuestStackGuardSize;
constexpr uint32_t kRegionSize = kGuestStackRegionEnd - kGuestStackRegionStart;

// Computed in 64 bits, so that a size just below 4 GiB rounds up instead of wrapping to 0. The
// mask relies on a page size that is a power of two.
uint64_t RoundUpToPage(uint64_t size) { return (size + memory::kPageSize - 1) & ~uint64_t(memory::kPageSize - 1); }

}  // namespace

GuestStacks::GuestStacks(memory::Memory& memory) : memory_(memory) {
  reserved_ = memory_.Reserve(kGuestStackRegionStart, kRegionSize);
  if (!reserved_) {
    ORVIX_LOG_ERROR(log::core(), "GuestStacks: cannot reserve the stack range {:#010x}-{:#010x}",
                    kGuestStackRegionStart, kGuestStackRegionEnd - 1);
    return;
  }
  free_[kGuestStackRegionStart] = kRegionSize;
}

GuestStacks::~GuestStacks() {
  if (reserved_) memory_.Release(kGuestStackRegionStart, kRegionSize);
}

uint32_t GuestStacks::Allocate(uint32_t size) {
  const uint64_t stack_size = RoundUpToPage(size);
  const uint64_t span = stack_size + kGuardSize;
  std::lock_guard lock(mutex_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const auto [start, run] = *it;
    if (run < span) continue;
    // The guard is the low end of the span and is left uncommitted here, below the address that
    // the caller gets.
    const uint32_t stack_limit = start + kGuardSize;
    // Committed before the map changes, so that a failure leaves the run free as it was.
    if (!memory_.Commit(stack_limit, uint32_t(stack_size), memory::kProtectReadWrite)) {
      ORVIX_LOG_ERROR(log::core(), "GuestStacks: cannot commit a stack at {:#010x}+{:#x}", stack_limit, stack_size);
      return 0;
    }
    free_.erase(it);
    // The rest of the run stays free: a run of 0x50000 less a span of 0x11000 leaves 0x3f000 bytes
    // from start + 0x11000.
    if (run > span) free_[uint32_t(start + span)] = uint32_t(run - span);
    return stack_limit;
  }
  ORVIX_LOG_ERROR(log::core(), "GuestStacks: no room for a stack of {:#x} bytes", size);
  return 0;
}

// size must be the one given to Allocate, since the span is computed from it again.
void GuestStacks::Free(uint32_t stack_limit, uint32_t size) {
  const uint32_t stack_size = uint32_t(RoundUpToPage(size));
  // Decommitted before the run is back in the map; afterwards another thread could already have
  // committed a new stack there.
  memory_.Decommit(stack_limit, stack_size);
  uint32_t start = stack_limit - kGuardSize;
  uint32_t run = stack_size + kGuardSize;
  std::lock_guard lock(mutex_);
  // Merge with the free runs on either side, so that large stacks fit again later.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + run) {
    run += next->second;
    // erase returns the run after the merged one, so std::prev below still finds the run before
    // start.
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      run += previous->second;
      free_.erase(previous);
    }
  }
  free_[start] = run;
}

}  // namespace orvix::kernel
