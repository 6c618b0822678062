/*
 * Hands out address space through a break that moves along a list of reserved regions, and through
 * separate directly mapped runs. Growth uses committed bytes first, then commits whole pages, and
 * reserves another range once the newest region is full. Shrinking releases whole regions from the
 * newest back, then decommits pages. The list, the break and the query record are shared between
 * calls, so HeapMoreCore needs the heap lock held. Regions and mapped runs both widen the heap's
 * span, but HeapRegionsHold knows only the regions.
 */
#include "game/core/heap_address_space.h"

#include "game/core/guest_ref.h"
#include "orvix/console/errors.h"
#include "orvix/console/heaps.h"
#include "orvix/console/virtual_memory.h"

namespace tarn::core {

using namespace orvix::console;
using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_heap_region_newest{"core.heap_region_newest"};

namespace {

bridge::PlacedGuestGlobal<HeapMoreCoreStatics> g_more_core_statics{"core.heap_more_core_statics"};
// The record that the range search queries into; HeapMoreCore runs under the heap lock.
bridge::PlacedGuestGlobal<MemoryBasicInformation> g_query_info{"core.heap_query_info"};

constexpr uint32_t kPageCommit = kMemLargePages | kMemCommit;
constexpr uint32_t kPageReserve = kMemLargePages | kMemReserve;
constexpr uint32_t kMapDirect = kMemLargePages | kMemTopDown | kMemReserve | kMemCommit;
constexpr uint32_t kSystemHeapFreeFlags = 20;

// unit must be a power of two: RoundUp(0x12345, 0x10000) is 0x20000, and an exact multiple stays
// as it is. The 64-bit type keeps sums near the top of guest memory from wrapping.
constexpr int64_t RoundUp(int64_t value, int64_t unit) { return (value + unit - 1) & ~(unit - 1); }

HeapRegion& Region(uint32_t address) { return GuestRef<HeapRegion>(address); }

// The recorded end moves only after the console has committed the pages, so a failure leaves the
// region unchanged. The caller keeps size within the reserved range.
bool Commit(HeapRegion& r, uint32_t size) {
  if (GuestVirtualAlloc(r.top_committed, size, kPageCommit, kPageReadWrite) != r.top_committed) return false;
  r.top_committed = r.top_committed + size;
  return true;
}

// A free, 64 KiB-aligned range of at least size bytes from address upwards. contiguous stays
// true only when it starts at address.
struct FoundRange {
  uint32_t base = 0;
  uint32_t size = 0;
  bool contiguous = true;
  bool found = false;
};

FoundRange SearchRange(uint32_t address, uint32_t size, uint32_t fallback_size, uint32_t granularity) {
  FoundRange range;
  range.size = size;
  MemoryBasicInformation& info = *g_query_info;
  while (GuestVirtualQuery(address, g_query_info.address(), sizeof(MemoryBasicInformation)) != 0) {
    uint32_t base = info.base_address;
    uint32_t region_size = info.region_size;
    const uint32_t gap = uint32_t(RoundUp(base, granularity)) - base;
    if (gap < region_size) {
      base += gap;
      region_size -= gap;
    }
    if (info.state == kMemStateFree && base % granularity == 0 && region_size >= range.size) {
      range.base = base;
      range.found = true;
      return range;
    }
    range.contiguous = false;
    // A range further up cannot continue the old region, so it must hold the whole request and not
    // just the shortfall. With 0x10000 bytes left and 0x30000 wanted, 0x20000 is enough directly
    // behind the region, but 0x30000 is needed elsewhere.
    range.size = fallback_size;
    address = info.base_address + info.region_size;
  }
  return range;
}

}  // namespace

uint32_t HeapRegionAppend(uint32_t newest_slot, uint32_t base, uint32_t reserve_size) {
  const uint32_t record = GuestHeapAlloc(GuestGetProcessHeap(), 0, sizeof(HeapRegion));
  if (record == 0) return 0;
  be<uint32_t>& slot = GuestRef<be<uint32_t>>(newest_slot);
  HeapRegion& r = Region(record);
  r.SetBreak(base);
  r.top_committed = base;
  r.top_reserved = base + reserve_size;
  r.reserve_size = reserve_size;
  r.older = slot.get();
  r.released_flag = 0;
  // The head changes only after older has taken its former value; the other order would link the
  // record to itself.
  slot = record;
  return 1;
}

uint32_t HeapMoreCore(int32_t delta) {
  HeapMoreCoreStatics& statics = *g_more_core_statics;
  int64_t a = delta;
  if (statics.page_size == 0) {
    statics.page_size = 0x10000;
    statics.region_granularity = 0x10000;
    // The first call works with the large initial range in a, while delta keeps the caller's
    // request for the commit and the returned address.
    a = kHeapInitialReserve;
  }
  const int64_t page = statics.page_size;
  const uint32_t granularity = statics.region_granularity;
  // An empty region at the fixed base gives the first search its starting address and spares the
  // code below a case for an empty list.
  if (HeapRegionNewest() == 0 &&
      !HeapRegionAppend(g_heap_region_newest.address(), kHeapFirstRegionBase, 0)) {
    return kHeapMoreCoreFailure;
  }
  uint32_t r_address = HeapRegionNewest();

  if (delta >= 0) {
    HeapRegion* r = &Region(r_address);
    const int64_t to_commit = int64_t(r->top_allocated) + a - r->top_committed;
    if (to_commit > 0) {
      int64_t commit = RoundUp(to_commit, page);
      const int64_t to_reserve = int64_t(r->top_committed) + commit - r->top_reserved;
      if (to_reserve > 0) {
        // The region is full: commit what it still has, then reserve the next range.
        const uint32_t remaining = r->top_reserved - r->top_committed;
        if (remaining > 0 && !Commit(*r, remaining)) return kHeapMoreCoreFailure;
        FoundRange range;
        uint32_t reserved = 0;
        for (;;) {
          range = SearchRange(r->top_reserved, uint32_t(RoundUp(to_reserve, granularity)),
                              uint32_t(RoundUp(a, granularity)), granularity);
          if (!range.found) return kHeapMoreCoreFailure;
          reserved = GuestVirtualAlloc(range.base, range.size, kPageReserve, kPageNoAccess);
          if (reserved != 0) break;
          if (GuestGetLastError() != kErrorInvalidAddress) return kHeapMoreCoreFailure;
          // Another thread took the range: search again.
        }
        if (range.base != 0 && reserved != range.base) return kHeapMoreCoreFailure;
        if (range.contiguous) {
          // The bytes between the old break and the old region's end count as handed out.
          a -= int64_t(r->top_committed) - r->top_allocated;
          r->SetBreak(r->top_committed);
          commit = RoundUp(int64_t(r->top_allocated) + a - r->top_committed, page);
        }
        // Comes before the region is listed and its break rises, because range checks without the
        // lock take whatever lies outside the span as no heap memory.
        HeapSpanTakeIn(reserved, range.size);
        if (!HeapRegionAppend(g_heap_region_newest.address(), reserved, range.size)) return kHeapMoreCoreFailure;
        r_address = HeapRegionNewest();
        r = &Region(r_address);
        if (!range.contiguous) commit = RoundUp(int64_t(r->top_allocated) + a - r->top_committed, page);
      }
      // The first request reserves the whole initial range but commits only what was asked.
      if (commit == kHeapInitialReserve && a == kHeapInitialReserve) commit = a = delta;
      if (commit > 0 && !Commit(*r, uint32_t(commit))) return kHeapMoreCoreFailure;
    }
    r->SetBreak(uint32_t(r->top_allocated + a));
    // This is the old break even when the request crossed into a contiguous region. With the break
    // at 0x5D0F8000, the region's end at 0x5D100000 and delta 0x20000, a shrinks to 0x18000, the
    // new break is 0x5D118000 and the result is 0x5D0F8000.
    return uint32_t(r->top_allocated - delta);
  }

  // Give back d bytes below the break.
  int64_t d = -int64_t(delta);
  HeapRegion* r = &Region(r_address);
  while (int64_t(r->top_allocated) - d < int64_t(r->start())) {
    // A record without a range (the empty first one) owns nothing that could be released.
    if (r->reserve_size == 0) return kHeapMoreCoreFailure;
    if (GuestVirtualFree(r->start(), 0, kMemRelease) == 0) return kHeapMoreCoreFailure;
    // Only the bytes this region had handed out count against d. For a region with 0x10000 in use
    // and d = 0x18000, the remaining 0x8000 comes off the next older region's break.
    d -= int64_t(r->top_allocated) - r->start();
    // Read before the record itself is freed below.
    const uint32_t older = r->older;
    if (GuestHeapFree(GuestGetProcessHeap(), kSystemHeapFreeFlags, r_address) == 0) return kHeapMoreCoreFailure;
    *g_heap_region_newest = older;
    r_address = older;
    r = &Region(r_address);
  }
  const int64_t to_decommit = int64_t(r->top_committed) - (int64_t(r->top_allocated) - d);
  if (to_decommit >= page) {
    const uint32_t size = uint32_t(to_decommit & ~(page - 1));
    const uint32_t at = r->top_committed - size;
    if (GuestVirtualFree(at, size, kMemDecommit) == 0) return kHeapMoreCoreFailure;
    // Leaves in d what is still to come off the lowered break. With 0x40030000 committed, the
    // break at 0x40028000 and d = 0x1C000, two pages go, at is 0x40010000, d becomes 0x4000 and
    // the final break is 0x4000C000.
    d -= int64_t(r->top_allocated) - at;
    r->top_committed = at;
    r->SetBreak(at);
  }
  const int64_t top = int64_t(r->top_allocated) - d;
  if (top < int64_t(r->start()) || top > int64_t(r->top_committed)) {
    r->SetBreak(r->start());
    return kHeapMoreCoreFailure;
  }
  r->SetBreak(uint32_t(top));
  return uint32_t(top);
}

uint32_t HeapMapDirect(uint32_t size) {
  // Address 0 leaves the placement to the console. The run gets no HeapRegion, so HeapRegionsHold
  // answers false for it.
  const uint32_t run = GuestVirtualAlloc(0, size, kMapDirect, kPageReadWrite);
  if (run == 0) return kHeapMoreCoreFailure;
  HeapSpanTakeIn(run, size);
  return run;
}

bool HeapRegionsHold(uint32_t address) {
  uint32_t region = HeapRegionNewest();
  for (uint32_t i = 0; i < kHeapRegionWalkLimit && region != 0; ++i) {
    const HeapRegion& r = GuestRef<HeapRegion>(region);
    // The break is exclusive, so an empty region, whose start equals its break, holds no address.
    if (!r.released() && address >= r.start() && address < r.Break()) return true;
    region = r.older;
  }
  return false;
}

}  // namespace tarn::core
