/*
 * Tests an allocator that hands out runs of pages from one reserved address range and commits
 * memory as its top rises. A handle is a record index plus one; records link the blocks in address
 * order, and free blocks also sit in lists by size class. Freeing joins free neighbours and moves
 * the records left over to a spare list, or lowers the top if the highest block goes. Many tests
 * set up a small layout by hand and then call CheckPool, which walks both structures and compares
 * them.
 */
#include "game/core/page_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "orvix/console/heaps.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

class PagePoolTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    pool_ = orvix::console::GuestMalloc(sizeof(PagePool));
    PagePoolInit(pool_);
  }
  PagePool& pool() { return At<PagePool>(pool_); }
  // Valid only for handles of real blocks: the results kPagePoolNoPages and kPagePoolNoRecord must
  // be ruled out first.
  const PagePoolBlock& BlockOf(uint32_t handle) { return pool().blocks[handle - 1]; }
  // A record stores only where its block starts. The length is the distance to the start of the
  // next block or, for the highest block, to the top.
  uint32_t Pages(uint32_t handle) {
    const PagePoolBlock& b = BlockOf(handle);
    const uint32_t end = b.next() != kPagePoolNone ? uint32_t(pool().blocks[b.next()].first_page) : uint32_t(pool().top);
    return end - b.first_page;
  }
  // PagePoolAlloc takes bytes; the tests think in pages.
  uint32_t Alloc(uint32_t pages) { return PagePoolAlloc(pool_, pages * kPagePoolPageSize); }
  // Spare records are chained through the same next link that orders blocks in use.
  uint32_t SpareCount() {
    uint32_t n = 0;
    for (uint32_t i = pool().spare_head; i != kPagePoolNone; i = pool().blocks[i].next()) ++n;
    return n;
  }

  // Blocks tile [0, top) in address order with consistent links; free blocks sit in the list of
  // their class, the class set and the lowest class agree, no two free blocks neighbour and the
  // highest block is never free.
  ::testing::AssertionResult CheckPool() {
    PagePool& p = pool();
    uint32_t expected_page = 0;
    uint32_t previous = kPagePoolNone;
    bool previous_free = false;
    // Filled by the walk in address order with the class each free block's real length calls for,
    // and compared with the lists in the second walk.
    std::map<uint32_t, uint32_t> free_class;  // record -> class
    for (uint32_t i = p.first_block; i != kPagePoolNone; i = p.blocks[i].next()) {
      const PagePoolBlock& b = p.blocks[i];
      // Each block must start where the one before it ended, so a gap, an overlap or a wrong back
      // link shows up at once.
      if (b.first_page != expected_page || b.previous() != previous) {
        return ::testing::AssertionFailure() << "block " << i << " breaks the tiling";
      }
      const uint32_t next = b.next();
      const uint32_t end = next != kPagePoolNone ? uint32_t(p.blocks[next].first_page) : uint32_t(p.top);
      if (end <= b.first_page) return ::testing::AssertionFailure() << "block " << i << " is empty";
      const bool free = b.link.get().free();
      if (free && previous_free) return ::testing::AssertionFailure() << "free blocks neighbour at " << i;
      if (free && next == kPagePoolNone) return ::testing::AssertionFailure() << "the highest block is free";
      if (free) free_class[i] = PagePoolClassOfPages(end - b.first_page);
      previous_free = free;
      previous = i;
      expected_page = end;
    }
    if (expected_page != p.top || p.last_block != previous) return ::testing::AssertionFailure() << "bad top or last";
    if (p.top > p.committed || p.committed > kPagePoolPages) return ::testing::AssertionFailure() << "bad commit";
    uint32_t lowest = kPagePoolNoClass;
    size_t listed = 0;
    for (uint32_t c = 0; c < kPagePoolClasses; ++c) {
      // The set is a bit array in 32-bit words: class 70 is bit 6 of word 2.
      const bool bit = (p.class_set[c >> 5] & (1u << (c & 31))) != 0;
      uint32_t before = kPagePoolNone;
      for (uint32_t i = p.class_heads[c]; i != kPagePoolNone; i = p.blocks[i].link.get().next_free()) {
        // A listed record must be free, have the length of this class and point back to the entry
        // before it. The back link check also ends the walk if a list runs in a circle.
        if (!free_class.count(i) || free_class[i] != c || p.blocks[i].link.get().previous_free() != before) {
          return ::testing::AssertionFailure() << "class " << c << " lists record " << i << " wrongly";
        }
        before = i;
        ++listed;
      }
      // The bit is set exactly when the list has entries; a stale bit would send a search to an
      // empty list.
      if (bit != (p.class_heads[c] != kPagePoolNone)) return ::testing::AssertionFailure() << "class bit " << c;
      if (bit && lowest == kPagePoolNoClass) lowest = c;
    }
    // The lists held only known free blocks, so a smaller total means that one was left out.
    if (listed != free_class.size()) return ::testing::AssertionFailure() << "a free block is in no list";
    if (p.lowest_class != lowest) return ::testing::AssertionFailure() << "lowest class " << p.lowest_class;
    return ::testing::AssertionSuccess();
  }

  uint32_t pool_ = 0;
};

