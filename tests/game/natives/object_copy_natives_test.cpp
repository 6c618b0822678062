// The copy and spawn natives, called through the VM's native-call path: new objects' entry
// state, their registration with the world, copies of child lists and placement of the copies,
// and the world group lookups that find nothing.
#include "game/natives/object_copy_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/objects/object_alloc.h"
#include "game/render/render_object.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

// The type of the objects most tests copy. The full-transform bit decides where the position lies:
// NewPlaced writes it 48 bytes into the transform, while a point object has it at the start.
constexpr uint32_t kShownFull = Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject;

// Calls the spawn and copy natives against the fixture's world and current object. Sources are
// built by hand with chosen states, counts and positions; the tests then compare the new object
// with its source and check that the source was not changed.
class ObjectCopyNativesTest : public test::WorldNativeTest {
 protected:

  // The three callers answer with the guest address of the new object, or 0 when none was made.
  // The active byte is widened to a full argument word.
  uint32_t Spawn(uint8_t active) { return Call(TARN_GUEST_ADDRESS(NativeSpawnPointObject), {uint32_t(active)}); }
  uint32_t CopyInPlace(uint32_t object, uint8_t active) {
    return Call(TARN_GUEST_ADDRESS(NativeObjectCopyInPlace), {object, uint32_t(active)});
  }
  uint32_t CopyHere(uint32_t list, uint32_t index, uint8_t active) {
    return Call(TARN_GUEST_ADDRESS(NativeWorldCopyListObjectHere), {list, index, uint32_t(active)});
  }

  // A placed object with a full transform at position, in the given state.
  uint32_t NewPlaced(uint32_t type, Vec3f position, uint16_t state = 0) {
    // The type has to include a full transform: 48 bytes is the fourth row of the matrix, after
    // three rows of 16 bytes. The count stays as NewObject left it, so a test that needs
    // references sets them itself.
    const uint32_t object = NewObject(type);
    math::Store(At<math::Vec3>(Object(object).transform + 48), position);
    Object(object).state = state;
    return object;
  }
  // Writes at the start of the transform, which suits a point object such as the fixture's current
  // one. In a full transform the same bytes would be the first row of the matrix.
  void SetPosition(uint32_t object, Vec3f p) { math::Store(At<math::Vec3>(Object(object).transform), p); }

  // Group slot slot of the world holding members (a member may be 0).
  uint32_t SetGroup(uint32_t slot, std::initializer_list<uint32_t> members) {
    // A header followed by one 4-byte address for each member. The group takes no references, so
    // the members' counts stay what the test gave them.
    const uint32_t group = NewZeroed(uint32_t(characters::ObjectSetBytes(0) + 4 * members.size()));
    At<characters::ObjectSet>(group).entry_count = uint16_t(members.size());
    uint32_t i = 0;
    for (uint32_t m : members) At<orvix::be<uint32_t>>(characters::ObjectSetHeldAddress(group, i++)) = m;
    // The slot is not checked here: the world has 64 of them, so callers pass 0 to 63.
    At<app::WorldRecord>(world_).character_slots[slot] = group;
    return group;
  }

  // In the world's activity set (and so entered into the world).
  bool Listed(uint32_t object) { return Object(object).activity_index != objects::kNoIndex; }
  // Reads the raw word in the child table, so an empty slot gives 0. The object must have an
  // extension with a child table.
  uint32_t Child(uint32_t object, uint32_t i) {
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(Extension(object).child_table, i));
  }

};

// A nonzero active byte sets 0x0060 and clears 0x0003; zero clears 0x0060 and touches nothing
// else. For example 0x0107 loses its low two bits, leaving 0x0104, and becomes 0x0164. The last
// case shows that 2 counts as active: as inactive, 0x0063 would have become 0x0003.
TEST_F(ObjectCopyNativesTest, TheActivationRuleSetsOrClearsTheEntryBitsAndKeepsTheRest) {
  struct Case {
    uint16_t state;
    uint8_t active;
    uint16_t expected;
  };
  for (const Case c : {Case{0x0000, 1, 0x0060}, Case{0xFFFF, 1, 0xFFFC}, Case{0x0107, 1, 0x0164},
                       Case{0x0000, 0, 0x0000}, Case{0xFFFF, 0, 0xFF9F}, Case{0x0107, 0, 0x0107},
                       Case{0x0063, 2, 0x0060}}) {
    EXPECT_EQ(ActivationRule(c.state, c.active), c.expected) << std::hex << c.state << " " << int(c.active);
  }
}

