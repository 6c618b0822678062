// Release and removal from the world of game objects, and the collector's mark of one: what the
// last release clears and frees, what removal puts back, and which slots the mark relocates.
#include "game/objects/object_release.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "game/characters/playback/anim_record.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

// Gives the tests the number of heap bytes in use and raw views of words and floats, so they can
// compare the heap before and after a release and check bit patterns.
class ObjectReleaseTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // Allocated before a test takes its first reading, so the summary record counts in both
    // readings and cancels out.
    summary_ = NewZeroed(sizeof(core::HeapSummaryRecord));
  }
  uint32_t UsedBytes() {
    // The summary is refreshed on each call; the field alone would show the state at the previous
    // call.
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  uint32_t Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }
  uint32_t Bits32(float f) {
    uint32_t u;
    // Copies the bits without converting the value, because a NaN compares unequal even to itself.
    std::memcpy(&u, &f, 4);
    return u;
  }

 private:
  uint32_t summary_ = 0;
};

TEST_F(ObjectReleaseTest, OnlyTheLastReleaseEndsTheObjectAndTheHeapIsBackWhereItStarted) {
  // Read before anything is allocated, so the final comparison covers both objects together with
  // their transforms.
  const uint32_t before = UsedBytes();
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  const uint32_t other = NewObject(Bits::kPlaced);
  ObjectBindingTable& table = *g_object_binding_table;
  table.count = 4;
  // The object is bound in three places with another object's entry between them. The last release
  // must clear all three and pass over the one that is not its own.
  for (uint32_t i : {0u, 1u, 3u}) table.entries[i].object = object;
  table.entries[2].object = other;
  // Two holders: the first release just lowers the count, and the second is the one that ends the
  // object.
  Object(object).count = 2;
  const uint32_t transform = Object(object).transform;

  GameObjectRelease(object, 0);
  EXPECT_EQ(Object(object).count, 1);
  EXPECT_EQ(Object(object).transform, transform);
  EXPECT_EQ(table.entries[0].object, object) << "a live object keeps its bindings";

  GameObjectRelease(object, 0);
  // An entry left behind would still name an object whose memory has been given back to the heap.
  for (uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(table.entries[i].object, 0u) << i;
  EXPECT_EQ(table.entries[2].object, other);
  EXPECT_EQ(table.count, 4u) << "the count stays";
  // One holder is set so that the next call is the last release and the second object's memory is
  // returned before the heap is measured.
  Object(other).count = 1;
  GameObjectRelease(other, 0);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(test::CheckHeapInvariants());
  // The binding table is a global, so its count is put back for the tests that follow.
  table.count = 0;
}

TEST_F(ObjectReleaseTest, ABindingCountPastTheTableIsBoundedByItsCapacity) {
  const uint32_t object = NewObject(Bits::kPlaced);
  ObjectBindingTable& table = *g_object_binding_table;
  // The largest possible count with the object in the very last entry: the walk must reach that
  // entry and end there, since believing the count would run far past the array.
  table.count = 0xFFFFFFFF;
  table.entries[kObjectBindingCapacity - 1].object = object;
  Object(object).count = 1;
  GameObjectRelease(object, 0);
  EXPECT_EQ(table.entries[kObjectBindingCapacity - 1].object, 0u);
  table.count = 0;
  table.entries[kObjectBindingCapacity - 1].object = 0;
}

// Releasing with mode 1 also gives back one count on each counted record in the child table. Modes
// 0 and 2 leave those counts alone.
TEST_F(ObjectReleaseTest, ModeOneReleasesTheChildTablesCountedRecordsOnce) {
  for (uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    const uint32_t object = NewObject(Bits::kPlaced);
    // Two child objects (slots 0 and 1), then three counted-record slots, one empty.
    const uint32_t first = NewZeroed(sizeof(CountedRecord40));
    const uint32_t second = NewZeroed(sizeof(CountedRecord40));
    // With 2 holders each, one release leaves 1, so the records outlive the object and a second
    // release by mistake would show as 0.
    At<CountedRecord40>(first).count = 2;
    At<CountedRecord40>(second).count = 2;
    // An 8-byte header is followed by five words. The header starts with a 16-bit number of child
    // objects and then a byte with the number of counted-record slots.
    const uint32_t table = NewZeroed(8 + 4 * 5);
    At<orvix::be<uint16_t>>(table) = 2;
    At<uint8_t>(table + 2) = 3;
    // The counted records come after the two child objects, so they begin at slot 2, byte offset
    // 16. Slot 3 stays 0 and has to be skipped on the way to slot 4.
    At<orvix::be<uint32_t>>(table + 8 + 4 * 2) = first;
    At<orvix::be<uint32_t>>(table + 8 + 4 * 4) = second;
    Extension(object).child_table = table;
    Object(object).type = Object(object).type | Bits::kChildTable;
    Object(object).count = 1;
    GameObjectRelease(object, mode);
    const uint16_t expected = mode == 1 ? 1 : 2;
    EXPECT_EQ(At<CountedRecord40>(first).count, expected);
    EXPECT_EQ(At<CountedRecord40>(second).count, expected);
    EXPECT_EQ(Word(table + 8 + 4 * 4), second) << "slots are not cleared";
  }
}

TEST_F(ObjectReleaseTest, RemovalResetsTheStateFlags) {
  struct Case {
    uint16_t state;
    uint16_t expected;
  };
  // In the two cases that start with bit 0x0080, the result is 0x00E0 and the other bits are gone.
  // Without it, 0x2021 loses 0x2020 and keeps 0x0001, and an empty state stays empty.
  for (const Case& c : {Case{0x0081, 0x00E0}, Case{0x2021, 0x0001}, Case{0x0000, 0x0000}, Case{0x2080, 0x00E0}}) {
    SCOPED_TRACE(c.state);
    const uint32_t object = NewObject(0);
    // The type word is written directly, so both bits are set while their slots are as a typeless
    // object has them.
    Object(object).type = Bits::kPartsObject | Bits::kRenderObject;
    Object(object).state = c.state;
    GameObjectRemoveFromWorld(object, 0);
    EXPECT_EQ(Object(object).state, c.expected);
  }
}

TEST_F(ObjectReleaseTest, RemovalRestoresTheHomeTransformBitForBit) {
  // A negative zero, a NaN with a payload and a denormal survive only a copy of the bits.
  const float odd[3] = {-0.0f, std::bit_cast<float>(0x7FC01234u), std::bit_cast<float>(0x00000005u)};
  const uint32_t placed = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  auto* v = &At<math::Vec3>(Object(placed).transform);
  // Element 0 is the current position and element 1 the home copy. The current one gets a
  // different value first, so a removal that copied nothing would fail.
  math::Store(v[0], {9, 9, 9});
  v[1].x = odd[0];
  v[1].y = odd[1];
  v[1].z = odd[2];
  GameObjectRemoveFromWorld(placed, 0);
  // Comparing as floats would not do: negative zero equals zero, and a NaN does not equal itself.
  // Comparing bytes catches a changed sign or payload.
  EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof(math::Vec3)), 0);

  const uint32_t full = NewObject(Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform);
  auto* m = &At<math::Matrix44>(Object(full).transform);
  // The three odd values repeat over the 16 elements. Element [0][1] has index 1 and so gets the
  // NaN, which the last check looks for by its bits.
  for (int i = 0; i < 16; ++i) m[1].m[i / 4][i % 4] = odd[i % 3];
  GameObjectRemoveFromWorld(full, 0);
  EXPECT_EQ(std::memcmp(&m[0], &m[1], sizeof(math::Matrix44)), 0);
  EXPECT_EQ(Bits32(m[0].m[0][1]), 0x7FC01234u);
}

