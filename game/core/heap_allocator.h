// The game heap's allocator: a boundary-tag allocator with fast lists, an unsorted list, small and
// large bins and a bin map, over the address space of heap_address_space.h. None of these
// routines takes a lock: every caller holds HeapLock (heap.h). Failures set the runtime
// library's error number to 12 and return 0.
#pragma once

#include <cstdint>

namespace tarn::core {

uint32_t HeapMalloc(uint32_t n);
// p is a payload address of this heap, or 0. Any other word (a record that never was a block, one
// freed already) is refused with a log line and changes nothing: frees reach here from records
// whose words a script may have written.
void HeapFree(uint32_t p);
// HeapFree of a block that the heap carved itself (a split-off tail, the old top's fenced block),
// which no one was handed and the block index does not list: freed without that check.
void HeapFreeCarvedBlock(uint32_t p);
// p stays valid, untouched, when the result is 0.
uint32_t HeapRealloc(uint32_t p, uint32_t n);
// Empties the fast lists into coalesced free blocks; sets the heap up on first use.
void HeapConsolidate();
// The large bin (32 to 95) of a block size of 256 or more.
uint32_t HeapLargeBinIndex(uint32_t size);
// The growth path of HeapMalloc for block size S, when the top cannot serve it.
uint32_t HeapSystemAlloc(uint32_t size);
// Gives whole pages at the top back, keeping pad bytes and at least one page. 1 when it did.
uint32_t HeapTrim(uint32_t pad);

// List operations that the collector shares with the allocator.
void HeapUnlink(uint32_t block);
// Files a free block of size bytes into its small or large bin and sets the bin's bit.
void HeapFileInBin(uint32_t block, uint32_t size);

}  // namespace tarn::core
