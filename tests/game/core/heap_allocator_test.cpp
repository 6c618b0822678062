#include "game/core/heap_allocator.h"

#include <initializer_list>

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_block_index.h"
#include "game/core/heap_room.h"
#include "game/core/heap_state.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using test::CheckHeapInvariants;
using test::HeapWalk;

class HeapAllocatorTest : public test::GameHeapTest {
 protected:
  HeapState& heap() { return Heap(); }
  uint32_t SizeOfPayload(uint32_t p) { return Block(BlockOfPayload(p)).size(); }
  uint32_t TopSize() { return Block(heap().top).size(); }
  const HeapRegion& NewestRegion() { return At<HeapRegion>(HeapRegionNewest()); }
};

TEST(HeapBlockSizeTest, RequestsBecomeBlocks) {
  struct Case {
    uint32_t request, block;
  };
  for (const Case c : {Case{0, 16}, Case{1, 32}, Case{16, 32}, Case{17, 48}, Case{224, 240}, Case{225, 256},
                       Case{0xFFFFFFDF, 0xFFFFFFF0}}) {
    EXPECT_EQ(HeapBlockSizeFor(c.request), c.block) << c.request;
  }
}

TEST(HeapLargeBinIndexTest, FourBinsPerPowerOfTwo) {
  struct Case {
    uint32_t size, bin;
  };
  for (const Case c : {Case{256, 32}, Case{320, 33}, Case{384, 34}, Case{448, 35}, Case{512, 36}, Case{4096, 48},
                       Case{65536, 64}, Case{0xFFFFFF, 95}, Case{0x1000000, 95}, Case{0x3FFFFFF0, 95}}) {
    EXPECT_EQ(HeapLargeBinIndex(c.size), c.bin) << c.size;
  }
}

TEST_F(HeapAllocatorTest, FirstAllocationReservesTheInitialRangeAndCommitsOnlyWhatItNeeds) {
  const uint32_t p = HeapMalloc(100);
  ASSERT_EQ(p, kHeapFirstRegionBase + 16) << "the first block starts 8 bytes in";
  EXPECT_EQ(SizeOfPayload(p), 128u);
  const HeapRegion& region = NewestRegion();
  EXPECT_EQ(region.start(), kHeapFirstRegionBase);
  EXPECT_EQ(region.reserve_size, kHeapInitialReserve);
  EXPECT_EQ(region.top_committed - region.start(), 0x20000u) << "one page asked, one to align the end";
  EXPECT_EQ(region.top_allocated, region.top_committed);
  EXPECT_TRUE(memory().IsAccessible(region.start(), region.top_committed - region.start()));
  EXPECT_FALSE(memory().IsAccessible(region.top_committed, 1));
  EXPECT_EQ(At<HeapRegion>(region.older).reserve_size, 0u) << "the empty first record";
  EXPECT_EQ(heap().system_bytes, 0x20000u);
  EXPECT_EQ(HeapMoreCore(0), region.top_allocated) << "a request of 0 changes nothing";
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapAllocatorTest, OversizedRequestsFailWithOutOfMemory) {
  ASSERT_NE(HeapMalloc(64), 0u);
  for (uint32_t n : {0xFFFFFFE0u, 0xFFFFFFFFu, 0xFFFFFFDFu, 0xFFFFFFF0u - 16, 0x40000000u}) {
    orvix::console::SetGuestErrno(0);
    EXPECT_EQ(HeapMalloc(n), 0u) << std::hex << n;
    EXPECT_EQ(At<orvix::be<uint32_t>>(orvix::console::GuestErrno()), orvix::console::kErrnoOutOfMemory) << std::hex << n;
    EXPECT_EQ(HeapRealloc(HeapMalloc(16), n), 0u) << std::hex << n;
  }
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapAllocatorTest, FastListBlocksStaySeparateUntilConsolidated) {
  const uint32_t a = HeapMalloc(48);  // 64-byte blocks
  const uint32_t b = HeapMalloc(48);
  const uint32_t guard = HeapMalloc(100);
  ASSERT_EQ(b, a + 64);
  HeapFree(a);
  HeapFree(b);
  EXPECT_EQ(heap().fast_lists[6], BlockOfPayload(b));
  EXPECT_EQ(Block(BlockOfPayload(b)).forward, BlockOfPayload(a));
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_EQ(walk.fast_blocks, 2u);
  EXPECT_EQ(HeapMalloc(48), b) << "fast lists hand out their last freed block first";
  HeapFree(b);

  HeapConsolidate();
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_EQ(walk.fast_blocks, 0u);
  const test::WalkedBlock* merged = walk.Find(BlockOfPayload(a));
  ASSERT_NE(merged, nullptr);
  EXPECT_FALSE(merged->in_use);
  EXPECT_EQ(merged->size, 128u);
  HeapFree(guard);
  HeapConsolidate();
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_EQ(heap().top, BlockOfPayload(a)) << "with the guard gone everything is the top again";
}

