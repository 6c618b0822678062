// The collector over a binding group: the group, its array and its binding pointers follow their
// moved blocks, and the group type's mark routine runs once per collection.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/creation/binding_groups.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {

// The list outlives a test and TestGroupMark has no fixture to reach, so the test clears it before
// its collection.
std::vector<uint32_t>& MarkedGroups() {
  static std::vector<uint32_t> groups;
  return groups;
}
void TestGroupMark(uint32_t group) { MarkedGroups().push_back(group); }
TARN_GUEST_FUNCTION(TestGroupMark);

namespace {

class BindingGroupsGcTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
  }
  // The group type table is shared by the tests, so it is zeroed here; otherwise the mark routine
  // put in by the test would still be registered for the next one.
  void TearDown() override {
    *g_group_type_table = {};
    test::CollectorTest::TearDown();
  }
  uint32_t Zeroed(uint32_t n) { return core::NewLockedZeroed(n); }
  uint32_t W(uint32_t address) { return At<be<uint32_t>>(address); }
};

TEST_F(BindingGroupsGcTest, AGroupsArrayAndBindingPointersFollowTheMovedBlocks) {
  // The routine is set for type 1, the type given to the group below; BindingGroupMark finds it
  // through the table.
  g_group_type_table->types[1].mark = TARN_GUEST_ADDRESS(TestGroupMark);
  MarkedGroups().clear();
  const uint32_t gap = Zeroed(4096);
  const uint32_t group = Zeroed(kBindingHeaderBytes);
  At<BindingGroup>(group).type = 1;
  std::vector<uint32_t> bindings;
  const uint32_t array = Zeroed(4 * 3);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t b = Zeroed(kBindingHeaderBytes + 4);
    At<BindingHeader>(b).type = uint8_t(i);
    // Type i and the word 0x100 + i identify a binding by content, so the checks can tell that
    // pointer i still leads to binding i after the move, for instance 0x102 behind the third.
    At<be<uint32_t>>(b + kBindingHeaderBytes) = 0x100 + i;
    At<be<uint32_t>>(array + 4 * i) = b;
    bindings.push_back(b);
  }
  At<BindingGroup>(group).bindings.data = array;
  At<BindingGroup>(group).bindings.capacity = 3;
  At<BindingGroup>(group).bindings.count = 3;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }

  // A host word in guest byte order, as GcRelocateField works on a field. It stores the new
  // address there, and the test reads it back after the collection.
  be<uint32_t> root = group;
  SetRoots([&] {
    const uint32_t g = core::GcRelocateField(root);
    BindingGroupMark(g);
    BindingGroupMark(g);  // marked already: nothing runs again
    // The bindings are their owner's to mark.
    const core::ByteArray& a = At<BindingGroup>(g).bindings;
    // The visits come after BindingGroupMark, which has by then updated the array's address and
    // the pointers in it. Visiting first would work from the old values.
    for (uint32_t i = 0; i < a.count; ++i) core::GcVisitObject(W(a.data + 4 * i));
  });
  core::GcCollect();
  const uint32_t moved = root;
  EXPECT_LT(moved, group);
  const BindingGroup& g = At<BindingGroup>(moved);
  EXPECT_LT(uint32_t(g.bindings.data), array);
  ASSERT_EQ(g.bindings.count, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t b = W(g.bindings.data + 4 * i);
    EXPECT_LT(b, bindings[i]);
    EXPECT_EQ(At<BindingHeader>(b).type, i);
    EXPECT_EQ(W(b + kBindingHeaderBytes), 0x100 + i);
  }
  EXPECT_EQ(MarkedGroups(), std::vector<uint32_t>{moved}) << "the type's routine, once, on the moved group";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::objects
