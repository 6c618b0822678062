// Taking over another set's layout, with the remap of references in per-object values, and the
// collector's step for a set.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap_collector.h"
#include "game/script/component_set.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using orvix::be;
using script::FieldFlags;

class ComponentSetTransferTest : public ScriptObjectsTest {
 protected:
  uint32_t NewSet(std::initializer_list<uint32_t> classes) {
    const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
    // The classes get component places 0, 1, 2 in the order listed, and the tests index
    // descriptors, data_blocks and value_lists by these places.
    for (const uint32_t c : classes) script::ComponentSetFindOrAdd(set, c, 0);
    return set;
  }
  script::ValueListEntry& ListEntry(uint32_t list, uint32_t i) {
    return At<script::ValueListEntry>(script::ValueEntryAt(list, i));
  }
};

TEST_F(ComponentSetTransferTest, CopyFromTakesTheSourcesClassesInItsOrderKeepingItsOwnBlocks) {
  const uint32_t a = NewClass(4), b = NewClass(4), c = NewClass(8), x = NewClass(4);
  const uint32_t src = NewSet({a, b, c});
  const uint32_t dst = NewSet({b, x, a});
  // dst has b at place 0 and a at place 2. The addresses are kept to show that the blocks move
  // with their classes, to places 1 and 0, instead of being made anew.
  const uint32_t block_a = Set(dst).data_blocks[2], block_b = Set(dst).data_blocks[0];
  At<be<uint32_t>>(block_a) = 0xAAAA;
  Set(src).entry_mask = 0x0005;
  Set(src).active_mask = 0x0001;
  Set(src).group = 3;
  // Component 2 is c's place in src. The index can be copied unchanged because dst ends up with
  // the same classes at the same places.
  Entry(src, 2) = {2, 6, 6, script::EntrySlotByte::kNoSlot, script::kEntryNotWaiting, 0};

  script::ComponentSetCopyFrom(dst, src, 0, 0, 0);
  const script::ComponentSet& s = Set(dst);
  ASSERT_EQ(s.component_count, 3);
  EXPECT_EQ(s.descriptors[0], a);
  EXPECT_EQ(s.descriptors[1], b);
  EXPECT_EQ(s.descriptors[2], c);
  EXPECT_EQ(s.data_blocks[0], block_a);
  EXPECT_EQ(s.data_blocks[1], block_b);
  EXPECT_EQ(At<be<uint64_t>>(s.data_blocks[2]), 0u) << "an added class gets a zero-filled block";
  // dst held the only reference on x, so removing that component takes the class out of the
  // registry.
  EXPECT_FALSE(Registered(x)) << "the class the source lacks was removed and released";
  EXPECT_EQ(s.entry_mask, 0x0005);
  EXPECT_EQ(s.active_mask, 0x0001);
  EXPECT_EQ(s.group, 3);
  EXPECT_EQ(Entry(dst, 2).component, 2);
  EXPECT_EQ(Entry(dst, 2).initial_state, 6);
}

