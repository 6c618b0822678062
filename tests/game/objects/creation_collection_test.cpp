// One collection over the records that game-object creation leaves: a game object's instance
// data, an entry of the entry handle table acting for the object, a binding group with its
// bindings and a sound descriptor listing the object. Every block lies above a gap, so the
// collection moves each of them, and each pointer must name the moved block.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/instance_data.h"
#include "tests/game/objects/param_test_support.h"
#include "tests/support/heap_walker.h"

namespace tarn::objects {
namespace {

// Links one set of creation records together, collects twice and compares each address with the
// one it had before. The first collection settles the blocks with the gap still held, and the
// second slides them down once the gap is freed, so a single shift describes every move. Addresses
// kept in the test's own words are rewritten through GcRelocateField in the root callback, while
// those stored inside blocks are rewritten by the mark routine of the record that holds them.
class CreationCollectionTest : public test::ParamTest {
 protected:
  uint32_t W(uint32_t address) { return At<be<uint32_t>>(address); }
};

TEST_F(CreationCollectionTest, ObjectsGroupsBindingsDescriptorsEntriesAndInstanceDataFollowTheMovedBlocks) {
  const uint32_t gap = Zeroed(4096);
  *physics::g_entry_handle_table = Zeroed(sizeof(physics::EntryHandleTable));
  const uint32_t def = BuildDef(tools::ParamDefDesc{});
  RefCounted16AddRefLocked(def);
  const uint32_t a = NewObject(), b = NewObject();
  At<GameObject>(a).count = 1;
  At<GameObject>(b).count = 1;
  const uint32_t handle = physics::EntryHandleTableAdd(table(), a, def);
  ASSERT_NE(handle, physics::kNoEntryHandle);

  // Held as a big-endian word, like the table's global, so that the root callback can pass it to
  // GcRelocateField and have the new address written back.
  be<uint32_t> instance = physics::InstanceDataAlloc(2, 0);
  At<be<uint32_t>>(physics::InstanceDataSlot(instance, 0)) = a;
  At<be<uint32_t>>(physics::InstanceDataSlot(instance, 1)) = b;

  be<uint32_t> group = Zeroed(kBindingHeaderBytes);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t binding = Zeroed(kBindingHeaderBytes + 4);
    // The word behind the header holds 0x100 or 0x101, which later shows that a block's contents
    // moved along with its address.
    At<be<uint32_t>>(binding + kBindingHeaderBytes) = 0x100 + i;
    ASSERT_TRUE(physics::SmallVectorPush8(group + uint32_t(offsetof(BindingGroup, bindings)), binding));
  }

  be<uint32_t> descriptor = SoundDescriptorCreate();
  ASSERT_NE(uint32_t(descriptor), 0u);
  At<SoundDescriptor>(descriptor).objects[0] = b;
  At<SoundDescriptor>(descriptor).object_count = 1;

  uint32_t live_gap = gap;
  // The roots do not name the two objects or the definition. They are reached only through the
  // table, the instance data and the descriptor, so the plain locals a, b and def may be stale
  // after a collection.
  SetRoots([&] {
    be<uint32_t>& t = *physics::g_entry_handle_table;
    physics::EntryHandleTableGcMark(core::GcRelocateField(t));
    physics::InstanceDataMark(core::GcRelocateField(instance));
    const uint32_t g = core::GcRelocateField(group);
    BindingGroupMark(g);
    // The bindings are their owner's to mark.
    const core::ByteArray& list = At<BindingGroup>(g).bindings;
    for (uint32_t i = 0; i < list.count; ++i) core::GcVisitObject(W(list.data + 4 * i));
    SoundDescriptorMark(core::GcRelocateField(descriptor));
    if (live_gap != 0) core::GcVisitObject(live_gap);
  });
  core::GcCollect();  // packs the holes the building left
  struct Before {
    uint32_t table, entry, def, instance, a, b, group, bindings[2], descriptor;
  } before{};
  // Taken after the first collection, and read back through the records rather than from the
  // locals, so that the shift measured below comes from the freed gap alone.
  before.table = table();
  before.entry = physics::LookupTableEntryLocked(table(), handle);
  before.def = Entry(before.entry).def;
  before.instance = instance;
  before.a = W(physics::InstanceDataSlot(instance, 0));
  before.b = W(physics::InstanceDataSlot(instance, 1));
  before.group = group;
  for (uint32_t i = 0; i < 2; ++i) before.bindings[i] = W(At<BindingGroup>(group).bindings.data + 4 * i);
  before.descriptor = descriptor;
  core::HeapFreeLocked(live_gap);
  // Cleared along with the free, since the callback would otherwise visit a freed block in the
  // next collection.
  live_gap = 0;
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());

  // This must hold before the unsigned subtraction. A table that went from 0x9000 to 0x8000 gives
  // a shift of 0x1000, and an object that was at 0xA000 is then expected at 0x9000.
  ASSERT_LT(table(), before.table);
  const uint32_t shift = before.table - table();
  const auto moved = [shift](uint32_t old) { return old - shift; };
  // The handle is not an address, so the same value must find the entry in the moved table.
  const uint32_t entry = physics::LookupTableEntryLocked(table(), handle);
  EXPECT_EQ(entry, moved(before.entry));
  EXPECT_EQ(Entry(entry).def, moved(before.def));
  EXPECT_EQ(Entry(entry).owner, moved(before.a));
  EXPECT_EQ(W(Table().definitions.data), moved(before.def));
  EXPECT_EQ(uint32_t(instance), moved(before.instance));
  EXPECT_EQ(W(physics::InstanceDataSlot(instance, 0)), moved(before.a));
  EXPECT_EQ(W(physics::InstanceDataSlot(instance, 1)), moved(before.b));
  EXPECT_EQ(uint32_t(group), moved(before.group));
  ASSERT_EQ(At<BindingGroup>(group).bindings.count, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t binding = W(At<BindingGroup>(group).bindings.data + 4 * i);
    EXPECT_EQ(binding, moved(before.bindings[i]));
    EXPECT_EQ(W(binding + kBindingHeaderBytes), 0x100 + i);
  }
  EXPECT_EQ(uint32_t(descriptor), moved(before.descriptor));
  EXPECT_EQ(At<SoundDescriptor>(descriptor).objects[0], moved(before.b));
}

}  // namespace
}  // namespace tarn::objects
