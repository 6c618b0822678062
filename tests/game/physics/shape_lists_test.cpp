// Shape lists: the per-instance list and what it shares, the release by reference count, the
// walks over the slots, the bounds around a position, the reset when the object leaves the world,
// and the collector's mark.
#include "game/physics/shape_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/aabb.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_services.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::physics {
namespace {

using test::ExpectBox;

class ShapeListsTest : public test::ShapeListTest {};

TEST_F(ShapeListsTest, AListWithoutPerInstanceEntriesIsSharedAsItIs) {
  // Node-attached is set to show that a flag as such doesn't force a copy; the per-instance flag
  // does.
  const uint32_t a = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kNodeAttached, 1);
  const uint32_t list = NewList({a, 0}, 3);
  EXPECT_EQ(ShapeListInstance(list), list);
  EXPECT_EQ(Count(list), 3);
  EXPECT_EQ(Count(a), 1);
}

TEST_F(ShapeListsTest, AnInstanceClonesThePerInstanceEntryAndSharesTheOthers) {
  const uint32_t first = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 1}, 0, 1);
  const uint32_t own = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1}, ShapeEntryFlags::kPerInstance, 1);
  const uint32_t third = NewEntry(ShapeEntryKind::kBoxCorners, {0, 0, 0, 1, 1, 1}, 0, 1);
  const uint32_t list = NewList({first, own, third}, 1);
  List(list).packed_count = uint8_t(List(list).packed_count | 0x5);  // low bits carried

  const uint32_t copy = ShapeListInstance(list);
  ASSERT_NE(copy, 0u);
  ASSERT_NE(copy, list);
  EXPECT_EQ(Count(copy), 0) << "the caller takes the list's reference";
  EXPECT_EQ(List(copy).entry_count, 3);
  EXPECT_EQ(List(copy).packed_count, List(list).packed_count);
  EXPECT_EQ(List(copy).next_list, 0u);
  EXPECT_EQ(Slot(copy, 0), first);
  EXPECT_EQ(Slot(copy, 2), third);
  EXPECT_EQ(Count(first), 2);
  EXPECT_EQ(Count(third), 2);
  // The clone has a single holder, the slot in the new list. The source entry stays at 1, because
  // the copy does not point at it.
  const uint32_t clone = Slot(copy, 1);
  ASSERT_NE(clone, own);
  EXPECT_EQ(Count(clone), 1);
  EXPECT_EQ(Count(own), 1) << "the source's entry gains nothing";
  EXPECT_EQ(Entry(clone).kind, ShapeEntryKind::kCapsule);
  EXPECT_EQ(Volume(clone, 4), 2.0f);
  EXPECT_EQ(Count(list), 1);
}

TEST_F(ShapeListsTest, ObjectsOfOneModelShareItsEntriesAndOwnTheirCopies) {
  const uint32_t shared = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 1);
  const uint32_t per_instance = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kPerInstance, 1);
  const uint32_t model = NewList({shared, per_instance}, 1);
  const uint32_t a = NewObject(objects::ObjectTypeBits::kPhysicsSide);
  const uint32_t b = NewObject(objects::ObjectTypeBits::kPhysicsSide);
  ASSERT_NE(Object(a).ext, 0u);
  // The instance arrives with a count of 0 and the object's hold brings it to 1. The object is
  // then its one holder, so taking the object's physics side away can free it.
  objects::ObjectSetPhysicsRecord(a, ShapeListInstance(model));
  objects::ObjectSetPhysicsRecord(b, ShapeListInstance(model));
  const uint32_t list_a = ObjectShapeList(a), list_b = ObjectShapeList(b);
  ASSERT_NE(list_a, list_b);
  EXPECT_EQ(Count(list_a), 1);
  // Three holders: the model's list and the two objects' lists.
  EXPECT_EQ(Count(shared), 3);
  const uint32_t clone_a = Slot(list_a, 1), clone_b = Slot(list_b, 1);
  EXPECT_NE(clone_a, clone_b);

  // Clearing the type word takes away the physics-side bit, which releases the object's list: its
  // clone is freed, the shared entry drops from 3 to 2, and the other object's clone and the model
  // keep their counts.
  objects::GameObjectApplyTypeWord(a, 0);
  EXPECT_TRUE(Freed(list_a));
  EXPECT_TRUE(Freed(clone_a));
  EXPECT_EQ(Count(shared), 2);
  EXPECT_EQ(Count(clone_b), 1);
  EXPECT_EQ(Count(model), 1);
  objects::GameObjectApplyTypeWord(b, 0);
  EXPECT_TRUE(Freed(clone_b));
  EXPECT_EQ(Count(shared), 1);
  EXPECT_EQ(Count(per_instance), 1);
}

