#include "game/core/heap_allocator.h"

#include <algorithm>
#include <bit>

#include "game/core/heap_address_space.h"
#include "game/core/heap_block.h"
#include "game/core/core_log.h"
#include "game/core/heap_block_index.h"
#include "game/core/heap_state.h"
#include "orvix/console/errors.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/memory/memory.h"

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<HeapState> g_heap_state{"core.heap_state"};

namespace {

constexpr uint32_t kInUse = HeapBlockHeader::kPreviousInUse;
// A fallback directly mapped space is at least this large.
constexpr uint32_t kMinimumMappedGrowth = 0x100000;

// The host address of guest address 0 for the operation in progress. The runtime's lookup of the
// active guest memory is an out-of-line call, too dear for each of the headers and links that one
// operation touches: every entry point of this file reads it once through EnterHeap, and all of
// them run under HeapLock.
uint8_t* g_membase = nullptr;

void EnterHeap() { g_membase = orvix::memory::Memory::active()->virtual_membase(); }

HeapBlock& BlockAt(uint32_t address) {
  return *reinterpret_cast<HeapBlock*>(orvix::memory::Translate(g_membase, address));
}

HeapState& State() {
  return *reinterpret_cast<HeapState*>(orvix::memory::Translate(g_membase, g_heap_state.address()));
}

uint32_t Fail() {
  orvix::console::SetGuestErrno(orvix::console::kErrnoOutOfMemory);
  return 0;
}

uint32_t SizeOf(uint32_t block) { return BlockAt(block).size(); }

void SetHeader(uint32_t block, uint32_t word) { BlockAt(block).set_header_word(word); }

// Marks the block at address in use, through the header of the block after it.
void SetInUse(uint32_t block, uint32_t size) {
  BlockAt(block + size).header = {BlockAt(block + size).header_word() | kInUse};
}

void SetFooter(uint32_t block, uint32_t size) { BlockAt(block + size).previous_size = size; }

// Splits block (size total) for a block of size bytes: the front keeps size, the rest follows.
uint32_t Split(uint32_t block, uint32_t total, uint32_t size) {
  SetHeader(block, size | kInUse);
  const uint32_t rest = block + size;
  SetHeader(rest, (total - size) | kInUse);
  return rest;
}

void MarkBin(uint32_t bin) {
  be<uint32_t>& word = State().bin_map[bin >> 5];
  word = word | (1u << (bin & 31));
}

void Unlink(uint32_t block) {
  const uint32_t forward = BlockAt(block).forward;
  const uint32_t backward = BlockAt(block).backward;
  BlockAt(forward).backward = backward;
  BlockAt(backward).forward = forward;
}

// Files a free block of size bytes into its small or large bin and sets the bin's bit.
void FileInBin(uint32_t block, uint32_t size) {
  uint32_t bin;
  uint32_t before;  // the block that block goes in front of
  if (size < kHeapSmallLimit) {
    bin = size / 8;
    before = BlockAt(HeapBinSentinel(bin)).forward;
  } else {
    // Large bins keep decreasing sizes from the first block to the last.
    bin = HeapLargeBinIndex(size);
    const uint32_t sentinel = HeapBinSentinel(bin);
    before = BlockAt(sentinel).forward;
    if (before != sentinel) {
      const uint32_t last = BlockAt(sentinel).backward;
      const uint32_t key = size | kInUse;
      if (size < BlockAt(last).header_word()) {
        before = sentinel;
      } else if (int64_t(key) - BlockAt(last).header_word() < int64_t(BlockAt(before).header_word()) - key) {
        // Nearer the small end: the same place, found from the back, after the last larger block.
        uint32_t after = last;
        while (after != sentinel && BlockAt(after).header_word() <= key) after = BlockAt(after).backward;
        before = BlockAt(after).forward;
      } else {
        while (key < BlockAt(before).header_word()) before = BlockAt(before).forward;
      }
    }
  }
  const uint32_t after = BlockAt(before).backward;
  BlockAt(block).forward = before;
  BlockAt(block).backward = after;
  BlockAt(before).backward = block;
  BlockAt(after).forward = block;
  MarkBin(bin);
}

// Makes rest (size bytes, already split off) the unsorted list's only block, with its footer.
void SetOnlyUnsorted(uint32_t rest, uint32_t size) {
  const uint32_t unsorted = HeapBinSentinel(kHeapUnsortedBin);
  BlockAt(unsorted).forward = rest;
  BlockAt(unsorted).backward = rest;
  BlockAt(rest).forward = unsorted;
  BlockAt(rest).backward = unsorted;
  SetFooter(rest, size);
}

// Puts block first in the unsorted list.
void FileUnsorted(uint32_t block) {
  const uint32_t unsorted = HeapBinSentinel(kHeapUnsortedBin);
  const uint32_t first = BlockAt(unsorted).forward;
  BlockAt(block).forward = first;
  BlockAt(block).backward = unsorted;
  BlockAt(first).backward = block;
  BlockAt(unsorted).forward = block;
}

// Merges a free block at block (size bytes, the block after it at block + size) with its free
// neighbours and files the result into the top or the unsorted list: the common end of HeapFree
// and HeapConsolidate. Returns the merged size.
uint32_t ReleaseBlock(uint32_t block, uint32_t size) {
  HeapState& heap = State();
  const uint32_t next = block + size;
  if (!BlockAt(block).previous_in_use()) {
    const uint32_t previous = block - BlockAt(block).previous_size;
    Unlink(previous);
    size += SizeOf(previous);
    block = previous;
  }
  if (next == heap.top) {
    size += SizeOf(next);
    SetHeader(block, size | kInUse);
    heap.top = block;
    return size;
  }
  const uint32_t next_size = SizeOf(next);
  const bool next_in_use = BlockAt(next + next_size).previous_in_use();
  SetHeader(next, next_size);
  if (!next_in_use) {
    Unlink(next);
    size += next_size;
  }
  FileUnsorted(block);
  SetHeader(block, size | kInUse);
  SetFooter(block, size);
  return size;
}

void SetUp(HeapState& heap) {
  HeapBlockIndexClear();
  for (uint32_t bin = 1; bin < kHeapBinCount; ++bin) {
    heap.bins[bin].forward = HeapBinSentinel(bin);
    heap.bins[bin].backward = HeapBinSentinel(bin);
  }
  heap.top = HeapBinSentinel(kHeapUnsortedBin);
  heap.fast_limit = kHeapFastLimitBytes | (heap.fast_limit & kHeapFastLimitFlags);
  heap.trim_threshold = kHeapTrimThreshold;
  heap.top_pad = 0;
  heap.map_threshold = kHeapMapThreshold;
  heap.mapped_count_limit = kHeapMappedCountLimit;
  heap.page_size = kHeapPageSize;
  heap.growth_properties = heap.growth_properties | kHeapContiguous;
}

// Serves size bytes from the top, or grows the heap.
uint32_t AllocateFromTop(uint32_t size) {
  HeapState& heap = State();
  const uint32_t top = heap.top;
  const uint32_t top_size = SizeOf(top);
  if (uint64_t(top_size) >= uint64_t(size) + kHeapMinBlockSize) {
    heap.top = Split(top, top_size, size);
    return PayloadOfBlock(top);
  }
  return HeapSystemAlloc(size);
}

// Takes block (size total) for a request of size bytes: whole when the rest would be smaller than a
// block, else split with the rest as the unsorted list's only block.
uint32_t TakeFromBin(uint32_t block, uint32_t total, uint32_t size, bool rest_is_last_remainder) {
  Unlink(block);
  if (total - size < kHeapMinBlockSize) {
    SetInUse(block, total);
  } else {
    const uint32_t rest = Split(block, total, size);
    SetOnlyUnsorted(rest, total - size);
    if (rest_is_last_remainder) State().last_remainder = rest;
  }
  return PayloadOfBlock(block);
}

// The bin-map search from bin upwards for the smallest non-empty bin; 0 when there is none.
uint32_t TakeFromBinMap(uint32_t bin, uint32_t size) {
  HeapState& heap = State();
  uint32_t word_index = bin >> 5;
  uint32_t bit = 1u << (bin & 31);
  for (;;) {
    uint32_t map = heap.bin_map[word_index];
    if (bit > map || bit == 0) {
      do {
        if (++word_index >= kHeapBinMapWords) return 0;
        map = heap.bin_map[word_index];
      } while (map == 0);
      bin = word_index << 5;
      bit = 1;
    }
    while ((bit & map) == 0) {
      ++bin;
      bit <<= 1;
    }
    const uint32_t sentinel = HeapBinSentinel(bin);
    const uint32_t last = BlockAt(sentinel).backward;
    if (last == sentinel) {
      heap.bin_map[word_index] = map & ~bit;  // found empty: clear its bit
      ++bin;
      bit <<= 1;
      continue;
    }
    return TakeFromBin(last, SizeOf(last), size, size < kHeapSmallLimit);
  }
}

}  // namespace

