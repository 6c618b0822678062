// The game heap's state record: fast lists, top, bins and bin map, thresholds and counters. It is
// all zero until the first allocation sets it up (HeapConsolidate).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kHeapFastListCount = 11;
inline constexpr uint32_t kHeapBinCount = 96;    // pair 0 unused, 1 unsorted, 2-31 small, 32-95 large
inline constexpr uint32_t kHeapUnsortedBin = 1;
inline constexpr uint32_t kHeapFirstLargeBin = 32;
inline constexpr uint32_t kHeapLastBin = 95;
inline constexpr uint32_t kHeapBinMapWords = 4;

// Fast limit word: bits 2 to 31 the largest fast block size, plus two flags.
inline constexpr uint32_t kHeapFastLimitFreed = 1u << 0;     // some block was freed since set-up
inline constexpr uint32_t kHeapFastLimitHasFast = 1u << 1;   // the fast lists may hold blocks
inline constexpr uint32_t kHeapFastLimitFlags = kHeapFastLimitFreed | kHeapFastLimitHasFast;
// Growth properties.
inline constexpr uint32_t kHeapContiguous = 1u << 0;

// Values after set-up.
inline constexpr uint32_t kHeapFastLimitBytes = 80;
inline constexpr uint32_t kHeapTrimThreshold = 0x20000;
inline constexpr uint32_t kHeapMapThreshold = 0x40000;
inline constexpr uint32_t kHeapMappedCountLimit = 65536;
inline constexpr uint32_t kHeapPageSize = 0x10000;
// Frees that leave a free block of this size or more consolidate and may trim.
inline constexpr uint32_t kHeapConsolidateThreshold = 0x10000;

struct HeapBinPair {
  orvix::be<uint32_t> forward;
  orvix::be<uint32_t> backward;
};

struct HeapState {
  orvix::be<uint32_t> fast_limit;
  orvix::be<uint32_t> fast_lists[kHeapFastListCount];  // list k: blocks of 8 * (k + 2) bytes
  orvix::be<uint32_t> top;
  orvix::be<uint32_t> last_remainder;
  HeapBinPair bins[kHeapBinCount];
  orvix::be<uint32_t> bin_map[kHeapBinMapWords];
  orvix::be<uint32_t> trim_threshold;
  orvix::be<uint32_t> top_pad;
  orvix::be<uint32_t> map_threshold;
  orvix::be<uint32_t> mapped_count;
  orvix::be<uint32_t> mapped_count_limit;
  orvix::be<uint32_t> peak_mapped_count;
  orvix::be<uint32_t> page_size;
  orvix::be<uint32_t> growth_properties;
  orvix::be<uint32_t> mapped_bytes;
  orvix::be<uint32_t> system_bytes;
  orvix::be<uint32_t> peak_system_bytes;
  orvix::be<uint32_t> peak_mapped_bytes;
  orvix::be<uint32_t> peak_total_bytes;
};
static_assert(offsetof(HeapState, fast_lists) == 4);
static_assert(offsetof(HeapState, top) == 48);
static_assert(offsetof(HeapState, bins) == 56);
static_assert(offsetof(HeapState, bin_map) == 824);
static_assert(offsetof(HeapState, trim_threshold) == 840);
static_assert(offsetof(HeapState, page_size) == 864);
static_assert(offsetof(HeapState, peak_total_bytes) == 888);
static_assert(sizeof(HeapState) == 892);

extern bridge::PlacedGuestGlobal<HeapState> g_heap_state;

inline HeapState& Heap() { return *g_heap_state; }

// A bin's sentinel, addressed as a pseudo-block that starts 8 bytes before its pair, so that its
// links sit where a block's do. Bin 1's pseudo-block is also the top before the first growth: its
// size word is pair 0's backward word, which stays 0.
inline uint32_t HeapBinSentinel(uint32_t bin) {
  return g_heap_state.address() + uint32_t(offsetof(HeapState, bins)) + bin * sizeof(HeapBinPair) - 8;
}

inline uint32_t HeapFastListIndex(uint32_t block_size) { return block_size / 8 - 2; }

}  // namespace tarn::core
