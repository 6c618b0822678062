// The slot table: its reset, the free and used lists through acquisition, an object's attachment,
// and the collector's walk of the used slots and the handed-out body chains.
#include "game/physics/slot_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/sound/sound_startup.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::physics {
namespace {

using objects::ObjectTypeBits;

class SlotTableTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    table_ = NewZeroed(sizeof(SlotTable));
    // The reset writes the list links and the bookkeeping but leaves the slots' other contents, so
    // clearing the slots is a step of its own. The global is set once the table is ready.
    SlotTableReset(table_);
    SlotTableClearSlots(table_);
    *g_slot_table = table_;
  }
  void TearDown() override {
    *g_slot_table = 0;
    GameObjectTest::TearDown();
  }
  // Goes through the global, not table_, because a collection can move the table. A reference
  // taken before a collection must not be used after it.
  SlotTable& Table() { return At<SlotTable>(*g_slot_table); }
  // The zero arguments include the points per strand, so an acquire takes a slot and records the
  // render object without building an instance.
  uint8_t Acquire(uint32_t render = 0) { return SlotTableAcquire(*g_slot_table, render, 0, 0, 0, 0, 0); }
  std::vector<uint8_t> UsedList() {
    std::vector<uint8_t> order;
    // The end marker is not below kSlotCount, which ends the walk. The size test stops a list that
    // loops back on itself at kSlotCount + 1 entries, one more than a correct list can have, so a
    // cycle fails the comparison instead of hanging.
    for (uint8_t s = Table().used_head; s < kSlotCount && order.size() <= kSlotCount; s = Table().slots[s].next) {
      order.push_back(s);
    }
    return order;
  }
  // A copy of the entire table. Comparing two copies catches a stray write to any slot, chain or
  // list head, which checks of single fields could miss.
  std::vector<uint8_t> Bytes() {
    const uint8_t* p = &At<uint8_t>(*g_slot_table);
    return {p, p + sizeof(SlotTable)};
  }
  uint32_t NewAttachable() {
    const uint32_t object = NewObject(ObjectTypeBits::kWantsExtension);
    EXPECT_NE(Object(object).type & ObjectTypeBits::kExtension, 0u);
    Extension(object);
    Object(object).render = NewZeroed(16);
    return object;
  }

  uint32_t table_ = 0;
};

// An acquire takes the head of the free list and puts it at the front of the used list. Slot 0
// goes out first and so ends at the back. Running out is reported by returning kSlotListEnd, which
// callers must test before using the result as an index.
TEST_F(SlotTableTest, AcquiresHandOutEverySlotInOrderThenNone) {
  for (uint32_t k = 0; k < kSlotCount; ++k) ASSERT_EQ(Acquire(), k);
  const std::vector<uint8_t> full = Bytes();
  EXPECT_EQ(Acquire(), kSlotListEnd);
  EXPECT_EQ(Bytes(), full) << "a failed acquire changes nothing";
  EXPECT_EQ(Table().free_head, kSlotListEnd);
  const std::vector<uint8_t> used = UsedList();
  ASSERT_EQ(used.size(), kSlotCount);
  EXPECT_EQ(used.front(), kSlotCount - 1) << "newest first";
  EXPECT_EQ(used.back(), 0);
}

TEST_F(SlotTableTest, TheUsedListRunsNewestFirstWithItsPreviousLinks) {
  const uint32_t render = NewZeroed(16);
  const uint8_t first = Acquire(render);
  const uint8_t second = Acquire();
  EXPECT_EQ(UsedList(), (std::vector<uint8_t>{second, first}));
  const SlotTable& t = Table();
  EXPECT_EQ(t.slots[second].previous, kSlotNoPrevious);
  // Taking the second slot has to rewrite the first one's previous link as well, since the list is
  // linked both ways and new slots enter at the front.
  EXPECT_EQ(t.slots[first].previous, second);
  EXPECT_EQ(t.slots[first].next, kSlotListEnd);
  EXPECT_EQ(t.slots[first].own_index, first);
  EXPECT_EQ(t.free_head, 2);
  // Points per strand 0: the render object is only recorded, no instance is made.
  EXPECT_EQ(t.slots[first].render_object, render);
  EXPECT_EQ(t.slots[first].point_count, 0u);
  EXPECT_EQ(t.slots[first].points, 0u);
}