void HeapUnlink(uint32_t block) {
  EnterHeap();
  Unlink(block);
}

void HeapFileInBin(uint32_t block, uint32_t size) {
  EnterHeap();
  FileInBin(block, size);
}

uint32_t HeapLargeBinIndex(uint32_t size) {
  const uint32_t x = size >> 8;
  if (x >= 0x10000) return kHeapLastBin;
  const uint32_t m = uint32_t(std::bit_width(x)) - 1;
  return kHeapFirstLargeBin + 4 * m + ((size >> (m + 6)) & 3);
}

namespace {

uint32_t Allocate(uint32_t n) {
  EnterHeap();
  if (n >= kHeapMaxRequest) return Fail();
  HeapState& heap = State();
  const uint32_t size = HeapBlockSizeFor(n);
  if (!(heap.fast_limit & kHeapFastLimitFreed)) {
    if (heap.fast_limit == 0) HeapConsolidate();
    return AllocateFromTop(size);
  }

  if (size <= heap.fast_limit) {
    be<uint32_t>& list = heap.fast_lists[HeapFastListIndex(size)];
    if (const uint32_t block = list; block != 0) {
      list = BlockAt(block).forward.address();
      return PayloadOfBlock(block);
    }
  }

  uint32_t bin;
  if (size < kHeapSmallLimit) {
    bin = size / 8;
    const uint32_t sentinel = HeapBinSentinel(bin);
    const uint32_t last = BlockAt(sentinel).backward;
    if (last != sentinel) {
      Unlink(last);
      SetInUse(last, size);
      return PayloadOfBlock(last);
    }
  } else {
    bin = HeapLargeBinIndex(size);
    if (heap.fast_limit & kHeapFastLimitHasFast) HeapConsolidate();
  }

  // Each block of the unsorted list gets one chance; the rest are filed into their bins.
  const uint32_t unsorted = HeapBinSentinel(kHeapUnsortedBin);
  for (uint32_t block; (block = BlockAt(unsorted).backward) != unsorted;) {
    const uint32_t block_size = SizeOf(block);
    if (size < kHeapSmallLimit && BlockAt(block).backward == unsorted && block == heap.last_remainder &&
        block_size > size + kHeapMinBlockSize) {
      const uint32_t rest = Split(block, block_size, size);
      SetOnlyUnsorted(rest, block_size - size);
      heap.last_remainder = rest;
      return PayloadOfBlock(block);
    }
    Unlink(block);
    if (block_size == size) {
      SetInUse(block, block_size);
      return PayloadOfBlock(block);
    }
    FileInBin(block, block_size);
  }

  if (size >= kHeapSmallLimit) {
    // Best fit in the request's own bin: the last block, in decreasing order, that is large
    // enough, looked for from the nearer end.
    const uint32_t sentinel = HeapBinSentinel(bin);
    const uint32_t first = BlockAt(sentinel).forward;
    const uint32_t last = BlockAt(sentinel).backward;
    if (first != sentinel && SizeOf(first) >= size) {
      uint32_t block;
      if (int64_t(size) - SizeOf(last) <= int64_t(SizeOf(first)) - size) {
        block = last;
        while (SizeOf(block) < size) block = BlockAt(block).backward;
      } else {
        block = first;
        for (uint32_t next; (next = BlockAt(block).forward) != sentinel && SizeOf(next) >= size;) block = next;
      }
      return TakeFromBin(block, SizeOf(block), size, false);
    }
  }

  if (const uint32_t payload = TakeFromBinMap(bin + 1, size); payload != 0) return payload;
  return AllocateFromTop(size);
}

// The block is out of the block index: it goes to a fast list, back to the system, or into the top
// or the unsorted list.
void FreeBlock(uint32_t block) {
  HeapState& heap = State();
  HeapBlock& b = BlockAt(block);
  const uint32_t size = b.size();

  if (size <= heap.fast_limit) {
    heap.fast_limit = heap.fast_limit | kHeapFastLimitFlags;
    be<uint32_t>& list = heap.fast_lists[HeapFastListIndex(size)];
    b.forward = list.get();
    list = block;
    return;
  }
  if (b.directly_mapped()) {
    const uint32_t offset = b.previous_size;
    heap.mapped_count = heap.mapped_count - 1;
    heap.mapped_bytes = heap.mapped_bytes - (size + offset);
    orvix::console::GuestVirtualFree(block - offset, 0, orvix::console::kMemRelease);
    return;
  }

  heap.fast_limit = heap.fast_limit | kHeapFastLimitFreed;
  if (ReleaseBlock(block, size) >= kHeapConsolidateThreshold) {
    if (heap.fast_limit & kHeapFastLimitHasFast) HeapConsolidate();
    if (SizeOf(heap.top) >= heap.trim_threshold) HeapTrim(heap.top_pad);
  }
}

}  // namespace

