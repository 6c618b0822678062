// Release of script classes: reference cycles, derived classes, own slot records, the class
// table, class-level variables along the base chain, and the collector step.
#include <gtest/gtest.h>

#include "game/app/script_runtime.h"
#include "game/core/heap_collector.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using orvix::be;
using script::ComponentDescriptor;

// A class from NewClass enters the class table without a reference, so the tests make and drop
// references through component sets. Destroying the set that holds the last one starts the
// release.
class ClassReleaseTest : public ScriptObjectsTest {
 protected:
  // A set holding one component of each class: a reference on each.
  uint32_t Hold(std::initializer_list<uint32_t> classes) {
    // The set gives its references back when destroyed, so ComponentSetDestroy(Hold({x})) takes an
    // unused x from 0 references to 1 and back to 0, which releases it. A test that ignores the
    // result leaves the references standing.
    const uint32_t set = script::ComponentSetCreate(0);
    for (const uint32_t c : classes) script::ComponentSetFindOrAdd(set, c, 0);
    return set;
  }
  uint32_t TableCount() { return script::g_class_table->count; }
};

TEST_F(ClassReleaseTest, TwoClassesThatOnlyUseEachOtherGoWithTheLastOutsideReference) {
  const uint32_t before = UsedBytes();
  const uint32_t a = NewClass(4);
  const uint32_t b = NewClass(4, 0, 0, {a});
  AddUse(a, b);
  const uint32_t set = Hold({a});
  // The destroy lowers a from 2 references to 1, the one from b. No count reaches 0, so the
  // release has to find out that what is left comes from inside the cycle.
  script::ComponentSetDestroy(set);
  EXPECT_FALSE(Registered(a));
  EXPECT_FALSE(Registered(b));
  EXPECT_EQ(TableCount(), 0u);
  EXPECT_EQ(UsedBytes(), before) << "both classes and the set are freed";
}

TEST_F(ClassReleaseTest, ACycleStillUsedFromOutsideKeepsEveryCountAndUse) {
  const uint32_t a = NewClass(4);
  const uint32_t b = NewClass(4, 0, 0, {a});
  AddUse(a, b);
  const uint32_t c = NewClass(4, 0, 0, {a});
  Hold({c});
  const uint32_t set = Hold({a});
  script::ComponentSetDestroy(set);
  // ref_count includes references from other classes, and derived_uses counts just those: a has 2
  // and 2, from b and c; b has 1 and 1, from a; c has 1 and 0, its reference being the set's. The
  // difference is above 0 for c alone, and c keeps a and b alive through its use of a. The failed
  // attempt to release a must leave these numbers as they were.
  for (const auto& [d, refs, derived, uses] : {std::tuple{a, 2, 2, 1}, std::tuple{b, 1, 1, 1}, std::tuple{c, 1, 0, 1}}) {
    EXPECT_EQ(Class(d).ref_count, refs);
    EXPECT_EQ(Class(d).derived_uses, derived) << "no cycle flag left";
    EXPECT_EQ(Class(d).uses_count, uses);
    EXPECT_TRUE(Registered(d));
  }
  EXPECT_EQ(Class(b).uses[0], a);
}

// Classes may name one field table twice, or two classes the same one (the registry gives every
// acquirer the one table it built): the table goes once, with the last class that holds it.
TEST_F(ClassReleaseTest, AFieldTableSharedByClassesIsDestroyedOnceWithTheLastOfThem) {
  const uint32_t before = UsedBytes();
  const uint32_t shared = NewFieldTable({{8, 0, script::FieldFlags::kHasDefault, NewWords({1, 2})}});
  const uint32_t a = NewClass(8, shared);
  const uint32_t b = NewClass(8, shared);
  Class(b).class_field_table = shared;  // b names it for its class data too

  script::ComponentSetDestroy(Hold({a}));
  EXPECT_FALSE(Freed(shared)) << "b still holds the table";
  EXPECT_EQ(At<script::FieldTable>(shared).field_count, 1u);
  script::ComponentSetDestroy(Hold({b}));
  EXPECT_EQ(TableCount(), 0u);
  EXPECT_TRUE(CheckHeapInvariants());
  EXPECT_EQ(UsedBytes(), before) << "the table and its default block went once";
}