TEST(PagePoolClassTest, SizeClassesAndTheirEdges) {
  struct Case {
    uint32_t pages, size_class;
  };
  // Up to 64 pages each count has its own class, pages - 1. After that come three groups of 64
  // classes that span 2, 4 and 8 pages each: 65 and 66 share class 64, 193 starts class 128 and
  // 449 starts class 192. From 961 pages on everything is class 256.
  for (const Case c : {Case{1, 0}, Case{64, 63}, Case{65, 64}, Case{66, 64}, Case{192, 127}, Case{193, 128},
                       Case{448, 191}, Case{449, 192}, Case{960, 255}, Case{961, 256}, Case{7680, 256}}) {
    EXPECT_EQ(PagePoolClassOfPages(c.pages), c.size_class) << c.pages;
  }
}

TEST_F(PagePoolTest, InitReservesThirtyMiBAndEmptiesThePool) {
  EXPECT_NE(pool().base, 0u);
  // Reserved and not committed: the addresses are held, but the pages cannot be used before an
  // allocation raises the commit.
  EXPECT_EQ(memory().Query(pool().base).state, orvix::memory::PageState::kReserved);
  EXPECT_EQ(pool().first_block, kPagePoolNone);
  EXPECT_EQ(pool().lowest_class, kPagePoolNoClass);
  EXPECT_EQ(pool().class_heads[256], kPagePoolNone);
}