TEST_F(ShapeListsTest, AnInstanceCopiesOnlySlotsBothCountsAllow) {
  const uint32_t own = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kPerInstance, 1);
  const uint32_t other = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 1);
  const struct {
    const char* name;
    // The slot count sits above the low bits: 31 shifted up is the largest a byte holds, and 0x07
    // sets low bits alone, which gives a count of 0. The slots copied are the smaller of this and
    // the entry count, as in min(3, 31) = 3 and min(3, 1) = 1.
    uint8_t packed;
    uint32_t copied;
  } cases[] = {
      {"a packed count above the entry count", 31 << kShapeListPackedShift, 3},
      {"a packed count below it", 1 << kShapeListPackedShift, 1},
      {"a packed count of 0", 0x07, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The per-instance entry in slot 0 forces a new list in each case. With a packed count of 0
    // the result is still a new list, with empty slots, so the search for that entry doesn't go by
    // the packed count.
    const uint32_t list = NewList({own, other, other});
    List(list).packed_count = c.packed;
    // The three cases share this entry and the copies are not released, so its count grows from
    // case to case and the check has to be relative.
    const uint16_t before = Count(other);
    const uint32_t copy = ShapeListInstance(list);
    ASSERT_NE(copy, 0u);
    EXPECT_TRUE(test::CheckHeapInvariants()) << "nothing written past the new array";
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Slot(copy, i) != 0u, i < c.copied) << "slot " << i;
    // Slots 1 and 2 both hold this entry: three copied slots add 2, while one or none adds
    // nothing, as slot 0 holds the per-instance entry.
    EXPECT_EQ(Count(other), before + (c.copied >= 3 ? 2 : c.copied >= 2 ? 1 : 0));
  }
}

TEST_F(ShapeListsTest, TheLastReleaseTakesEntriesArrayNextListAndRegistryEntry) {
  const uint32_t shared = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 2);
  const uint32_t own = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 1);
  const uint32_t next_entry = NewEntry(ShapeEntryKind::kPoint, {0, 0, 0}, 0, 1);
  const uint32_t next = NewList({next_entry}, 1);
  const uint32_t list = NewList({shared, 0, own}, 2);
  List(list).next_list = next;
  const uint32_t array = List(list).entries, next_array = List(next).entries;
  Register(list, 3);
  Register(own, 4);

  ShapeListRelease(list);
  EXPECT_EQ(Count(list), 1) << "a count of 2 only drops to 1";
  EXPECT_EQ(Count(shared), 2);
  EXPECT_FALSE(Freed(list));

  // Reaching 0 sets off the whole chain: the entry in each filled slot loses one count, the array
  // is freed, and the next list is released in turn, which frees it and its entry as both were at
  // 1.
  ShapeListRelease(list);
  EXPECT_EQ(Count(shared), 1);
  EXPECT_FALSE(Freed(shared)) << "another list holds it";
  EXPECT_TRUE(Freed(own));
  EXPECT_FALSE(Registered(own));
  EXPECT_TRUE(Freed(array));
  EXPECT_TRUE(Freed(next_entry));
  EXPECT_TRUE(Freed(next_array));
  EXPECT_TRUE(Freed(next));
  EXPECT_FALSE(Registered(list));
  EXPECT_TRUE(Freed(list));
}

