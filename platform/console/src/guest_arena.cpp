#include "guest_arena.h"

#include "orvix/console/virtual_memory.h"
#include "orvix/log.h"
#include "console_log.h"

namespace orvix::console {

uint32_t GuestArena::Allocate(uint32_t size) {
  const uint64_t rounded = size == 0 ? kAlignment : (uint64_t(size) + kAlignment - 1) & ~uint64_t(kAlignment - 1);
  if (rounded > kUserRangeEnd) return 0;
  const uint32_t need = uint32_t(rounded);
  std::lock_guard lock(mutex_);
  auto fit = free_sizes_.lower_bound({need, 0});
  if (fit == free_sizes_.end()) {
    if (!AddChunkLocked(need)) return 0;
    fit = free_sizes_.lower_bound({need, 0});
  }
  const auto [block_size, address] = *fit;
  EraseFreeLocked(free_.find(address));
  if (block_size > need) InsertFreeLocked(address + need, block_size - need);
  used_.emplace(address, need);
  return address;
}

bool GuestArena::Free(uint32_t address) {
  std::lock_guard lock(mutex_);
  auto it = used_.find(address);
  if (it == used_.end()) return false;
  uint32_t start = address;
  uint32_t size = it->second;
  used_.erase(it);
  auto next = free_.find(start + size);
  if (next != free_.end()) {
    size += next->second;
    EraseFreeLocked(next);
  }
  auto after = free_.lower_bound(start);
  if (after != free_.begin()) {
    auto previous = std::prev(after);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      EraseFreeLocked(previous);
    }
  }
  InsertFreeLocked(start, size);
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

uint64_t GuestArena::UsedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t total = 0;
  for (const auto& [address, size] : used_) total += size;
  return total;
}

}  // namespace orvix::console