TEST_F(HeapAllocatorTest, FreeingBelowTheTopMergesAndTrimsWholePages) {
  const uint32_t keep = HeapMalloc(1000);
  const uint32_t big = HeapMalloc(0x3E000);  // below the mapping threshold: from the top
  const uint32_t committed_before = NewestRegion().top_committed;
  HeapFree(big);
  EXPECT_EQ(heap().top, BlockOfPayload(big));
  EXPECT_LT(NewestRegion().top_committed, committed_before) << "the freed top was cut down";
  EXPECT_GE(TopSize(), 0x10000u - 0x800u) << "at least a page stays";
  EXPECT_LT(TopSize(), 0x20000u);
  EXPECT_EQ(uint64_t(heap().top) + TopSize(), NewestRegion().top_allocated) << "the top ends at the break";
  EXPECT_TRUE(CheckHeapInvariants());
  HeapFree(keep);
}

TEST_F(HeapAllocatorTest, TrimCutsTheTopInWholePagesAndKeepsOne) {
  ASSERT_NE(HeapMalloc(16), 0u);
  // A large top: grow, and free into the top without the automatic trim.
  heap().trim_threshold = 0xFFFFFFFF;
  HeapFree(HeapMalloc(0x3F000));
  ASSERT_GT(TopSize(), 0x20008u);
  // Take the bytes above 128 KiB + 8 (tops end on a page, so their sizes are 8 modulo 16).
  ASSERT_NE(HeapMalloc(TopSize() - 0x20008 - 16), 0u);
  ASSERT_EQ(TopSize(), 0x20008u);
  heap().trim_threshold = kHeapTrimThreshold;
  const uint32_t break_before = HeapMoreCore(0);
  EXPECT_EQ(HeapTrim(0), 1u);
  EXPECT_EQ(break_before - HeapMoreCore(0), 0x10000u);
  EXPECT_EQ(TopSize(), 0x10008u);
  EXPECT_EQ(HeapTrim(0), 0u) << "one page always stays";
  EXPECT_EQ(uint64_t(heap().top) + TopSize(), HeapMoreCore(0));
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapAllocatorTest, ARegionTrimmedToItsStartKeepsItsRange) {
  const uint32_t start = HeapMoreCore(0x10000);
  ASSERT_EQ(start, kHeapFirstRegionBase);
  EXPECT_EQ(HeapMoreCore(-0x10000), start);
  const HeapRegion& region = NewestRegion();
  ASSERT_EQ(region.top_committed, start) << "everything decommitted";
  EXPECT_FALSE(region.released()) << "trimmed, not given back";
  EXPECT_EQ(memory().Query(start).state, orvix::memory::PageState::kReserved);
  EXPECT_EQ(HeapMoreCore(0x10000), start) << "the break grows again in the same range";
}