TEST_F(ShapeListsTest, WalksOverTheSlotsSkipEmptyOnes) {
  const uint32_t p = NewEntry(ShapeEntryKind::kPoint, {0, 0, 0});
  const uint32_t q = NewEntry(ShapeEntryKind::kPoint, {0, 0, 0});
  const uint32_t list = NewList({0, p, 0, q});
  const struct {
    // The slot to continue behind. 255 starts from the first slot, and a value past the end, such
    // as 200 with four slots, gives 255 and entry 0.
    uint8_t after;
    uint8_t index;
    uint32_t entry;
  } next_entry[] = {{255, 1, p}, {0, 1, p}, {1, 3, q}, {3, 255, 0}, {200, 255, 0}};
  for (const auto& c : next_entry) {
    uint32_t out = 0xFFFFFFFF;
    EXPECT_EQ(ShapeListNextEntry(list, &out, c.after), c.index) << int(c.after);
    EXPECT_EQ(out, c.entry) << int(c.after);
  }
  // This walk takes the first slot to look at and answers one past the slot it found, so a result
  // can be passed back as the next start: 0 finds p in slot 1 and gives 2, 2 finds q in slot 3 and
  // gives 4, and 4 gives 0xFF.
  const struct {
    uint8_t start;
    uint8_t result;
    uint32_t entry;
  } next[] = {{0, 2, p}, {2, 4, q}, {4, 0xFF, 0}};
  for (const auto& c : next) {
    uint32_t out = 0xFFFFFFFF;
    EXPECT_EQ(PhysicsSideRecordNext(list, &out, c.start), c.result) << int(c.start);
    EXPECT_EQ(out, c.entry) << int(c.start);
  }

  // An entry in the last slot a byte count allows answers what the end does.
  const uint32_t last = PhysicsSideRecordCreate(255);
  List(last).entry_count = 255;
  Slot(last, 254) = p;
  uint32_t out = 0;
  // Slot 254 + 1 is 255, the same byte as the end value. The entry in out tells the two apart, so
  // a caller has to look at it before stopping on 0xFF.
  EXPECT_EQ(PhysicsSideRecordNext(last, &out, 0), 0xFF);
  EXPECT_EQ(out, p);
}

TEST_F(ShapeListsTest, ANewRecordIsEmptyAndCleared) {
  const uint32_t list = PhysicsSideRecordCreate(3);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(Count(list), 0);
  EXPECT_EQ(List(list).entry_count, 0) << "the filler sets it";
  EXPECT_EQ(List(list).packed_count, 0);
  EXPECT_EQ(List(list).next_list, 0u);
  ASSERT_NE(List(list).entries, 0u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Slot(list, i), 0u);
  EXPECT_NE(PhysicsSideRecordCreate(0), 0u);
}

TEST_F(ShapeListsTest, BoundsAroundAPositionMergeEachEntrysBox) {
  const math::Vec3 p = {10, 20, 30};
  const uint32_t sphere = NewEntry(ShapeEntryKind::kSphere, {1, 0, 0, 2});
  math::Aabb bounds;
  math::AabbSetEmpty(&bounds);
  // The centre (1, 0, 0) moves with the position to (11, 20, 30), and radius 2 gives (9, 18, 28)
  // to (13, 22, 32). The bounds are emptied first because the call merges into what is there.
  ShapeListBounds(NewList({sphere}), &bounds, &p, 0);
  ExpectBox(bounds, {9, 18, 28}, {13, 22, 32});

  // Volume-less entries write nothing and leave the bounds as they are.
  math::Store(bounds.min, {0, 0, 0});
  math::Store(bounds.max, {1, 1, 1});
  ShapeListBounds(NewList({NewEntry(6, {}), 0, NewEntry(9, {})}), &bounds, &p, 0);
  ExpectBox(bounds, {0, 0, 0}, {1, 1, 1});

  // A volume-less entry after a sphere repeats the sphere's box: still that box.
  math::AabbSetEmpty(&bounds);
  ShapeListBounds(NewList({sphere, NewEntry(6, {})}), &bounds, &p, 0);
  ExpectBox(bounds, {9, 18, 28}, {13, 22, 32});
}