uint32_t HeapMalloc(uint32_t n) {
  const uint32_t p = Allocate(n);
  if (p != 0) HeapBlockIndexAdd(BlockOfPayload(p));
  return p;
}

void HeapFree(uint32_t p) {
  EnterHeap();
  if (p == 0) return;
  const uint32_t block = BlockOfPayload(p);
  if (p < kHeapPayloadOffset || !HeapBlockIndexTakeBack(block)) {
    ORVIX_LOG_REPEATED_ERROR(HeapLog(), "HeapFree: {:08X} is no block the heap handed out; not freed", p);
    return;
  }
  FreeBlock(block);
}

void HeapFreeCarvedBlock(uint32_t p) {
  const uint32_t block = BlockOfPayload(p);
  HeapBlockIndexRemove(block);
  FreeBlock(block);
}

void HeapConsolidate() {
  EnterHeap();
  HeapState& heap = State();
  if (heap.fast_limit == 0) {
    SetUp(heap);
    return;
  }
  heap.fast_limit = heap.fast_limit & ~kHeapFastLimitHasFast;
  const uint32_t last_list = (heap.fast_limit >> 3) - 2;
  for (uint32_t k = 0; k <= last_list; ++k) {
    uint32_t block = heap.fast_lists[k];
    heap.fast_lists[k] = 0;
    while (block != 0) {
      const uint32_t next = BlockAt(block).forward;
      ReleaseBlock(block, SizeOf(block));
      block = next;
    }
  }
}

