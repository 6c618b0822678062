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

  uint32_t start() const { return top_reserved - reserve_size; }
  // Whether the heap's recovery gave the range back to the console (it then records nothing
  // committed and nothing handed out). The empty first record is not a released range.
  bool released() const { return reserve_size != 0 && top_committed == start(); }
  void MarkReleased() {
    top_committed = start();
    top_allocated = start();
  }
};
static_assert(offsetof(HeapRegion, reserve_size) == 12);
static_assert(sizeof(HeapRegion) == 20);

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
// A committed, read-write run of size bytes on a 64 KiB boundary, placed top-down, or
// kHeapMoreCoreFailure.
uint32_t HeapMapDirect(uint32_t size);

}  // namespace tarn::core