TEST_F(ShapeListsTest, NodeAndSweptEntriesFollowTheRenderObjectsNodeFrames) {
  const math::Vec3 p = {10, 0, 0};
  // Node 0 rests at (0, 5, 0); node 1 at (0, 0, 7).
  const uint32_t render = NewPosedRender({test::Translation(0, 5, 0), test::Translation(0, 0, 7)},
                                         {math::kIdentity, math::kIdentity});
  const uint32_t on_node = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  Entry(on_node).node = 0;
  const uint32_t swept = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 0, 1}, ShapeEntryFlags::kSwept);
  Entry(swept).node = 0;
  Entry(swept).node2 = 1;
  const struct {
    const char* name;
    uint32_t entry;
    uint32_t render;
    math::Vec3f min, max;
  } cases[] = {
      {"on its node", on_node, render, {9, 4, -1}, {11, 6, 1}},
      {"without a render object: at the position", on_node, 0, {9, -1, -1}, {11, 1, 1}},
      {"swept from node 0 to node 1", swept, render, {9, -1, -1}, {11, 6, 8}},
      {"swept without a render object", swept, 0, {9, -1, -1}, {11, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    math::Aabb bounds;
    math::AabbSetEmpty(&bounds);
    // On its node the sphere's centre is (10, 0, 0) + (0, 5, 0), which gives the box (9, 4, -1) to
    // (11, 6, 1). The swept capsule runs from that centre to (10, 0, 7) on node 1, and with radius
    // 1 spans (9, -1, -1) to (11, 6, 8).
    ShapeListBounds(NewList({c.entry}), &bounds, &p, c.render);
    ExpectBox(bounds, c.min, c.max);
  }
  // A second node the render object lacks: the swept entry falls back to its first node.
  Entry(swept).flags = ShapeEntryFlags::kSwept | ShapeEntryFlags::kNodeAttached;
  // The render object was made with nodes 0 and 1, so 9 is out of range; with node-attached also
  // set, the result equals the box of the sphere on node 0.
  Entry(swept).node2 = 9;
  math::Aabb bounds;
  math::AabbSetEmpty(&bounds);
  ShapeListBounds(NewList({swept}), &bounds, &p, render);
  ExpectBox(bounds, {9, 4, -1}, {11, 6, 1});
}

TEST_F(ShapeListsTest, AResetWithoutASourceRestoresEveryVolume) {
  const uint32_t a = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 4}, 0, 2);
  const uint32_t b = NewEntry(ShapeEntryKind::kPoint, {5, 6, 7}, 0, 1);
  for (uint32_t w = 0; w < kShapeVolumeWords; ++w) {
    // Makes the initial copy differ from the current one, also in the words beyond those a sphere
    // or point uses, so a reset that restored part of the volume would fail.
    At<be<float>>(a + kShapeVolumeInitialOffset + 4 * w) = float(100 + w);
    At<be<float>>(b + kShapeVolumeInitialOffset + 4 * w) = float(200 + w);
  }
  const uint32_t list = NewList({a, 0, b}, 1);
  PhysicsSideRecordReset(list, 0);
  for (uint32_t w = 0; w < kShapeVolumeWords; ++w) {
    EXPECT_EQ(Volume(a, w), float(100 + w));
    EXPECT_EQ(Volume(b, w), float(200 + w));
  }
  // The restore is done in place, so the counts stay as they were. An entry with another holder,
  // like a with its count of 2, changes for that holder as well.
  EXPECT_EQ(Count(a), 2);
  EXPECT_EQ(Count(b), 1);
  EXPECT_EQ(Slot(list, 0), a);
}