TEST_F(HeapAllocatorTest, ReallocGrowsInPlaceSplitsAndMoves) {
  const uint32_t p = HeapMalloc(1000);
  const uint32_t guard = HeapMalloc(100);
  for (uint32_t i = 0; i < 500; ++i) At<uint8_t>(p + i) = uint8_t(i);
  auto intact = [&](uint32_t q) {
    for (uint32_t i = 0; i < 500; ++i) {
      if (At<uint8_t>(q + i) != uint8_t(i)) return false;
    }
    return true;
  };
  // Shrinking splits off the tail and frees it.
  EXPECT_EQ(HeapRealloc(p, 500), p);
  EXPECT_EQ(SizeOfPayload(p), HeapBlockSizeFor(500));
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_FALSE(walk.Find(BlockOfPayload(p) + HeapBlockSizeFor(500))->in_use);
  // Growing takes the free block after it back, in place.
  EXPECT_EQ(HeapRealloc(p, 1000), p);
  EXPECT_EQ(SizeOfPayload(p), HeapBlockSizeFor(1000));
  EXPECT_TRUE(intact(p));
  // A tail of exactly 16 bytes is split off too (and lands on a fast list).
  EXPECT_EQ(HeapRealloc(p, 990), p);
  EXPECT_EQ(SizeOfPayload(p), 1008u);
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_EQ(walk.fast_blocks, 1u);
  // Growing into the top does not move either.
  EXPECT_EQ(HeapRealloc(guard, 5000), guard);
  EXPECT_EQ(heap().top, BlockOfPayload(guard) + HeapBlockSizeFor(5000));
  // Moving keeps the contents and frees the old block.
  const uint32_t moved = HeapRealloc(p, 3000);
  EXPECT_NE(moved, p);
  EXPECT_TRUE(intact(moved));
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_FALSE(walk.Find(BlockOfPayload(p))->in_use);
  const uint32_t fresh = HeapRealloc(0, 40);
  ASSERT_NE(fresh, 0u) << "p = 0 allocates";
  EXPECT_EQ(SizeOfPayload(fresh), HeapBlockSizeFor(40));
}

