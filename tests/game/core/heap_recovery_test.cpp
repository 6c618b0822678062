// The recovery step: a heap grown over several regions, a free block covering whole regions, and
// an address space that has no room left.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_state.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using test::CheckHeapInvariants;
using test::HeapWalk;

constexpr uint32_t kChunk = 0x30000;  // below the mapping threshold: every chunk comes from the top

class HeapRecoveryTest : public test::CollectorTest {
 protected:
  struct Region {
    uint32_t record, start, end;
  };

  // Grows the heap past its initial range until it has `extra` regions after it.
  void GrowOverRegions(size_t extra) {
    HeapLockScope lock;
    for (;;) {
      regions_.clear();
      for (uint32_t r = HeapRegionNewest(); r != 0; r = At<HeapRegion>(r).older) {
        const HeapRegion& region = At<HeapRegion>(r);
        if (region.reserve_size != 0) regions_.insert(regions_.begin(), {r, region.start(), region.top_reserved});
      }
      if (regions_.size() > extra + 1) break;
      const uint32_t p = HeapNew(kChunk);
      ASSERT_NE(p, 0u);
      chunks_.push_back(p);
    }
  }

  // The regions that a recovery taking the free block at block must release: those inside
  // [payload, payload + size - 512].
  std::vector<Region> RegionsInside(uint32_t block) {
    const uint32_t payload = PayloadOfBlock(block);
    const uint32_t end = payload + Block(block).size() - 512;
    std::vector<Region> inside;
    for (const Region& r : regions_) {
      if (r.start >= payload && r.end <= end) inside.push_back(r);
    }
    return inside;
  }

  // Index of the first chunk whose block starts at or after address.
  size_t ChunkAt(uint32_t address) {
    size_t i = 0;
    while (i < chunks_.size() && BlockOfPayload(chunks_[i]) < address) ++i;
    return i;
  }

  std::vector<Region> regions_;
  std::vector<uint32_t> chunks_;
};

TEST_F(HeapRecoveryTest, GivesWholeRegionsBackAndKeepsThemCovered) {
  GrowOverRegions(8);
  const Region r2 = regions_[1], r3 = regions_[2];
  ASSERT_EQ(r2.start, regions_[0].end) << "the growth stayed contiguous";
  ASSERT_EQ(r3.start, r2.end);
  // Free the chunks around regions 2 and 3, keeping those after them: one free block covers both.
  const size_t first = ChunkAt(r2.start) - 1;
  const size_t last = ChunkAt(r3.end) + 1;
  ASSERT_LT(last + 1, chunks_.size());
  {
    HeapLockScope lock;
    for (size_t i = first; i <= last; ++i) HeapFree(chunks_[i]);
    HeapConsolidate();
  }
  ASSERT_TRUE(CheckHeapInvariants());
  const uint32_t free_start = BlockOfPayload(chunks_[first]);
  const uint32_t free_size = Block(free_start).size();
  const std::vector<Region> inside = RegionsInside(free_start);
  ASSERT_GE(inside.size(), 2u);
  ASSERT_EQ(inside.front().start, r2.start);
  const uint32_t lo = inside.front().start;
  const uint32_t hi = inside.back().end;

  // Nothing else can be had from the system.
  orvix::console::GuestErrno();
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  EXPECT_EQ(NewLocked(0x200000), 0u);
  EXPECT_EQ(*g_heap_out_of_memory, 1);

  const HeapRecoveryTotals& totals = *g_heap_recovery_totals;
  EXPECT_EQ(totals.regions_released, inside.size());
  EXPECT_EQ(totals.bytes_released, hi - lo);
  for (const Region& r : regions_) {
    const bool released = r.start >= lo && r.end <= hi;
    EXPECT_EQ(At<HeapRegion>(r.record).released(), released) << std::hex << r.start;
    EXPECT_EQ(memory().Query(r.start).state == orvix::memory::PageState::kFree, released) << std::hex << r.start;
  }

  // A freed head, an allocated hole over the released span, a freed tail.
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  const uint32_t hole = lo - 8;
  const test::WalkedBlock* h = walk.Find(hole);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->in_use);
  EXPECT_EQ(h->size, hi - lo + 16);
  const test::WalkedBlock* head = walk.Find(free_start);
  ASSERT_NE(head, nullptr);
  EXPECT_FALSE(head->in_use);
  EXPECT_EQ(head->size, hole - free_start);
  const test::WalkedBlock* tail = walk.Find(hole + h->size);
  ASSERT_NE(tail, nullptr);
  EXPECT_FALSE(tail->in_use);
  EXPECT_EQ(free_start + free_size, tail->address + tail->size);
  // The recovery took L - 512 bytes of the free block; what it left over joined the tail.
  const uint32_t left_over = free_size - HeapBlockSizeFor(free_size - 512);
  EXPECT_EQ(totals.bytes_returned, head->size + tail->size - left_over);

  // The released space can be had again.
  const uint32_t run = HeapMapDirect(0x10000);
  EXPECT_GE(run, lo);
  EXPECT_LT(run, hi);
  orvix::console::GuestVirtualFree(run, 0, orvix::console::kMemRelease);

  // A collection slides the blocks after the tail down, and leaves the hole where it is.
  UnblockFreeSpace();
  const size_t moved_chunk = last + 1;
  const uint32_t before = chunks_[moved_chunk];
  const uint32_t tail_size = tail->size;
  AddRoot(before, test::FieldKind::kWord);
  GcCollect();
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  ASSERT_NE(walk.Find(hole), nullptr);
  EXPECT_TRUE(walk.Find(hole)->in_use);
  EXPECT_EQ(walk.Find(hole)->size, hi - lo + 16);
  EXPECT_EQ(Root(0), before - tail_size) << "into the tail's space";
}