TEST_F(PagePoolTest, FirstAllocationCommitsSixtyFourPages) {
  // One byte is asked for and one whole page is served. Handle 1 stands for record 0.
  const uint32_t handle = PagePoolAlloc(pool_, 1);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(BlockOf(handle).first_page, 0);
  EXPECT_EQ(pool().top, 1);
  EXPECT_EQ(pool().committed, 64);
  EXPECT_TRUE(memory().IsAccessible(pool().base, 64 * kPagePoolPageSize, orvix::memory::kProtectReadWrite));
  // The byte just past the 64 committed pages must stay inaccessible.
  EXPECT_FALSE(memory().IsAccessible(pool().base + 64 * kPagePoolPageSize, 1));
  EXPECT_EQ(PagePoolAlloc(pool_, 0), 2u) << "nothing asked is still one page";
  EXPECT_EQ(Pages(2), 1u);
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, RequestsRoundToTheirGranule) {
  struct Case {
    uint32_t pages, served;
  };
  // The served size is rounded up to the span of the class: 65 to a multiple of 2, 193 to a
  // multiple of 4 and 449 to a multiple of 8. The 961 case is served exactly.
  for (const Case c : {Case{64, 64}, Case{65, 66}, Case{192, 192}, Case{193, 196}, Case{449, 456}, Case{961, 961}}) {
    const uint32_t handle = Alloc(c.pages);
    ASSERT_NE(handle, kPagePoolNoPages);
    EXPECT_EQ(Pages(handle), c.served) << c.pages;
    // Freeing the only block empties the pool, so the next case is cut from page 0 and not from a
    // leftover.
    PagePoolFree(pool_, handle);
  }
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, FreeingTheOnlyBlockEmptiesThePoolAndItsRecordIsReused) {
  const uint32_t handle = Alloc(3);
  PagePoolFree(pool_, handle);
  EXPECT_EQ(pool().top, 0);
  EXPECT_EQ(pool().first_block, kPagePoolNone);
  EXPECT_EQ(pool().last_block, kPagePoolNone);
  EXPECT_EQ(pool().committed, 64) << "committed pages stay";
  // The new block takes the freed record, so the handle is the same and records_used stays at 1.
  EXPECT_EQ(Alloc(5), handle);
  EXPECT_EQ(pool().records_used, 1);
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, FreeingBetweenTwoFreeBlocksJoinsAllThree) {
  // The blocks take pages 0-1, 2-4, 5-8 and 9. The guard keeps c from being the highest block,
  // since freeing that would lower the top and leave no free block to join.
  const uint32_t a = Alloc(2), b = Alloc(3), c = Alloc(4), guard = Alloc(1);
  PagePoolFree(pool_, a);
  PagePoolFree(pool_, c);
  EXPECT_TRUE(CheckPool());
  PagePoolFree(pool_, b);
  EXPECT_TRUE(CheckPool());
  // The lowest of the three records survives the join with 2 + 3 + 4 = 9 pages; those of b and c
  // become spare.
  EXPECT_EQ(pool().first_block, a - 1);
  EXPECT_TRUE(BlockOf(a).link.get().free());
  EXPECT_EQ(Pages(a), 9u);
  EXPECT_EQ(BlockOf(a).next(), guard - 1);
  EXPECT_EQ(SpareCount(), 2u);
  // The joined block serves the next request, split.
  EXPECT_EQ(Alloc(4), a);
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, AShortBlockOfTheRequestsClassIsPassedOver) {
  // A free block of 65 pages (class 64), made of a 64-page and a 1-page block.
  const uint32_t a = Alloc(64), b = Alloc(1), guard = Alloc(1);
  PagePoolFree(pool_, a);
  PagePoolFree(pool_, b);
  // The free block has an odd length because joining adds up lengths without rounding, while a
  // request for 65 pages is served 66.
  ASSERT_EQ(Pages(a), 65u);
  ASSERT_EQ(PagePoolSizeClass(pool_, a - 1), 64u);
  // 66 pages are class 64 too, but the block is short: they come from the top.
  const uint32_t c = Alloc(66);
  EXPECT_NE(c, a);
  // The guard is one page long, so the new block starts right behind it, at the old top.
  EXPECT_EQ(BlockOf(c).first_page, BlockOf(guard).first_page + 1);
  EXPECT_TRUE(BlockOf(a).link.get().free());
  // 65 pages (served as 66) cannot use it either; 64 can.
  EXPECT_NE(Alloc(65), a);
  // The block has one page more than needed, so it is split and the last page stays free.
  EXPECT_EQ(Alloc(64), a);
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, FullRegionAndExhaustedRecords) {
  const uint32_t all = Alloc(kPagePoolPages);
  ASSERT_NE(all, kPagePoolNoPages);
  EXPECT_EQ(pool().committed, kPagePoolPages);
  // With all pages taken the result is kPagePoolNoPages; the loop below runs out of records
  // instead, which has a result of its own.
  EXPECT_EQ(Alloc(1), kPagePoolNoPages);
  PagePoolFree(pool_, all);

  std::vector<uint32_t> handles;
  for (uint32_t i = 0;; ++i) {
    const uint32_t h = Alloc(1);
    if (h == kPagePoolNoRecord) break;
    ASSERT_NE(h, kPagePoolNoPages) << "no handle reads as the no-pages result";
    handles.push_back(h);
    // Ends the test if the pool never reports that its records ran out.
    ASSERT_LT(i, kPagePoolRecords);
  }
  EXPECT_EQ(handles.size(), kPagePoolRecords - 1);
  // Three neighbours freed: one free block of 3 pages, two records on the spare list.
  PagePoolFree(pool_, handles[10]);
  // One-page blocks cut from the top one after another are neighbours, so these three join.
  PagePoolFree(pool_, handles[11]);
  PagePoolFree(pool_, handles[12]);
  ASSERT_EQ(SpareCount(), 2u);
  ASSERT_EQ(Pages(handles[10]), 3u);
  // Blocks carved from the top take the spare records.
  EXPECT_NE(Alloc(4), kPagePoolNoRecord);
  // Four pages do not fit the free block of three, so these blocks come from the top and each uses
  // up a spare record.
  EXPECT_NE(Alloc(4), kPagePoolNoRecord);
  EXPECT_EQ(SpareCount(), 0u);
  EXPECT_EQ(Alloc(4), kPagePoolNoRecord);
  // A found block that needs a record to split is put back.
  EXPECT_EQ(Alloc(1), kPagePoolNoRecord);
  EXPECT_TRUE(BlockOf(handles[10]).link.get().free());
  EXPECT_EQ(Pages(handles[10]), 3u);
  EXPECT_EQ(Alloc(3), handles[10]) << "an exact fit needs no record";
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, WithoutAReservationNothingIsHandedOut) {
  // Takes up the free user range first, so that the reservation in PagePoolInit finds no room.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  const uint32_t other = orvix::console::GuestMalloc(sizeof(PagePool));
  PagePoolInit(other);
  EXPECT_EQ(At<PagePool>(other).base, 0u);
  EXPECT_EQ(PagePoolAlloc(other, 1), kPagePoolNoPages) << "no block at address 0";
}

