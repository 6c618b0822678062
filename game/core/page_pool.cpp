/*
 * Hands out runs of pages from one reserved address region, committing memory as the top rises.
 * Blocks form a chain in address order, and free ones are also linked into lists by size class,
 * with a bit set showing which lists are occupied. Allocation tries a free block first, splitting
 * it if it is too long, and otherwise extends the top. Freeing joins free neighbours and lowers
 * the top when the last block goes. A block's size follows from its neighbour or the top, so it
 * must leave its free list before either changes and be inserted again afterwards.
 */
#include "game/core/page_pool.h"

#include <algorithm>
#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"

namespace tarn::core {

using orvix::be;

namespace {

// Record 1022's handle would read as kPagePoolNoPages: the pool hands out records 0 to 1021 only.
constexpr uint32_t kUsableRecords = kPagePoolRecords - 1;

PagePool& Pool(uint32_t pool) { return GuestRef<PagePool>(pool); }

// No size is stored: a block starting at page 10 whose successor starts at 18 has 8 pages, and the
// last block ends at top. Changing a link or top therefore changes the size, and with it possibly
// the class.
uint32_t SizeInPages(const PagePool& p, uint32_t index) {
  const PagePoolBlock& b = p.blocks[index];
  const uint32_t end = b.next() != kPagePoolNone ? uint32_t(p.blocks[b.next()].first_page) : uint32_t(p.top);
  return end - b.first_page;
}

// The multiple to which a request is rounded up: 65 pages become 66, 193 become 196 and 449 become
// 456. The limits are themselves multiples, so rounding does not cross into the next band.
uint32_t Granule(uint32_t pages) {
  if (pages <= 64) return 1;
  if (pages <= 192) return 2;
  if (pages <= 448) return 4;
  if (pages <= 960) return 8;
  return 1;
}

// A record from the spare list, else a record never used; kPagePoolNone when there is neither.
uint32_t TakeRecord(PagePool& p) {
  if (p.spare_head != kPagePoolNone) {
    const uint32_t index = p.spare_head;
    p.spare_head = uint16_t(p.blocks[index].next());
    return index;
  }
  if (p.records_used < kUsableRecords) {
    const uint32_t index = p.records_used;
    p.records_used = uint16_t(index + 1);
    return index;
  }
  return kPagePoolNone;
}

// The spare list is threaded through the next links, so callers must have read the record's own
// next before this.
void Spare(PagePool& p, uint32_t index) {
  p.blocks[index].set_next(p.spare_head);
  p.spare_head = uint16_t(index);
}

// A new block record: first page, neighbours, and neither the free nor the held bit.
void SetUpRecord(PagePool& p, uint32_t index, uint32_t first_page, uint32_t previous, uint32_t next) {
  PagePoolBlock& b = p.blocks[index];
  b.first_page = uint16_t(first_page);
  b.set_previous(previous);
  // A reused record may carry old flags, and PagePoolFree trusts the free bit when it looks at
  // neighbours.
  b.link = PagePoolLink{b.link.get().word & ~(PagePoolLink::kFree | PagePoolLink::kHeld)}.with_next_block(next);
}

// Commits the pages for h more pages at the top; false when they cannot be had.
bool CommitForTop(PagePool& p, uint32_t pages) {
  const uint32_t committed = p.committed;
  if (committed - p.top >= pages) return true;
  const uint32_t need = p.top + pages;
  if (need > kPagePoolPages) return false;
  if (p.base == 0) return false;  // the reservation failed: there is no region to commit in
  // With top 100, committed 104 and 10 pages wanted, 6 are missing. Small amounts are raised to
  // the minimum commit, or to whatever is left near the end of the region.
  uint32_t commit = need - committed;
  if (commit < kPagePoolMinimumCommit) {
    commit = committed < kPagePoolPages - kPagePoolMinimumCommit ? kPagePoolMinimumCommit : kPagePoolPages - committed;
  }
  if (uint64_t(committed + commit) * kPagePoolPageSize > kPagePoolRegionSize) return false;
  if (orvix::console::GuestVirtualAlloc(p.base + committed * kPagePoolPageSize, commit * kPagePoolPageSize,
                                        orvix::console::kMemCommit, orvix::console::kPageReadWrite) == 0) {
    return false;
  }
  // Updated after the commit succeeds, so a failure leaves the pool's state as it was.
  p.committed = uint16_t(committed + commit);
  return true;
}

// Whether record index is a block of the address chain (and not a spare or never-used record).
bool IsLiveBlock(const PagePool& p, uint32_t index) {
  uint32_t i = p.first_block;
  // The step limit ends the walk even if the links form a loop.
  for (uint32_t steps = 0; i != kPagePoolNone && steps < kPagePoolRecords; ++steps) {
    if (i == index) return true;
    i = p.blocks[i].next();
  }
  return false;
}

}  // namespace

// Reserves addresses without committing memory. If that fails the pool is still set up as empty,
// and allocations return kPagePoolNoPages. Block records are not cleared; each is filled in when
// first taken.
void PagePoolInit(uint32_t pool) {
  PagePool& p = Pool(pool);
  p.base = orvix::console::GuestVirtualAlloc(0, kPagePoolRegionSize, orvix::console::kMemReserve,
                                             orvix::console::kPageReadWrite);
  if (p.base == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "PagePoolInit: no {:#x} bytes of address space (error {})", kPagePoolRegionSize,
                    orvix::console::GuestGetLastError());
  }
  p.first_block = kPagePoolNone;
  p.last_block = kPagePoolNone;
  p.spare_head = kPagePoolNone;
  p.committed = 0;
  p.top = 0;
  p.records_used = 0;
  for (be<uint16_t>& head : p.class_heads) head = kPagePoolNone;
  for (be<uint32_t>& word : p.class_set) word = 0;
  p.lowest_class = kPagePoolNoClass;
}