TEST_F(SlotTableTest, AResetFreesEverySlotAndChainAndKeepsTheSlotsContents) {
  Acquire();
  Acquire();
  SlotTable& t = Table();
  // Marks contents that the reset should keep (the owner) next to values it should rewrite (the
  // chain id, the chain's kind, the count and the started flag).
  t.slots[1].owner = 0x1234;
  t.slots[1].start_chain_id = 7;
  t.chains[3].kind = 2;
  t.chain_count = 4;
  t.started = 1;
  SlotTableReset(table_);
  EXPECT_EQ(t.free_head, 0);
  EXPECT_EQ(t.used_head, kSlotListEnd);
  EXPECT_EQ(t.chain_count, 0u);
  EXPECT_EQ(t.started, 0u);
  EXPECT_EQ(t.chains[3].kind, 0u);
  EXPECT_EQ(t.slots[1].owner, 0x1234u) << "only the bookkeeping is rewritten";
  for (uint32_t k = 0; k < kSlotCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t.slots[k].start_chain_id, kTubeNoChain);
    // The free list is rebuilt in index order: slot 1 links to 2 and back to 0. The two ends use
    // different markers, kSlotListEnd after the last slot and kSlotNoPrevious before slot 0.
    EXPECT_EQ(t.slots[k].next, k + 1 < kSlotCount ? k + 1 : kSlotListEnd);
    EXPECT_EQ(t.slots[k].previous, k == 0 ? kSlotNoPrevious : k - 1);
  }
  EXPECT_EQ(Acquire(), 0);
}

TEST_F(SlotTableTest, AttachingLinksTheObjectAndItsSlotBothWays) {
  const uint32_t object = NewAttachable();
  SlotTableAttachObject(object);
  const uint32_t slot = Extension(object).instance_entry;
  ASSERT_EQ(slot, SlotAddress(table_, 0));
  EXPECT_EQ(At<TubeInstance>(slot).owner, object);
  EXPECT_EQ(At<TubeInstance>(slot).render_object, Object(object).render);
  EXPECT_EQ(At<TubeInstance>(slot).point_count, 0u) << "no mesh is built here";
  // Attaching again must not take a second slot, or the first would stay in the used list with no
  // object pointing at it.
  SlotTableAttachObject(object);
  EXPECT_EQ(Extension(object).instance_entry, slot) << "an attached object keeps its slot";
  EXPECT_EQ(UsedList(), (std::vector<uint8_t>{0}));

  // Without a part table the slot is still taken and serves the object.
  const uint32_t bare = NewObject(0);
  SlotTableAttachObject(bare);
  EXPECT_EQ(Table().slots[1].owner, bare);
}

TEST_F(SlotTableTest, AttachingToAFullTableWritesNothingAndLeavesTheLinkNull) {
  while (Acquire() != kSlotListEnd) {
  }
  const uint32_t object = NewAttachable();
  Extension(object).instance_entry = 0;
  // Taken after the table is full, so a difference later can come from the attach calls alone.
  const std::vector<uint8_t> full = Bytes();
  SlotTableAttachObject(object);
  EXPECT_EQ(Bytes(), full);
  EXPECT_EQ(Extension(object).instance_entry, 0u);
  SlotTableAttachObject(0);  // no object: nothing
  EXPECT_EQ(Bytes(), full);
}