// The new point takes its position from the current object but has a transform of its own, and the
// world enters it at once. kUnbounded stays set in both cases.
TEST_F(ObjectCopyNativesTest, ASpawnedPointStandsAtTheCurrentObjectAndEntersTheWorld) {
  SetPosition(current_, {4, 5, 6});
  struct Case {
    uint8_t active;
    uint16_t state;  // hidden is refused: a point object has nothing to hide
  };
  for (const Case c : {Case{1, State::kUnbounded | State::kCreated | State::kDormant},
                       Case{0, State::kUnbounded | State::kCreated}}) {
    SCOPED_TRACE(int(c.active));
    // Read before the spawn because the new object takes this value and the counter then moves on
    // by one. The counter is a byte, hence the cast: after 255 comes 0.
    const uint8_t serial = *objects::g_object_serial;
    const uint32_t spawned = Spawn(c.active);
    ASSERT_NE(spawned, 0u);
    const objects::GameObject& o = Object(spawned);
    EXPECT_EQ(o.type, Bits::kPlaced);
    EXPECT_NE(o.transform, Object(current_).transform);
    EXPECT_EQ(Position(spawned), (Vec3f{4, 5, 6}));
    EXPECT_EQ(o.state, c.state);
    EXPECT_TRUE(Listed(spawned));
    EXPECT_EQ(o.count, 1) << "the world's reference";
    EXPECT_EQ(o.byte9, objects::kFreshDetailByte);
    EXPECT_EQ(o.box_written, objects::kBoxWritten);
    EXPECT_EQ(o.arena_handle, objects::kNoArenaHandle);
    EXPECT_EQ(o.serial, serial);
    EXPECT_EQ(*objects::g_object_serial, uint8_t(serial + 1));
  }
}

// Takes away the world, then the current object's placement, then the current object itself. Only
// the last makes the native answer 0.
TEST_F(ObjectCopyNativesTest, ASpawnWithoutAWorldIsHeldByItsOwnReferenceAndWithoutAPlacedObjectStaysUnplaced) {
  *app::kCurrentWorld = 0;
  const uint32_t spawned = Spawn(0);
  EXPECT_EQ(Object(spawned).count, 1);
  EXPECT_FALSE(Listed(spawned));

  *app::kCurrentWorld = world_;
  // A zeroed object has no type bits and so no place to copy. The spawned object then has neither
  // type nor transform, yet it still enters the world.
  SetCurrent(NewZeroed(sizeof(objects::GameObject)));
  const uint32_t unplaced = Spawn(0);
  EXPECT_EQ(Object(unplaced).type, 0u);
  EXPECT_EQ(Object(unplaced).transform, 0u);
  EXPECT_TRUE(Listed(unplaced));

  SetCurrent(0);
  EXPECT_EQ(Spawn(1), 0u) << "no current object makes nothing";
}

// Compares the copy with its source field by field, then checks that the source's count and state
// are what they were.
TEST_F(ObjectCopyNativesTest, ACopyInPlaceHasTheSourcesTransformAndItsOwnEntryState) {
  struct Case {
    uint8_t active;
    uint16_t state;
  };
  // The source keeps active and shown and a scaled box; the copy is also marked created.
  for (const Case c : {Case{1, 0x0164}, Case{0, 0x0107}}) {
    SCOPED_TRACE(int(c.active));
    const uint32_t source = NewPlaced(kShownFull | Bits::kSavedTransform, {7, 8, 9}, 0x0103);
    // A value off the diagonal shows that the whole matrix is copied and not just the position
    // row.
    Matrix(source).m[0][1] = 0.25f;
    // These flags belong to the source's own standing in the world. The copy must not inherit
    // them: its flags are checked below against what its own entry gives it.
    Object(source).flags8 = objects::ObjectFlagBits::kListed | objects::ObjectFlagBits::kBoundsEligible;
    Object(source).count = 3;
    const uint32_t copy = CopyInPlace(source, c.active);
    ASSERT_NE(copy, 0u);
    ASSERT_NE(copy, source);
    const objects::GameObject& o = Object(copy);
    EXPECT_EQ(o.type, Object(source).type & ~Bits::kSavedTransform) << "a tree's copies keep no stored transform";
    EXPECT_NE(o.transform, Object(source).transform);
    EXPECT_EQ(Position(copy), (Vec3f{7, 8, 9}));
    EXPECT_EQ(float(Matrix(copy).m[0][1]), 0.25f);
    EXPECT_EQ(o.state, c.state);
    // Entering activated and showed the copy that is neither dormant nor hidden.
    EXPECT_EQ(o.flags8, c.active ? 0 : objects::ObjectFlagBits::kActive | objects::ObjectFlagBits::kShownBits);
    EXPECT_EQ(o.count, 2) << "one reference for each of the world's band sets";
    EXPECT_EQ(Object(source).count, 3) << "the source is left as it was";
    EXPECT_EQ(Object(source).state, 0x0103);
  }
  EXPECT_EQ(CopyInPlace(0, 1), 0u);
}