uint32_t PagePoolSizeClass(uint32_t pool, uint32_t index) { return PagePoolClassOfPages(SizeInPages(Pool(pool), index)); }

// Finds the first set bit at or above start, or returns -1. For start 37 the search begins in word
// 1 with bits 0 to 4 masked off; later words are read whole.
int32_t PagePoolFindClass(uint32_t set, uint32_t start) {
  if (start >= kPagePoolClasses) return -1;
  const be<uint32_t>* words = &GuestRef<be<uint32_t>>(set);
  uint32_t word = start >> 5;
  uint32_t bits = words[word] & (~0u << (start & 31));
  for (;;) {
    if (bits != 0) {
      const uint32_t found = 32 * word + uint32_t(std::countr_zero(bits));
      return found < kPagePoolClasses ? int32_t(found) : -1;
    }
    if (++word >= kPagePoolClassSetWords) return -1;
    bits = words[word];
  }
}

// Puts the block at the head of the list for its present size, so its next link, or top for the
// last block, must already be final.
void PagePoolFreeInsert(uint32_t pool, uint32_t index) {
  PagePool& p = Pool(pool);
  const uint32_t c = PagePoolSizeClass(pool, index);
  const uint32_t head = p.class_heads[c];
  PagePoolBlock& b = p.blocks[index];
  b.link = b.link.get().with_next_free(head).with_previous_free(kPagePoolNone).with_free(true);
  if (head != kPagePoolNone) p.blocks[head].link = p.blocks[head].link.get().with_previous_free(index);
  p.class_heads[c] = uint16_t(index);
  p.class_set[c >> 5] = p.class_set[c >> 5] | (1u << (c & 31));
  if (c < p.lowest_class) p.lowest_class = uint16_t(c);
}

// The block must still have the size it was inserted with, because the class is computed again
// here to find the list head and the bit.
void PagePoolFreeUnlink(uint32_t pool, uint32_t index) {
  PagePool& p = Pool(pool);
  const uint32_t c = PagePoolSizeClass(pool, index);
  PagePoolBlock& b = p.blocks[index];
  const uint32_t next = b.link.get().next_free();
  const uint32_t previous = b.link.get().previous_free();
  if (next != kPagePoolNone) p.blocks[next].link = p.blocks[next].link.get().with_previous_free(previous);
  if (previous != kPagePoolNone) {
    p.blocks[previous].link = p.blocks[previous].link.get().with_next_free(next);
  } else {
    p.class_heads[c] = uint16_t(next);
  }
  if (p.class_heads[c] == kPagePoolNone) {
    p.class_set[c >> 5] = p.class_set[c >> 5] & ~(1u << (c & 31));
    if (p.lowest_class == c) {
      // The class bit is cleared first, or the search would find c again. Starting at c is enough,
      // since no lower class was occupied.
      const int32_t lowest = PagePoolFindClass(pool + uint32_t(offsetof(PagePool, class_set)), c);
      p.lowest_class = uint16_t(lowest >= 0 ? uint32_t(lowest) : kPagePoolNoClass);
    }
  }
  b.link = b.link.get().with_free(false);
}

