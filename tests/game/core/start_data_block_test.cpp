// The start data block: its release frees the data only when the block owns it, and the
// collector's walk follows the block and its data when they move.
#include "game/core/start_data_block.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::core {
namespace {

// A freed block may no longer appear in the walk under its own address, so not finding it counts
// as not in use. A block the walk reports as fast does not count either.
bool InUse(const test::HeapWalk& walk, uint32_t payload) {
  const test::WalkedBlock* b = walk.Find(BlockOfPayload(payload));
  return b != nullptr && b->in_use && !b->fast;
}

class StartDataBlockTest : public test::CollectorTest {};

TEST_F(StartDataBlockTest, ReleaseFreesTheDataOnlyWhenTheBlockOwnsIt) {
  // Flag 1 means the block owns its data. With 0 only the block is freed and the data stays in
  // use; with 1 both go.
  for (const uint32_t flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    const uint32_t data = NewLocked(64);
    const uint32_t block = DataBlockNewEmpty();
    ASSERT_NE(block, 0u);
    At<DataBlock>(block) = {flag, data};
    // The return value is the block's old address, compared only as a number, since the call has
    // already freed the block.
    EXPECT_EQ(DataBlockRelease(block, 1), block);
    test::HeapWalk walk;
    ASSERT_TRUE(test::CheckHeapInvariants(&walk));
    EXPECT_FALSE(InUse(walk, block));
    EXPECT_EQ(InUse(walk, data), flag == 0) << "data the block does not own stays";
  }
}

TEST_F(StartDataBlockTest, TheRootWalkFollowsTheBlockAndItsData) {
  // Allocated below the other two and freed before the collection, so both the block and its data
  // have room to move down.
  const uint32_t filler = NewLocked(0x800);
  const uint32_t block = DataBlockNewEmpty();
  const uint32_t data = NewLocked(32);
  At<DataBlock>(block) = {1, data};
  *g_start_data_block = block;
  HeapFreeLocked(filler);
  SetRoots([] { GcRelocateStartDataBlock(); });
  GcCollect();
  // The walk updates the global, so the moved block is reached through it. Its data field must
  // have been updated as well, because the data moved separately.
  const uint32_t moved = *g_start_data_block;
  EXPECT_LT(moved, block);
  EXPECT_LT(uint32_t(At<DataBlock>(moved).data), data);
  EXPECT_EQ(At<DataBlock>(moved).flag, 1u);
  *g_start_data_block = 0;
}

}  // namespace
}  // namespace tarn::core