// The first byte of the representation gives its kind, and removal treats each kind differently:
// kind 0 gets the rebuild flag, kind 1 has the float at offset 4 set to 0, and kind 2 shows
// neither change.
TEST_F(ObjectReleaseTest, RemovalResetsThePhysicsRepresentationByKind) {
  for (uint8_t kind : {0, 1, 2}) {
    SCOPED_TRACE(int(kind));
    const uint32_t object = NewObject(Bits::kPhysicsRep);
    const uint32_t rep = NewZeroed(sizeof(physics::PhysicsBody));
    At<uint8_t>(rep) = kind;
    // A start value other than 0 makes the reset for kind 1 visible and shows that the other kinds
    // keep theirs.
    At<orvix::be<float>>(rep + 4) = 2.5f;
    Object(object).physics = rep;
    GameObjectRemoveFromWorld(object, 0);
    const bool released = (At<physics::PhysicsBody>(rep).flags & physics::PhysicsBodyFlags::kRebuild) != 0;
    EXPECT_EQ(released, kind == 0) << "a body is emptied and asks for its rebuild";
    EXPECT_EQ(float(At<orvix::be<float>>(rep + 4)), kind == 1 ? 0.0f : 2.5f);
  }
}

TEST_F(ObjectReleaseTest, RemovalPutsTheOwnerElementAndTheAreaDefaultsBack) {
  struct Case {
    uint16_t index;
    uint32_t expected_current;
  };
  // The list's current index picks the owner link's element only while it is below the count.
  for (const Case& c : {Case{1, 0xBBBB0000u}, Case{2, 0xDEAD0000u}}) {
    SCOPED_TRACE(c.index);
    const uint32_t object = NewObject(0);
    const uint32_t elements = NewZeroed(8);
    At<orvix::be<uint32_t>>(elements) = 0xAAAA0000u;
    At<orvix::be<uint32_t>>(elements + 4) = 0xBBBB0000u;
    // The list has its element count at offset 2, the current index at 4 and the address of the
    // elements at 8. The owner link holds the current element first and the list second. Index 1
    // is below the count of 2 and picks 0xBBBB0000; index 2 is not, so the link keeps what it had.
    const uint32_t list = NewZeroed(12);
    At<orvix::be<uint16_t>>(list + 2) = 2;
    At<orvix::be<uint16_t>>(list + 4) = c.index;
    At<orvix::be<uint32_t>>(list + 8) = elements;
    const uint32_t link = NewZeroed(8);
    At<orvix::be<uint32_t>>(link) = 0xDEAD0000u;
    At<orvix::be<uint32_t>>(link + 4) = list;
    // The source values all differ, so each result names its origin: the word at 28 takes the 9
    // from 32, the byte at 36 takes the 5 from 37, and the word at 20 becomes the 0x12 from 24
    // with the top bit set.
    const uint32_t area = NewZeroed(160);
    At<orvix::be<uint32_t>>(area + 24) = 0x12;
    At<orvix::be<uint32_t>>(area + 28) = 7;
    At<orvix::be<uint32_t>>(area + 32) = 9;
    At<uint8_t>(area + 37) = 5;
    Extension(object).area_side = area;
    // All bits are set so that the check can show that the top one alone is cleared, giving 0x7F.
    Extension(object).byte56 = 0xFF;
    Object(object).owner = link;
    Object(object).type = Bits::kOwnerLink | Bits::kAreaQuery | Bits::kExtension;
    Object(object).state = 0x0201;
    GameObjectRemoveFromWorld(object, 0);
    EXPECT_EQ(Word(link), c.expected_current);
    EXPECT_EQ(Object(object).state & 0x0200, 0);
    EXPECT_EQ(Word(area + 28), 9u);
    EXPECT_EQ(At<uint8_t>(area + 36), 5);
    EXPECT_EQ(Word(area + 20), 0x80000012u);
    EXPECT_EQ(Extension(object).byte56, 0x7F);
  }
}