uint32_t HeapSystemAlloc(uint32_t size) {
  EnterHeap();
  HeapState& heap = State();
  if (heap.fast_limit & kHeapFastLimitHasFast) {
    HeapConsolidate();
    return HeapMalloc(size - 15);
  }
  const uint64_t page = heap.page_size;
  auto round_to_page = [page](int64_t v) { return (v + int64_t(page) - 1) & ~int64_t(page - 1); };

  if (size >= heap.map_threshold && heap.mapped_count < heap.mapped_count_limit) {
    const int64_t run_size = round_to_page(int64_t(size) + 19);
    if (run_size > int64_t(size) && run_size <= int64_t(kHeapMaxBlockSize)) {
      const uint32_t run = HeapMapDirect(uint32_t(run_size));
      if (run != kHeapMoreCoreFailure) {
        // The block starts where its payload is 16-byte aligned; its previous-size word holds the
        // distance from the run's start.
        const uint32_t misalignment = (run + kHeapPayloadOffset) & (kHeapAlignment - 1);
        const uint32_t offset = misalignment != 0 ? kHeapAlignment - misalignment : 0;
        const uint32_t block = run + offset;
        BlockAt(block).previous_size = offset;
        SetHeader(block, (uint32_t(run_size) - offset) | HeapBlockHeader::kDirectlyMapped);
        heap.mapped_count = heap.mapped_count + 1;
        heap.peak_mapped_count = std::max<uint32_t>(heap.peak_mapped_count, heap.mapped_count);
        heap.mapped_bytes = heap.mapped_bytes + uint32_t(run_size);
        heap.peak_mapped_bytes = std::max<uint32_t>(heap.peak_mapped_bytes, heap.mapped_bytes);
        heap.peak_total_bytes = std::max<uint32_t>(heap.peak_total_bytes, heap.mapped_bytes + heap.system_bytes);
        return PayloadOfBlock(block);
      }
    }
  }

  const uint32_t old_top = heap.top;
  const uint32_t old_top_size = SizeOf(old_top);
  const uint32_t old_end = old_top + old_top_size;
  const bool was_contiguous = heap.growth_properties & kHeapContiguous;
  int64_t grow = int64_t(size) + heap.top_pad + kHeapMinBlockSize;
  if (was_contiguous) grow -= old_top_size;
  grow = round_to_page(grow);
  // Growth never makes a top larger than a header can hold (at most size + pad + 16, the old top
  // and two pages of rounding).
  const bool fits = uint64_t(size) + heap.top_pad + kHeapMinBlockSize + old_top_size + 2 * page <= kHeapMaxBlockSize;
  uint32_t brk = kHeapMoreCoreFailure;
  if (fits && grow > 0) brk = HeapMoreCore(int32_t(grow));

  bool mapped_space = false;
  uint32_t mapped_end = 0;
  if (brk == kHeapMoreCoreFailure) {
    // Fall back to a directly mapped run as new, non-contiguous space.
    if (was_contiguous) grow = round_to_page(grow + old_top_size);
    grow = std::max<int64_t>(grow, kMinimumMappedGrowth);
    if (grow > int64_t(size) && grow <= int64_t(kHeapMaxBlockSize)) {
      brk = HeapMapDirect(uint32_t(grow));
      if (brk != kHeapMoreCoreFailure) {
        mapped_space = true;
        mapped_end = brk + uint32_t(grow);
        heap.growth_properties = heap.growth_properties & ~kHeapContiguous;
      }
    }
  }

  if (brk != kHeapMoreCoreFailure) {
    heap.system_bytes = heap.system_bytes + uint32_t(grow);
    if (brk == old_end && !mapped_space) {
      SetHeader(old_top, (uint32_t(grow) + old_top_size) | kInUse);  // the top grows in place
    } else {
      // The new top starts where its payload is 16-byte aligned.
      const uint32_t misalignment = (brk + kHeapPayloadOffset) & (kHeapAlignment - 1);
      const uint32_t front = misalignment != 0 ? kHeapAlignment - misalignment : 0;
      const uint32_t start = brk + front;
      uint32_t correction = 0;
      uint32_t end = kHeapMoreCoreFailure;
      if ((heap.growth_properties & kHeapContiguous) && old_top_size != 0 && brk < old_end) {
        heap.growth_properties = heap.growth_properties & ~kHeapContiguous;
      }
      if (heap.growth_properties & kHeapContiguous) {
        if (old_top_size != 0) heap.system_bytes = heap.system_bytes + (brk - old_end);  // a foreign gap
        // The old top cannot be merged: ask for the front bytes and its size again, and end on a
        // page boundary.
        correction = front + old_top_size;
        const uint64_t unaligned_end = uint64_t(brk) + uint64_t(grow) + correction;
        correction += uint32_t(round_to_page(int64_t(unaligned_end)) - int64_t(unaligned_end));
        end = HeapMoreCore(int32_t(correction));
        if (end == kHeapMoreCoreFailure) {
          correction = 0;
          end = HeapMoreCore(0);
        } else if (end < brk) {
          end = brk + uint32_t(grow);
          correction = 0;
          heap.growth_properties = heap.growth_properties & ~kHeapContiguous;
        }
      } else if (mapped_space) {
        end = mapped_end;
      } else {
        end = HeapMoreCore(0);
        heap.system_bytes = heap.system_bytes + (end - brk - uint32_t(grow));
      }

      if (end != kHeapMoreCoreFailure) {
        heap.top = start;
        SetHeader(start, (end - start + correction) | kInUse);
        heap.system_bytes = heap.system_bytes + correction;
        if (old_top_size != 0) {
          // Fence the old top against the space the heap does not own.
          const uint32_t fenced_size = (old_top_size - 12) & ~(kHeapAlignment - 1);
          SetHeader(old_top, fenced_size | kInUse);
          SetHeader(old_top + fenced_size, kHeapFencepostHeader);
          SetHeader(old_top + fenced_size + kHeapFencepostSize, kHeapFencepostHeader);
          if (fenced_size >= kHeapMinBlockSize) {
            const uint32_t trim_threshold = heap.trim_threshold;
            heap.trim_threshold = 0xFFFFFFFF;
            HeapFreeCarvedBlock(PayloadOfBlock(old_top));
            heap.trim_threshold = trim_threshold;
          }
        }
      }
    }
    heap.peak_system_bytes = std::max<uint32_t>(heap.peak_system_bytes, heap.system_bytes);
    heap.peak_total_bytes = std::max<uint32_t>(heap.peak_total_bytes, heap.system_bytes + heap.mapped_bytes);
    const uint32_t top = heap.top;
    const uint32_t top_size = SizeOf(top);
    if (uint64_t(top_size) >= uint64_t(size) + kHeapMinBlockSize) {
      heap.top = Split(top, top_size, size);
      return PayloadOfBlock(top);
    }
  }
  return Fail();
}