TEST_F(ComponentSetTransferTest, CopyFromMergesValuesRemappingReferences) {
  const uint32_t table = NewFieldTable({{4, 0, FieldFlags::kReference}, {8, 4, 0}, {4, 12, FieldFlags::kReference}});
  const uint32_t cls = NewClass(16, table);
  const uint32_t old_object = NewCounted(script::ObjectKind::kGameObject, 1);
  const uint32_t new_object = NewCounted(script::ObjectKind::kParamDef, 0);
  const uint32_t replaced = NewCounted(script::ObjectKind::kSoundObject, 1);
  const uint32_t kept = NewCounted(script::ObjectKind::kParamDef, 1);
  const uint32_t src = NewSet({cls});
  const uint32_t dst = NewSet({cls});
  // An 8-byte value does not fit the entry's word, so the entry for field 1 holds the address of a
  // separate block, while the two references are stored directly.
  Set(src).value_lists[0] = NewValueList({{0, FieldFlags::kReference, old_object},
                                          {1, 0, NewWords({0x01020304, 0x05060708})},
                                          {2, FieldFlags::kReference, kept}});
  Set(dst).value_lists[0] = NewValueList({{2, FieldFlags::kReference, replaced}});
  // The two arrays are matched by place: a reference found in old_refs is replaced by the one at
  // the same place in new_refs. kept is not in old_refs and passes unchanged.
  const uint32_t old_refs = NewWords({old_object});
  const uint32_t new_refs = NewWords({new_object});

  script::ComponentSetCopyFrom(dst, src, 1, new_refs, old_refs);
  const uint32_t list = Set(dst).value_lists[0];
  ASSERT_EQ(At<script::ValueList>(list).count, 3u);
  // The entry dst already had for field 2 stays first and gets the new value; fields 0 and 1 are
  // appended behind it in the source's order.
  EXPECT_EQ(ListEntry(list, 0).field, 2);
  EXPECT_EQ(ListEntry(list, 0).value, kept);
  EXPECT_EQ(Count(kept), 2);
  EXPECT_FALSE(Registered(replaced)) << "the value it replaced gave its reference back";
  EXPECT_EQ(ListEntry(list, 1).field, 0);
  EXPECT_EQ(ListEntry(list, 1).value, new_object) << "the old object's reference now names the new one";
  EXPECT_EQ(Count(new_object), 1);
  // src still holds its reference on old_object and dst never takes one, so the count stays at 1.
  EXPECT_EQ(Count(old_object), 1);
  const uint32_t wide = ListEntry(list, 2).value;
  // The wide value is copied into a block of dst's own, so the two lists do not depend on the same
  // memory.
  EXPECT_NE(wide, ListEntry(Set(src).value_lists[0], 1).value);
  EXPECT_EQ(At<be<uint64_t>>(wide), 0x0102030405060708ull);

  // Without the two reference arrays no value is merged.
  const uint32_t bare = NewSet({cls});
  script::ComponentSetCopyFrom(bare, src, 0, 0, 0);
  EXPECT_EQ(Set(bare).value_lists[0], 0u);
}

TEST_F(ComponentSetTransferTest, TheCollectorStepRelocatesTheSetOnce) {
  const uint32_t gap = NewZeroed(1024);
  const uint32_t counted = NewCounted(script::ObjectKind::kParamDef, 1);
  const uint32_t plain = NewZeroed(16);
  // Field 2 lies at offset 20, past the 8 bytes of the class, so the block has no word for it that
  // the step could relocate.
  const uint32_t table = NewFieldTable({{4, 0, FieldFlags::kReference}, {4, 4, 0}, {4, 20, FieldFlags::kReference}});
  const uint32_t cls = NewClass(8, table);
  uint32_t set = NewSet({cls});
  const uint32_t block = Set(set).data_blocks[0];
  At<be<uint32_t>>(block) = counted;
  At<be<uint32_t>>(block + 4) = plain;  // a plain word: only a short text would be followed
  // The same object is named by the data block and by the list, and both words have to end up with
  // its new address.
  Set(set).value_lists[0] = NewValueList({{0, FieldFlags::kReference, counted}});
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  uint32_t moved_counted = 0, moved_block = 0, moved_class = 0;
  SetRoots([&] {
    moved_counted = core::GcRelocatePointer(counted, 0);
    moved_block = core::GcRelocatePointer(block, 0);
    moved_class = core::GcRelocatePointer(cls, 0);
    set = core::GcRelocateField(set);
    script::GcMarkComponentSet(set);
    script::GcMarkComponentSet(set);  // marked already: nothing is relocated twice
  });
  core::GcCollect();
  ASSERT_NE(moved_block, block);
  const script::ComponentSet& s = Set(set);
  EXPECT_EQ(s.descriptors[0], moved_class);
  EXPECT_EQ(s.data_blocks[0], moved_block);
  EXPECT_EQ(At<be<uint32_t>>(moved_block), moved_counted);
  EXPECT_EQ(At<be<uint32_t>>(moved_block + 4), plain) << "not a short text: left alone";
  EXPECT_EQ(ListEntry(s.value_lists[0], 0).value, moved_counted);
  EXPECT_TRUE(CheckHeapInvariants());
}

