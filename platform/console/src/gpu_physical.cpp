/*
 * Hands out blocks of guest physical memory, first fit, from an address-ordered map of free runs,
 * and keeps the size of every live block in a second map so that a block can be freed by its start
 * alone. Both maps change under one mutex, which is also held across the commit and the decommit.
 * The Guest functions at the end convert between the allocator's physical offsets and the view
 * addresses the guest holds.
 */
#include <bit>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kLargePagesProtect = 0x20000000;

// The alignment must be a power of two: 0x1234 aligned to 0x1000 gives 0x2233 & ~0xFFF = 0x2000.
// The 64-bit sum keeps a size near 4 GiB from wrapping to 0.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) & ~uint64_t(alignment - 1); }

}  // namespace

PhysicalAllocator::PhysicalAllocator(memory::Memory& memory) : memory_(memory) {
  free_.emplace(kFirst, memory::kPhysicalSize - kFirst);
}

uint32_t PhysicalAllocator::Allocate(uint32_t size, uint32_t highest, uint32_t alignment) {
  if (size == 0 || alignment == 0 || !std::has_single_bit(alignment)) return 0;
  const uint64_t bytes = AlignUp(size, kPage);
  const uint64_t limit = uint64_t(highest & memory::kPhysicalMask) + 1;  // one past the last usable byte
  std::lock_guard lock(mutex_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const uint64_t start = AlignUp(it->first, alignment);
    const uint64_t end = uint64_t(it->first) + it->second;
    if (start + bytes > end) continue;
    if (start + bytes > limit) break;  // runs are ascending: every later one ends higher
    // Copied first, since the erase invalidates the iterator. What the block leaves of the run
    // goes back as up to two runs: 0x2000 bytes at alignment 0x4000 from a run at 0x1000 of 0x9000
    // bytes leave 0x1000 to 0x4000 and 0x6000 to 0xA000.
    const uint32_t run_start = it->first;
    free_.erase(it);
    if (start > run_start) free_.emplace(run_start, uint32_t(start - run_start));
    if (start + bytes < end) free_.emplace(uint32_t(start + bytes), uint32_t(end - start - bytes));
    const uint32_t physical = uint32_t(start);
    const uint32_t view = memory::kFirstPhysicalView + physical;
    // Decommitted physical pages read as zero again; a page committed by someone else may not.
    bool committed_before = false;
    // Asked before the commit, which would make every page look accessible.
    for (uint64_t page = 0; page < bytes && !committed_before; page += kPage) {
      committed_before = memory_.IsAccessible(view + uint32_t(page), 1);
    }
    if (!memory_.Commit(view, uint32_t(bytes))) {
      free_.emplace(physical, uint32_t(bytes));  // merged back by the next Free around it; rare
      return 0;
    }
    if (committed_before) std::memset(memory_.TranslatePhysical(physical), 0, bytes);
    used_.emplace(physical, uint32_t(bytes));
    return physical;
  }
  return 0;
}

// Takes only the exact start of a live block: an address inside one, or a second free, returns
// false and changes nothing.
bool PhysicalAllocator::Free(uint32_t physical) {
  std::lock_guard lock(mutex_);
  auto used = used_.find(physical);
  if (used == used_.end()) return false;
  uint32_t start = used->first;
  uint32_t size = used->second;
  used_.erase(used);
  // Done before the run is back in free_ and with the mutex held, so that no other thread can be
  // given these pages and then lose them.
  memory_.Decommit(memory::kFirstPhysicalView + start, size);
  // Join the free runs on either side.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + size) {
    size += next->second;
    next = free_.erase(next);
  }
  // The erase above returned the run after the joined one, so the run before next is still the one
  // below start. Freeing 0x1000 bytes at 0x11000 between runs 0x10000 to 0x11000 and 0x12000 to
  // 0x14000 leaves one run of 0x4000 bytes at 0x10000.
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      free_.erase(previous);
    }
  }
  free_.emplace(start, size);
  return true;
}

// The size is the one rounded up to kPage, not the one asked for; 0 means that no live block
// starts here, which LiveQuery relies on.
uint32_t PhysicalAllocator::BlockSize(uint32_t physical) const {
  std::lock_guard lock(mutex_);
  auto it = used_.find(physical);
  return it == used_.end() ? 0 : it->second;
}

uint32_t GuestPhysicalAlloc(uint32_t size, uint32_t highest, uint32_t alignment, uint32_t protect) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  const uint32_t page = (protect & kLargePagesProtect) ? PhysicalAllocator::kLargePage : PhysicalAllocator::kPage;
  // An alignment of 0 or below the page becomes the page; the large-page bit raises the alignment
  // only, and the size is still rounded to kPage.
  const uint32_t physical = state->graphics().physical().Allocate(size, highest, std::max(alignment, page));
  if (physical == 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestPhysicalAlloc: no {} bytes (alignment {:#x}) below {:#010x}", size,
                   alignment, highest);
    return 0;
  }
  return memory::kFirstPhysicalView + physical;
}

void GuestPhysicalFree(uint32_t address) {
  ConsoleState* state = ConsoleState::Get();
  const bool physical_view = address >= memory::kFirstPhysicalView;
  // The view test comes first because the mask would turn a lower address into a plausible
  // physical one.
  if (!state || !physical_view || !state->graphics().physical().Free(address & memory::kPhysicalMask)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestPhysicalFree: {:#010x} is not a physical block", address);
  }
}

uint32_t GuestPhysicalSize(uint32_t address) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || address < memory::kFirstPhysicalView) return 0;
  return state->graphics().physical().BlockSize(address & memory::kPhysicalMask);
}

}  // namespace orvix::console
