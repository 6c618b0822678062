#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/core_log.h"
#include "game/core/heap_state.h"
#include "game/core/static_locks.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/virtual_memory.h"

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_heap_lock{"core.heap_lock"};
bridge::PlacedGuestGlobal<uint8_t> g_heap_out_of_memory{"core.heap_out_of_memory"};
bridge::PlacedGuestGlobal<HeapRecoveryTotals> g_heap_recovery_totals{"core.heap_recovery_totals"};

namespace {

// The part of A's block that HeapAllocFailed hands back at the end: the hole covers the released
// span [lo, hi) from lo - 8, and 16 more bytes than hi - lo keep the tail block on the 16-byte
// rule.
constexpr uint32_t kHoleSlack = 16;
constexpr uint32_t kRecoveryMinimum = 0x10000;
constexpr uint32_t kRecoveryMargin = 512;

uint32_t KiB(uint32_t bytes) { return bytes / 1024; }

// The largest free block of the unsorted list and the bins.
uint32_t LargestBinnedBlock() {
  uint32_t largest = 0;
  for (uint32_t bin = kHeapUnsortedBin; bin <= kHeapLastBin; ++bin) {
    const uint32_t sentinel = HeapBinSentinel(bin);
    for (uint32_t b = Block(sentinel).backward; b != sentinel; b = Block(b).backward) {
      largest = std::max(largest, Block(b).size());
    }
  }
  return largest;
}

struct ListStats {
  uint32_t count = 0;
  uint32_t bytes = 0;
  uint32_t smallest = 0x40000000;
  uint32_t largest = 0;
  void Add(uint32_t size) {
    ++count;
    bytes += size;
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
  }
};

ListStats FastListStats() {
  ListStats stats;
  for (const be<uint32_t>& head : Heap().fast_lists) {
    for (uint32_t b = head; b != 0; b = Block(b).forward) stats.Add(Block(b).size());
  }
  return stats;
}

ListStats BinStats(uint32_t bin) {
  ListStats stats;
  const uint32_t sentinel = HeapBinSentinel(bin);
  for (uint32_t b = Block(sentinel).backward; b != sentinel; b = Block(b).backward) stats.Add(Block(b).size());
  return stats;
}

// Sets the heap up when it never was, as the summary does before it counts.
void EnsureSetUp() {
  if (Heap().top == 0) HeapConsolidate();
}

}  // namespace

void HeapLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_heap_lock.address());
  RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(HeapLockStaticInit);

uint32_t HeapNew(uint32_t n) {
  for (;;) {
    if (const uint32_t p = HeapMalloc(n); p != 0) return p;
    // Each retry follows a recovery that released address space.
    if (!HeapAllocFailed()) break;
  }
  *g_heap_out_of_memory = 1;
  ORVIX_LOG_WARN(HeapLog(), "HeapNew: out of memory for {} bytes", n);
  HeapStatsReport();
  return 0;
}

uint32_t NewLocked(uint32_t n) {
  HeapLockScope lock;
  return HeapNew(n);
}
TARN_GUEST_FUNCTION(NewLocked);

uint32_t NewLockedZeroed(uint32_t n) {
  const uint32_t block = NewLocked(n);
  if (block != 0) orvix::console::GuestMemset(block, 0, n);
  return block;
}

uint32_t HeapReallocLocked(uint32_t p, uint32_t n) {
  HeapLockScope lock;
  for (;;) {
    if (const uint32_t q = p != 0 ? HeapRealloc(p, n) : HeapMalloc(n); q != 0) return q;
    if (!HeapAllocFailed()) break;
  }
  ORVIX_LOG_WARN(HeapLog(), "HeapReallocLocked: out of memory for {} bytes", n);
  HeapStatsReport();
  return 0;
}

void HeapFreeLocked(uint32_t p) {
  HeapLockScope lock;
  HeapFree(p);
}
TARN_GUEST_FUNCTION(HeapFreeLocked);

uint32_t HeapStringDup(uint32_t text) {
  // A text that guest memory ends before its terminator counts as empty.
  const uint32_t length = orvix::console::GuestStrlen(text);
  uint32_t block;
  {
    HeapLockScope lock;
    block = HeapNew(length + 1);
  }
  if (block == 0) return 0;
  if (length != 0) orvix::console::GuestMemcpy(block, text, length);
  GuestRef<uint8_t>(block + length) = 0;
  return block;
}
TARN_GUEST_FUNCTION(HeapStringDup);