// The copy must have bounds and a render object at addresses of its own, since sharing either
// would tie the two objects' storage together.
TEST_F(ObjectCopyNativesTest, ACopyBringsItsBoundsButNoParts) {
  const uint32_t source = NewPlaced(kShownFull | Bits::kBoundsBox, {1, 1, 1});
  objects::ObjectBounds& b = SetBounds(source, objects::kBoundsBoxBytes);
  math::Store(b.world.min, {-2, -2, -2});
  // A zeroed render object has no parts, so the source shows nothing that could be copied.
  Object(source).render = NewZeroed(sizeof(render::RenderObject));
  const uint32_t copy = CopyInPlace(source, 0);
  EXPECT_NE(Object(copy).bounds, 0u);
  EXPECT_NE(Object(copy).bounds, Object(source).bounds);
  EXPECT_NE(Object(copy).render, Object(source).render) << "the render object is not shared";
}

// Copies a small tree twice from the same source, active and then inactive. The second round
// depends on the first having left the source's list, counts and positions alone.
TEST_F(ObjectCopyNativesTest, ACopyHereTakesItsChildrenAlongByTheSameOffset) {
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word makes no extension yet: a copy has no child table";
  const uint32_t source = NewPlaced(kShownFull | Bits::kChildTable, {1, 2, 3}, State::kKeepShown);
  const uint32_t a = NewPlaced(kShownFull, {2, 2, 3}, State::kKeepActive);
  const uint32_t b = NewPlaced(kShownFull | Bits::kSavedTransform, {1, 5, 3});
  SetChildren(source, {a, 0, b});
  // The counts are set by hand to match the list, so that a reference left over or given back once
  // too often shows at the end.
  Object(a).count = 1;  // the source's list holds one reference of each child
  Object(b).count = 1;
  // The source is the second member behind an empty one, so index 1 has to be honoured.
  const uint32_t group = SetGroup(5, {0, source});
  // The current object gets a full transform first; only then is there a fourth row for the
  // position written next.
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
  math::Store(At<math::Vec3>(Object(current_).transform + 48), {10, 0, 0});

  for (const uint8_t active : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(int(active));
    const uint32_t copy = CopyHere(5, 1, active);
    ASSERT_NE(copy, 0u);
    // Moving the source from (1, 2, 3) to (10, 0, 0) is an offset of (9, -2, -3). The same offset
    // takes the first child from (2, 2, 3) to (11, 0, 0) and the other from (1, 5, 3) to (10, 3,
    // 0).
    EXPECT_EQ(Position(copy), (Vec3f{10, 0, 0}));
    const uint32_t ca = Child(copy, 0), cb = Child(copy, 2);
    ASSERT_NE(ca, 0u);
    ASSERT_NE(cb, 0u);
    EXPECT_NE(ca, a);
    EXPECT_NE(cb, b);
    EXPECT_EQ(Child(copy, 1), 0u) << "an empty slot stays empty";
    EXPECT_EQ(Position(ca), (Vec3f{11, 0, 0}));
    EXPECT_EQ(Position(cb), (Vec3f{10, 3, 0}));
    EXPECT_EQ(Object(cb).type & Bits::kSavedTransform, 0u) << "a tree's copies keep no stored transform";
    for (const uint32_t o : {copy, ca, cb}) {
      EXPECT_TRUE(Listed(o));
      EXPECT_EQ(Object(o).state & 0x0060, active ? 0x0060 : 0);
      EXPECT_EQ(Object(o).state & State::kCreated, State::kCreated);
    }
    // Activation clears the keep bits that the source and its first child started with; an
    // inactive copy carries them over.
    EXPECT_EQ(Object(copy).state & State::kKeepShown, active ? 0 : State::kKeepShown);
    EXPECT_EQ(Object(ca).state & State::kKeepActive, active ? 0 : State::kKeepActive);
    EXPECT_EQ(Object(copy).count, 2) << "one reference for each of the world's band sets";
    EXPECT_EQ(Object(ca).count, 3) << "one reference for the copy's list, two for the world";
    EXPECT_EQ(Object(cb).count, 3);
  }
  EXPECT_EQ(Child(source, 0), a) << "the source's list is its own";
  EXPECT_EQ(Child(source, 2), b);
  EXPECT_EQ(Object(a).count, 1) << "the copies' lists took their shared references back";
  EXPECT_EQ(Object(b).count, 1);
  EXPECT_EQ(Position(a), (Vec3f{2, 2, 3}));
  EXPECT_EQ(At<characters::ObjectSet>(group).entry_count, 2);
}

