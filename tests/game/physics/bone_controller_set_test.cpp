// Bone controllers' base operations and the controller-set list: the weight ramp, destroy and
// mark through the class table, removal of sets (listed, unlisted, twice, 0), clearing the list
// and the list's collector mark under a compaction.
#include "game/physics/bone_controller_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/characters/playback/anim_record.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/bone_controller.h"
#include "game/physics/object_id_list.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::physics {
namespace {

using orvix::be;

// Builds controllers, sets and owners as zeroed blocks in the guest heap and links them by
// address, as the routines under test expect. The id list is a global that outlives a single test,
// so it is emptied both before and after each one; an entry left behind would name a block of a
// heap that is gone.
class BoneControllerSetTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the class tables' routines
    // Needed before NewController, which gives each controller the base table's address, and
    // before the destroy test, which copies the table's contents.
    BoneControllerBaseClassInit();
    *g_object_id_list = IdList{};
  }
  void TearDown() override {
    *g_object_id_list = IdList{};
    GameObjectTest::TearDown();
  }

  // Returns the guest address of a zeroed controller that went through the base init, so the calls
  // made through its class table reach the base routines.
  uint32_t NewController() {
    const uint32_t c = NewZeroed(sizeof(BoneController));
    BoneControllerInitBase(c, g_bone_controller_base_class.address());
    return c;
  }
  BoneController& Controller(uint32_t c) { return At<BoneController>(c); }

  // An owner object with an animation record, and its set holding the given controllers (0 for
  // an empty slot), linked from the owner.
  struct MadeSet {
    uint32_t set, owner, controllers;
  };
  // Links owner and set both ways: the set's owner field names the object, and the id word of the
  // owner's animation record holds the set. The parent is an owner object, not a set, and 0 means
  // none. The count is stored in one byte, so pass no more than 255 controllers.
  MadeSet NewSet(const std::vector<uint32_t>& controllers, uint32_t parent = 0) {
    const uint32_t owner = NewZeroed(sizeof(objects::GameObject));
    Object(owner).anim = NewZeroed(sizeof(characters::AnimRecord));
    const uint32_t array = NewZeroed(uint32_t(4 * controllers.size()));
    for (size_t i = 0; i < controllers.size(); ++i) At<be<uint32_t>>(array + 4 * uint32_t(i)) = controllers[i];
    const uint32_t set = NewZeroed(sizeof(BoneControllerSet));
    BoneControllerSet& s = At<BoneControllerSet>(set);
    s.controllers = array;
    s.controller_count = uint8_t(controllers.size());
    s.owner = owner;
    s.parent = parent;
    Link(owner) = set;
    return {set, owner, array};
  }
  // Follows the object's anim field without a test, so the object must have an animation record,
  // as the owners made by NewSet do.
  be<uint32_t>& Link(uint32_t object) { return At<characters::AnimRecord>(Object(object).anim).id; }

  // The storage has room for 8 entries whatever is passed, so give no more than that. The tagged
  // count is stored as given and not counted from the entries; a caller that passes free marks and
  // needs the count right must pass it too.
  void MakeList(const std::vector<uint32_t>& entries, uint32_t tagged = 0) {
    IdList& l = *g_object_id_list;
    l.data = NewZeroed(4 * 8);
    l.capacity = 8;
    l.count = uint32_t(entries.size());
    l.tagged = tagged;
    for (size_t i = 0; i < entries.size(); ++i) Entry(uint32_t(i)) = entries[i];
  }
  be<uint32_t>& Entry(uint32_t i) { return At<be<uint32_t>>(g_object_id_list->data + 4 * i); }
  IdList& List() { return *g_object_id_list; }
  uint32_t ListAddress() { return g_object_id_list.address(); }

  // Whether the heap walk finds the payload's block in use (a freed small block sits on a fast list).
  bool InUse(uint32_t payload) {
    // Each question also checks the heap's invariants, so a damaged heap fails here even when the
    // block itself looks right. A block that the walk does not find fails the test instead of
    // passing for a freed one.
    test::HeapWalk walk;
    EXPECT_TRUE(test::CheckHeapInvariants(&walk));
    const test::WalkedBlock* b = walk.Find(core::BlockOfPayload(payload));
    EXPECT_NE(b, nullptr);
    return b != nullptr && b->in_use && !b->fast;
  }
};