TEST_F(PagePoolTest, FreeingWhatIsNoBlockInUseChangesNothing) {
  const uint32_t a = Alloc(2), b = Alloc(3), c = Alloc(4), d = Alloc(5), top = Alloc(6);
  // After the three frees b is a free block of 3 + 4 = 7 pages, a and d are in use, and the top is
  // at page 14, right behind d. The spare list holds the records of c and top.
  PagePoolFree(pool_, b);    // a free block
  PagePoolFree(pool_, c);    // joins b: its record goes to the spare list
  PagePoolFree(pool_, top);  // the highest block: the top comes down, its record is spare
  ASSERT_TRUE(CheckPool());
  ASSERT_TRUE(BlockOf(b).link.get().free());
  struct Case {
    uint32_t handle;
    const char* what;
  };
  const Case cases[] = {
      {kPagePoolNoRecord, "the no-record result"},
      {kPagePoolNoPages, "the no-pages result"},
      {kPagePoolRecords + 1, "a handle past every record"},
      {0xFFFFFFFF, "a handle that wraps to no record"},
      {b, "a block freed already"},
      {c, "a record joined into its free neighbour"},
      {top, "the highest block, freed already"},
      {uint32_t(pool().records_used) + 1, "a record never used"},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> before(sizeof(PagePool));
    // The whole structure is compared byte by byte, so a rejected handle may not touch even a link
    // or counter that CheckPool does not read.
    std::memcpy(before.data(), &pool(), sizeof(PagePool));
    orvix::test::LogCapture log;
    PagePoolFree(pool_, k.handle);
    EXPECT_EQ(std::memcmp(before.data(), &pool(), sizeof(PagePool)), 0) << k.what;
    // A refused free is reported by exactly one log line; the capture is new for each case.
    EXPECT_EQ(log.lines().size(), 1u) << k.what;
  }
  // The one free block serves the next request; the blocks in use stay out of the lists.
  EXPECT_EQ(Alloc(7), b);
  EXPECT_TRUE(CheckPool());
  EXPECT_FALSE(BlockOf(a).link.get().free());
  EXPECT_FALSE(BlockOf(d).link.get().free());
  // The seven pages of b were just used up, so this page comes from the old top. It gets the
  // record freed last, which shows the spare list works last in, first out.
  EXPECT_EQ(Alloc(1), top) << "a new block from the top, on the spare record";
  EXPECT_TRUE(CheckPool());
}

TEST_F(PagePoolTest, RandomUseKeepsTheInvariants) {
  std::mt19937 rng(11);
  std::map<uint32_t, uint32_t> live;  // handle -> pages asked
  for (int op = 0; op < 6000; ++op) {
    // Allocates about half of the time, and whenever nothing is live, so the branch that frees has
    // a handle to pick.
    if (live.empty() || std::uniform_int_distribution<int>(0, 9)(rng) < 5) {
      // Seven in ten requests are small, which leads to many splits and joins; the others reach
      // the coarser classes and the open-ended one from 961 pages.
      const uint32_t kind = std::uniform_int_distribution<uint32_t>(0, 9)(rng);
      const uint32_t pages = kind < 7 ? std::uniform_int_distribution<uint32_t>(1, 70)(rng)
                                      : std::uniform_int_distribution<uint32_t>(71, 1200)(rng);
      const uint32_t h = Alloc(pages);
      // Running out of pages or records is a normal outcome here and leaves nothing to track.
      if (h == kPagePoolNoPages || h == kPagePoolNoRecord) continue;
      ASSERT_FALSE(live.count(h));
      // Rounding may serve more pages than asked, never fewer.
      ASSERT_GE(Pages(h), pages);
      live[h] = pages;
    } else {
      auto it = live.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng));
      PagePoolFree(pool_, it->first);
      live.erase(it);
    }
    ASSERT_TRUE(CheckPool()) << "after operation " << op;
    // CheckPool knows nothing of the handles given out, so this checks separately that no live
    // block was marked free.
    for (const auto& [h, pages] : live) ASSERT_FALSE(BlockOf(h).link.get().free());
  }
}

}  // namespace
}  // namespace tarn::core