TEST_F(ClassReleaseTest, AReleasedBaseStaysUntilItsLastDerivedClassIsFreed) {
  const uint32_t base = NewClass(4);
  const uint32_t derived = NewClass(8, 0, base);
  const uint32_t derived_set = Hold({derived});
  // The link from derived to base is not part of base's ref_count, so this brief reference ends in
  // a release of base although derived still exists.
  script::ComponentSetDestroy(Hold({base}));
  EXPECT_FALSE(Registered(base));
  EXPECT_EQ(TableCount(), 1u);
  EXPECT_FALSE(Freed(base)) << "its derived class still reads it";
  // One kPerDerived unit stands for the one derived class, and kReleased records that base has
  // left the table. With that flag set, freeing the last derived class frees base too.
  EXPECT_EQ(Class(base).base_uses, script::BaseUses::kPerDerived | script::BaseUses::kReleased);
  script::ComponentSetDestroy(derived_set);
  EXPECT_TRUE(Freed(derived));
  EXPECT_TRUE(Freed(base));
}

TEST_F(ClassReleaseTest, OwnSlotRecordsAreReleasedAndFreedInheritedOnesAreNot) {
  const uint32_t counted = NewCounted(script::ObjectKind::kParamDef, 2);
  const uint32_t inherited = NewCodeRecord();
  const uint32_t overridden = NewCodeRecord();
  const uint32_t own = NewWords({2u << 16, counted, 0x0001FFFF});  // word 1 is a reference
  const uint32_t beyond = NewCodeRecord();
  const uint32_t unregistered = NewCodeRecord();
  for (const uint32_t r : {inherited, overridden, own, beyond}) Register(r, script::ScriptResourceKind::kCodeRecordA);
  const uint32_t base = NewClass(4);
  SetSlotsA(base, {inherited, overridden});
  const uint32_t derived = NewClass(4, 0, base);
  // Slot 0 repeats the base's record and counts as inherited. Slot 1 names another record than the
  // base does, so it is derived's own, and slots 2 and 3 have no counterpart among the base's two.
  SetSlotsA(derived, {inherited, own, beyond, unregistered});
  // base stays referenced throughout, so a change to its two records could only come from
  // derived's release.
  Hold({base});
  EXPECT_EQ(script::DescriptorOwnsSlotA(derived, 0), 0u);
  EXPECT_EQ(script::DescriptorOwnsSlotA(derived, 1), 1u);
  EXPECT_EQ(script::DescriptorOwnsSlotA(derived, 2), 1u) << "beyond the base's slots";

  script::ComponentSetDestroy(Hold({derived}));
  EXPECT_EQ(Count(counted), 1) << "the own record's reference went";
  EXPECT_FALSE(Freed(inherited));
  EXPECT_TRUE(Registered(inherited));
  EXPECT_FALSE(Freed(overridden));
  EXPECT_TRUE(Freed(own));
  EXPECT_TRUE(Freed(beyond));
  EXPECT_FALSE(Freed(unregistered)) << "a record the registry does not know is left to the collector";
}

TEST_F(ClassReleaseTest, ReleasingAClassMovesTheLastClassIntoItsPlace) {
  const uint32_t first = NewClass(4), middle = NewClass(4), last = NewClass(4);
  Hold({first, last});
  script::ComponentSetDestroy(Hold({middle}));
  EXPECT_EQ(TableCount(), 2u);
  EXPECT_EQ(script::g_class_table->classes[0], first);
  EXPECT_EQ(script::g_class_table->classes[1], last);
  // serial is the class's place in the table: last was created at place 2 and fills the hole at 1,
  // so its serial has to follow. A stale 2 would point past the two classes left.
  EXPECT_EQ(Class(last).serial, 1);
  EXPECT_EQ(Class(first).serial, 0);
}