TEST_F(ShapeListsTest, AResetWithASourceMovesEachSlotToTheSourcesEntry) {
  const uint32_t kept = NewEntry(ShapeEntryKind::kSphere, {9, 9, 9, 9}, 0, 2);
  const uint32_t replaced = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 2);
  const uint32_t dropped = NewEntry(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0, 1);
  const uint32_t fresh = NewEntry(ShapeEntryKind::kPoint, {8, 8, 8}, 0, 1);
  At<be<float>>(fresh + kShapeVolumeInitialOffset) = 3.0f;
  At<be<float>>(kept + kShapeVolumeInitialOffset) = 4.0f;
  const uint32_t source = NewList({kept, fresh, 0}, 1);
  const uint32_t list = NewList({kept, replaced, dropped}, 1);
  // The next list serves as the reset's source: slot i of the list takes what slot i of the source
  // holds.
  List(list).next_list = source;

  PhysicsSideRecordReset(list, 0);
  EXPECT_EQ(Slot(list, 0), kept);
  EXPECT_EQ(Count(kept), 2) << "an entry both hold keeps its count";
  EXPECT_EQ(Volume(kept, 0), 4.0f);
  EXPECT_EQ(Slot(list, 1), fresh);
  EXPECT_EQ(Count(fresh), 2);
  EXPECT_EQ(Volume(fresh, 0), 3.0f);
  // The list's hold on the old entry ends: replaced goes from 2 to 1 and lives on, dropped from 1
  // to 0 and is freed.
  EXPECT_EQ(Count(replaced), 1);
  EXPECT_EQ(Slot(list, 2), 0u);
  EXPECT_TRUE(Freed(dropped));

  // A shorter source: only the slots it has are replaced.
  const uint32_t short_source = NewList({fresh}, 1);
  const uint32_t longer = NewList({replaced, kept}, 1);
  List(longer).next_list = short_source;
  PhysicsSideRecordReset(longer, 0);
  EXPECT_EQ(Slot(longer, 0), fresh);
  EXPECT_EQ(Slot(longer, 1), kept);
  EXPECT_TRUE(Freed(replaced)) << "its last count went";
  // One count from the first source, one from list and one from longer; NewList added none for
  // short_source.
  EXPECT_EQ(Count(fresh), 3);
}

TEST_F(ShapeListsTest, TheCollectorMovesTheListItsArrayNextListAndEntries) {
  // Allocated ahead of the rest and freed before the collection, so there is room at lower
  // addresses for the other blocks to move down into.
  const uint32_t gap = NewZeroed(4096);
  const uint32_t block = test::CollectorTest::NewObject(7, 64);
  const uint32_t entry = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 4}, 0, 1);
  Entry(entry).word = block;
  const uint32_t next_entry = NewEntry(ShapeEntryKind::kPoint, {5, 6, 7}, 0, 1);
  const uint32_t next = NewList({next_entry}, 1);
  const uint32_t list = NewList({entry, 0, 0}, 1);
  Slot(list, 2) = 0x1000;  // a plain number
  List(list).next_list = next;
  const uint32_t array = List(list).entries;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // Holds the reference from which the collection reaches the list. It is rewritten to the list's
  // new address, which is read back from it afterwards.
  be<uint32_t> root = list;
  SetRoots([&] {
    const uint32_t l = core::GcRelocateField(root);
    GcMarkShapeList(l);
    GcMarkShapeList(l);  // marked already: not walked again
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t moved = root;
  ASSERT_LT(moved, list);
  const ShapeList& l = List(moved);
  EXPECT_LT(l.entries, array);
  EXPECT_EQ(Slot(moved, 2), 0x1000u);
  EXPECT_EQ(Slot(moved, 1), 0u);
  const uint32_t e = Slot(moved, 0);
  EXPECT_LT(e, entry);
  EXPECT_EQ(Volume(e, 3), 4.0f);
  // word is followed as a reference too: it now points at the block's new place, with the contents
  // moved along.
  EXPECT_LT(Entry(e).word, block);
  EXPECT_TRUE(PatternIntact(Entry(e).word));
  ASSERT_LT(l.next_list, next);
  // Reached through the moved list: its next list, that list's slot 0, and the z of the point
  // there.
  EXPECT_EQ(Volume(Slot(l.next_list, 0), 2), 7.0f);
}

}  // namespace
}  // namespace tarn::physics
