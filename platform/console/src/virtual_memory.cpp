/*
 * Serves the guest's virtual memory calls by translating page flags, rounding addresses and then
 * driving the runtime's page allocator. The allocator holds the page states, while the console
 * state's reservation map adds the start, size and requested protection of each range that
 * GuestVirtualAlloc reserves. The two must change together under virtual_memory_mutex. Later
 * commits and decommits have to fall inside one map entry, and a release removes an entry by its
 * exact base. Failures set the guest's last error and return 0.
 */
#include "orvix/console/virtual_memory.h"

#include <mutex>

#include "address_space.h"
#include "console_log.h"
#include "console_state.h"
#include "orvix/console/errors.h"
#include "orvix/kernel/guest_stacks.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

// Placed allocations stay below the runtime's range of guest thread stacks.
constexpr uint32_t kPlacementEnd = kernel::kGuestStackRegionStart;

// The unit must be a power of two, since the mask is built from unit - 1: RoundUp(0x1001, 0x1000)
// is 0x2000. The 64-bit arithmetic keeps the rounded end of a range near 4 GiB from wrapping to a
// small number.
constexpr uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) & ~(unit - 1); }
constexpr uint32_t RoundDown(uint32_t value, uint32_t unit) { return value & ~(unit - 1); }

// The runtime's access bits for a console protection, or kBadProtection when it is not one.
constexpr uint32_t kBadProtection = ~0u;
// Only the low byte picks the access, so modifier bits above it are ignored here. The runtime bits
// used have no execute right, so execute alone maps to read.
uint32_t HostAccess(uint32_t protect) {
  switch (protect & 0xFF) {
    case kPageNoAccess: return memory::kProtectNone;
    case kPageReadOnly:
    case kPageExecute:
    case kPageExecuteRead: return memory::kProtectRead;
    case kPageReadWrite:
    case kPageExecuteReadWrite: return memory::kProtectReadWrite;
    default: return kBadProtection;
  }
}

// The way back from HostAccess loses detail: a page committed as execute-read is reported as
// read-only.
uint32_t ConsoleProtection(const memory::RegionInfo& info) {
  if (info.state != memory::PageState::kCommitted) return kPageNoAccess;
  if (info.protect & memory::kProtectWrite) return kPageReadWrite;
  if (info.protect & memory::kProtectRead) return kPageReadOnly;
  return kPageNoAccess;
}

uint32_t Fail(uint32_t error) {
  GuestSetLastError(error);
  return 0;
}

// The reservation made here that holds all of [first, end), or reservations.end().
Reservations::iterator FindReservation(Reservations& reservations, uint32_t first, uint64_t end) {
  // upper_bound gives the first reservation that starts after first, so the one before it is the
  // only candidate, as reservations do not overlap. With one at 0x10000 of size 0x3000, [0x11000,
  // 0x13000) is found, but an end of 0x13001 is not. The begin() test covers an empty map and an
  // address below the lowest reservation.
  auto it = reservations.upper_bound(first);
  if (it == reservations.begin()) return reservations.end();
  --it;
  return end <= uint64_t(it->first) + it->second.size ? it : reservations.end();
}

}  // namespace

// Neither locks nor records the range in the reservation map; GuestVirtualAlloc does both around
// its call and takes a result of 0 as no room.
uint32_t ReserveFreeRange(memory::Memory& memory, uint32_t size, bool top_down) {
  return memory.ReserveFreeRange(kUserRangeStart, kPlacementEnd, size, kAllocationGranularity, top_down);
}