TEST_F(ClassReleaseTest, ClassDataAddressesResolveAlongTheBaseChain) {
  const uint32_t root = NewClass(4);
  Class(root).class_data_size = 8;
  Class(root).class_data = NewZeroed(8);
  const uint32_t derived = NewClass(4, 0, root);
  Class(derived).class_data_size = 16;
  Class(derived).class_data = NewZeroed(16);
  const uint32_t root_data = Class(root).class_data, derived_data = Class(derived).class_data;
  // Offsets are not rebased per class: 0 to 7 fall in root's 8 bytes and 8 to 15 in derived's
  // block, where 8 means derived_data + 8 and not its start. The cases try both ends of each
  // range.
  const struct {
    uint32_t offset;
    uint32_t address;
  } cases[] = {{0, root_data}, {7, root_data + 7}, {8, derived_data + 8}, {15, derived_data + 15}};
  for (const auto& c : cases) EXPECT_EQ(script::DescriptorClassDataAddress(derived, c.offset), c.address) << c.offset;
  EXPECT_EQ(script::DescriptorClassDataAddress(root, 12), root_data + 12);
}

TEST_F(ClassReleaseTest, TheCollectorStepRelocatesWhatAClassHolds) {
  // Allocated before the other blocks, so that freeing it leaves a hole below them and the
  // collection has to move them down.
  const uint32_t gap = NewZeroed(512);
  const uint32_t counted = NewCounted(script::ObjectKind::kParamDef, 1);
  const uint32_t used = NewClass(4);
  const uint32_t table = NewFieldTable({{4, 4, script::FieldFlags::kReference}});
  const uint32_t record = NewCodeRecord();
  uint32_t d = NewClass(4, NewFieldTable({}), 0, {used});
  Class(d).class_field_table = table;
  Class(d).class_data_size = 8;
  // The reference sits in the second word because the class field table describes a reference at
  // offset 4.
  Class(d).class_data = NewWords({0, counted});
  SetSlotsA(d, {record});
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  struct Moved {
    uint32_t counted, used, table, record, d;
  } moved{};
  SetRoots([&] {
    // The new addresses are asked for inside the root callback, while the collection can still
    // translate old ones, and serve as the expected values afterwards.
    moved = {core::GcRelocatePointer(counted, 0), core::GcRelocatePointer(used, 0), core::GcRelocatePointer(table, 0),
             core::GcRelocatePointer(record, 0), core::GcRelocatePointer(d, 0)};
    d = core::GcRelocateField(d);
    script::GcMarkDescriptor(d);
  });
  core::GcCollect();
  ASSERT_NE(moved.d, 0u);
  ASSERT_NE(moved.counted, counted) << "the gap let everything move";
  const ComponentDescriptor& c = Class(d);
  EXPECT_EQ(c.uses[0], moved.used);
  EXPECT_EQ(c.class_field_table, moved.table);
  EXPECT_EQ(At<be<uint32_t>>(c.slots_a), moved.record);
  EXPECT_EQ(At<be<uint32_t>>(c.class_data + 4), moved.counted) << "a reference variable of the class";
  EXPECT_EQ(At<script::FieldDef>(script::FieldDefAt(c.class_field_table, 0)).offset, 4u);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ClassReleaseTest, TheScriptRootWalkMarksEveryClassOfTheTable) {
  const uint32_t gap = NewZeroed(512);
  const uint32_t used = NewClass(4);
  const uint32_t d = NewClass(4, 0, 0, {used});
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  uint32_t moved_used = 0, moved_d = 0;
  SetRoots([&] {
    moved_used = core::GcRelocatePointer(used, 0);
    moved_d = core::GcRelocatePointer(d, 0);
    // No set holds either class, so the walk has to reach them through the class table. It must
    // rewrite the table's entries and the use between the classes, or both would keep addresses
    // from before the move.
    app::ScriptRuntimeRelocate();
  });
  core::GcCollect();
  ASSERT_NE(moved_d, d);
  EXPECT_EQ(script::g_class_table->classes[0], moved_used);
  EXPECT_EQ(script::g_class_table->classes[1], moved_d);
  EXPECT_EQ(Class(moved_d).uses[0], moved_used);
  EXPECT_TRUE(CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
