// The render-state and collector steps: the pop of the six saved states on the device fixture
// (with stacks that hold nothing), the growth of arrays of 24-byte elements, and the two reference
// steps in the collector harness.
#include "game/render/materials/render_state_steps.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/render/device_state.h"
#include "game/render/effects/parts_object.h"
#include "game/render/view_frustum.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::render {
namespace {

using orvix::be;

class RenderStatePopTest : public test::RenderDeviceTest {
 protected:
  // Saves value as s's current value on s's stack.
  void Save(uint32_t s, uint32_t value) {
    StateValues()[s / 4] = value;
    CallStateTableEntry(record_, s);
  }
};

TEST_F(RenderStatePopTest, TheSixStatesComeBackInTheirOrderFromTheTopOfTheirStacks) {
  for (const uint32_t s : kPoppedSixStates) {
    Save(s, 1000 + s);  // a deeper value that stays
    Save(s, s);
  }
  StateCalls().clear();
  RenderStatesPopSix();
  std::vector<test::StateCall> want;
  for (const uint32_t s : kPoppedSixStates) want.push_back({device_, s, test::kNoSampler, s});
  EXPECT_EQ(StateCalls(), want);
  for (const uint32_t s : kPoppedSixStates) {
    EXPECT_EQ(uint32_t(Record().save_stacks[s].count), 1u) << s;
    EXPECT_EQ(uint32_t(Record().save_stacks[s].values[0]), 1000 + s) << s;
  }
}

TEST_F(RenderStatePopTest, AnEmptyStackLeavesItsStateAndTheOthersArePopped) {
  for (const uint32_t s : kPoppedSixStates) {
    if (s != 92 && s != 324) Save(s, s);
  }
  StateCalls().clear();
  RenderStatesPopSix();
  std::vector<test::StateCall> want;
  for (const uint32_t s : {60u, 72u, 108u, 112u}) want.push_back({device_, s, test::kNoSampler, s});
  EXPECT_EQ(StateCalls(), want);
  for (const uint32_t s : kPoppedSixStates) EXPECT_EQ(uint32_t(Record().save_stacks[s].count), 0u) << s;

  StateCalls().clear();
  RenderStatesPopSix();  // every stack empty now: no count wraps, nothing is set
  EXPECT_TRUE(StateCalls().empty());
  for (const uint32_t s : kPoppedSixStates) EXPECT_EQ(uint32_t(Record().save_stacks[s].count), 0u) << s;
}

TEST_F(RenderStatePopTest, NothingWithoutADeviceRecord) {
  Save(60, 7);
  *g_device_record_pointer = 0;
  StateCalls().clear();
  RenderStatesPopSix();
  EXPECT_TRUE(StateCalls().empty());
  EXPECT_EQ(uint32_t(Record().save_stacks[60].count), 1u);
}

class RenderCollectorStepTest : public tarn::test::CollectorTest {
 protected:
  be<uint32_t>& Word(uint32_t address) { return At<be<uint32_t>>(address); }
  bool Marked(uint32_t object) { return core::Block(core::BlockOfPayload(object)).header.get().marked(); }
};

TEST_F(RenderCollectorStepTest, ShortArrayEnsure192GrowsByTheSharedRule) {
  const struct {
    uint16_t capacity, count, n, want_capacity, want_count;
  } cases[] = {
      {0, 0, 5, 5, 0},                 // an empty array takes the count asked for
      {6, 6, 7, 12, 6},                // doubled
      {0x8000, 3, 0x8001, 0xFFFF, 3},  // a doubling past 16 bits stops at the limit
      {8, 8, 8, 8, 8},                 // room enough: nothing changes
  };
  for (const auto& c : cases) {
    const uint32_t array = core::NewLockedZeroed(sizeof(core::ShortArray));
    core::ShortArray& a = At<core::ShortArray>(array);
    const uint32_t data = c.capacity != 0 ? core::NewLockedZeroed(uint32_t(c.capacity) * 24) : 0;
    if (data != 0) Word(data) = 0xC0FFEE;
    a = {data, c.capacity, c.count};
    ASSERT_TRUE(ShortArrayEnsure192(array, c.n)) << c.capacity << " to " << c.n;
    EXPECT_EQ(uint32_t(a.capacity), c.want_capacity) << c.capacity << " to " << c.n;
    EXPECT_EQ(uint32_t(a.count), c.want_count);
    EXPECT_GE(UsableBytes(a.data), uint32_t(c.want_capacity) * 24);
    if (data != 0) {
      EXPECT_EQ(uint32_t(Word(a.data)), 0xC0FFEEu) << "the elements are kept";
    }
  }
}

TEST_F(RenderCollectorStepTest, ACountPastTheNewCapacityIsCut) {
  const uint32_t array = core::NewLockedZeroed(sizeof(core::ShortArray));
  core::ShortArray& a = At<core::ShortArray>(array);
  a = {core::NewLockedZeroed(24), 0, 9};  // a count that a failed resize left above the capacity
  ASSERT_TRUE(ShortArrayEnsure192(array, 4));
  EXPECT_EQ(uint32_t(a.capacity), 4u);
  EXPECT_EQ(uint32_t(a.count), 4u);
}

TEST_F(RenderCollectorStepTest, AViewMathRecordIsMarkedOnceAndItsMatrixPointerFollowsItsBlock) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t owner = NewObject(3, 128);                  // holds the matrix in its middle
  const uint32_t record = NewObject(4, sizeof(ViewFrustum));  // the view-math record
  At<ViewFrustum>(record).centre_matrix = owner + 64;
  const uint32_t holder = NewObject(5, 16);
  Word(holder) = record;
  Word(holder + 4) = record;  // a second reference: the record is visited once
  Word(holder + 8) = 0;
  Word(holder + 12) = 5000;  // a script number
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(holder, tarn::test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner, tarn::test::FieldKind::kWord);
  bool marked_after_first = false, matrix_moved_once = false;
  SetRoots([&] {
    MarkRootArray();
    GcRelocateMarkRef(Root(root));
    marked_after_first = Marked(Word(Root(root)));
    const uint32_t after_first = At<ViewFrustum>(Word(Root(root))).centre_matrix;
    GcRelocateMarkRef(Root(root) + 4);
    matrix_moved_once = uint32_t(At<ViewFrustum>(Word(Root(root))).centre_matrix) == after_first;
    GcRelocateMarkRef(Root(root) + 8);
    GcRelocateMarkRef(Root(root) + 12);
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  const uint32_t moved = Word(Root(root));
  EXPECT_NE(moved, record);
  EXPECT_EQ(Id(moved), 4u);
  EXPECT_EQ(uint32_t(Word(Root(root) + 4)), moved) << "the second field is relocated too";
  EXPECT_TRUE(marked_after_first);
  EXPECT_TRUE(matrix_moved_once) << "a marked record's own pointer is left alone";
  EXPECT_NE(Root(owner_root), owner);
  EXPECT_EQ(uint32_t(At<ViewFrustum>(moved).centre_matrix), Root(owner_root) + 64)
      << "the matrix pointer keeps its offset inside the moved block";
  EXPECT_EQ(uint32_t(Word(Root(root) + 8)), 0u);
  EXPECT_EQ(uint32_t(Word(Root(root) + 12)), 5000u);
}

TEST_F(RenderCollectorStepTest, APartsReferenceIsRelocatedAndItsObjectMarked) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t parts = core::NewLockedZeroed(kPartsObjectHeaderSize + sizeof(PartRecord));
  const uint32_t owner = NewObject(8, 64);
  ASSERT_TRUE(parts != 0 && owner != 0);
  At<PartsObject>(parts).part_count = 1;
  At<PartsObject>(parts).owner_transform = owner;
  At<PartRecord>(PartsObjectPart(parts, 0)).owner_transform = owner;
  const uint32_t holder = NewObject(7, 16);
  Word(holder) = parts;
  Word(holder + 4) = 100;  // a number: no mark step is called
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(holder, tarn::test::FieldKind::kWord);
  const size_t owner_root = AddRoot(owner, tarn::test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcRelocateMarkPartsRef(Root(root));
    GcRelocateMarkPartsRef(Root(root) + 4);
  });
  core::GcCollect();
  const uint32_t moved = Word(Root(root));
  EXPECT_NE(moved, parts);
  // The mark step ran on the moved object: its owner and its part's moved with the owner.
  EXPECT_EQ(uint32_t(At<PartsObject>(moved).owner_transform), Root(owner_root));
  EXPECT_EQ(uint32_t(At<PartRecord>(PartsObjectPart(moved, 0)).owner_transform), Root(owner_root));
  EXPECT_EQ(uint32_t(Word(Root(root) + 4)), 100u);
}

}  // namespace
}  // namespace tarn::render