// Only one level of children is copied. The copied child's list names the original grandchild,
// whose count goes from 1 to 2 because two lists now hold it.
TEST_F(ObjectCopyNativesTest, AChildCopyNamesTheSameGrandchildrenWithAReferenceMore) {
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word makes no extension yet: a copy has no child table";
  const uint32_t source = NewPlaced(kShownFull | Bits::kChildTable, {0, 0, 0});
  const uint32_t child = NewPlaced(kShownFull | Bits::kChildTable, {1, 0, 0});
  const uint32_t grandchild = NewPlaced(kShownFull, {2, 0, 0});
  Object(child).count = 1;  // each list holds one reference of its child
  Object(grandchild).count = 1;
  SetChildren(source, {child});
  SetChildren(child, {grandchild});
  const uint32_t copy = CopyInPlace(source, 0);
  const uint32_t child_copy = Child(copy, 0);
  ASSERT_NE(child_copy, child);
  EXPECT_EQ(Child(child_copy, 0), grandchild);
  EXPECT_EQ(Object(grandchild).count, 2);
  EXPECT_EQ(Object(child).count, 1) << "the copy's list gave its shared reference back";
  EXPECT_EQ(Child(child, 0), grandchild) << "the source's child keeps its own list";
}

// Each case breaks one step of the path from world to slot to group to member, and the copy must
// stop there without making an object. The calls after the loop show that the limits themselves
// still work.
TEST_F(ObjectCopyNativesTest, AListLookupThatFindsNothingCopiesNothing) {
  const uint32_t member = NewPlaced(kShownFull, {1, 1, 1});
  // Slot 0 has two members, the second empty, so index 1 is in range but finds nothing and index 2
  // is the first past the count. Slot 63 is the last one there is.
  SetGroup(0, {member, 0});
  SetGroup(63, {member});
  struct Case {
    const char* what;
    uint32_t list, index;
    bool world = true;
  };
  for (const Case c : {Case{"the index at the count", 0, 2}, Case{"an index past the count", 0, 0xFFFF},
                       Case{"an empty member", 0, 1}, Case{"an empty slot", 1, 0},
                       Case{"a slot past the 64", 64, 0}, Case{"the largest slot", 0xFFFF, 0},
                       Case{"no world", 0, 0, false}}) {
    SCOPED_TRACE(c.what);
    *app::kCurrentWorld = c.world ? world_ : 0;
    // A new object takes a serial number, so an unchanged counter shows that none was made and
    // then thrown away.
    const uint8_t serial = *objects::g_object_serial;
    EXPECT_EQ(CopyHere(c.list, c.index, 1), 0u);
    EXPECT_EQ(*objects::g_object_serial, serial) << "no object was made";
  }
  *app::kCurrentWorld = world_;
  EXPECT_NE(CopyHere(0, 0, 1), 0u);
  // Only the low 16 bits of the index count, so 0x10000 reads member 0. The list number is cut the
  // same way below.
  EXPECT_NE(CopyHere(63, 0x10000, 1), 0u) << "the index is 16 bits";
  SetCurrent(0);
  const uint32_t copy = CopyHere(0x10000, 0, 0);
  ASSERT_NE(copy, 0u) << "the list is 16 bits";
  EXPECT_EQ(Position(copy), (Vec3f{1, 1, 1})) << "without a current object the copy stands where its source does";
}

// The source is made first, since nothing can be allocated once the heap is full. Both natives
// must answer 0 and leave the source's count at 0.
TEST_F(ObjectCopyNativesTest, WithoutRoomInTheHeapNoObjectIsMade) {
  const uint32_t source = NewPlaced(kShownFull, {1, 1, 1});
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // With the address range reserved the heap cannot grow. Each size is taken until it is refused
  // and then halved, from 16 MB down to 8 bytes, so that no gap is left for an object.
  for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
    while (core::NewLocked(size) != 0) {
    }
  }
  EXPECT_EQ(Spawn(1), 0u);
  EXPECT_EQ(CopyInPlace(source, 1), 0u);
  EXPECT_EQ(Object(source).count, 0);
}

}  // namespace
}  // namespace tarn::natives
