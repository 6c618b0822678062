// The game heap's address space: a program break over console virtual memory, reserved in large
// ranges (one HeapRegion each, newest first) and committed and decommitted in 64 KiB pages; and
// directly mapped runs for blocks that live outside the regions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

// One reserved range, from the console system heap.
struct HeapRegion {
  orvix::be<uint32_t> top_allocated;  // the break: end of the bytes handed out in this region
  orvix::be<uint32_t> top_committed;
  orvix::be<uint32_t> top_reserved;
  orvix::be<uint32_t> reserve_size;   // the range starts at top_reserved - reserve_size
  orvix::guest_ptr<HeapRegion> older;
  // Non-zero once the heap's recovery gave the range back to the console. A region trimmed down
  // to its start records the same tops but still owns its range.
  orvix::be<uint32_t> released_flag;

  uint32_t start() const { return top_reserved - reserve_size; }
  // The break is moved under the heap lock and read without it by the range checks of any thread.
  uint32_t Break() const { return orvix::load_shared_be(top_allocated); }
  void SetBreak(uint32_t at) { orvix::store_shared_be(top_allocated, at); }
  bool released() const { return released_flag != 0; }
  // A released range records nothing committed and nothing handed out.
  void MarkReleased() {
    top_committed = start();
    SetBreak(start());
    released_flag = 1;
  }
};
static_assert(offsetof(HeapRegion, reserve_size) == 12 && offsetof(HeapRegion, released_flag) == 20);
static_assert(sizeof(HeapRegion) == 24);

// HeapMoreCore's statics, set on its first call.
struct HeapMoreCoreStatics {
  orvix::be<uint32_t> page_size;
  orvix::be<uint32_t> region_granularity;
};

inline constexpr uint32_t kHeapMoreCoreFailure = 0xFFFFFFFF;
inline constexpr uint32_t kHeapInitialReserve = 0x1D100000;  // 465 MiB
inline constexpr uint32_t kHeapFirstRegionBase = 0x40000000;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_heap_region_newest;  // HeapRegionNewest

inline uint32_t HeapRegionNewest() { return *g_heap_region_newest; }

// delta > 0: extends the break by delta bytes and returns the old break (the start of the bytes
// handed out); 0: returns the break; < 0: gives back -delta bytes and returns the new break.
// kHeapMoreCoreFailure on failure.
uint32_t HeapMoreCore(int32_t delta);
// Puts a new empty region of reserve_size bytes at base in front of the list whose head is the
// guest word at newest_slot. 1, or 0 when the system heap has no room.
uint32_t HeapRegionAppend(uint32_t newest_slot, uint32_t base, uint32_t reserve_size);
// True when address lies in bytes a region of the game heap has handed out (the collector's
// blocks); false for the console heap and the rest of memory. At most kHeapRegionWalkLimit
// regions are walked.
bool HeapRegionsHold(uint32_t address);
inline constexpr uint32_t kHeapRegionWalkLimit = 256;

// A committed, read-write run of size bytes on a 64 KiB boundary, placed top-down, or
// kHeapMoreCoreFailure.
uint32_t HeapMapDirect(uint32_t size);

// The heap's address space took in [base, base + size): a region reserved or a run mapped. The
// span of all of them only grows, so that a range outside it is known to meet no region and no
// block without the heap's lock (HeapRangeInOneBlockOrOutside).
void HeapSpanTakeIn(uint32_t base, uint32_t size);

}  // namespace tarn::core
