/*
 * Checks the guest's calls to allocate, query and free virtual memory by walking address ranges
 * through the free, reserved and committed states. A call that fails returns 0, and many checks
 * then read the reason from the guest's last error. Queries answer through a record in guest
 * memory, which the fixture commits before each test. Several tests use the same fixed addresses
 * around 0x40000000, so each depends on starting with those ranges free.
 */
#include "orvix/console/virtual_memory.h"

#include <gtest/gtest.h>

#include "orvix/console/errors.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

class VirtualMemoryTest : public test::GuestMemoryTest {
 protected:
  // Returns a copy, because the next query overwrites the one record at kInfo and a test may hold
  // several results at once. A failed query is recorded with EXPECT, since gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  MemoryBasicInformation QueryOrFail(uint32_t address) {
    EXPECT_EQ(GuestVirtualQuery(address, kInfo, sizeof(MemoryBasicInformation)), sizeof(MemoryBasicInformation))
        << std::hex << address;
    return *memory().At<MemoryBasicInformation>(kInfo);
  }
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Commits the one page that contains the record: 0x7E000100 rounds down to 0x7E000000.
    CommitOrFail(kInfo & ~0xFFFu, 0x1000);
  }
  // A record for the queries, outside the allocation range.
  static constexpr uint32_t kInfo = 0x7E000100;
};

TEST_F(VirtualMemoryTest, ReservesFreeSpaceFromTheBottomOrTheTop) {
  const uint32_t low = GuestVirtualAlloc(0, 0x30000, kMemReserve, kPageReadWrite);
  const uint32_t high = GuestVirtualAlloc(0, 0x30000, kMemReserve | kMemTopDown, kPageReadWrite);
  EXPECT_EQ(low, kUserRangeStart);
  EXPECT_EQ(high % kAllocationGranularity, 0u);
  EXPECT_GT(high, low);
  // The sum is widened to 64 bits so that a block placed near the top of the address space could
  // not wrap round and pass.
  EXPECT_LE(uint64_t(high) + 0x30000, 0x70000000u) << "placed below the guest thread stacks";
  // The next top-down reservation goes right below the first.
  EXPECT_EQ(GuestVirtualAlloc(0, 0x10000, kMemReserve | kMemTopDown, kPageReadWrite), high - 0x10000);
}

TEST_F(VirtualMemoryTest, ReservingATakenRangeFailsWithInvalidAddress) {
  ASSERT_EQ(GuestVirtualAlloc(0x40000000, 0x20000, kMemReserve, kPageNoAccess), 0x40000000u);
  // Overlaps the second half of the reservation, which covers 0x40000000 to 0x4001FFFF. The last
  // request of the test starts at the first address after it.
  EXPECT_EQ(GuestVirtualAlloc(0x40010000, 0x10000, kMemReserve, kPageNoAccess), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidAddress);
  EXPECT_EQ(GuestVirtualAlloc(0x40020000, 0x10000, kMemReserve, kPageNoAccess), 0x40020000u) << "right after it is free";
}

TEST_F(VirtualMemoryTest, CommitsOnlyInsideAReservation) {
  ASSERT_EQ(GuestVirtualAlloc(0x40000000, 0x40000, kMemReserve, kPageNoAccess), 0x40000000u);
  // The commit covers each page the range touches: 0x40001234 to 0x40001333 lies in one page, so
  // the result rounds down to 0x40001000 and the page at 0x40002000 stays uncommitted.
  EXPECT_EQ(GuestVirtualAlloc(0x40001234, 0x100, kMemCommit, kPageReadWrite), 0x40001000u);
  EXPECT_TRUE(memory().IsAccessible(0x40001000, 0x1000, memory::kProtectReadWrite));
  EXPECT_FALSE(memory().IsAccessible(0x40002000, 0x1000));
  // With 64 KiB pages the commit covers whole 64 KiB pages.
  EXPECT_EQ(GuestVirtualAlloc(0x40010000, 0x100, kMemLargePages | kMemCommit, kPageReadWrite), 0x40010000u);
  EXPECT_TRUE(memory().IsAccessible(0x40010000, 0x10000, memory::kProtectReadWrite));
  // Past the reservation's end, and outside any reservation.
  EXPECT_EQ(GuestVirtualAlloc(0x4003F000, 0x2000, kMemCommit, kPageReadWrite), 0u);
  // The range ends at 0x40041000, one page beyond the reservation's end at 0x40040000, so the
  // whole commit is refused although its first page lies inside.
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidAddress);
  EXPECT_EQ(GuestVirtualAlloc(0x50000000, 0x1000, kMemCommit, kPageReadWrite), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidAddress);
  // Commit without an address reserves as well.
  const uint32_t both = GuestVirtualAlloc(0, 0x1800, kMemCommit, kPageReadWrite);
  ASSERT_NE(both, 0u);
  // 0x1800 bytes round up to two pages of 0x1000.
  EXPECT_TRUE(memory().IsAccessible(both, 0x2000, memory::kProtectReadWrite));
}

