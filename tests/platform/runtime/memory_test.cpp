/*
 * Exercises the guest address space from the bottom up: the arithmetic that maps a guest address
 * to a host offset, the big-endian field types, then the page operations of a live Memory. The
 * page tests drive Reserve, Commit, Protect, Decommit and Release and read the result back through
 * Query, IsAccessible or a real load or store. State carries over from one step to the next inside
 * a test, so the order of the calls matters there. The placement test runs a slow reference search
 * beside ReserveFreeRange on the same layout and expects the same address from both.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/memory/teardown_callbacks.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix {
namespace {

using memory::GuestToHostOffset;
using test::GuestMemoryTest;

// From 0xE0000000 on, the host offset is the guest address plus 0x1000. The top address gives
// 0xFFFFFFFF + 0x1000 = 0x100000FFF, which no longer fits in 32 bits, hence the 64-bit offset.
TEST(GuestAddressMapping, HighViewIsOnePageFurther) {
  struct Case {
    uint32_t guest;
    uint64_t host_offset;
  };
  const Case cases[] = {
      {0x00000000, 0x00000000}, {0x82000000, 0x82000000}, {0xDFFFFFFF, 0xDFFFFFFF},
      {0xE0000000, 0xE0001000}, {0xFFFFFFFF, 0x100000FFFull},
  };
  for (const Case& c : cases) EXPECT_EQ(GuestToHostOffset(c.guest), c.host_offset) << std::hex << c.guest;
}

// The offset computed by carry against the earlier compare, around every 512 MiB boundary and over
// a sweep of the whole 32-bit space.
TEST(GuestAddressMapping, TheCarryFormAgreesWithTheCompare) {
  const auto by_compare = [](uint32_t a) {
    // The shift leaves the top three bits, 0 to 7. More than 6 means 7, which is the range from
    // 0xE0000000 up.
    return uint64_t(a) + ((a >> 29) > 6 ? memory::kHighViewHostOffset : 0);
  };
  for (uint64_t boundary = 0; boundary <= 0x100000000ull; boundary += 0x20000000) {
    for (int64_t d = -4096; d <= 4096; ++d) {
      // Signed 64-bit, so the addresses just below 0 and just past 0xFFFFFFFF can be represented
      // and skipped instead of wrapping round.
      const int64_t a = int64_t(boundary) + d;
      if (a < 0 || a > 0xFFFFFFFFll) continue;
      ASSERT_EQ(GuestToHostOffset(uint32_t(a)), by_compare(uint32_t(a))) << std::hex << a;
    }
  }
  // Step n visits the address with n in both its upper and lower 16 bits, so page offsets vary
  // along with the high bits. 0xFFFF steps of 0x10001 land exactly on 0xFFFFFFFF. The counter is
  // 64 bits wide because a 32-bit one could never exceed the limit and the loop would not end.
  for (uint64_t a = 0; a <= 0xFFFFFFFFull; a += 0x10001) {
    ASSERT_EQ(GuestToHostOffset(uint32_t(a)), by_compare(uint32_t(a))) << std::hex << a;
  }
}

struct Record {
  be<uint32_t> word;
  be<uint16_t> half;
  uint8_t byte;
  be<float> value;
  guest_ptr<Record> next;
};
// 4 + 2 + 1 + 4 + 4 bytes with no padding: the field types must have an alignment of 1, or value
// would move from 7 to 8 and the guest layout would be lost.
static_assert(sizeof(Record) == 15);
static_assert(offsetof(Record, value) == 7);
static_assert(offsetof(Record, next) == 11);

TEST(ByteOrder, FieldsStoreBigEndianAtAnyAlignment) {
  unsigned char bytes[16] = {};
  // One byte into the buffer, word and half start at odd offsets. The 16 bytes hold that one byte
  // plus the 15 of the record.
  auto* r = reinterpret_cast<Record*>(bytes + 1);
  r->word = 0x11223344u;
  r->half = uint16_t(0xA1B2);
  r->value = 1.0f;
  r->next = 0x82000010u;
  // 1.0f is 0x3F800000, stored with 0x3F first. The field named byte is never assigned, so the
  // 0x00 at index 6 is left from the zeroed buffer.
  const unsigned char expected[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x82, 0x00, 0x00, 0x10};
  EXPECT_EQ(0, std::memcmp(bytes + 1, expected, sizeof(expected)));
  EXPECT_EQ(r->word.get(), 0x11223344u);
  EXPECT_EQ(float(r->value), 1.0f);
  EXPECT_EQ(r->next.address(), 0x82000010u);
  // A compound assignment has to convert to host order, add, and convert back; adding to the raw
  // bytes on a little-endian host would change the 0x11 instead of the 0x44.
  r->word += 1;
  EXPECT_EQ(uint32_t(r->word), 0x11223345u);
}

// What the teardown callback found of the memory being destroyed.
struct TeardownSeen {
  // Picks the one memory whose teardown counts. While it is null the callback ignores any memory,
  // as the address of a reference is not null.
  const memory::Memory* memory = nullptr;
  // This and word start at values the test rejects, so a callback that never ran makes it fail.
  bool still_active = true;
  uint32_t word = 0;
};
// The callback has no captures, so it reports through a global.
TeardownSeen g_teardown_seen;

// A service's last store into a memory that goes: no longer the active one, still mapped.
TEST(MemoryTeardown, CallbacksRunWhileTheMemoryIsStillMappedButNoLongerActive) {
  ASSERT_TRUE(memory::AddTeardownCallback([](memory::Memory& memory) {
    // The callback is registered for teardown in general and not for one Memory, so others have to
    // be filtered out.
    if (&memory != g_teardown_seen.memory) return;
    g_teardown_seen.still_active = memory::Memory::active() == &memory;
    *memory.At<be<uint32_t>>(0x40000000) = 0x1234;
    g_teardown_seen.word = *memory.At<be<uint32_t>>(0x40000000);
  }));
  auto memory = std::make_unique<memory::Memory>();
  ASSERT_TRUE(memory->Initialize());
  ASSERT_TRUE(memory->Commit(0x40000000, 0x1000));
  // Set before the reset, since the callback runs inside it.
  g_teardown_seen.memory = memory.get();
  memory.reset();
  EXPECT_FALSE(g_teardown_seen.still_active);
  EXPECT_EQ(g_teardown_seen.word, 0x1234u);
  // This test does not take the callback out again. With the pointer cleared it ignores memories
  // destroyed later, even one allocated at the same address.
  g_teardown_seen.memory = nullptr;
}

TEST_F(GuestMemoryTest, PhysicalViewsAlias) {
  CommitOrFail(0xA0010000, 0x1000);
  *memory().At<be<uint32_t>>(0xA0010010) = 0xCAFEF00Du;
  // The three addresses differ in their top three bits only; the low 29 bits give physical
  // 0x00010010 for each of them.
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xC0010010)), 0xCAFEF00Du);
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(0xE0010010)), 0xCAFEF00Du);
  EXPECT_EQ(memory().TranslatePhysical(0x00010010), memory().TranslateVirtual(0xA0010010));
  // Committing through one view commits every alias.
  EXPECT_TRUE(memory().IsAccessible(0xE0010000, 0x1000, memory::kProtectReadWrite));
}

TEST_F(GuestMemoryTest, NullPageIsNeverCommitted) {
  EXPECT_FALSE(memory().Commit(0, 0x1000));
  // Covers 0xF000 to 0x10FFF. A range that begins in the guarded low addresses is refused as a
  // whole, although it runs on past 0x10000.
  EXPECT_FALSE(memory().Commit(0xF000, 0x2000));
  EXPECT_FALSE(memory().IsAccessible(0, 4));
  // Volatile keeps the compiler from dropping the store, which must really fault. The death test
  // runs it in a child process, so this one survives.
  EXPECT_DEATH(*memory().At<volatile uint8_t>(0) = 1, "");
}

TEST_F(GuestMemoryTest, ReserveCommitDecommitRelease) {
  const uint32_t a = 0x40000000;
  ASSERT_TRUE(memory().Reserve(a, 0x4000));
  EXPECT_FALSE(memory().Reserve(a + 0x1000, 0x1000)) << "already reserved";
  // An address inside a page is rounded down to it, so base_address is the start of the page. The
  // region size covers the run of pages that share one state, here all four.
  memory::RegionInfo info = memory().Query(a + 0x10);
  EXPECT_EQ(info.state, memory::PageState::kReserved);
  EXPECT_EQ(info.base_address, a);
  EXPECT_EQ(info.allocation_base, a);
  EXPECT_EQ(info.region_size, 0x4000u);

  // The store to 0x1FFC below hits the last word of the page, far past the 0x10 bytes asked for.
  ASSERT_TRUE(memory().Commit(a + 0x1000, 0x10));  // widened to the page
  *memory().At<be<uint32_t>>(a + 0x1FFC) = 7u;
  info = memory().Query(a + 0x1000);
  EXPECT_EQ(info.state, memory::PageState::kCommitted);
  // The commit splits the reservation into runs: the region is now the one committed page, while
  // allocation_base still names the start of the whole reservation.
  EXPECT_EQ(info.region_size, 0x1000u);
  EXPECT_EQ(info.allocation_base, a);

  ASSERT_TRUE(memory().Decommit(a + 0x1000, 0x1000));
  EXPECT_EQ(memory().Query(a + 0x1000).state, memory::PageState::kReserved);
  ASSERT_TRUE(memory().Commit(a + 0x1000, 0x1000));
  EXPECT_EQ(uint32_t(*memory().At<be<uint32_t>>(a + 0x1FFC)), 0u) << "decommitted pages come back zeroed";

  ASSERT_TRUE(memory().Release(a, 0x4000));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kFree);
}

TEST_F(GuestMemoryTest, RangesPastTheEndOfTheAddressSpaceAreRefused) {
  // A size that only wraps round once the start is widened to its page.
  const uint32_t a = 0x40000800;
  // 0x800 bytes into the page plus 0xFFFFF900 is 0x100000100, which 32 bits cut down to 0x100. A
  // wrapped sum would pass for a harmless request for the single page at 0x40000000.
  const uint32_t size = 0xFFFFF900;
  EXPECT_FALSE(memory().Reserve(a, size));
  EXPECT_FALSE(memory().Commit(a, size));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kFree);
  // With that page committed, a wrapped one-page request would have succeeded. So the refusals
  // below can only come from the size, and the last Query shows that the page was left alone.
  CommitOrFail(0x40000000, 0x1000);
  EXPECT_FALSE(memory().Protect(a, size, memory::kProtectRead));
  EXPECT_FALSE(memory().Decommit(a, size));
  EXPECT_FALSE(memory().Release(a, size));
  EXPECT_EQ(memory().Query(a).state, memory::PageState::kCommitted);
}

// Guest address a lives at base + a, one page further from 0xE0000000 on: a range across that
// seam is two host spans and is refused, both pages committed; each side alone is one span.
TEST_F(GuestMemoryTest, ARangeAcrossTheHighViewsSeamIsRefused) {
  constexpr uint32_t kSeam = memory::kHighViewStart;
  CommitOrFail(kSeam - memory::kPageSize, memory::kPageSize);
  CommitOrFail(kSeam, memory::kPageSize);
  struct Case {
    uint32_t address, size;
    bool accessible;
  };
  // The first range ends on 0xDFFFFFFF, the last byte below the seam. The second has 8 bytes below
  // it and 4 above, and the third has one on either side.
  const Case cases[] = {{kSeam - 12, 12, true}, {kSeam - 8, 12, false}, {kSeam - 1, 2, false},
                        {kSeam, 12, true},       {kSeam - memory::kPageSize, 2 * memory::kPageSize, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    for (const uint32_t protect : {uint32_t(memory::kProtectRead), uint32_t(memory::kProtectReadWrite)}) {
      EXPECT_EQ(memory().IsAccessible(c.address, c.size, protect), c.accessible);
    }
  }
  // The seam lies 8 + 0x1000 host bytes further on, not 8, so a pointer to the first part cannot
  // simply be run on into the second.
  EXPECT_NE(memory().TranslateVirtual(kSeam - 8) + 8, memory().TranslateVirtual(kSeam)) << "two host spans";
}

TEST_F(GuestMemoryTest, ProtectReadOnly) {
  const uint32_t a = 0x82950000;
  CommitOrFail(a, 0x2000);
  ASSERT_TRUE(memory().Protect(a, 0x2000, memory::kProtectRead));
  EXPECT_TRUE(memory().IsAccessible(a, 0x2000, memory::kProtectRead));
  // Asks for writing alone: a right that the protection lacks is enough to refuse the access.
  EXPECT_FALSE(memory().IsAccessible(a, 4, memory::kProtectWrite));
  EXPECT_EQ(memory().Query(a).protect, uint32_t(memory::kProtectRead));
  EXPECT_DEATH(*memory().At<volatile uint8_t>(a) = 1, "");
  EXPECT_FALSE(memory().Protect(0x50000000, 0x1000, memory::kProtectRead)) << "not committed";
}

// The access check reads each page as its last change left it, through every view that aliases
// it, and a range is accessible only when all of its pages are.
TEST_F(GuestMemoryTest, AccessFollowsEveryChangeOfAPage) {
  const uint32_t a = 0x40000000;
  const uint32_t p = 0xA0020000;  // physical 0x20000, also at 0xC0020000 and 0xE0020000
  ASSERT_TRUE(memory().Reserve(a, 0x3000));
  // One change and the access check that follows it. The steps share the pages at a and p and
  // build on one another, so they cannot be reordered or run singly. A change that just returns
  // true examines the state the previous step left.
  struct Step {
    const char* name;
    std::function<bool()> change;
    uint32_t address;
    uint32_t size;
    uint32_t protect;
    bool accessible;
  };
  using memory::kProtectRead;
  using memory::kProtectReadWrite;
  using memory::kProtectWrite;
  // Asking for kProtectNone does not mean that anything passes: a page that is merely reserved, or
  // was decommitted, still fails. The range at a + 0x1FFC has 4 bytes in the second page and 4 in
  // the third, which is reserved but not committed, so it fails too.
  const Step steps[] = {
      {"reserved only", [] { return true; }, a, 4, memory::kProtectNone, false},
      {"committed", [&] { return memory().Commit(a, 0x2000); }, a, 0x2000, kProtectReadWrite, true},
      {"past the committed pages", [] { return true; }, a + 0x1FFC, 8, kProtectRead, false},
      {"one page read-only", [&] { return memory().Protect(a + 0x1000, 0x1000, kProtectRead); }, a, 0x2000,
       kProtectWrite, false},
      {"the read-only page read", [] { return true; }, a + 0x1000, 0x1000, kProtectRead, true},
      {"the other page still writable", [] { return true; }, a, 0x1000, kProtectReadWrite, true},
      {"a page decommitted", [&] { return memory().Decommit(a, 0x1000); }, a, 0x2000, kProtectRead, false},
      {"the decommitted page alone", [] { return true; }, a, 4, memory::kProtectNone, false},
      {"committed again read-only", [&] { return memory().Commit(a, 0x1000, kProtectRead); }, a, 0x2000,
       kProtectRead, true},
      {"released", [&] { return memory().Release(a, 0x3000); }, a + 0x1000, 4, kProtectRead, false},
      {"a protection the pages cannot have", [&] { return memory().Commit(p, 0x1000); }, p, 4, 0x100, false},
      {"physical, committed through one view", [] { return true; }, 0xE0020000, 0x1000, kProtectReadWrite, true},
      {"physical, decommitted through another", [&] { return memory().Decommit(0xC0020000, 0x1000); }, p, 4,
       kProtectRead, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Stops at a failed change, since the expectations of the later steps would mean nothing
    // without it.
    ASSERT_TRUE(step.change());
    EXPECT_EQ(memory().IsAccessible(step.address, step.size, step.protect), step.accessible);
  }
}

TEST_F(GuestMemoryTest, HostToGuestRoundTrip) {
  // The last two addresses lie in the high view, where the way back must take the extra page off
  // again.
  for (uint32_t a : {0x10000u, 0x82000000u, 0xDFFFFFF0u, 0xE0000000u, 0xFFFFFFF0u}) {
    EXPECT_EQ(memory().HostToGuestVirtual(memory().TranslateVirtual(a)), a);
  }
  int local = 0;
  // A host address outside the mapping yields 0, which cannot be confused with usable guest memory
  // because the null page is never committed.
  EXPECT_EQ(memory().HostToGuestVirtual(&local), 0u);
}


// The placement search done page by page through Query, as a free-range walk of the console did it
// before the runtime searched under one lock: what ReserveFreeRange must keep choosing.
uint32_t ReferencePlacement(const memory::Memory& m, uint32_t low, uint32_t high, uint32_t size, uint32_t alignment,
                            bool top_down) {
  // Comes before high - size is computed below: once size is at most high - low, that difference
  // cannot fall under low. 0 stands for no placement.
  if (size == 0 || size > high - low) return 0;
  // Works for powers of two: an alignment of 0x10000 gives 0xFFFF. At 64 bits the inverted mask
  // keeps the upper half of the sums it is applied to.
  const uint64_t mask = alignment - 1;
  if (!top_down) {
    for (uint64_t at = low; at + size <= high;) {
      const memory::RegionInfo info = m.Query(uint32_t(at));
      if (info.state == memory::PageState::kFree && info.region_size >= size) return uint32_t(at);
      // Steps over the whole run and rounds up. A run of 0x11000 bytes at 0x10030000 ends at
      // 0x10041000, so the next candidate is 0x10050000.
      at = (at + info.region_size + mask) & ~mask;
    }
    return 0;
  }
  // The highest aligned start that still fits: for a size of 0x1800 under 0x10400000, 0x103FE800
  // becomes 0x103F0000. Signed, so that the search can step below low without wrapping.
  int64_t at = int64_t((high - size) & ~mask);
  while (at >= int64_t(low)) {
    const memory::RegionInfo info = m.Query(uint32_t(at));
    const bool free = info.state == memory::PageState::kFree;
    if (free && info.region_size >= size) return uint32_t(at);
    // Finds the obstacle to get under. If the start is free but the run too short, the obstacle
    // begins where the run ends; otherwise it is the allocation holding the address, skipped in
    // one go. With 0x103F0000 taken and a size of 0x20000, the try at 0x103E0000 finds 0x10000
    // free bytes, so the next is 0x103D0000.
    const int64_t taken = free ? at + info.region_size : int64_t(info.allocation_base);
    if (taken - int64_t(size) < int64_t(low)) break;
    at = (taken - int64_t(size)) & ~int64_t(mask);
  }
  return 0;
}

TEST_F(GuestMemoryTest, FreeRangePlacementMatchesAPageByPageSearch) {
  constexpr uint32_t kLow = 0x10000000;
  constexpr uint32_t kHigh = 0x10400000;
  constexpr uint32_t kAlign = 0x10000;
  struct Op {
    enum Kind { kReserve, kCommit, kDecommit, kRelease, kProtectRead } kind;
    uint32_t address;
    uint32_t size;
  };
  struct Scenario {
    const char* name;
    std::vector<Op> ops;
  };
  // In the layout with gaps of one, two and three granules, a size of 0x20000 goes to 0x10030000
  // from the bottom, the start of the second gap, and to 0x10070000 from the top, the upper end of
  // the third.
  const Scenario scenarios[] = {
      {"empty window", {}},
      {"reservations at both ends", {{Op::kReserve, kLow, 0x20000}, {Op::kReserve, kHigh - 0x10000, 0x10000}}},
      {"one page taken at either edge",
       {{Op::kReserve, kLow, 0x1000}, {Op::kReserve, kHigh - 0x1000, 0x1000}}},
      {"a taken page just outside the window",
       {{Op::kReserve, kLow - 0x1000, 0x1000}, {Op::kReserve, kHigh, 0x1000}}},
      {"gaps of one, two and three granules",
       {{Op::kReserve, kLow, 0x10000},
        {Op::kReserve, kLow + 0x20000, 0x10000},
        {Op::kReserve, kLow + 0x50000, 0x10000},
        {Op::kReserve, kLow + 0x90000, 0x370000}}},
      {"reservations ending between granules",
       {{Op::kReserve, kLow + 0x30000, 0x11000}, {Op::kReserve, kLow + 0x100000, 0x2F000},
        {Op::kReserve, kHigh - 0x25000, 0x3000}}},
      {"committed, decommitted and read-only runs inside a reservation",
       {{Op::kReserve, kLow + 0x200000, 0x100000},
        {Op::kCommit, kLow + 0x210000, 0x30000},
        {Op::kDecommit, kLow + 0x220000, 0x10000},
        {Op::kProtectRead, kLow + 0x230000, 0x4000}}},
      {"commit without a reservation", {{Op::kCommit, kLow + 0x150000, 0x5000}, {Op::kCommit, kHigh - 0x8000, 0x8000}}},
      {"a reservation partly released, below a taken top",
       {{Op::kReserve, kLow + 0x100000, 0x200000}, {Op::kRelease, kLow + 0x180000, 0x80000},
        {Op::kRelease, kLow + 0x2F0000, 0x10000}, {Op::kReserve, kHigh - 0x100000, 0x100000}}},
      {"released again to nothing",
       {{Op::kReserve, kLow, 0x400000}, {Op::kCommit, kLow + 0x10000, 0x10000}, {Op::kRelease, kLow, 0x400000}}},
      {"the window full", {{Op::kReserve, kLow, kHigh - kLow}}},
      {"one granule left in the middle",
       {{Op::kReserve, kLow, 0x200000}, {Op::kReserve, kLow + 0x210000, 0x1F0000}}},
  };
  // 0 and the last size, one granule more than the window, must find no place. 0x1800 is not a
  // whole number of pages, and kHigh - kLow fits only when the window is empty.
  const uint32_t sizes[] = {0, 0x1000, 0x1800, 0x10000, 0x20000, 0x30000, 0x110000, kHigh - kLow, kHigh - kLow + 0x10000};
  for (const Scenario& scenario : scenarios) {
    memory_.reset();
    SetUp();  // a fresh address space
    for (const Op& op : scenario.ops) {
      bool done = false;
      switch (op.kind) {
        case Op::kReserve: done = memory().Reserve(op.address, op.size); break;
        case Op::kCommit: done = memory().Commit(op.address, op.size); break;
        case Op::kDecommit: done = memory().Decommit(op.address, op.size); break;
        case Op::kRelease: done = memory().Release(op.address, op.size); break;
        case Op::kProtectRead: done = memory().Protect(op.address, op.size, memory::kProtectRead); break;
      }
      // Both searches would agree on a wrong layout as well, so an operation that fails must stop
      // the test.
      ASSERT_TRUE(done) << scenario.name << std::hex << " op at " << op.address;
    }
    for (const bool top_down : {false, true}) {
      for (const uint32_t size : sizes) {
        // Has to come first: ReserveFreeRange takes the range it finds, and the reference would
        // then see it as occupied.
        const uint32_t expected = ReferencePlacement(memory(), kLow, kHigh, size, kAlign, top_down);
        const uint32_t placed = memory().ReserveFreeRange(kLow, kHigh, size, kAlign, top_down);
        ASSERT_EQ(placed, expected) << scenario.name << (top_down ? ", top-down" : ", bottom-up") << std::hex
                                    << ", size " << size;
        if (placed == 0) continue;
        const memory::RegionInfo info = memory().Query(placed);
        EXPECT_EQ(info.state, memory::PageState::kReserved);
        EXPECT_EQ(info.allocation_base, placed);
        // The reservation is rounded up to whole pages: 0x1800 takes 0x2000 bytes.
        EXPECT_EQ(info.region_size, (size + memory::kPageSize - 1) & ~(memory::kPageSize - 1)) << scenario.name;
        // Puts the layout back, so the next size is searched for in the scenario alone.
        ASSERT_TRUE(memory().Release(placed, size));
      }
    }
  }
}

TEST_F(GuestMemoryTest, FreeRangeRequestsOutsideTheVirtualRangeAreRefused) {
  EXPECT_EQ(memory().ReserveFreeRange(0, 0x100000, 0x10000, 0x10000, false), 0u) << "the null guard";
  // The window begins below 0xA0000000 but ends above it, and that is enough to refuse it.
  EXPECT_EQ(memory().ReserveFreeRange(0x9FF00000, 0xA0100000, 0x10000, 0x10000, true), 0u) << "a physical view";
  EXPECT_EQ(memory().ReserveFreeRange(0x100000, 0x100000, 0x10000, 0x10000, true), 0u) << "an empty window";
  EXPECT_EQ(memory().ReserveFreeRange(0x100000, 0x200000, 0x10000, 0x1800, true), 0u) << "an odd alignment";
  // The same window from both ends: 0x200000 - 0x10000 = 0x1F0000 from the top, and its own start
  // from the bottom.
  EXPECT_EQ(memory().ReserveFreeRange(0x100000, 0x200000, 0x10000, 0x10000, true), 0x1F0000u);
  EXPECT_EQ(memory().ReserveFreeRange(0x100000, 0x200000, 0x10000, 0x10000, false), 0x100000u);
}

}  // namespace
}  // namespace orvix
