// Walks the game heap and checks its invariants: blocks tile each space of the heap from its start
// to the top or to the fenceposts of a gap; in-use state is the next header's bit 0; no two free
// blocks neighbour; every free block is in exactly one bin with its footer, small bins hold one
// size, large bins hold their sizes in decreasing order, the bin map covers every non-empty bin;
// fast lists hold blocks of their size only; the top is last and in no list; no mark is left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/heap_address_space.h"
#include "game/core/heap_allocator.h"
#include "game/core/heap_block.h"
#include "game/core/heap_state.h"

namespace tarn::test {

struct WalkedBlock {
  uint32_t address = 0;
  uint32_t size = 0;
  bool in_use = false;  // by the next header's bit 0 (fast-list blocks count as in use)
  bool fast = false;
};

struct HeapWalk {
  std::vector<WalkedBlock> blocks;  // in address order within each space, spaces oldest first
  std::map<uint32_t, size_t> index;  // block address -> position in blocks
  uint32_t top = 0;
  uint32_t free_blocks = 0;  // binned, the top not counted
  uint32_t fast_blocks = 0;

  const WalkedBlock* Find(uint32_t block) const {
    auto it = index.find(block);
    return it == index.end() ? nullptr : &blocks[it->second];
  }
};

struct HeapWalkOptions {
  bool allow_marks = false;
  // Starts of spaces that the region list does not name (a growth that fell back to a directly
  // mapped run).
  std::vector<uint32_t> extra_space_starts;
};

namespace detail {

inline uint32_t AlignedStart(uint32_t start) {
  return start + ((core::kHeapPayloadOffset - start) & (core::kHeapAlignment - 1));
}

// The starts of the spaces named by the region list, oldest first.
inline std::vector<uint32_t> SpaceStarts() {
  std::vector<const core::HeapRegion*> regions;
  for (uint32_t r = core::HeapRegionNewest(); r != 0; r = core::GuestRef<core::HeapRegion>(r).older) {
    const core::HeapRegion& region = core::GuestRef<core::HeapRegion>(r);
    if (region.reserve_size != 0) regions.insert(regions.begin(), &region);
  }
  std::vector<uint32_t> starts;
  uint32_t previous_end = 0;
  for (const core::HeapRegion* region : regions) {
    if (region->start() != previous_end) starts.push_back(AlignedStart(region->start()));
    previous_end = region->top_reserved;
  }
  return starts;
}

}  // namespace detail

// Walks and checks; *walk receives the blocks when given.
inline ::testing::AssertionResult CheckHeapInvariants(HeapWalk* walk_out = nullptr, const HeapWalkOptions& options = {}) {
  using namespace core;
  HeapWalk walk;
  std::ostringstream error;
  auto fail = [&]() { return ::testing::AssertionFailure() << error.str(); };
  HeapState& heap = Heap();
  if (heap.fast_limit == 0) {
    if (walk_out) *walk_out = walk;
    return ::testing::AssertionSuccess();  // not set up yet
  }
  walk.top = heap.top;

  std::set<uint32_t> fast;
  for (uint32_t k = 0; k < kHeapFastListCount; ++k) {
    for (uint32_t b = heap.fast_lists[k]; b != 0; b = Block(b).forward) {
      if (Block(b).size() != 8 * (k + 2)) {
        error << "fast list " << k << " holds block " << std::hex << b << " of size " << Block(b).size();
        return fail();
      }
      if (!fast.insert(b).second) {
        error << "block " << std::hex << b << " twice on the fast lists";
        return fail();
      }
    }
  }

  std::vector<uint32_t> starts = detail::SpaceStarts();
  starts.insert(starts.end(), options.extra_space_starts.begin(), options.extra_space_starts.end());
  bool reached_top = walk.top == HeapBinSentinel(kHeapUnsortedBin);  // never grown
  for (uint32_t start : starts) {
    bool previous_free = false;
    for (uint32_t b = start;;) {
      const HeapBlock& block = Block(b);
      if (!options.allow_marks && block.header.get().marked()) {
        error << "block " << std::hex << b << " keeps its mark: " << fmt::format("{}", block.header.get());
        return fail();
      }
      if (block.header_word() & HeapBlockHeader::kReserved) {
        error << "block " << std::hex << b << " has bit 31 set";
        return fail();
      }
      if (b == walk.top) {
        if (!block.previous_in_use()) {
          error << "the top " << std::hex << b << " follows a free block";
          return fail();
        }
        if (previous_free) {
          error << "a free block lies in front of the top " << std::hex << b;
          return fail();
        }
        reached_top = true;
        break;
      }
      const uint32_t size = block.size();
      if (size == kHeapFencepostSize) break;  // the end of a space at a gap
      if (b == start && !block.previous_in_use()) {
        error << "the first block " << std::hex << b << " of a space says a free block lies in front";
        return fail();
      }
      if (size < kHeapMinBlockSize || size % kHeapAlignment != 0) {
        error << "block " << std::hex << b << " has a bad size: " << fmt::format("{}", block.header.get());
        return fail();
      }
      if ((b + kHeapPayloadOffset) % kHeapAlignment != 0) {
        error << "block " << std::hex << b << " has a misaligned payload";
        return fail();
      }
      if (block.directly_mapped()) {
        error << "block " << std::hex << b << " inside the heap's space says it is directly mapped";
        return fail();
      }
      WalkedBlock w{b, size, BlockInUse(b), fast.count(b) != 0};
      if (w.fast && !w.in_use) {
        error << "fast-list block " << std::hex << b << " reads as free";
        return fail();
      }
      if (!w.in_use) {
        if (previous_free) {
          error << "free blocks neighbour at " << std::hex << b;
          return fail();
        }
        if (Block(b + size).previous_size != size) {
          error << "free block " << std::hex << b << " has no footer";
          return fail();
        }
      }
      previous_free = !w.in_use;
      walk.index[b] = walk.blocks.size();
      walk.blocks.push_back(w);
      b += size;
    }
  }
  if (!reached_top) {
    error << "no walk reached the top " << std::hex << walk.top;
    return fail();
  }
  for (uint32_t b : fast) {
    if (!walk.Find(b)) {
      error << "fast-list block " << std::hex << b << " is not in the heap's space";
      return fail();
    }
  }
  walk.fast_blocks = uint32_t(fast.size());

  // The lists: links, sizes, order, bin map, and each free block in exactly one of them.
  std::set<uint32_t> listed;
  for (uint32_t bin = kHeapUnsortedBin; bin <= kHeapLastBin; ++bin) {
    const uint32_t sentinel = HeapBinSentinel(bin);
    uint32_t previous = sentinel;
    uint32_t previous_word = 0xFFFFFFFF;
    for (uint32_t b = Block(sentinel).forward; b != sentinel; b = Block(b).forward) {
      if (Block(b).backward != previous) {
        error << "bin " << std::dec << bin << ": block " << std::hex << b << " has a broken backward link";
        return fail();
      }
      const WalkedBlock* w = walk.Find(b);
      if (!w || w->in_use || b == walk.top) {
        error << "bin " << std::dec << bin << " holds " << std::hex << b << ", which is not a free block";
        return fail();
      }
      if (!listed.insert(b).second) {
        error << "block " << std::hex << b << " is in two lists";
        return fail();
      }
      const uint32_t size = Block(b).size();
      if (bin != kHeapUnsortedBin && bin < kHeapFirstLargeBin && size != 8 * bin) {
        error << "small bin " << std::dec << bin << " holds a block of " << size;
        return fail();
      }
      if (bin >= kHeapFirstLargeBin) {
        if (HeapLargeBinIndex(size) != bin) {
          error << "large bin " << std::dec << bin << " holds a block of " << size;
          return fail();
        }
        if (Block(b).header_word() > previous_word) {
          error << "large bin " << std::dec << bin << " is out of order at " << std::hex << b;
          return fail();
        }
        previous_word = Block(b).header_word();
      }
      if (bin != kHeapUnsortedBin && !(heap.bin_map[bin >> 5] & (1u << (bin & 31)))) {
        error << "bin " << std::dec << bin << " holds blocks but its bin-map bit is clear";
        return fail();
      }
      previous = b;
    }
    if (Block(sentinel).backward != previous) {
      error << "bin " << std::dec << bin << " has a broken last link";
      return fail();
    }
  }
  for (const WalkedBlock& w : walk.blocks) {
    if (!w.in_use && !listed.count(w.address)) {
      error << "free block " << std::hex << w.address << " is in no list";
      return fail();
    }
  }
  walk.free_blocks = uint32_t(listed.size());
  if (heap.bin_map[3] != 0) {
    error << "bin-map word 3 is not 0";
    return fail();
  }
  if (walk_out) *walk_out = std::move(walk);
  return ::testing::AssertionSuccess();
}

// Checks a directly mapped block: bit 1 set, bit 0 clear, on its own run.
inline ::testing::AssertionResult CheckMappedBlock(uint32_t payload) {
  using namespace core;
  const uint32_t block = BlockOfPayload(payload);
  const HeapBlock& b = Block(block);
  if (!b.directly_mapped() || b.previous_in_use()) {
    return ::testing::AssertionFailure() << "block " << std::hex << block << " is not a mapped block: "
                                         << fmt::format("{}", b.header.get());
  }
  const uint32_t run = block - b.previous_size;
  if (run % 0x10000 != 0 || payload % kHeapAlignment != 0) {
    return ::testing::AssertionFailure() << "mapped block " << std::hex << block << " is misplaced in its run";
  }
  return ::testing::AssertionSuccess();
}

// A heap word as it reads wherever the heap's state record is placed: the bins' list heads lie in
// that record, so free blocks point into it, and the record moves when other placed globals come
// or go. A word pointing into it counts as its offset there, tagged.
inline uint32_t HeapStateRelative(uint32_t word) {
  constexpr uint32_t kInStateTag = 0xFEED0000;
  const uint32_t state = core::g_heap_state.address();
  return word - state < sizeof(core::HeapState) ? kInStateTag + (word - state) : word;
}

}  // namespace tarn::test