TEST_F(BoneControllerSetTest, TheWeightRampReachesItsTargetInItsTimeAndSnapsWhenTimeRunsOut) {
  const uint32_t c = NewController();
  EXPECT_EQ(Controller(c).flags, kBoneControllerEnabled);
  // A ramp to 1 in 4 units of time: each update of 1 adds a quarter, giving 0.25, 0.5, 0.75 and 1.
  BoneControllerCallSetWeight(c, 1.0f, 4.0f);
  EXPECT_EQ(float(Controller(c).weight), kBoneControllerRestWeight) << "a real duration moves nothing yet";
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (const float w : expected) {
    BoneControllerCallUpdate(c, ListAddress(), 1.0f);
    EXPECT_FLOAT_EQ(float(Controller(c).weight), w);
  }
  EXPECT_EQ(float(Controller(c).weight), 1.0f) << "full weight exactly at the end of the ramp";
  EXPECT_EQ(float(Controller(c).ramp_time_left), 0.0f);

  BoneControllerCallSetWeight(c, 0.0f, 2.0f);
  // 5 is more than the 2 units left. Carried on in a straight line the weight would reach 1 - 5/2
  // = -1.5; it must stop at the target 0, and the time left must go to the rest value, not to -3.
  BoneControllerCallUpdate(c, ListAddress(), 5.0f);  // a step past the time left
  EXPECT_EQ(float(Controller(c).weight), 0.0f);
  EXPECT_EQ(float(Controller(c).ramp_time_left), float(kBoneControllerRestTime));

  BoneControllerCallSetWeight(c, 0.6f, kBoneControllerRestWeight);
  EXPECT_EQ(float(Controller(c).weight), 0.6f) << "the rest duration jumps at once";
  BoneControllerCallUpdate(c, ListAddress(), 0.0f);  // zero time left, zero step
  EXPECT_EQ(float(Controller(c).weight), 0.6f) << "no NaN from a finished ramp";
  EXPECT_EQ(Controller(c).flags, kBoneControllerEnabled);
}

TEST_F(BoneControllerSetTest, DestroyPutsTheBaseTableBackAndFreesOnlyWithBit0) {
  const uint32_t other_table = NewZeroed(sizeof(BoneControllerClass));
  // A copy under another address: destroy is still found through it, while the changed class_table
  // afterwards proves that destroy wrote the base table's address.
  At<BoneControllerClass>(other_table) = *g_bone_controller_base_class;
  const uint32_t c = NewZeroed(sizeof(BoneController));
  BoneControllerInitBase(c, other_table);
  // With 0 the object is torn down but its block stays, which is why its class_table can still be
  // read and destroy can be called on it again, this time with bit 0 set to free it.
  BoneControllerCallDestroy(c, 0);
  EXPECT_EQ(Controller(c).class_table, g_bone_controller_base_class.address());
  EXPECT_TRUE(InUse(c));
  BoneControllerCallDestroy(c, 1);
  EXPECT_FALSE(InUse(c));
}

// Three listed sets (the bound after the first two), a zero entry and a free mark.
class SetRemovalTest : public BoneControllerSetTest {
 protected:
  void SetUp() override {
    BoneControllerSetTest::SetUp();
    // The middle slot is empty, so destroying this set has to step over a 0 between two
    // controllers.
    a = NewSet({NewController(), 0, NewController()});
    b = NewSet({NewController()}, a.owner);  // hangs from a's owner
    c = NewSet({});
    // By index: 0 is a, 1 is b, 2 the zero entry, 3 is c and 4 an old free mark, which is why
    // tagged starts at 1. With the bound at 2, a and b lie below it and c does not.
    MakeList({a.set, b.set, 0, c.set, 0x51u | kIdListFreeBit}, 1);
    List().bound = 2;
  }
  MadeSet a{}, b{}, c{};
};