TEST_F(HeapRecoveryTest, ARegionRightAtTheBlockLeavesNoEmptyHead) {
  GrowOverRegions(8);
  const Region r2 = regions_[1];
  // Free from the chunk that starts right in front of region 2's payload alignment onwards: the
  // free block then starts 8 bytes before the region, so its payload is the region's start.
  const size_t first = ChunkAt(r2.start - 8);
  const size_t last = ChunkAt(r2.end) + 1;
  ASSERT_LT(last + 1, chunks_.size());
  {
    HeapLockScope lock;
    // Shift the chunk boundary onto the region: re-carve the chunk before it so that it ends at
    // r2.start - 8.
    const uint32_t before = chunks_[first - 1];
    const uint32_t want = r2.start - 8 - BlockOfPayload(before);
    ASSERT_EQ(HeapRealloc(before, want - 16), before);
    for (size_t i = first; i <= last; ++i) HeapFree(chunks_[i]);
    HeapConsolidate();
  }
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  ASSERT_NE(walk.Find(r2.start - 8), nullptr);
  ASSERT_FALSE(walk.Find(r2.start - 8)->in_use);

  const std::vector<Region> inside = RegionsInside(r2.start - 8);
  ASSERT_FALSE(inside.empty());
  ASSERT_EQ(inside.front().start, r2.start) << "the region starts right at the payload";

  orvix::console::GuestErrno();
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  EXPECT_EQ(NewLocked(0x200000), 0u);
  EXPECT_EQ(g_heap_recovery_totals->regions_released, inside.size());
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  const test::WalkedBlock* hole = walk.Find(r2.start - 8);
  ASSERT_NE(hole, nullptr);
  EXPECT_TRUE(hole->in_use) << "the whole block is the hole";
  EXPECT_EQ(hole->size, inside.back().end - r2.start + 16);
  for (const test::WalkedBlock& b : walk.blocks) EXPECT_GE(b.size, kHeapMinBlockSize);
}

}  // namespace
}  // namespace tarn::core