// Frees a block below the test's objects and runs a collection, so that the objects move down and
// each pointer to them must be corrected. A slot the mark missed would keep the old address.
class ObjectMarkTest : public ObjectReleaseTest {
 protected:
  void FreeGap(uint32_t gap) {
    // The scope holds the heap lock until the end of the function, so it covers the free.
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // The callback keeps a reference to the caller's variable and changes it during the collection,
  // so the variable must live until GcCollect returns and holds the new address afterwards.
  void MarkRoot(uint32_t& object, int times = 1) {
    SetRoots([&object, times] {
      // A result of 0 means there is no new address, and the old one is kept. The root is updated
      // before its children are marked, so the marking goes through the current value.
      if (const uint32_t moved = core::GcRelocatePointer(object, 0); moved != 0) object = moved;
      for (int i = 0; i < times; ++i) GcMarkChildren(object);
    });
  }
};

TEST_F(ObjectMarkTest, AnAllBitsObjectHasEverySlotRelocatedAndItsRecordsMarkedOnce) {
  // Allocated first so that it lies below all the blocks made after it. Freeing it later gives
  // them room to slide down.
  const uint32_t gap = NewZeroed(1024);
  uint32_t object = NewZeroed(sizeof(GameObject));
  const uint32_t ext = NewZeroed(sizeof(ObjectExtension));
  auto record = [&] { return NewZeroed(256); };
  GameObject& o = Object(object);
  // All type bits are set, so no slot is passed over for want of its bit.
  o.type = 0xFFFFFFFF;
  o.count = 1;
  o.ext = ext;
  for (auto* slot : {&o.record8, &o.transform, &o.render, &o.owner, &o.physics, &o.anim, &o.bounds, &o.ref56}) {
    *slot = record();
  }
  ObjectExtension& e = At<ObjectExtension>(ext);
  for (auto* slot : {&e.loaded_record, &e.component_set, &e.sound_emitter, &e.parts, &e.physics_side,
                     &e.record216, &e.counted_record, &e.child_table, &e.contacts, &e.manager_list,
                     &e.batch_binding, &e.area_side}) {
    *slot = record();
  }
  const uint32_t array = NewZeroed(8);
  const uint32_t element = NewZeroed(sizeof(GameObject));
  e.object_array = array;
  e.object_count = 2;
  At<orvix::be<uint32_t>>(array) = element;
  At<orvix::be<uint32_t>>(array + 4) = 0x1000;  // a plain number among the elements
  o.arena_handle = 0x00ABCDEF;

  // Collects the address in every pointer slot, including the first array element. It follows the
  // extension and the array from the object it is given, so after the collection it also proves
  // that those two links lead somewhere valid.
  std::vector<uint32_t> before;
  auto slots = [&](uint32_t obj) {
    GameObject& g = Object(obj);
    ObjectExtension& x = At<ObjectExtension>(g.ext);
    return std::vector<uint32_t>{g.record8, g.transform, g.render, g.owner, g.physics, g.anim, g.bounds, g.ref56,
                                 x.loaded_record, x.component_set, x.sound_emitter, x.parts, x.physics_side,
                                 x.object_array, x.record216, x.counted_record, x.child_table, x.contacts,
                                 x.manager_list, x.batch_binding, x.area_side, Word(x.object_array)};
  };
  before = slots(object);
  const uint32_t old_object = object;
  FreeGap(gap);
  // The object is marked twice in one collection. If the second pass corrected the slots again,
  // the addresses would be off.
  MarkRoot(object, 2);
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(object, old_object);
  // The blocks were allocated one after another above the gap, so they all move down by the same
  // distance. Any slot that differs from its old value minus this shift was missed or corrected
  // twice.
  const uint32_t shift = old_object - object;
  const std::vector<uint32_t> after = slots(object);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] - shift) << "slot " << i;
  EXPECT_EQ(Word(At<ObjectExtension>(Object(object).ext).object_array + 4), 0x1000u);
  EXPECT_EQ(Object(object).arena_handle, 0x00ABCDEFu) << "the arena handle is not a heap pointer";
}