TEST_F(HeapAllocatorTest, LargeBlocksAreMappedOnTheirOwn) {
  ASSERT_NE(HeapMalloc(16), 0u);
  const uint32_t p = HeapMalloc(0x50000);
  ASSERT_NE(p, 0u);
  ASSERT_TRUE(test::CheckMappedBlock(p));
  const uint32_t block = BlockOfPayload(p);
  EXPECT_EQ(Block(block).previous_size, 8u) << "8 bytes into its run";
  EXPECT_EQ(Block(block).size(), 0x60000u - 8);
  EXPECT_EQ(heap().mapped_count, 1u);
  EXPECT_EQ(heap().mapped_bytes, 0x60000u);
  EXPECT_TRUE(memory().IsAccessible(block - 8, 0x60000, orvix::memory::kProtectReadWrite));
  // Kept while the new block size plus 4 fits (0x5FFE0 needs 0x5FFF0, 0x5FFE1 needs 0x60000).
  EXPECT_EQ(HeapRealloc(p, 0x5FFE0), p);
  EXPECT_EQ(HeapRealloc(p, 100), p);
  At<uint32_t>(p + 0x40000) = 0x11223344;
  const uint32_t moved = HeapRealloc(p, 0x60000);
  ASSERT_NE(moved, p);
  ASSERT_TRUE(test::CheckMappedBlock(moved));
  EXPECT_EQ(At<uint32_t>(moved + 0x40000), 0x11223344u);
  EXPECT_EQ(heap().mapped_count, 1u);
  EXPECT_EQ(heap().peak_mapped_count, 2u);
  EXPECT_FALSE(memory().IsAccessible(block, 16)) << "the old run was released";
  HeapFree(moved);
  EXPECT_EQ(heap().mapped_count, 0u);
  EXPECT_EQ(heap().mapped_bytes, 0u);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapAllocatorTest, GrowthPastAGapFencesTheOldTop) {
  ASSERT_NE(HeapMalloc(16), 0u);
  // Fill the initial range, leaving the range after it taken by someone else.
  ASSERT_TRUE(memory().Reserve(kHeapFirstRegionBase + kHeapInitialReserve, 0x100000));
  uint32_t last = 0;
  while (NewestRegion().start() == kHeapFirstRegionBase) {
    last = HeapMalloc(0x30000);
    ASSERT_NE(last, 0u);
  }
  const HeapRegion& region = NewestRegion();
  EXPECT_GE(region.start(), kHeapFirstRegionBase + kHeapInitialReserve + 0x100000) << "placed past the gap";
  EXPECT_TRUE(CheckHeapInvariants());
  // The old top ends in two fenceposts, and the walker went on in the new space.
  HeapWalk walk;
  ASSERT_TRUE(CheckHeapInvariants(&walk));
  EXPECT_GE(heap().top, region.start());
  // Everything still frees and merges.
  HeapFree(last);
  HeapConsolidate();
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(HeapAllocatorTest, GrowthFallsBackToAMappedSpaceWithAlignedPayloads) {
  ASSERT_NE(HeapMalloc(16), 0u);
  // No more region can be reserved anywhere past the first one.
  ReserveFreeSpace(kHeapFirstRegionBase + kHeapInitialReserve, orvix::console::kUserRangeEnd);
  heap().map_threshold = 0xFFFFFFFF;  // nothing is mapped for its own size
  uint32_t p = 0;
  while ((heap().growth_properties & kHeapContiguous) != 0) {
    p = HeapMalloc(0x38000);
    ASSERT_NE(p, 0u);
  }
  EXPECT_EQ(p % kHeapAlignment, 0u);
  // The new space is a directly mapped run below the first region (the space above is taken);
  // its top starts 8 bytes in.
  const uint32_t space = BlockOfPayload(p) & ~0xFFFFu;
  EXPECT_EQ(BlockOfPayload(p), space + 8) << "the first block of the new space";
  EXPECT_LT(space, kHeapFirstRegionBase);
  EXPECT_EQ(heap().top % kHeapAlignment, 8u);
  for (int i = 0; i < 8; ++i) {
    const uint32_t q = HeapMalloc(100 + 16 * i);
    ASSERT_NE(q, 0u);
    EXPECT_EQ(q % kHeapAlignment, 0u);
  }
  test::HeapWalkOptions options;
  options.extra_space_starts.push_back(space + 8);
  EXPECT_TRUE(CheckHeapInvariants(nullptr, options));
}

// A pointer that is no block the heap handed out is refused, the heap left as it was: the block at
// guest address 0 (pointer 8) among them, whose header lies in the unmapped null guard.
TEST_F(HeapAllocatorTest, FreeRefusesPointersItDidNotHandOut) {
  const uint32_t p = HeapMalloc(48);  // 64-byte blocks, from the fast lists once freed
  const uint32_t freed = HeapMalloc(48);
  ASSERT_NE(HeapMalloc(100), 0u);  // keeps freed off the top
  HeapFree(freed);
  struct Case {
    const char* what;
    uint32_t pointer;
  };
  for (const Case& c : {Case{"the block at address 0", kHeapPayloadOffset}, Case{"inside a payload", p + 16},
                        Case{"off a payload's start", p + 4}, Case{"a freed block", freed},
                        Case{"a header", p - kHeapPayloadOffset}, Case{"past every block", 0x7FFF0010u}}) {
    HeapFree(c.pointer);
    EXPECT_EQ(heap().fast_lists[6], BlockOfPayload(freed)) << c.what;
    EXPECT_TRUE(CheckHeapInvariants()) << c.what;
  }
  EXPECT_EQ(HeapMalloc(48), freed) << "the freed block is still the fast list's one";
}

// The room a caller may use from an address it has not checked stops at the address space's end:
// a range that would wrap is no room past it.
TEST_F(HeapAllocatorTest, RoomAtTheTopOfTheAddressSpaceStopsAtItsEnd) {
  EXPECT_LE(HeapRoomAt(0xFFFFF000u, 0x2000), 0x1000u);
  EXPECT_LE(HeapRoomAt(0xFFFFFFF0u, 0xFFFFFFFFu), 0x10u);
}

// A range from a later block that wraps round to end in an earlier block's payload lies in no
// single block: the check from the block index alone must not place it by its last byte.
TEST_F(HeapAllocatorTest, RangeThatWrapsIntoAnEarlierBlockIsNotInOneBlock) {
  const uint32_t low = HeapMalloc(64);
  const uint32_t high = HeapMalloc(64);
  ASSERT_LT(low, high);
  ASSERT_TRUE(HeapRangeInOneBlockOrOutside(low, 64));
  EXPECT_FALSE(HeapRangeInOneBlockOrOutside(high, 0u - (high - low) + 4)) << "ends at low + 3, past the top";
  HeapFree(high);
  HeapFree(low);
}

// The range check places a range by the nearest block start or end below its last byte: deep in a
// large block that start lies thousands of granules down, and where one block ends the next starts
// on the same granule.
TEST_F(HeapAllocatorTest, RangesArePlacedByTheBlocksAroundThem) {
  const uint32_t small = HeapMalloc(48);
  const uint32_t pool = HeapMalloc(0x3E000);  // below the map threshold: 15,872 granules in the region
  const uint32_t next = HeapMalloc(100);
  const uint32_t freed = HeapMalloc(200);
  const uint32_t guard = HeapMalloc(64);
  const uint32_t mapped = HeapMalloc(0x50000);
  ASSERT_TRUE(small != 0 && pool != 0 && next != 0 && freed != 0 && guard != 0 && mapped != 0);
  ASSERT_EQ(BlockOfPayload(next), BlockOfPayload(pool) + SizeOfPayload(pool)) << "the next block follows the pool";
  const uint32_t pool_payload = HeapPayloadBytes(pool);
  HeapFree(freed);
  struct Case {
    const char* what;
    uint32_t address, size;
    bool taken;
  };
  auto check = [](std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(HeapRangeInOneBlockOrOutside(c.address, c.size), c.taken) << c.what;
  };
  check({
      Case{"a small block's payload", small, 48, true},
      Case{"the pool's first byte", pool, 1, true},
      Case{"the pool's first granule", pool, 16, true},
      Case{"deep in the pool", pool + 0x3D000, 64, true},
      Case{"the pool's last byte", pool + pool_payload - 1, 1, true},
      Case{"the pool's whole payload", pool, pool_payload, true},
      Case{"the pool's header", pool - kHeapPayloadOffset, 8, false},
      Case{"the pool and one byte more", pool, pool_payload + 1, false},
      Case{"from the pool into the next block", pool + pool_payload - 4, 12, false},
      Case{"the next block's first byte, where the pool ends", next, 1, true},
      Case{"across the next block's header", next - 4, 8, false},
      Case{"a freed block between two held ones", freed, 16, false},
      Case{"deep in the freed block", freed + 100, 8, false},
      Case{"from the freed block into the guard", guard - 12, 16, false},
      Case{"deep in a mapped block", mapped + 0x40000, 64, true},
      Case{"past a mapped block's end", mapped + HeapPayloadBytes(mapped) - 4, 8, false},
  });
  // Split: the pool's cut-off rest is free; freed: the next block's bytes are the heap's again.
  ASSERT_EQ(HeapRealloc(pool, 0x1000), pool);
  HeapFree(next);
  check({
      Case{"the kept part of a split block", pool + 0xF00, 0x100, true},
      Case{"the cut-off rest of a split block", pool + 0x2000, 16, false},
      Case{"deep in the cut-off rest", pool + 0x3D000, 64, false},
      Case{"a block just freed", next, 1, false},
  });
  EXPECT_TRUE(CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::core
