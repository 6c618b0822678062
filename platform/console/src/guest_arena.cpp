/*
 * Hands out blocks of guest memory from large chunks, keeping all bookkeeping in host-side maps.
 * Free blocks are held twice, by address for merging neighbours and by size for finding a fit, and
 * the two must change together, which the Locked helpers see to. Those helpers expect the caller
 * to hold the mutex.
 */
#include "guest_arena.h"

#include "orvix/console/virtual_memory.h"
#include "orvix/log.h"
#include "console_log.h"

namespace orvix::console {

uint32_t GuestArena::Allocate(uint32_t size) {
  // A size of 0 still takes one alignment unit, so it gets an address of its own. The sum is done
  // in 64 bits because a size near 4 GiB would wrap in 32.
  const uint64_t rounded = size == 0 ? kAlignment : (uint64_t(size) + kAlignment - 1) & ~uint64_t(kAlignment - 1);
  if (rounded > kUserRangeEnd) return 0;
  const uint32_t need = uint32_t(rounded);
  std::lock_guard lock(mutex_);
  // Finds the smallest block that fits and, among equals, the lowest address.
  auto fit = free_sizes_.lower_bound({need, 0});
  if (fit == free_sizes_.end()) {
    if (!AddChunkLocked(need)) return 0;
    fit = free_sizes_.lower_bound({need, 0});
  }
  // Copied out because the calls below change or remove the set entry.
  const auto [block_size, address] = *fit;
  const auto block = free_.find(address);
  if (block_size > need) {
    MoveFreeLocked(block, address + need, block_size - need);
  } else {
    EraseFreeLocked(block);
  }
  used_.emplace(address, need);
  return address;
}

bool GuestArena::Free(uint32_t address) {
  std::lock_guard lock(mutex_);
  auto it = used_.find(address);
  if (it == used_.end()) return false;
  const uint32_t start = address;
  uint32_t size = it->second;
  used_.erase(it);
  // The free blocks that start where this one ends and that end where it starts.
  const auto next = free_.find(start + size);
  // The block before this one is the one preceding the first free block at or after start.
  const auto after = next != free_.end() ? next : free_.lower_bound(start);
  const auto previous = after != free_.begin() ? std::prev(after) : free_.end();
  // Both neighbours may be free: the following block is absorbed and erased first, then the
  // previous one grows over everything.
  if (previous != free_.end() && previous->first + previous->second == start) {
    if (next != free_.end()) {
      size += next->second;
      EraseFreeLocked(next);
    }
    MoveFreeLocked(previous, previous->first, previous->second + size);
  } else if (next != free_.end()) {
    MoveFreeLocked(next, start, size + next->second);
  } else {
    InsertFreeLocked(start, size);
  }
  return true;
}

uint32_t GuestArena::BlockSize(uint32_t address) const {
  std::lock_guard lock(mutex_);
  auto it = used_.find(address);
  return it == used_.end() ? 0 : it->second;
}

bool GuestArena::AddChunkLocked(uint64_t at_least) {
  const uint64_t size = std::max<uint64_t>(chunk_size_, (at_least + kAllocationGranularity - 1) &
                                                            ~uint64_t(kAllocationGranularity - 1));
  if (size > kUserRangeEnd) return false;
  const uint32_t base = GuestVirtualAlloc(0, uint32_t(size), kMemReserve | kMemCommit | kMemTopDown, kPageReadWrite);
  if (base == 0) {
    ORVIX_LOG_WARN(LogCategory(), "{}: no guest memory for {:#x} more bytes", name_, size);
    return false;
  }
  InsertFreeLocked(base, uint32_t(size));
  return true;
}

void GuestArena::InsertFreeLocked(uint32_t address, uint32_t size) {
  free_.emplace(address, size);
  free_sizes_.emplace(size, address);
}

void GuestArena::EraseFreeLocked(std::map<uint32_t, uint32_t>::iterator it) {
  free_sizes_.erase({it->second, it->first});
  free_.erase(it);
}

// Reuses the existing map nodes instead of allocating new ones. The new address must keep the
// block's place among its neighbours, as the callers' changes do.
void GuestArena::MoveFreeLocked(std::map<uint32_t, uint32_t>::iterator it, uint32_t address, uint32_t size) {
  auto by_size = free_sizes_.extract({it->second, it->first});
  by_size.value() = {size, address};
  free_sizes_.insert(std::move(by_size));
  if (it->first == address) {
    it->second = size;
    return;
  }
  // Taken before the extraction, which invalidates stepping on from the old position.
  const auto hint = std::next(it);
  auto by_address = free_.extract(it);
  by_address.key() = address;
  by_address.mapped() = size;
  free_.insert(hint, std::move(by_address));
}

uint64_t GuestArena::UsedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t total = 0;
  for (const auto& [address, size] : used_) total += size;
  return total;
}

}  // namespace orvix::console
