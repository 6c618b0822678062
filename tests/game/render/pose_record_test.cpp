// Pose records: section sizes asked for through the object (creating and dropping the record),
// the part matrices and weights sharing one slot count, the unit storage, and the copy.
#include "game/render/pose_record.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/render_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Bits = RenderObjectPoseBits;

// Gives each test a render object without a pose record. The tests ask for sections through the
// object and look at the record it then has.
class PoseRecordTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    object_ = RenderObjectCreate();
    ASSERT_NE(object_, 0u);
  }
  void TearDown() override {
    RenderObjectDestroy(object_);
    // RenderObjectDestroy leaves the object's own block in place, so it is freed as a second step.
    core::HeapFreeLocked(object_);
    GameHeapTest::TearDown();
  }
  RenderObject& O() { return At<RenderObject>(object_); }
  // Looks the record up again on every call, because a request can create or drop it. It may be
  // used only while O().pose is not 0.
  PoseRecord& P() { return At<PoseRecord>(O().pose); }
  float Element(uint32_t matrices, uint32_t m, uint32_t i) {
    return At<orvix::be<float>>(matrices + m * kPoseMatrixSize + 4 * i);
  }
  // In a 4 x 4 matrix stored in one run the diagonal elements are 0, 5, 10 and 15, the multiples
  // of 5.
  bool IsIdentity(uint32_t matrices, uint32_t m) {
    for (uint32_t i = 0; i < 16; ++i) {
      if (Element(matrices, m, i) != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    }
    return true;
  }
  // Changes element 0 alone. Any value but 1 there stops the matrix from passing IsIdentity, so a
  // reset shows.
  void Mark(uint32_t matrices, uint32_t m, float value) {
    At<orvix::be<float>>(matrices + m * kPoseMatrixSize) = value;
  }
  WeightEntry& Weight(uint32_t i) { return At<WeightEntry>(P().part_weights + 4 * i); }
  // A neutral entry has full weight and full scale, 255 each, and their product 255 x 255 = 65025.
  bool Neutral(uint32_t i) {
    return Weight(i).weight == 255 && Weight(i).weight_scale == 255 && Weight(i).weight_product == 65025;
  }
  uint32_t object_ = 0;
};

TEST_F(PoseRecordTest, NodeMatrixRequestsMakeGrowShrinkAndDropTheRecord) {
  ObjectListPendingUpdateB(object_, 0);
  EXPECT_EQ(uint32_t(O().pose), 0u) << "no record for no nodes";
  // These bits belong to neither pose section. They are set to show that making and dropping the
  // record leaves them alone.
  O().pose_bits = 0x101;
  ObjectListPendingUpdateB(object_, 3);
  ASSERT_NE(uint32_t(O().pose), 0u);
  EXPECT_TRUE(O().flags & RenderObjectFlags::kPose);
  EXPECT_EQ(uint32_t(O().pose_bits), 0x101u | Bits::kNodeMatrices);
  EXPECT_EQ(P().node_count, 3);
  for (uint32_t m = 0; m < 3; ++m) {
    EXPECT_TRUE(IsIdentity(P().node_matrices, m)) << m;
    Mark(P().node_matrices, m, 10.0f + float(m));
  }
  ObjectListPendingUpdateB(object_, 5);
  EXPECT_EQ(P().node_count, 5);
  for (uint32_t m = 0; m < 3; ++m) EXPECT_EQ(Element(P().node_matrices, m, 0), 10.0f + float(m)) << "kept";
  EXPECT_TRUE(IsIdentity(P().node_matrices, 3) && IsIdentity(P().node_matrices, 4));
  // Shrinking cuts from the end: matrix 1 still has its mark of 11.
  ObjectListPendingUpdateB(object_, 2);
  EXPECT_EQ(P().node_count, 2);
  EXPECT_EQ(Element(P().node_matrices, 1, 0), 11.0f);
  ObjectListPendingUpdateB(object_, 0);
  EXPECT_EQ(uint32_t(O().pose), 0u) << "nothing else kept the record";
  EXPECT_FALSE(O().flags & RenderObjectFlags::kPose);
  EXPECT_EQ(uint32_t(O().pose_bits), 0x101u) << "both pose bits cleared";
}

TEST_F(PoseRecordTest, ANodeRequestOfZeroKeepsARecordWithParts) {
  ObjectListPendingUpdateB(object_, 2);
  ObjectListPendingUpdate(object_, 3);
  PosePartMatricesResize(O().pose, 3);
  // The part sections still need the record, so only the node matrices and their bit go.
  ObjectListPendingUpdateB(object_, 0);
  ASSERT_NE(uint32_t(O().pose), 0u);
  EXPECT_EQ(P().node_count, 0);
  EXPECT_EQ(uint32_t(P().node_matrices), 0u);
  EXPECT_EQ(uint32_t(O().pose_bits), Bits::kPartMatrices);
}

TEST_F(PoseRecordTest, GrowingTheWeightsResetsThePartMatrices) {
  ObjectListPendingUpdate(object_, 2);
  ASSERT_NE(uint32_t(O().pose), 0u);
  EXPECT_TRUE(Neutral(0) && Neutral(1));
  // Made different from a neutral entry, so that a growth which reset old weights would be
  // noticed.
  Weight(0) = {255, 0, 0};
  PosePartMatricesResize(O().pose, 2);
  ASSERT_NE(uint32_t(P().part_matrices), 0u);
  Mark(P().part_matrices, 0, 7.0f);
  // Weights and part matrices share one slot count, so growing one grows both. The old weights are
  // kept, but every part matrix goes back to the identity, even the one marked 7.
  PosePartWeightsResize(O().pose, 4);
  EXPECT_EQ(P().part_slots, 4);
  for (uint32_t m = 0; m < 4; ++m) EXPECT_TRUE(IsIdentity(P().part_matrices, m)) << m;
  EXPECT_EQ(Weight(0).weight_scale, 0) << "an old entry keeps its values";
  EXPECT_TRUE(Neutral(2) && Neutral(3));
}

