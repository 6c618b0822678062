// The game heap as the rest of the game uses it: HeapLock and the entry points. Every allocation
// and release runs with HeapLock held: around HeapNew and HeapFree, or through NewLocked,
// HeapReallocLocked and HeapFreeLocked, which take it themselves. 0 means out of memory after the
// recovery step; callers test for it.
//
// HeapLock is the innermost lock of the game: no heap routine takes another game lock while it
// holds it. The collector is the one exception to "innermost": it holds the GcWorkerLocks and
// then HeapLock (heap_collector.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/heap_allocator.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

// Running totals of HeapAllocFailed.
struct HeapRecoveryTotals {
  orvix::be<uint32_t> regions_released;
  orvix::be<uint32_t> bytes_released;
  orvix::be<uint32_t> bytes_withheld;  // kept allocated to cover released address space
  orvix::be<uint32_t> bytes_returned;  // given back to the heap
};
static_assert(sizeof(HeapRecoveryTotals) == 16);

struct HeapSummaryRecord {
  orvix::be<uint32_t> system_bytes;
  orvix::be<uint32_t> free_block_count;  // the top counts as one; fast-list blocks are not counted here
  orvix::be<uint32_t> fast_block_count;
  orvix::be<uint32_t> mapped_block_count;
  orvix::be<uint32_t> mapped_bytes;
  orvix::be<uint32_t> peak_total_bytes;
  orvix::be<uint32_t> fast_free_bytes;
  orvix::be<uint32_t> used_bytes;  // system bytes - free bytes
  orvix::be<uint32_t> free_bytes;  // top + fast lists + bins
  orvix::be<uint32_t> top_size;
};
static_assert(offsetof(HeapSummaryRecord, fast_free_bytes) == 24);
static_assert(sizeof(HeapSummaryRecord) == 40);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_heap_lock;  // HeapLock
extern bridge::PlacedGuestGlobal<uint8_t> g_heap_out_of_memory;                    // HeapOutOfMemory
extern bridge::PlacedGuestGlobal<HeapRecoveryTotals> g_heap_recovery_totals;

// Static initialiser of HeapLock: runs before the game's main; registers the lock exit routine.
void HeapLockStaticInit();

// Holds HeapLock for a scope.
class HeapLockScope {
 public:
  HeapLockScope() { orvix::console::RtlEnterCriticalSection(g_heap_lock.address()); }
  ~HeapLockScope() { orvix::console::RtlLeaveCriticalSection(g_heap_lock.address()); }
  HeapLockScope(const HeapLockScope&) = delete;
  HeapLockScope& operator=(const HeapLockScope&) = delete;
};

// The caller holds HeapLock. On failure sets HeapOutOfMemory and reports the heap.
uint32_t HeapNew(uint32_t n);
uint32_t NewLocked(uint32_t n);
// NewLocked with the block's n bytes cleared; 0 when the heap has no room.
uint32_t NewLockedZeroed(uint32_t n);
// p = 0 allocates; a failure returns 0 and leaves p as it was.
uint32_t HeapReallocLocked(uint32_t p, uint32_t n);
void HeapFreeLocked(uint32_t p);
// A game-heap copy of the zero-terminated text at text, terminator included; 0 when the heap has
// no room.
uint32_t HeapStringDup(uint32_t text);

// The recovery step after a failed allocation: gives whole reserved regions that lie inside a
// free block back to the console, keeping them covered by an allocated block that is never freed.
// Non-zero asks the caller to retry.
uint8_t HeapAllocFailed();

// Fills the HeapSummaryRecord at record.
void HeapSummary(uint32_t record);
// The statistics report, to the heap's debug log.
void HeapStatsReport();

}  // namespace tarn::core