uint32_t HeapTrim(uint32_t pad) {
  EnterHeap();
  HeapState& heap = State();
  const uint32_t page = heap.page_size;
  const uint32_t top = heap.top;
  const uint32_t top_size = SizeOf(top);
  const uint32_t extra = ((top_size - pad - 17 + page) / page - 1) * page;
  if (int32_t(extra) <= 0) return 0;
  const uint32_t current = HeapMoreCore(0);
  if (current != top + top_size) return 0;  // someone else moved the break
  HeapMoreCore(-int32_t(extra));
  const uint32_t now = HeapMoreCore(0);
  if (now == kHeapMoreCoreFailure) return 0;
  const uint32_t released = current - now;
  if (released == 0) return 0;
  heap.system_bytes = heap.system_bytes - released;
  SetHeader(top, (top_size - released) | kInUse);
  return 1;
}

uint32_t HeapRealloc(uint32_t p, uint32_t n) {
  EnterHeap();
  if (p == 0) return HeapMalloc(n);
  if (n >= kHeapMaxRequest) return Fail();
  HeapState& heap = State();
  const uint32_t size = HeapBlockSizeFor(n);
  const uint32_t block = BlockOfPayload(p);
  uint32_t block_size = SizeOf(block);
  const uint32_t old_size = block_size;

  if (BlockAt(block).directly_mapped()) {
    if (uint64_t(block_size) >= uint64_t(size) + 4) return p;
    const uint32_t q = HeapMalloc(size - 15);
    if (q != 0) {
      orvix::console::GuestMemcpy(q, p, block_size - kHeapPayloadOffset);
      HeapFree(p);
    }
    return q;
  }

  if (block_size < size) {
    const uint32_t next = block + block_size;
    const uint32_t top = heap.top;
    if (next == top) {
      const uint32_t top_size = SizeOf(top);
      if (uint64_t(block_size) + top_size >= uint64_t(size) + kHeapMinBlockSize) {
        // Grow into the top without moving.
        SetHeader(block, size | (BlockAt(block).header_word() & kInUse));
        heap.top = block + size;
        SetHeader(block + size, (block_size + top_size - size) | kInUse);
        HeapBlockIndexResize(block, old_size);
        return p;
      }
    }
    const uint32_t next_size = SizeOf(next);
    if (next != top && !BlockAt(next + next_size).previous_in_use() && uint64_t(block_size) + next_size >= size) {
      Unlink(next);
      block_size += next_size;
    } else {
      const uint32_t q = HeapMalloc(size - 15);
      if (q == 0) return 0;
      if (BlockOfPayload(q) == next) {
        HeapBlockIndexRemove(next);
        block_size += SizeOf(next);  // the block after this one was free: grow in place
      } else {
        // The payload and the next block's previous-size word, which an in-use block lends it.
        orvix::console::GuestMemcpy(q, p, block_size - 4);
        HeapFree(p);
        return q;
      }
    }
  }

  const uint32_t rest = block_size - size;
  const uint32_t in_use = BlockAt(block).header_word() & kInUse;
  const bool split = rest >= kHeapMinBlockSize;
  SetHeader(block, (split ? size : block_size) | in_use);
  if (split) SetHeader(block + size, rest | kInUse);
  SetInUse(block, block_size);
  // The index shrinks the block before its cut-off rest is free: a range check without the lock
  // never finds the rest inside it once another block may be carved from it.
  HeapBlockIndexResize(block, old_size);
  if (split) HeapFreeCarvedBlock(PayloadOfBlock(block + size));
  return p;
}

}  // namespace tarn::core