// A component whose class never arrived may still hold the value list its bundle read for it:
// the list is the set's all the same and moves with the collector.
TEST_F(ComponentSetTransferTest, TheCollectorStepRelocatesTheListOfAComponentWithoutItsClass) {
  const uint32_t gap = NewZeroed(1024);
  const uint32_t list = NewValueList({{0, 0, 0x77}});
  uint32_t set = NewSet({});
  // Sets up the state by hand: one component is counted although no class was added. A step that
  // passed over places without a class would miss the list.
  Set(set).component_count = 1;
  Set(set).value_lists[0] = list;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  uint32_t moved_list = 0;
  SetRoots([&] {
    moved_list = core::GcRelocatePointer(list, 0);
    set = core::GcRelocateField(set);
    script::GcMarkComponentSet(set);
  });
  core::GcCollect();
  ASSERT_NE(moved_list, 0u) << "the list moved";
  EXPECT_EQ(Set(set).value_lists[0], moved_list);
  // Without a class there is no field table to describe the value, and the plain word must come
  // through the move unchanged.
  EXPECT_EQ(ListEntry(moved_list, 0).value, 0x77u);
  EXPECT_TRUE(CheckHeapInvariants());
}

// A source whose classes the destination cannot mirror place for place (a class that never
// arrived, a class named twice) gives its lists only to components of the same class: a list is
// read with its own class's field table or not at all.
TEST_F(ComponentSetTransferTest, CopyFromMergesAListOnlyIntoAComponentOfItsClass) {
  // Field 0 exists in both classes but is 8 bytes wide in cls and 4 in other. The same entry would
  // thus be read as a block address with one table and as a plain word with the other.
  const uint32_t cls = NewClass(8, NewFieldTable({{8, 0, 0}}));
  const uint32_t other = NewClass(4, NewFieldTable({{4, 0, 0}}));
  // A count of 1 with real arrays turns the merging of values on, and passing one array as both
  // old and new makes the remap change nothing.
  const uint32_t refs = NewWords({NewCounted(script::ObjectKind::kParamDef, 1)});
  const uint32_t plain = NewWords({0xA1A2A3A4, 0xB1B2B3B4});
  const struct Case {
    const char* name;
    std::vector<uint32_t> classes;  // 0: a class that never arrived
    uint32_t list_at;               // the component whose list holds a plain word in field 0
  } cases[] = {{"a class that never arrived", {0, cls}, 0}, {"a class named twice", {other, other, cls}, 1}};
  for (const Case& c : cases) {
    const uint32_t src = NewSet({});
    for (uint32_t i = 0; i < c.classes.size(); ++i) {
      // Descriptors are written directly, since ComponentSetFindOrAdd would find a class named
      // twice instead of adding it again. Each place needs its own reference, so other gets two in
      // the second case.
      Set(src).descriptors[i] = c.classes[i];
      if (c.classes[i] != 0) Class(c.classes[i]).ref_count = uint16_t(Class(c.classes[i]).ref_count + 1);
    }
    Set(src).component_count = uint8_t(c.classes.size());
    Set(src).value_lists[c.list_at] = NewValueList({{0, 0, plain}});
    // cls starts at place 0 of dst, which in the first case is also where src keeps the list
    // without a class. Matching by place alone would pair the two.
    const uint32_t dst = NewSet({cls});

    script::ComponentSetCopyFrom(dst, src, 1, refs, refs);
    const script::ComponentSet& s = Set(dst);
    // The copy may have moved cls, so its place is looked up by class before its list is checked.
    const uint8_t at = script::ByteListIndexOf(dst, cls);
    ASSERT_NE(at, script::kNoComponent) << c.name;
    EXPECT_EQ(s.value_lists[at], 0u) << c.name << ": a list of another class is not merged into cls";
  }
}

}  // namespace
}  // namespace tarn::test
