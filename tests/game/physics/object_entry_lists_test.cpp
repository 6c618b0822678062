// Object entry lists: the release of their objects to the world or by their reference, the array
// freed after, and the collector's mark of the record.
#include "game/physics/object_entry_lists.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_alloc.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using Flags = objects::ObjectFlagBits;

// Fixture for records that own an array of eight-byte entries. Lists and objects are guest
// addresses, and a collection can move what they name, so a reference from L or Object must not be
// kept across one.
class ObjectEntryListsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();
    objects::ObjectLockStaticInit();
    // The world global needs committed memory before it can be written. Clearing the low 16 bits
    // of its address gives the start of the 64 KB block around it, which is committed whole.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    *app::kCurrentWorld = 0;
  }
  // A record whose entries name objects (0 for none), each entry's first word a pattern.
  uint32_t NewList(std::initializer_list<uint32_t> objects) {
    const uint32_t list = NewZeroed(sizeof(ObjectEntryList));
    const uint32_t array = NewZeroed(uint32_t(sizeof(ObjectEntry) * objects.size()));
    uint32_t i = 0;
    for (uint32_t object : objects) {
      At<ObjectEntry>(array + 8 * i) = ObjectEntry{0xA0 + i, object};
      ++i;
    }
    ObjectEntryList& l = L(list);
    l.entries = array;
    // A nonzero value lets the tests tell a record that was cleared from one that was left alone.
    l.word4 = 0x55;
    l.count = uint16_t(objects.size());
    return list;
  }
  ObjectEntryList& L(uint32_t list) { return At<ObjectEntryList>(list); }
  // An object out of every world set, held by count references.
  uint32_t Held(uint16_t count, uint8_t flags8 = 0) {
    // Both indices are set to kNoIndex because the release with a world depends on set membership:
    // with neither set naming the object, the world has no reference to drop and the count stays
    // put.
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
    objects::GameObject& o = Object(object);
    o.count = count;
    o.flags8 = flags8;
    o.activity_index = objects::kNoIndex;
    o.view_index = objects::kNoIndex;
    return object;
  }
  void ExpectEmpty(uint32_t list) {
    EXPECT_EQ(L(list).entries, 0u);
    EXPECT_EQ(L(list).count, 0u);
    EXPECT_EQ(L(list).word4, 0u);
  }
};

TEST_F(ObjectEntryListsTest, WithoutAWorldEachObjectLosesOneReference) {
  const uint32_t a = Held(3), b = Held(3);
  // Object a is named twice and goes from 3 to 1, b goes from 3 to 2, and the 0 entry is passed
  // over. Starting at 3 keeps both counts above zero, so the objects can still be read afterwards.
  const uint32_t list = NewList({a, 0, b, a});
  ObjectEntryListRelease(list);
  EXPECT_EQ(Object(a).count, 1) << "once for each of its entries";
  EXPECT_EQ(Object(b).count, 2);
  EXPECT_EQ(Object(b).flags8, 0) << "no world: no dying mark";
  ExpectEmpty(list);

  // An array with no objects in it still has to be freed and its record cleared.
  const uint32_t zeros = NewList({0, 0});
  ObjectEntryListRelease(zeros);
  ExpectEmpty(zeros);
  EXPECT_TRUE(test::CheckHeapInvariants()) << "the arrays went back to the heap";
}

TEST_F(ObjectEntryListsTest, WithAWorldObjectsAreMarkedDyingOnceAndHandedToIt) {
  *app::kCurrentWorld = NewZeroed(sizeof(app::WorldRecord));
  const uint32_t fresh = Held(1, Flags::kShown);
  // Already marked, so the release must not add kGrace to it as it does to the fresh object.
  const uint32_t dying = Held(1, Flags::kDying);
  const uint32_t list = NewList({fresh, dying});
  ObjectEntryListRelease(list);
  EXPECT_EQ(Object(fresh).flags8, Flags::kShown | Flags::kDying | Flags::kGrace);
  EXPECT_EQ(Object(dying).flags8, Flags::kDying) << "a dying object keeps its flags";
  EXPECT_EQ(Object(fresh).count, 1) << "out of every world set: the world held no reference to drop";
  ExpectEmpty(list);
}

TEST_F(ObjectEntryListsTest, ARecordWithoutAnArrayIsLeftAsItIs) {
  const uint32_t list = NewZeroed(sizeof(ObjectEntryList));
  L(list).word4 = 0x55;
  ObjectEntryListRelease(list);
  EXPECT_EQ(L(list).word4, 0x55);
  // The callback marks the record without relocating it. Unlike the next test, this one frees no
  // gap beforehand, and it reads the record at its old address after the collection.
  SetRoots([&] { GcMarkPhysicsRecord(list); });
  core::GcCollect();
  EXPECT_EQ(L(list).entries, 0u);
  EXPECT_EQ(L(list).word4, 0x55);
}

TEST_F(ObjectEntryListsTest, TheCollectorMovesTheArrayAndTheEntriesObjects) {
  // Allocated before the objects and the list and freed before the collection, so there is room
  // below for them to slide into. Without it the comparisons of addresses further down would have
  // nothing to show.
  const uint32_t gap = NewZeroed(4096);
  const uint32_t a = test::CollectorTest::NewObject(7, 64);
  const uint32_t b = test::CollectorTest::NewObject(8, 64);
  const uint32_t list = NewList({a, 0x1000, b});  // the second a plain number
  const uint32_t array = L(list).entries;
  // The count is cut after the array was built for three entries, so b's entry is still in memory
  // but outside the part the collector may walk.
  L(list).count = 2;  // b lies past the count
  {
    // The free is made under the heap lock, and the scope ends before the collection starts.
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  orvix::be<uint32_t> root = list;
  SetRoots([&] {
    // The root is relocated first and the mark is given the address that returns. Marking the same
    // record twice must not relocate its entries a second time.
    const uint32_t l = core::GcRelocateField(root);
    GcMarkPhysicsRecord(l);
    GcMarkPhysicsRecord(l);  // marked already: not walked again
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t moved = root;
  ASSERT_LT(moved, list);
  const ObjectEntryList& l = L(moved);
  ASSERT_LT(l.entries, array);
  const auto entry = [&](uint32_t i) -> const ObjectEntry& { return At<ObjectEntry>(l.entries + 8 * i); };
  EXPECT_LT(entry(0).object, a);
  EXPECT_TRUE(PatternIntact(entry(0).object));
  EXPECT_EQ(entry(0).word0, 0xA0u) << "the first word is not touched";
  EXPECT_EQ(entry(1).object, 0x1000u);
  // b has no other root, so its old address may no longer hold an object. The number is compared
  // and not followed.
  EXPECT_EQ(entry(2).object, b) << "past the count: not relocated";
}

}  // namespace
}  // namespace tarn::physics