class SlotTableMarkTest : public SlotTableTest {
 protected:
  // A block that the next collection moves down by the size of the gap freed in front of it.
  uint32_t MovingBlock() {
    // The gap is allocated before the block so that it lies below it. It is freed in Collect, not
    // here, so the block keeps its address while the test stores it in the table.
    gaps_.push_back(NewZeroed(64));
    return NewZeroed(32);
  }
  // Frees the gaps, then runs a collection with roots as its root walk. What a test wants to keep
  // must be relocated and visited in that callback. Clearing gaps_ keeps a later call from freeing
  // the same blocks again.
  void Collect(std::function<void()> roots) {
    for (uint32_t gap : gaps_) core::HeapFreeLocked(gap);
    gaps_.clear();
    SetRoots(std::move(roots));
    core::GcCollect();
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
  std::vector<uint32_t> gaps_;
};

TEST_F(SlotTableMarkTest, UsedSlotsAndHandedOutChainsFollowTheirMovedBlocks) {
  const uint8_t used = Acquire();
  SlotTable& t = Table();
  TubeInstance& in_use = t.slots[used];
  be<uint32_t>* fields[] = {&in_use.points,   &in_use.force_sources, &in_use.point_flags,
                            &in_use.links,    &in_use.chain_ids,     &in_use.owner,
                            &in_use.render_object, &in_use.mesh_set, &in_use.mesh_resource};
  std::vector<uint32_t> old;
  for (be<uint32_t>* f : fields) old.push_back(*f = MovingBlock());
  TubeInstance& free_slot = t.slots[5];
  // One acquire took slot 0, so slot 5 is still free. Its pointer should stay at the old address
  // even though its block moves.
  const uint32_t free_old = free_slot.owner = MovingBlock();
  // The count decides which chains are walked: with 1, chain 0 is handed out and chain 1 lies
  // beyond it.
  t.chain_count = 1;
  t.chains[0].kind = uint8_t(TubeBodyChainKind::kBodies);
  const uint32_t chain_old = t.chains[0].bodies = MovingBlock();
  const uint32_t beyond_old = t.chains[1].bodies = MovingBlock();
  std::vector<uint32_t> moved;
  Collect([&] {
    // The test asks the collector for the new addresses itself, so it knows where blocks went that
    // the table does not walk. The nine fields fill moved[0] to moved[8], then follow the free
    // slot's block at 9, chain 0's at 10 and chain 1's at 11.
    for (uint32_t value : old) moved.push_back(core::GcRelocatePointer(value, 0));
    moved.push_back(core::GcRelocatePointer(free_old, 0));
    moved.push_back(core::GcRelocatePointer(chain_old, 0));
    moved.push_back(core::GcRelocatePointer(beyond_old, 0));
    for (uint32_t block : old) core::GcVisitObject(core::GcRelocatePointer(block, 0));
    for (uint32_t block : {free_old, chain_old, beyond_old}) core::GcVisitObject(core::GcRelocatePointer(block, 0));
    SlotTableGcMark(core::GcRelocateField(*g_slot_table));
  });
  SlotTable& after = Table();
  const TubeInstance& s = after.slots[used];
  const uint32_t now[] = {s.points, s.force_sources, s.point_flags, s.links, s.chain_ids,
                          s.owner,  s.render_object, s.mesh_set,    s.mesh_resource};
  for (size_t i = 0; i < std::size(now); ++i) {
    ASSERT_NE(moved[i], 0u) << "field " << i << " did not move";
    EXPECT_EQ(now[i], moved[i]) << "field " << i;
  }
  EXPECT_EQ(after.slots[5].owner, free_old) << "a free slot is not walked";
  EXPECT_EQ(after.chains[0].bodies, moved[std::size(now) + 1]);
  EXPECT_EQ(after.chains[1].bodies, beyond_old) << "a chain not handed out is not walked";
}

// Walking a table twice in one collection would relocate addresses that are already new. The test
// writes an old address between two marks; it survives if the second mark is skipped.
TEST_F(SlotTableMarkTest, ASecondMarkInOneCollectionDoesNothing) {
  const uint8_t used = Acquire();
  const uint32_t block = MovingBlock();
  uint32_t relocated = 0;
  Collect([&] {
    relocated = core::GcRelocatePointer(block, 0);
    core::GcVisitObject(relocated);
    const uint32_t table = core::GcRelocateField(*g_slot_table);
    SlotTableGcMark(table);
    // A stale pointer written after the first mark: a second walk would relocate it.
    core::GuestRef<SlotTable>(table).slots[used].owner = block;
    SlotTableGcMark(table);
  });
  ASSERT_NE(relocated, 0u);
  // Without a real move the old and new addresses would be equal, and the last check would pass
  // whether or not the slot was walked again.
  ASSERT_NE(relocated, block);
  EXPECT_EQ(Table().slots[used].owner, block);
}

TEST_F(SlotTableMarkTest, TheSoundFrontEndsRootWalkMovesTheTableAndItsSlots) {
  const uint32_t gap = NewZeroed(256);
  const uint32_t table = NewZeroed(sizeof(SlotTable));  // above the gap: it moves
  SlotTableReset(table);
  *g_slot_table = table;
  const uint8_t used = Acquire();
  const uint32_t owner = MovingBlock();
  Table().slots[used].owner = owner;
  // This gap is not in gaps_, so it is freed by hand. Its 256 bytes lie below the table and make
  // the table itself move, not just the owner's block.
  core::HeapFreeLocked(gap);
  uint32_t moved_owner = 0;
  Collect([&] {
    moved_owner = core::GcRelocatePointer(owner, 0);
    core::GcVisitObject(moved_owner);
    // No direct mark call here: the root walk has to update the global pointer to the table and
    // also reach the pointers inside its used slots.
    sound::GameRelocateRoots();
  });
  ASSERT_LT(uint32_t(*g_slot_table), table);
  ASSERT_NE(moved_owner, 0u);
  EXPECT_EQ(Table().slots[used].owner, moved_owner);
  EXPECT_EQ(Table().used_head, used);
}

}  // namespace
}  // namespace tarn::physics