uint32_t PagePoolAlloc(uint32_t pool, uint32_t bytes) {
  PagePool& p = Pool(pool);
  // A block has at least one page: a block of none would share its first page with the next.
  const uint64_t wanted = std::max<uint64_t>((uint64_t(bytes) + kPagePoolPageSize - 1) >> kPagePoolPageShift, 1);
  if (wanted > kPagePoolPages) return kPagePoolNoPages;
  const uint32_t n = uint32_t(wanted);
  const uint32_t g = Granule(n);
  const uint32_t pages = (n + g - 1) / g * g;
  const uint32_t c = PagePoolClassOfPages(pages);

  if (p.lowest_class != kPagePoolNoClass) {
    const int32_t found_class =
        PagePoolFindClass(pool + uint32_t(offsetof(PagePool, class_set)), std::max<uint32_t>(c, p.lowest_class));
    uint32_t found = kPagePoolNone;
    if (found_class >= 0) {
      // Takes the first block that is long enough, measuring each one. If this list has none,
      // higher classes are not tried and the request goes to the top.
      for (uint32_t i = p.class_heads[found_class]; i != kPagePoolNone; i = p.blocks[i].link.get().next_free()) {
        if (SizeInPages(p, i) >= pages) {
          found = i;
          break;
        }
      }
    }
    if (found != kPagePoolNone) {
      PagePoolFreeUnlink(pool, found);
      const uint32_t size = SizeInPages(p, found);
      if (size == pages) return found + 1;
      const uint32_t rest = TakeRecord(p);
      if (rest == kPagePoolNone) {
        // Without a record for the remainder the split is abandoned, and the block goes back
        // whole.
        PagePoolFreeInsert(pool, found);
        return kPagePoolNoRecord;
      }
      const uint32_t next = p.blocks[found].next();
      // Taking 4 pages from a block of 10 at page 40 leaves a remainder of 6 at page 44.
      // last_block stays as it is, because PagePoolFree lowers the top instead of leaving the last
      // block free.
      SetUpRecord(p, rest, p.blocks[found].first_page + pages, found, next);
      if (next != kPagePoolNone) p.blocks[next].set_previous(rest);
      p.blocks[found].set_next(rest);
      PagePoolFreeInsert(pool, rest);
      return found + 1;
    }
  }

  if (!CommitForTop(p, pages)) return kPagePoolNoPages;
  const uint32_t index = TakeRecord(p);
  // The pages committed above stay available, and top has not moved, so nothing needs undoing.
  if (index == kPagePoolNone) return kPagePoolNoRecord;
  const uint32_t last = p.last_block;
  SetUpRecord(p, index, p.top, last, kPagePoolNone);
  if (last != kPagePoolNone) p.blocks[last].set_next(index);
  p.last_block = uint16_t(index);
  // A top of 0 means the chain is empty, so this test has to come before top is raised.
  if (p.top == 0) p.first_block = uint16_t(index);
  p.top = uint16_t(p.top + pages);
  return index + 1;
}

void PagePoolFree(uint32_t pool, uint32_t handle) {
  PagePool& p = Pool(pool);
  // 0 and kPagePoolNoPages are the allocator's failures, not blocks; a stale or repeated handle
  // would put a block in a free list twice and hand out pages in use.
  if (handle < 1 || handle > kUsableRecords) {
    ORVIX_LOG_ERROR(CoreLog(), "PagePoolFree: handle {} is no block handle; ignored", handle);
    return;
  }
  const uint32_t i = handle - 1;
  // Comes before the free bit is read, since a spare or never-used record is no block and its bits
  // say nothing.
  if (!IsLiveBlock(p, i)) {
    ORVIX_LOG_ERROR(CoreLog(), "PagePoolFree: handle {} names no block in use; ignored", handle);
    return;
  }
  if (p.blocks[i].link.get().free()) {
    ORVIX_LOG_ERROR(CoreLog(), "PagePoolFree: the block of handle {} is free already; ignored", handle);
    return;
  }
  const uint32_t previous = p.blocks[i].previous();
  const uint32_t next = p.blocks[i].next();

  uint32_t current = i;
  if (previous != kPagePoolNone && p.blocks[previous].link.get().free()) {
    // Join the free block below, which now spans this block's pages.
    PagePoolFreeUnlink(pool, previous);
    p.blocks[previous].set_next(next);
    if (next != kPagePoolNone) p.blocks[next].set_previous(previous);
    // Inserted after the links change, so the class matches the joined size: 4 pages below and 6
    // here go in as 10.
    PagePoolFreeInsert(pool, previous);
    if (p.first_block == i) p.first_block = uint16_t(next);
    if (p.last_block == i) p.last_block = uint16_t(previous);
    Spare(p, i);
    current = previous;
  } else {
    // Inserted even if a join or a lower top follows, because both branches below begin by
    // unlinking current.
    PagePoolFreeInsert(pool, i);
  }

  if (next == kPagePoolNone) {
    // The highest block is never free: the top comes down instead. Committed pages stay.
    PagePoolFreeUnlink(pool, current);
    const uint32_t below = p.blocks[current].previous();
    p.last_block = uint16_t(below);
    // Lowered after the unlink, which measures the last block against top; the other way round its
    // size would come out as 0.
    p.top = p.blocks[current].first_page.get();
    if (below != kPagePoolNone) p.blocks[below].set_next(kPagePoolNone);
    if (p.first_block == current) p.first_block = kPagePoolNone;
    Spare(p, current);
  } else if (p.blocks[next].link.get().free()) {
    PagePoolFreeUnlink(pool, current);
    PagePoolFreeUnlink(pool, next);
    // Read after both blocks have left their lists under their old sizes, and before Spare
    // overwrites this link.
    const uint32_t after = p.blocks[next].next();
    p.blocks[current].set_next(after);
    if (after != kPagePoolNone) p.blocks[after].set_previous(current);
    PagePoolFreeInsert(pool, current);
    if (p.first_block == next) p.first_block = uint16_t(after);
    if (p.last_block == next) p.last_block = uint16_t(p.blocks[next].previous());
    Spare(p, next);
  }
}

}  // namespace tarn::core