TEST_F(SetRemovalTest, RemovingAListedSetMarksItsEntryAndDestroysItOnce) {
  // Read now, because the array that holds these two addresses is freed together with the set.
  const uint32_t first = At<be<uint32_t>>(a.controllers), third = At<be<uint32_t>>(a.controllers + 8);
  RemoveFromIdList(ListAddress(), a.set);
  EXPECT_EQ(Entry(0), a.set | kIdListFreeBit);
  EXPECT_EQ(List().tagged, 2u);
  EXPECT_EQ(List().count, 5u) << "the array is never compacted";
  EXPECT_EQ(List().removed_below_bound, 1u);
  EXPECT_EQ(Link(a.owner), 0u);
  for (const uint32_t block : {a.set, a.controllers, first, third}) EXPECT_FALSE(InUse(block)) << std::hex << block;
  EXPECT_TRUE(InUse(b.set));

  // The second removal finds the address with the free bit set. That tells it apart from a set
  // that was never listed, which would be destroyed: here the blocks are gone already, so it may
  // log but must not count or free again.
  orvix::test::LogCapture log;
  RemoveFromIdList(ListAddress(), a.set);  // its entry is a free mark now
  EXPECT_EQ(List().tagged, 2u);
  EXPECT_EQ(log.Count("removed already"), 1u);
  EXPECT_TRUE(test::CheckHeapInvariants()) << "no second free";

  RemoveFromIdList(ListAddress(), c.set);  // at the bound
  EXPECT_EQ(List().removed_below_bound, 1u);
  EXPECT_EQ(Entry(3), c.set | kIdListFreeBit);
}

TEST_F(SetRemovalTest, AParentsRemovalUnlinksItFromTheSetsHangingFromIt) {
  const uint32_t parent_set = a.set;
  Link(a.owner) = parent_set;
  // The set of b names a's owner as its parent. Removing a's set clears the link in that owner, so
  // a lookup through the parent gives 0, while b's parent field still names the same object.
  RemoveFromIdList(ListAddress(), a.set);
  EXPECT_EQ(BoneControllerSetOf(a.owner), 0u);
  EXPECT_EQ(BoneControllerSetOf(b.owner), b.set) << "the child's own link stays";
  EXPECT_EQ(At<BoneControllerSet>(b.set).parent, a.owner);
}

TEST_F(SetRemovalTest, AnUnlistedSetIsStillDestroyedAndZeroMarksAZeroEntry) {
  // This set has an owner and a controller but no entry in the list, so its removal marks nothing
  // and tagged stays at 1, yet its blocks are freed.
  const MadeSet d = NewSet({NewController()});
  RemoveFromIdList(ListAddress(), d.set);
  EXPECT_EQ(List().tagged, 1u);
  EXPECT_FALSE(InUse(d.set));
  EXPECT_FALSE(InUse(d.controllers));

  // 0 is searched for like an address and matches the zero entry at index 2, which turns into the
  // bare free bit and raises tagged from 1 to 2.
  RemoveFromIdList(ListAddress(), 0);
  EXPECT_EQ(Entry(2), kIdListFreeBit);
  EXPECT_EQ(List().tagged, 2u);
  RemoveFromIdList(ListAddress(), 0);  // no zero entry left: nothing to mark, nothing to free
  EXPECT_EQ(List().tagged, 2u);
  for (const uint32_t block : {a.set, b.set, c.set}) EXPECT_TRUE(InUse(block));
}

