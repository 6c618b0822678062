// The console's virtual-memory calls over the runtime's guest memory. Addresses are reserved in
// 64 KiB units inside the user range; pages are 4 KiB, or 64 KiB with kMemLargePages. Failures
// return 0 and set the last error (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

// Allocation types.
inline constexpr uint32_t kMemCommit = 0x1000;
inline constexpr uint32_t kMemReserve = 0x2000;
inline constexpr uint32_t kMemDecommit = 0x4000;
inline constexpr uint32_t kMemRelease = 0x8000;
inline constexpr uint32_t kMemTopDown = 0x100000;
inline constexpr uint32_t kMemLargePages = 0x20000000;  // 64 KiB pages

// Region states and types as GuestVirtualQuery reports them.
inline constexpr uint32_t kMemStateCommit = 0x1000;
inline constexpr uint32_t kMemStateReserve = 0x2000;
inline constexpr uint32_t kMemStateFree = 0x10000;
inline constexpr uint32_t kMemTypePrivate = 0x20000;

// Page protections (cache attribute bits above 0xFF are accepted and ignored).
inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageExecute = 0x10;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;

// The range that virtual allocations and queries cover: above the null guard, below the
// device-register window.
inline constexpr uint32_t kUserRangeStart = 0x00010000;
inline constexpr uint32_t kUserRangeEnd = 0x7F000000;
inline constexpr uint32_t kAllocationGranularity = 0x10000;
inline constexpr uint32_t kSmallPageSize = 0x1000;
inline constexpr uint32_t kLargePageSize = 0x10000;

// What GuestVirtualQuery writes.
struct MemoryBasicInformation {
  be<uint32_t> base_address;
  be<uint32_t> allocation_base;     // 0 for a free region
  be<uint32_t> allocation_protect;  // 0 for a free region
  be<uint32_t> region_size;         // never 0
  be<uint32_t> state;
  be<uint32_t> protect;
  be<uint32_t> type;                // 0 for a free region
};
static_assert(sizeof(MemoryBasicInformation) == 28);
static_assert(offsetof(MemoryBasicInformation, region_size) == 12);
static_assert(offsetof(MemoryBasicInformation, type) == 24);

// Reserves and/or commits. With kMemReserve and address 0 the range is placed in the first free
// 64 KiB-aligned space (from the top with kMemTopDown); with an address it must be free (else
// error 487). Commit alone needs reserved pages (else 487), except at address 0, where it reserves
// as well. Returns the base of what was reserved or committed, or 0.
uint32_t GuestVirtualAlloc(uint32_t address, uint32_t size, uint32_t type, uint32_t protect);

// kMemDecommit: decommits the pages of [address, address + size) (size 0: the whole reservation
// from its base). kMemRelease with size 0 and the reservation's base releases the whole
// reservation. Non-zero on success.
uint32_t GuestVirtualFree(uint32_t address, uint32_t size, uint32_t type);

// Describes the run of pages from address's page that share state, protection and reservation,
// clamped to the user range. Writes a MemoryBasicInformation at info and returns its size, or 0
// (error 87) when address is outside the user range or length is too small.
uint32_t GuestVirtualQuery(uint32_t address, uint32_t info, uint32_t length);

}  // namespace orvix::console
