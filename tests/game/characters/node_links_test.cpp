// Node links of an animation record through their guest registrations: the block made with the
// first link, the axis bits, slots taken in order and freed one by one, the last link freeing the
// block, the ignored calls, and a link while all four slots are taken.
#include "game/characters/playback/node_links.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/characters/playback/anim_record.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

// Sets and removes node links on a zeroed animation record through the guest registrations, and
// reads the results straight from the block the record points to. Each node has one table byte:
// the slot number from bit 3 up, and in the low three bits a set bit for each axis that is not
// linked, so 7 means no link. Slots hold a target and a mode. The block lives from the first link
// to the removal of the last, and teardown frees the links before the base fixture goes, also when
// a test has left none.
class NodeLinksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    record_ = NewZeroed(sizeof(AnimRecord));
  }
  void TearDown() override {
    Free();
    GameObjectTest::TearDown();
  }

  // A nonzero fx, fy or fz links that axis; all three zero ask for the node's link to be removed.
  void Set(uint32_t node, uint8_t fx, uint8_t fy, uint8_t fz, uint8_t mode = 0) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimNodeLinkSet), record_, node, fx, fy, fz, mode);
  }
  void Free() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimNodeLinksFree), record_); }
  AnimRecord& Record() { return At<AnimRecord>(record_); }
  AnimNodeLinks& Links() { return At<AnimNodeLinks>(Record().override_targets); }
  // The three fields are set and cleared together, so a record with only some of them zero counts
  // as having a block.
  bool NoBlock() {
    return Record().override_flags == 0 && Record().override_targets == 0 && Record().override_modes == 0;
  }

  uint32_t record_ = 0;
};

TEST_F(NodeLinksTest, FirstLinkMakesTheBlockWithEveryOtherNodeUnlinked) {
  ASSERT_TRUE(NoBlock());
  Set(5, 1, 0, 0, 2);
  ASSERT_FALSE(NoBlock());
  const uint32_t block = Record().override_targets;
  // The flags and modes fields point into the block that the targets field starts, so there is one
  // allocation behind all three.
  EXPECT_EQ(uint32_t(Record().override_flags), block + offsetof(AnimNodeLinks, table));
  EXPECT_EQ(uint32_t(Record().override_modes), block + offsetof(AnimNodeLinks, modes));
  EXPECT_NE(uint32_t(Links().targets[0]), 0u);
  for (uint32_t k = 1; k < kNodeLinkSlots; ++k) EXPECT_EQ(uint32_t(Links().targets[k]), 0u) << k;
  EXPECT_EQ(Links().modes[0], 2);
  // Node 5 has only x linked: 7 with bit 0 cleared is 6, in slot 0.
  for (uint32_t n = 0; n < kNodeLinkNodes; ++n) EXPECT_EQ(Links().table[n], n == 5 ? 6 : 7) << n;
}

TEST_F(NodeLinksTest, LinkedAxesClearTheirBitsAndSlotsFollowInOrder) {
  struct Case {
    uint8_t fx, fy, fz;
    uint8_t axes;
  };
  // The 9 shows that any nonzero value links an axis. The last case clears bits 0 and 2, leaving
  // 2, and in slot 3 its byte is 3 * 8 + 2 = 26.
  const Case cases[] = {{1, 0, 0, 6}, {0, 1, 0, 5}, {0, 0, 1, 3}, {9, 0, 1, 2}};
  for (uint32_t i = 0; i < 4; ++i) {
    Set(10 + i, cases[i].fx, cases[i].fy, cases[i].fz, uint8_t(i + 1));
    EXPECT_EQ(Links().table[10 + i], uint8_t(i << 3 | cases[i].axes)) << i;
    EXPECT_EQ(Links().modes[i], i + 1);
  }
  Free();
  Set(3, 1, 1, 1);
  // Zero is thus a valid linked entry, so a cleared table would not mean unlinked nodes; new
  // blocks must be filled with 7.
  EXPECT_EQ(Links().table[3], 0) << "all three axes linked, slot 0";
}