uint32_t GuestVirtualAlloc(uint32_t address, uint32_t size, uint32_t type, uint32_t protect) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return Fail(kErrorNotEnoughMemory);
  const uint32_t access = HostAccess(protect);
  if (size == 0 || !(type & (kMemCommit | kMemReserve)) || access == kBadProtection) {
    ORVIX_LOG_WARN(LogCategory(), "GuestVirtualAlloc: bad request {:#010x}+{:#x} type {:#x} protect {:#x}", address,
                   size, type, protect);
    return Fail(kErrorInvalidParameter);
  }
  const uint32_t page = (type & kMemLargePages) ? kLargePageSize : kSmallPageSize;
  memory::Memory& memory = state->memory();
  std::lock_guard lock(state->virtual_memory_mutex());
  auto& reservations = state->reservations();

  uint32_t commit_first = RoundDown(address, page);
  // The range widens outward to whole pages. With 0x1000 pages, 0x40011800+0x1000 becomes
  // [0x40011000, 0x40013000), which is two pages. The 64-bit sum lets a range that runs past 4 GiB
  // fail the bound check below instead of wrapping.
  const uint64_t commit_end = RoundUp(uint64_t(address) + size, page);
  if (address != 0 && (commit_first < kUserRangeStart || commit_end > kUserRangeEnd)) {
    return Fail(kErrorInvalidAddress);
  }

  uint32_t base = 0;
  if (address == 0) {
    // Commit without an address reserves as well.
    const uint64_t reserve_size = RoundUp(size, kAllocationGranularity);
    // Checked before the size is narrowed to 32 bits, where 0xFFFFFFFF rounded up to 0x100000000
    // would turn into 0.
    if (reserve_size > kUserRangeEnd) return Fail(kErrorNotEnoughMemory);
    base = ReserveFreeRange(memory, uint32_t(reserve_size), (type & kMemTopDown) != 0);
    if (base == 0) return Fail(kErrorNotEnoughMemory);
    reservations.emplace(base, Reservation{uint32_t(reserve_size), protect});
    commit_first = base;
  } else if (type & kMemReserve) {
    // The base drops to the allocation granularity while the end stays rounded to pages. In the
    // example above, a granularity of 0x10000 gives base 0x40010000 and size 0x3000. The base
    // needs its own test against kUserRangeStart because this second rounding can move it lower
    // than commit_first.
    base = RoundDown(address, kAllocationGranularity);
    if (base < kUserRangeStart || !memory.Reserve(base, uint32_t(commit_end - base))) {
      return Fail(kErrorInvalidAddress);
    }
    reservations.emplace(base, Reservation{uint32_t(commit_end - base), protect});
  } else if (FindReservation(reservations, commit_first, commit_end) == reservations.end()) {
    return Fail(kErrorInvalidAddress);
  }

  if (type & kMemCommit) {
    const uint32_t commit_size = address == 0 ? uint32_t(RoundUp(size, page)) : uint32_t(commit_end - commit_first);
    if (!memory.Commit(commit_first, commit_size, access)) {
      // A nonzero base means this call made the reservation, so a failed commit takes it back. A
      // commit into an older reservation leaves that reservation standing. Release needs the
      // recorded size, so it comes before the erase.
      if (base != 0) {
        memory.Release(base, reservations[base].size);
        reservations.erase(base);
      }
      return Fail(kErrorNotEnoughMemory);
    }
  }
  return base != 0 ? base : commit_first;
}

uint32_t GuestVirtualFree(uint32_t address, uint32_t size, uint32_t type) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return Fail(kErrorInvalidParameter);
  memory::Memory& memory = state->memory();
  std::lock_guard lock(state->virtual_memory_mutex());
  auto& reservations = state->reservations();

  if (type == kMemRelease) {
    auto it = reservations.find(address);
    // A reservation is released whole: the address must be its exact base and the size 0.
    if (size != 0 || it == reservations.end()) {
      ORVIX_LOG_WARN(LogCategory(), "GuestVirtualFree: {:#010x}+{:#x} is not a reservation to release", address, size);
      return Fail(kErrorInvalidParameter);
    }
    memory.Release(it->first, it->second.size);
    reservations.erase(it);
    return 1;
  }
  if (type == kMemDecommit) {
    uint32_t first = RoundDown(address, kSmallPageSize);
    uint64_t end = RoundUp(uint64_t(address) + size, kSmallPageSize);
    // Size 0 decommits the whole reservation and needs its exact base. Any other size is rounded
    // outward, so a page touched by a single byte is decommitted entirely. The reservation itself
    // stays and can be committed again.
    if (size == 0) {
      auto it = reservations.find(address);
      if (it == reservations.end()) return Fail(kErrorInvalidParameter);
      first = it->first;
      end = uint64_t(it->first) + it->second.size;
    } else if (FindReservation(reservations, first, end) == reservations.end()) {
      return Fail(kErrorInvalidAddress);
    }
    memory.Decommit(first, uint32_t(end - first));
    return 1;
  }
  ORVIX_LOG_WARN(LogCategory(), "GuestVirtualFree: bad free type {:#x} at {:#010x}", type, address);
  return Fail(kErrorInvalidParameter);
}

uint32_t GuestVirtualQuery(uint32_t address, uint32_t info, uint32_t length) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || address < kUserRangeStart || address >= kUserRangeEnd || length < sizeof(MemoryBasicInformation)) {
    return Fail(kErrorInvalidParameter);
  }
  const memory::RegionInfo region = state->memory().Query(address);
  const bool free = region.state == memory::PageState::kFree;
  // A fallback for regions without a map entry. The entry is preferred because it keeps the
  // protection as the guest passed it, including execute rights that ConsoleProtection cannot
  // recover.
  uint32_t allocation_protect = ConsoleProtection(region);
  {
    std::lock_guard lock(state->virtual_memory_mutex());
    auto it = state->reservations().find(region.allocation_base);
    if (it != state->reservations().end()) allocation_protect = it->second.protect;
  }
  MemoryBasicInformation record;
  record.base_address = region.base_address;
  record.allocation_base = free ? 0 : region.allocation_base;
  record.allocation_protect = free ? 0 : allocation_protect;
  // Never 0, and never past the range, so that a walk from query to query ends.
  record.region_size = uint32_t(std::min<uint64_t>(region.region_size, kUserRangeEnd - region.base_address));
  record.state = free ? kMemStateFree
                      : region.state == memory::PageState::kCommitted ? kMemStateCommit : kMemStateReserve;
  record.protect = free ? 0 : ConsoleProtection(region);
  record.type = free ? 0 : kMemTypePrivate;
  *state->memory().At<MemoryBasicInformation>(info) = record;
  return sizeof(MemoryBasicInformation);
}

}  // namespace orvix::console