TEST_F(ObjectMarkTest, PlainNumbersStayAndOnlyTheOwnedSlotsAreVisited) {
  const uint32_t gap = NewZeroed(1024);
  uint32_t object = NewZeroed(sizeof(GameObject));
  const uint32_t rep = NewZeroed(16);
  const uint32_t anim = NewZeroed(sizeof(characters::AnimRecord));
  // One block is stored in three slots, and just the counted record slot is entitled to be
  // followed. That slot keeps the block alive and makes it move, so the other two are left showing
  // its old address.
  const uint32_t stray = NewZeroed(64);
  const uint32_t ext = NewZeroed(sizeof(ObjectExtension));
  GameObject& o = Object(object);
  // A full transform without the placed bit still owns its record.
  o.type = Bits::kOwnerLink | Bits::kPhysicsRep | Bits::kAnimation | Bits::kFullTransform | Bits::kExtension;
  // A small number and not the address of any heap block. The owner bit is set, so the value
  // itself must be recognised as no pointer.
  o.owner = 0x1000;
  o.physics = rep;
  At<uint8_t>(rep) = 2;
  // The transform and animation slots share one block, so it is reached twice in a single mark.
  // The transform slot must still receive the address after exactly one move.
  o.transform = anim;
  o.anim = anim;
  o.render = stray;  // no render-object bit: left alone
  o.ext = ext;
  At<ObjectExtension>(ext).counted_record = stray;
  At<ObjectExtension>(ext).loaded_record = stray;  // no loaded-record bit
  FreeGap(gap);
  // Saved because the root callback overwrites object with its new address during the collection.
  const uint32_t old_object = object;
  MarkRoot(object);
  core::GcCollect();
  const uint32_t shift = old_object - object;
  const GameObject& moved = Object(object);
  EXPECT_EQ(moved.owner, 0x1000u) << "a plain number is no owner link";
  EXPECT_EQ(moved.physics, rep - shift) << "a kind-2 representation is relocated";
  EXPECT_EQ(moved.transform, anim - shift);
  EXPECT_EQ(moved.render, stray) << "a slot without its bit is not relocated";
  const ObjectExtension& x = At<ObjectExtension>(moved.ext);
  EXPECT_EQ(moved.ext, ext - shift);
  EXPECT_EQ(x.counted_record, stray - shift) << "the counted record follows while the extension exists";
  EXPECT_EQ(x.loaded_record, stray);
}

// Three marks in one collection must have the effect of one. No gap is freed here, so the owner
// block has no reason to move and its address must be the same afterwards.
TEST_F(ObjectMarkTest, AMarkedObjectIsNotVisitedAgain) {
  uint32_t object = NewZeroed(sizeof(GameObject));
  Object(object).type = Bits::kOwnerLink;
  Object(object).owner = NewZeroed(16);
  const uint32_t owner = Object(object).owner;
  MarkRoot(object, 3);
  core::GcCollect();
  EXPECT_EQ(Object(object).owner, owner);
  EXPECT_TRUE(test::CheckHeapInvariants()) << "the owner link was kept";
}

}  // namespace
}  // namespace tarn::objects