TEST_F(NodeLinksTest, RemovingFreesTheSlotAndTheLastLinkTheBlock) {
  Set(5, 1, 0, 0);
  Set(9, 0, 1, 0);
  const uint32_t block = Record().override_targets;
  ASSERT_NE(uint32_t(Links().targets[1]), 0u);
  // Slot 0 is still in use by node 5, so only slot 1 may be emptied and the block has to stay.
  Set(9, 0, 0, 0);
  EXPECT_EQ(uint32_t(Record().override_targets), block) << "the block stays";
  EXPECT_EQ(uint32_t(Links().targets[1]), 0u);
  EXPECT_NE(uint32_t(Links().targets[0]), 0u);
  EXPECT_EQ(Links().table[9], 7);

  Set(5, 0, 0, 0);
  EXPECT_TRUE(NoBlock());
}

TEST_F(NodeLinksTest, IgnoredCallsChangeNothing) {
  Set(200, 1, 0, 0);
  Set(128, 1, 1, 1);
  EXPECT_TRUE(NoBlock()) << "nodes past the table";
  Set(7, 0, 0, 0);
  EXPECT_TRUE(NoBlock()) << "removal without a block";
  Set(5, 1, 0, 0);
  // A node without a link reads 7, whose slot bits are 0, the same as node 5's; the removal must
  // not empty slot 0 because of that.
  Set(6, 0, 0, 0);
  EXPECT_NE(uint32_t(Links().targets[0]), 0u) << "removal of a node without a link";
  EXPECT_EQ(Links().table[5], 6);
}

TEST_F(NodeLinksTest, RelinkingANodeKeepsItsSlotAndTarget) {
  Set(5, 1, 0, 0);
  const uint32_t target = Links().targets[0];
  Set(5, 0, 0, 1, 1);
  EXPECT_EQ(Links().table[5], uint8_t(0 << 3 | 3)) << "new axes in the same slot";
  EXPECT_EQ(uint32_t(Links().targets[0]), target);
  EXPECT_EQ(Links().modes[0], 1);
  for (uint32_t k = 1; k < kNodeLinkSlots; ++k) EXPECT_EQ(uint32_t(Links().targets[k]), 0u) << k;
  // Relinking every node again and again never runs out of slots.
  for (uint32_t round = 0; round < 3; ++round) {
    // Twelve calls go to nodes 5 to 8 with only four slots, which works only if a linked node
    // reuses its own.
    for (uint32_t n = 0; n < kNodeLinkSlots; ++n) Set(n + 5, 0, 1, 0, uint8_t(round));
  }
  for (uint32_t n = 0; n < kNodeLinkSlots; ++n) EXPECT_EQ(Links().table[n + 5] & kNodeLinkAxes, 5) << n;
  // Removing it frees its one slot; the last link's removal frees the block.
  for (uint32_t n = 0; n < kNodeLinkSlots; ++n) Set(n + 5, 0, 0, 0);
  EXPECT_TRUE(NoBlock());
}

TEST_F(NodeLinksTest, ALinkWithAllFourSlotsTakenIsRefused) {
  for (uint32_t n = 0; n < kNodeLinkSlots; ++n) Set(n, 1, 0, 0, uint8_t(n));
  // A copy, not a reference, since the refused call below could change the live block.
  const AnimNodeLinks before = Links();
  Set(20, 0, 1, 0, 9);
  const AnimNodeLinks& after = Links();
  EXPECT_EQ(after.table[20], 7);
  for (uint32_t k = 0; k < kNodeLinkSlots; ++k) {
    EXPECT_EQ(uint32_t(after.targets[k]), uint32_t(before.targets[k])) << k;
    EXPECT_EQ(after.modes[k], before.modes[k]) << k;
  }
  // A freed slot is taken again.
  Set(2, 0, 0, 0);
  Set(20, 0, 1, 0, 9);
  // Node 2 held slot 2, so node 20 takes it: 2 * 8 + 5 = 21, where 5 leaves only y linked.
  EXPECT_EQ(Links().table[20], uint8_t(2 << 3 | 5));
  EXPECT_EQ(Links().modes[2], 9);
}

}  // namespace
}  // namespace tarn::characters
