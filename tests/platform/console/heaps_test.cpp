/*
 * Tests the guest's two allocators, the runtime heap behind malloc and operator new and the
 * process heap behind the HeapAlloc calls. Blocks are guest addresses, with 0 meaning failure, and
 * the tests watch which addresses come back to learn how freed space is joined and reused. The
 * last two replace the guest memory under the heaps, which must then drop what they knew of the
 * old one.
 */
#include "orvix/console/heaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "orvix/console/errors.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

using HeapsTest = test::GuestMemoryTest;

TEST_F(HeapsTest, RuntimeHeapHandsOutAlignedDistinctBlocks) {
  std::set<uint32_t> blocks;
  // A request for 0 bytes must still get a block of its own, and the sizes around 16 probe the
  // rounding to the alignment.
  for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 0x100000u}) {
    const uint32_t block = GuestMalloc(size);
    ASSERT_NE(block, 0u) << size;
    EXPECT_EQ(block % 16, 0u);
    EXPECT_TRUE(memory().IsAccessible(block, std::max(size, 1u), memory::kProtectReadWrite));
    EXPECT_TRUE(blocks.insert(block).second) << "a request of " << size << " got a block in use";
  }
  for (uint32_t block : blocks) GuestFree(block);
  GuestFree(0);
  // Freed space is used again.
  const uint32_t again = GuestMalloc(0x100000);
  EXPECT_TRUE(blocks.count(again));
}

// Tries all six orders of freeing three neighbours, so joining is tested with the block before,
// the block after and both sides at once.
TEST_F(HeapsTest, FreedNeighboursJoinIntoOneBlockInEveryOrder) {
  const uint32_t orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    uint32_t blocks[3];
    for (uint32_t& b : blocks) b = GuestMalloc(64);
    const uint32_t fence = GuestMalloc(64);  // the three never join the free space past them
    // Blocks of 64 bytes lie exactly 64 apart, with nothing stored between them. The joined size
    // of 3 * 64 = 192 depends on this, so the test stops here if it does not hold.
    ASSERT_EQ(blocks[1], blocks[0] + 64);
    ASSERT_EQ(blocks[2], blocks[1] + 64);
    ASSERT_EQ(fence, blocks[2] + 64);
    for (uint32_t i : order) GuestFree(blocks[i]);
    // The one free block of exactly this size is the best fit, at the first block's address.
    const uint32_t joined = GuestMalloc(192);
    EXPECT_EQ(joined, blocks[0]) << order[0] << order[1] << order[2];
    GuestFree(joined);
    EXPECT_EQ(GuestMalloc(64), blocks[0]) << "the joined block is split again";
    // Everything is given back so that the next order starts from the same free space.
    GuestFree(blocks[0]);
    GuestFree(fence);
  }
}

TEST_F(HeapsTest, RuntimeHeapFailureSetsTheErrorNumber) {
  // Cleared first, so the error number read below must come from the failed request.
  SetGuestErrno(0);
  EXPECT_EQ(GuestMalloc(0xFFFFFFF0), 0u);
  EXPECT_EQ(*memory().At<be<uint32_t>>(GuestErrno()), kErrnoOutOfMemory);
  EXPECT_EQ(GuestOperatorNew(0xFFFFFFF0), 0u);
  const uint32_t object = GuestOperatorNew(24);
  ASSERT_NE(object, 0u);
  GuestOperatorDelete(object);
}

TEST_F(HeapsTest, ProcessHeapZeroesOnRequestAndChecksItsArguments) {
  const uint32_t heap = GuestGetProcessHeap();
  ASSERT_NE(heap, 0u);
  EXPECT_EQ(GuestGetProcessHeap(), heap);
  const uint32_t dirty = GuestHeapAlloc(heap, 0, 64);
  ASSERT_NE(dirty, 0u);
  // Dirties the block before it is freed, so the zeroes found later can only come from
  // kHeapZeroMemory.
  std::memset(memory().TranslateVirtual(dirty), 0xAB, 64);
  ASSERT_NE(GuestHeapFree(heap, 0, dirty), 0u);
  const uint32_t clean = GuestHeapAlloc(heap, kHeapZeroMemory, 64);
  ASSERT_EQ(clean, dirty) << "the freed block is reused";
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(*memory().At<uint8_t>(clean + i), 0) << i;

  // An address inside a block is refused and the block stays allocated, as its proper free further
  // down still succeeds. Freeing 0 counts as success.
  EXPECT_EQ(GuestHeapFree(heap, 0, clean + 16), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidParameter);
  EXPECT_NE(GuestHeapFree(heap, 0, 0), 0u);
  EXPECT_EQ(GuestHeapAlloc(heap + 16, 0, 64), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_NE(GuestHeapFree(heap, 0, clean), 0u);
  EXPECT_EQ(GuestHeapFree(heap, 0, clean), 0u) << "freed twice";
}

TEST_F(HeapsTest, NewGuestMemoryGetsNewHeaps) {
  const uint32_t block = GuestMalloc(32);
  ASSERT_NE(block, 0u);
  // The new memory is built before the assignment destroys the old one, so the two have different
  // host addresses.
  memory_ = std::make_unique<memory::Memory>();
  ASSERT_TRUE(memory_->Initialize());
  // The old memory's blocks mean nothing here: the heap starts empty and hands out live pages.
  const uint32_t fresh = GuestMalloc(32);
  ASSERT_NE(fresh, 0u);
  EXPECT_TRUE(memory().IsAccessible(fresh, 32, memory::kProtectReadWrite));
  EXPECT_EQ(GuestHeapFree(GuestGetProcessHeap(), 0, block), 0u);
}

// A memory made where the old one stood has the same host address: the libraries still tell it
// apart and start afresh.
TEST_F(HeapsTest, AMemoryMadeAtTheSameHostAddressGetsNewHeaps) {
  const uint32_t block = GuestMalloc(32);
  ASSERT_NE(block, 0u);
  memory::Memory* at = memory_.get();
  // Destroys and rebuilds the object in place. The fixture's pointer still owns that storage and
  // will delete the new object as usual.
  at->~Memory();
  new (at) memory::Memory();
  ASSERT_TRUE(at->Initialize());
  ASSERT_EQ(memory::Memory::active(), at);
  const uint32_t fresh = GuestMalloc(32);
  ASSERT_NE(fresh, 0u);
  EXPECT_TRUE(memory().IsAccessible(fresh, 32, memory::kProtectReadWrite));
  EXPECT_EQ(GuestHeapFree(GuestGetProcessHeap(), 0, block), 0u);
}

}  // namespace
}  // namespace orvix::console