TEST_F(VirtualMemoryTest, RejectsMalformedRequests) {
  struct Case {
    uint32_t address, size, type, protect;
    uint32_t error;
  };
  // The first four rows are malformed in themselves: no size, no type, no protection, two
  // protections at once. The next two name an address that cannot be had, and the last leaves the
  // address open but asks for more than any free range holds, which gives a different error.
  const Case cases[] = {
      {0, 0, kMemReserve, kPageReadWrite, kErrorInvalidParameter},
      {0, 0x1000, 0, kPageReadWrite, kErrorInvalidParameter},
      {0, 0x1000, kMemReserve, 0, kErrorInvalidParameter},
      {0, 0x1000, kMemReserve, kPageReadWrite | kPageReadOnly, kErrorInvalidParameter},
      {0x7EFF0000, 0x20000, kMemReserve, kPageReadWrite, kErrorInvalidAddress},  // into the device window
      {0x8000, 0x1000, kMemReserve, kPageReadWrite, kErrorInvalidAddress},       // the null guard
      {0, 0x7FFFFFFF, kMemReserve, kPageReadWrite, kErrorNotEnoughMemory},
  };
  for (const Case& c : cases) {
    // Cleared so that the code left by the previous case cannot satisfy this one's check.
    GuestSetLastError(0);
    EXPECT_EQ(GuestVirtualAlloc(c.address, c.size, c.type, c.protect), 0u) << std::hex << c.address << "+" << c.size;
    EXPECT_EQ(GuestGetLastError(), c.error) << std::hex << c.address << "+" << c.size;
  }
}

TEST_F(VirtualMemoryTest, QueryDescribesRunsOfPages) {
  ASSERT_EQ(GuestVirtualAlloc(0x40000000, 0x40000, kMemReserve, kPageNoAccess), 0x40000000u);
  ASSERT_EQ(GuestVirtualAlloc(0x40010000, 0x10000, kMemCommit, kPageReadWrite), 0x40010000u);

  // An address inside a page is answered for its whole page, so the base is 0x40000000. The run
  // ends at 0x40010000, where the state changes to committed, although the reservation goes on.
  const MemoryBasicInformation reserved = QueryOrFail(0x40000010);
  EXPECT_EQ(reserved.base_address, 0x40000000u);
  EXPECT_EQ(reserved.allocation_base, 0x40000000u);
  EXPECT_EQ(reserved.allocation_protect, kPageNoAccess);
  EXPECT_EQ(reserved.region_size, 0x10000u);
  EXPECT_EQ(reserved.state, kMemStateReserve);
  EXPECT_EQ(reserved.type, kMemTypePrivate);

  const MemoryBasicInformation committed = QueryOrFail(0x40010000);
  // The run stops at 0x40020000, where the same reservation continues uncommitted.
  EXPECT_EQ(committed.region_size, 0x10000u);
  EXPECT_EQ(committed.state, kMemStateCommit);
  EXPECT_EQ(committed.protect, kPageReadWrite);

  const MemoryBasicInformation free = QueryOrFail(0x40040000);
  EXPECT_EQ(free.state, kMemStateFree);
  EXPECT_EQ(free.allocation_base, 0u);
  EXPECT_EQ(free.type, 0u);
  EXPECT_EQ(free.base_address, 0x40040000u);
  // Querying the first address after the free run has to give another state, or the run was
  // reported too short.
  EXPECT_NE(QueryOrFail(free.base_address + free.region_size).state, kMemStateFree) << "up to the next taken page";
}