uint8_t HeapAllocFailed() {
  const uint32_t largest = LargestBinnedBlock();
  if (largest < kRecoveryMinimum) return 0;
  const uint32_t request = largest - kRecoveryMargin;
  const uint32_t a = HeapNew(request);
  if (a == 0) return 0;
  const uint32_t end = a + request;

  // Release every region whose whole reserved range lies inside the block just taken.
  uint32_t count = 0;
  uint32_t released = 0;
  uint32_t lo = 0xFFFFFFFF;
  uint32_t hi = 0;
  for (uint32_t r = HeapRegionNewest(); r != 0; r = GuestRef<HeapRegion>(r).older) {
    HeapRegion& region = GuestRef<HeapRegion>(r);
    // The empty first record owns no address space; releasing at its start would release
    // whatever region begins there.
    if (region.reserve_size == 0) continue;
    if (region.start() >= a && region.top_reserved <= end) {
      orvix::console::GuestVirtualFree(region.start(), 0, orvix::console::kMemRelease);
      // The record stays, and says that the range is gone: the collector keeps the block that
      // covers it in place.
      region.MarkReleased();
      ++count;
      released += region.reserve_size;
      lo = std::min(lo, region.start());
      hi = std::max<uint32_t>(hi, region.top_reserved);
    }
  }

  if (count == 0) {
    // Hold this block and try the next largest one.
    const uint8_t retry = HeapAllocFailed();
    HeapFree(a);
    return retry;
  }

  // Split A's block around the released span: the hole from lo - 8 stays allocated for ever, so
  // that nothing is ever placed in the address space given back.
  const uint32_t block = BlockOfPayload(a);
  const uint32_t block_size = Block(block).size();
  const uint32_t head_size = lo - a;
  const uint32_t hole = lo - kHeapPayloadOffset;
  const uint32_t hole_size = block_size - head_size;
  uint32_t returned = 0;
  if (Block(block).directly_mapped()) {
    Block(hole).previous_size = head_size + Block(block).previous_size;
    Block(hole).set_header_word(hole_size | HeapBlockHeader::kDirectlyMapped);
  } else {
    // A region that starts right at the payload leaves no head: the whole block is the hole (a
    // head of size 0 would be no block at all).
    if (head_size != 0) {
      Block(hole).set_header_word(hole_size | HeapBlockHeader::kPreviousInUse);
      Block(hole + hole_size).set_header_word(Block(hole + hole_size).header_word() | HeapBlockHeader::kPreviousInUse);
      Block(block).set_header_word(head_size | (Block(block).header_word() & HeapBlockHeader::kPreviousInUse));
      HeapFree(a);
      returned = head_size;
    }
    const uint32_t needed = hi - lo + kHoleSlack;
    if (hole_size > needed && hole_size - needed > kHeapMinBlockSize) {
      const uint32_t tail = hole + needed;
      Block(hole).set_header_word(needed | (Block(hole).header_word() & HeapBlockHeader::kPreviousInUse));
      Block(tail).set_header_word((hole_size - needed) | HeapBlockHeader::kPreviousInUse);
      HeapFreeCarvedBlock(PayloadOfBlock(tail));
      returned += hole_size - needed;
    }
  }

  HeapRecoveryTotals& totals = *g_heap_recovery_totals;
  totals.regions_released = totals.regions_released + count;
  totals.bytes_released = totals.bytes_released + released;
  totals.bytes_withheld = totals.bytes_withheld + (request - returned - released);
  totals.bytes_returned = totals.bytes_returned + returned;
  ORVIX_LOG_DEBUG(HeapLog(), "heap recovery: released {} KiB in {} regions, withheld {} KiB, returned {} KiB",
                  KiB(released), count, KiB(request - returned - released), KiB(returned));
  ORVIX_LOG_DEBUG(HeapLog(), "heap recovery totals: released {} KiB in {} regions, withheld {} KiB, returned {} KiB",
                  KiB(totals.bytes_released), uint32_t(totals.regions_released), KiB(totals.bytes_withheld),
                  KiB(totals.bytes_returned));
  return 1;
}

void HeapSummary(uint32_t record) {
  EnsureSetUp();
  const HeapState& heap = Heap();
  const uint32_t top_size = Block(heap.top).size();
  const ListStats fast = FastListStats();
  uint32_t binned_count = 0;
  uint32_t binned_bytes = 0;
  for (uint32_t bin = kHeapUnsortedBin; bin <= kHeapLastBin; ++bin) {
    const ListStats stats = BinStats(bin);
    binned_count += stats.count;
    binned_bytes += stats.bytes;
  }
  const uint32_t free_bytes = top_size + fast.bytes + binned_bytes;
  HeapSummaryRecord& out = GuestRef<HeapSummaryRecord>(record);
  out.system_bytes = heap.system_bytes.get();
  out.free_block_count = binned_count + 1;
  out.fast_block_count = fast.count;
  out.mapped_block_count = heap.mapped_count.get();
  out.mapped_bytes = heap.mapped_bytes.get();
  out.peak_total_bytes = heap.peak_total_bytes.get();
  out.fast_free_bytes = fast.bytes;
  out.used_bytes = heap.system_bytes - free_bytes;
  out.free_bytes = free_bytes;
  out.top_size = top_size;
}

void HeapStatsReport() {
  EnsureSetUp();
  if (!orvix::detail::LoggerFor(HeapLog(), spdlog::level::debug)) return;
  const HeapState& heap = Heap();
  ORVIX_LOG_DEBUG(HeapLog(), "heap: top {} KiB", (Block(heap.top).header_word() & 0x3FFFFC00) >> 10);
  const ListStats fast = FastListStats();
  ORVIX_LOG_DEBUG(HeapLog(), "heap: fast lists {} KiB free in {} blocks, largest {}", KiB(fast.bytes), fast.count,
                  fast.largest);
  uint32_t count = 0;
  uint32_t bytes = 0;
  for (uint32_t bin = kHeapUnsortedBin; bin <= kHeapLastBin; ++bin) {
    const ListStats stats = BinStats(bin);
    if (stats.count == 0) continue;
    ORVIX_LOG_DEBUG(HeapLog(), "heap: list {}: {} {}, {} to {} bytes, {} KiB free", bin, stats.count,
                    stats.count == 1 ? "block" : "blocks", stats.smallest, stats.largest, KiB(stats.bytes));
    count += stats.count;
    bytes += stats.bytes;
  }
  ORVIX_LOG_DEBUG(HeapLog(), "heap: lists {} KiB free in {} blocks", KiB(bytes), count);
  ORVIX_LOG_DEBUG(HeapLog(), "heap: {} KiB free in {} blocks", KiB(Block(heap.top).size() + fast.bytes + bytes),
                  count + fast.count + 1);
}

}  // namespace tarn::core