TEST_F(PoseRecordTest, SlotCountsWhenASectionGoes) {
  struct Case {
    const char* name;
    bool matrices;
    // Both resize functions have the same signature, so the table can say which section is taken
    // to 0.
    void (*resize)(uint32_t, uint8_t);
    uint8_t slots_after;
  } cases[] = {
      {"weights to 0 with matrices keep the count", true, PosePartWeightsResize, 3},
      {"weights to 0 alone leave no slots", false, PosePartWeightsResize, 0},
      {"matrices to 0 take the weights with them", true, PosePartMatricesResize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectListPendingUpdate(object_, 3);
    if (c.matrices) PosePartMatricesResize(O().pose, 3);
    c.resize(O().pose, 0);
    EXPECT_EQ(P().part_slots, c.slots_after);
    EXPECT_EQ(uint32_t(P().part_weights), 0u);
    EXPECT_EQ(uint32_t(P().part_matrices) != 0, c.slots_after != 0);
    // The record lives on into the next case. Dropping the matrices here lets the second case
    // start with weights alone.
    PosePartMatricesResize(O().pose, 0);
  }
}

TEST_F(PoseRecordTest, AWeightRequestOfZeroDropsTheRecordDespitePartMatrices) {
  ObjectListPendingUpdate(object_, 2);
  PosePartMatricesResize(O().pose, 2);
  ObjectListPendingUpdate(object_, 0);
  EXPECT_EQ(uint32_t(O().pose), 0u);
  // With a node matrix present the same request for no weights has to leave the record standing.
  ObjectListPendingUpdateB(object_, 1);
  ObjectListPendingUpdate(object_, 2);
  ObjectListPendingUpdate(object_, 0);
  EXPECT_NE(uint32_t(O().pose), 0u) << "the node matrices keep it";
}

TEST_F(PoseRecordTest, UnitStorage) {
  ObjectListPendingUpdateB(object_, 1);
  const uint32_t record = O().pose;
  // in_use is written to unit_count before the step, and 0 there means leave the count as it is.
  // reserve is read only when grow is false.
  struct Step {
    bool grow;
    uint8_t reserve, in_use, capacity, count;
  } steps[] = {
      {true, 0, 0, 4, 0},      // the first growth
      {false, 8, 5, 8, 5},     // a reserve keeps the units in use
      {false, 2, 5, 2, 2},     // ... down to the new capacity
      {false, 64, 0, 64, 2},
      {true, 0, 0, 128, 2},
      {true, 0, 9, 128, 9},    // no doubling past 128: the units stay
      {false, 0, 9, 0, 0},
  };
  // The steps build on one another: the reserve of 64 keeps the 2 units left by the step before,
  // and the growth after it doubles 64 to 128.
  for (const Step& s : steps) {
    if (s.in_use != 0) P().unit_count = s.in_use;
    if (s.grow) PoseUnitsGrow(record);
    else PoseUnitsReserve(record, s.reserve);
    EXPECT_EQ(P().unit_capacity, s.capacity);
    EXPECT_EQ(P().unit_count, s.count);
    EXPECT_EQ(uint32_t(P().units) != 0, s.capacity != 0);
  }
  // The last step took the capacity to 0, so this count stands without any storage behind it.
  P().unit_count = 3;
  PoseRecordFreeArrays(record);
  EXPECT_EQ(P().unit_count, 3) << "without unit storage the count is left alone";
  EXPECT_EQ(P().node_count, 0);
  EXPECT_EQ(uint32_t(P().node_matrices), 0u);
}

TEST_F(PoseRecordTest, ACopyIsIndependentOfItsSource) {
  ObjectListPendingUpdateB(object_, 2);
  ObjectListPendingUpdate(object_, 3);
  PosePartMatricesResize(O().pose, 3);
  PoseUnitsReserve(O().pose, 4);
  P().unit_count = 2;
  At<uint8_t>(P().units + 6) = 0x5A;
  Mark(P().node_matrices, 1, 3.5f);
  Weight(2) = {1, 2, 2};
  const uint32_t copy = RenderObjectCreate();
  // The target starts out larger than the source, with 5 nodes to 2 and 16 units to 4, so the copy
  // has to shrink it and not merely fill it.
  ObjectListPendingUpdateB(copy, 5);
  PoseUnitsReserve(At<RenderObject>(copy).pose, 16);
  const PoseRecord& t = At<PoseRecord>(At<RenderObject>(copy).pose);
  PoseRecordCopy(At<RenderObject>(copy).pose, O().pose);
  EXPECT_EQ(t.node_count, 2);
  EXPECT_EQ(t.part_slots, 3);
  EXPECT_EQ(t.unit_count, 2);
  // The copy gets room for the 2 units in use, not for the source's capacity of 4.
  EXPECT_EQ(t.unit_capacity, 2);
  EXPECT_NE(uint32_t(t.node_matrices), uint32_t(P().node_matrices));
  EXPECT_EQ(Element(t.node_matrices, 1, 0), 3.5f);
  // Entries are 4 bytes each, so byte 8 is entry 2, the one changed above.
  EXPECT_EQ(At<WeightEntry>(t.part_weights + 8).weight_product, 2);
  EXPECT_EQ(At<uint8_t>(t.units + 6), 0x5A);
  EXPECT_TRUE(IsIdentity(t.part_matrices, 2));
  RenderObjectDestroy(copy);
  core::HeapFreeLocked(copy);
}

}  // namespace
}  // namespace tarn::render