TEST_F(SetRemovalTest, ClearingRemovesEveryEntryOnceAndKeepsTheStorage) {
  const uint32_t data = List().data;
  IdListClear(ListAddress());
  // One old mark plus the four entries marked now make 5, the count. The entries stay in place as
  // marks and the array is kept.
  EXPECT_EQ(List().tagged, List().count);
  EXPECT_EQ(List().data, data);
  EXPECT_EQ(Entry(2), kIdListFreeBit) << "the zero entry goes last, destroying nothing";
  EXPECT_EQ(Entry(4), 0x51u | kIdListFreeBit) << "an old free mark is left as it was";
  for (const uint32_t block : {a.set, b.set, c.set}) EXPECT_FALSE(InUse(block));
}

TEST_F(BoneControllerSetTest, ClearingAListOfZeroEntriesOrNoArrayEnds) {
  MakeList({0, 0});
  IdListClear(ListAddress());
  EXPECT_EQ(List().tagged, 2u);
  EXPECT_EQ(Entry(0), kIdListFreeBit);
  EXPECT_EQ(Entry(1), kIdListFreeBit);

  *g_object_id_list = IdList{};
  // Here tagged can't rise to the count of 3, as there is no entry to mark. Clearing must notice
  // the null array, or a loop that waits for the two to be equal would never end.
  List().count = 3;  // counted entries but no array to hold them
  IdListClear(ListAddress());
  EXPECT_EQ(List().tagged, 0u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

// Every block behind a hole, so each moves; a set reached a second time is not relocated again.
TEST_F(BoneControllerSetTest, TheListSetsAndControllersFollowACompaction) {
  // Allocate it first and free it last: the blocks made in between lie behind it, and the gap it
  // leaves lets the collection move them.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t c0 = NewController(), c1 = NewController();
  const MadeSet s = NewSet({c0, 0, c1});
  const MadeSet gone = NewSet({});
  MakeList({s.set, gone.set | kIdListFreeBit, 0x40u});
  const uint32_t data = List().data;
  At<BoneControllerSet>(s.set).parent = gone.owner;
  core::HeapFreeLocked(hole);

  // Each block also gets a root of its own. After the collection that root holds the new address,
  // against which the pointers inside the list, the set and the array are compared.
  std::vector<size_t> at;
  const uint32_t blocks[] = {c0, c1, s.set, s.owner, s.controllers, gone.owner, data};
  for (const uint32_t block : blocks) at.push_back(AddRoot(block, test::FieldKind::kWord));
  SetRoots([&] {
    MarkRootArray();
    // Marking the list reaches the set through entry 0, and the next call reaches it again. Its
    // inner pointers must be relocated just once, or the second pass would treat new addresses as
    // old ones.
    IdListGcMark(ListAddress());
    BoneControllerSetGcMark(g_object_id_list->data == 0 ? 0 : uint32_t(Entry(0)));  // a second holder
  });
  core::GcCollect();

  // An assert, since for a block that stayed in place the comparisons below would pass without any
  // pointer having been updated.
  for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(Root(at[i]), blocks[i]) << i << ": every block must move";
  const uint32_t moved_set = Root(at[2]), moved_array = Root(at[4]);
  EXPECT_EQ(List().data, Root(at[6]));
  EXPECT_EQ(Entry(0), moved_set);
  EXPECT_EQ(Entry(1), gone.set | kIdListFreeBit) << "free marks are not pointers";
  EXPECT_EQ(Entry(2), 0x40u) << "numbers are not pointers";
  const BoneControllerSet& m = At<BoneControllerSet>(moved_set);
  EXPECT_EQ(m.owner, Root(at[3]));
  EXPECT_EQ(m.parent, Root(at[5]));
  EXPECT_EQ(m.controllers, moved_array);
  EXPECT_EQ(At<be<uint32_t>>(moved_array), Root(at[0]));
  EXPECT_EQ(At<be<uint32_t>>(moved_array + 4), 0u);
  EXPECT_EQ(At<be<uint32_t>>(moved_array + 8), Root(at[1]));
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::physics