TEST_F(VirtualMemoryTest, QueryFailsOutsideTheUserRangeAndNeverReportsSizeZero) {
  EXPECT_EQ(GuestVirtualQuery(kUserRangeEnd, kInfo, sizeof(MemoryBasicInformation)), 0u);
  EXPECT_EQ(GuestVirtualQuery(0x0000FFFF, kInfo, sizeof(MemoryBasicInformation)), 0u);
  EXPECT_EQ(GuestVirtualQuery(0x90000000, kInfo, sizeof(MemoryBasicInformation)), 0u);
  EXPECT_EQ(GuestVirtualQuery(0x40000000, kInfo, 27), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  // A walk from query to query, as the heap's range search makes, covers the range and ends.
  ASSERT_NE(GuestVirtualAlloc(0x20000000, 0x50000, kMemReserve | kMemCommit, kPageReadWrite), 0u);
  // 64 bits wide, so that adding region sizes cannot wrap.
  uint64_t address = kUserRangeStart;
  int queries = 0;
  while (GuestVirtualQuery(uint32_t(address), kInfo, sizeof(MemoryBasicInformation)) != 0) {
    const MemoryBasicInformation info = *memory().At<MemoryBasicInformation>(kInfo);
    // Each run has to start exactly where the last one ended, so the walk neither skips nor
    // repeats a page. A size of 0 would keep it in place for good, and the limit of 100 queries
    // ends a walk that does not finish.
    ASSERT_EQ(info.base_address, address);
    ASSERT_NE(info.region_size, 0u);
    address += info.region_size;
    ASSERT_LT(++queries, 100);
  }
  EXPECT_EQ(address, kUserRangeEnd);
}

TEST_F(VirtualMemoryTest, DecommitsAndReleases) {
  ASSERT_EQ(GuestVirtualAlloc(0x40000000, 0x40000, kMemReserve | kMemCommit, kPageReadWrite), 0x40000000u);
  *memory().At<uint32_t>(0x40020000) = 0x12345678;
  // Gives up the upper half only. The pages go back to reserved, so they can be committed again
  // without a new reservation, and the lower half stays committed.
  EXPECT_NE(GuestVirtualFree(0x40020000, 0x20000, kMemDecommit), 0u);
  EXPECT_EQ(QueryOrFail(0x40020000).state, kMemStateReserve);
  EXPECT_EQ(QueryOrFail(0x40000000).state, kMemStateCommit);
  EXPECT_NE(GuestVirtualAlloc(0x40020000, 0x1000, kMemCommit, kPageReadWrite), 0u);
  EXPECT_EQ(*memory().At<uint32_t>(0x40020000), 0u) << "decommitted pages come back zeroed";

  // 0x40030000 + 0x20000 ends at 0x40050000, past the end at 0x40040000.
  EXPECT_EQ(GuestVirtualFree(0x40030000, 0x20000, kMemDecommit), 0u) << "past the reservation";
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidAddress);
  EXPECT_EQ(GuestVirtualFree(0x40000000, 0x1000, kMemRelease), 0u) << "release takes size 0";
  EXPECT_EQ(GuestVirtualFree(0x40010000, 0, kMemRelease), 0u) << "release takes the base";
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(GuestVirtualFree(0x40000000, 0, kMemDecommit | kMemRelease), 0u);

  // Succeeds after the refused calls above, so none of them gave up the reservation.
  EXPECT_NE(GuestVirtualFree(0x40000000, 0, kMemRelease), 0u);
  const MemoryBasicInformation free = QueryOrFail(0x40000000);
  EXPECT_EQ(free.state, kMemStateFree);
  // The freed range may join free space after it, so its run can be longer than the reservation
  // was.
  EXPECT_GE(free.region_size, 0x40000u);
  EXPECT_EQ(GuestVirtualAlloc(0x40000000, 0x40000, kMemReserve, kPageNoAccess), 0x40000000u) << "free again";
}

}  // namespace
}  // namespace orvix::console
