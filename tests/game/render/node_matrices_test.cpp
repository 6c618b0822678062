// Node matrices of a posed render object: the model-space matrix, its world, parent-relative and
// model forms with their axes and position, the degenerate rows left alone, the axis codes, and
// the node indices that the object does not have.
#include "game/render/node_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/matrix_axes.h"
#include "game/math/types.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using M = float[4][4];
// The tests start from this unit matrix so that a number read from a result can be traced to the
// one element a test changed.
constexpr M kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Builds an object on a mesh set whose node table has three nodes, each with the unit bind matrix.
// The object has no pose record at first; the tests either make one explicitly or let
// ObjectWorldMatrixUpdate make it. Matrices and vectors live in the guest heap because the tested
// functions take guest addresses.
class NodeMatricesTest : public test::GameHeapTest {
 protected:
  static constexpr uint8_t kNodes = 3;
  void SetUp() override {
    GameHeapTest::SetUp();
    // NodeTable ends in its node array, so the block is the header up to nodes plus one record for
    // each node.
    table_ = Zeroed(offsetof(NodeTable, nodes) + kNodes * sizeof(NodeRecord));
    At<NodeTable>(table_).node_count = kNodes;
    for (uint8_t n = 0; n < kNodes; ++n) {
      SetB(n, kIdentity);
      // Byte 0 of a node record is its parent's index. This makes the chain 2 to 1 to 0, with
      // kNoNode marking node 0 as the root.
      At<NodeRecord>(NodeRecordAddress(table_, n)).node_bytes[0] = n == 0 ? kNoNode : uint8_t(n - 1);
    }
    set_ = MeshSetCreate(1, 1);
    At<MeshSet>(set_).ref_count = 1;
    At<MeshSet>(set_).node_table = table_;
    object_ = RenderObjectCreate();
    At<RenderObject>(object_).mesh_set = set_;
    out_ = Zeroed(sizeof(math::Matrix44));
    world_ = Zeroed(sizeof(math::Matrix44));
    Store(world_, kIdentity);
    // Each block is three 4-byte floats: rows 0 to 2 receive the axes, row 3 the position.
    for (uint32_t& r : rows_) r = Zeroed(12);
  }
  void TearDown() override {
    // The table was allocated by the fixture, so it is detached before the object goes. Nothing
    // done to the set during destruction can then reach it.
    At<MeshSet>(set_).node_table = 0;
    RenderObjectDestroy(object_);
    core::HeapFreeLocked(object_);
    GameHeapTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  // Assigns element by element through Matrix44's own element type instead of copying bytes, so
  // that a conversion done by that type takes place.
  void Store(uint32_t m, const M& v) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) At<math::Matrix44>(m).m[r][c] = v[r][c];
    }
  }
  void SetB(uint8_t n, const M& v) { Store(NodeRecordAddress(table_, n) + uint32_t(offsetof(NodeRecord, bind_matrix)), v); }
  float Out(int r, int c) { return At<math::Matrix44>(out_).m[r][c]; }
  math::Vec3f Row(int i) {
    const math::Vec3& v = At<math::Vec3>(rows_[i]);
    return {v.x, v.y, v.z};
  }
  // Runs the update with the fixture's object, world matrix and four output vectors. A refused
  // call shows as outputs that keep their previous values.
  void Update(uint8_t node, uint16_t code, uint8_t mode) {
    ObjectWorldMatrixUpdate(object_, world_, node, code, mode, rows_[0], rows_[1], rows_[2], rows_[3]);
  }
  // Resolves the pose anew on each use, because the record may be made in the middle of a test. It
  // must not be called while the object's pose is 0.
  PoseRecord& P() { return At<PoseRecord>(At<RenderObject>(object_).pose); }
  uint32_t table_ = 0, set_ = 0, object_ = 0, out_ = 0, world_ = 0;
  uint32_t rows_[4] = {};
};

// EXPECT_FLOAT_EQ accepts a few units in the last place, which the normalising needs. A failure is
// reported at these lines, so callers that check several results add a SCOPED_TRACE.
void ExpectRow(math::Vec3f v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(NodeMatricesTest, TheModelMatrixOfANode) {
  EXPECT_EQ(ObjectTransformSet(object_, out_, 0), 0u) << "no pose record";
  // Makes a pose with two matrices, one fewer than the table's three nodes. Nodes 0 and 1 have a
  // pose matrix and node 2 has none.
  ObjectListPendingUpdateB(object_, 2);
  EXPECT_EQ(ObjectTransformSet(object_, out_, 1), 1u);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Out(r, c), kIdentity[r][c]);
  }
  // The pose matrix is stored transposed: its column 3 is the node's translation.
  At<math::Matrix44>(P().node_matrices + kPoseMatrixSize).m[0][3] = 4.0f;
  // The changed matrix is node 1's, one kPoseMatrixSize into the array. With a unit bind matrix
  // the 4 stored at [0][3] must come out unchanged at [3][0].
  ObjectTransformSet(object_, out_, 1);
  EXPECT_EQ(Out(3, 0), 4.0f);
  const M moved = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}};
  // Node 2 is in the table but has no pose matrix, so its bind matrix is combined with a fallback.
  // The translation 7, 8, 9 coming through unchanged shows that the fallback adds no movement.
  SetB(2, moved);
  EXPECT_EQ(ObjectTransformSet(object_, out_, 2), 1u) << "node 2 is past the pose's two matrices";
  EXPECT_EQ(Out(3, 0), 7.0f) << "B times the fallback";
  EXPECT_EQ(Out(3, 2), 9.0f);
  // The previous call left 7 in [3][0]. Resetting the output first lets the later check for 0
  // prove that the refused calls wrote nothing.
  Store(out_, kIdentity);
  EXPECT_EQ(ObjectTransformSet(object_, out_, kNoNode), 0u) << "no node 255";
  EXPECT_EQ(ObjectTransformSet(object_, out_, kNodes), 0u);
  EXPECT_EQ(Out(3, 0), 0.0f) << "nothing written";
  const uint32_t matrices = P().node_matrices;
  // The address is saved and put back so that TearDown destroys the pose as it was made.
  P().node_matrices = 0;
  EXPECT_EQ(ObjectTransformSet(object_, out_, 0), 0u) << "a pose without node matrices";
  P().node_matrices = matrices;
}

TEST_F(NodeMatricesTest, WorldParentAndModelForms) {
  const M at10 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}};
  Store(world_, at10);
  Update(0, math::kAxisCodeKeep, kNodeInWorld);
  // Fatal on purpose: the next line reads through P(), which needs a pose. The count of 3 shows
  // that the pose was sized from the node table.
  ASSERT_NE(uint32_t(At<RenderObject>(object_).pose), 0u) << "the node matrices were made";
  EXPECT_EQ(P().node_count, kNodes);
  ExpectRow(Row(3), 10, 0, 0);
  ExpectRow(Row(0), 1, 0, 0);
  ExpectRow(Row(1), 0, 1, 0);
  ExpectRow(Row(2), 0, 0, 1);

  const M at1 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
  const M at3 = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}};
  SetB(0, at1);
  SetB(1, at3);
  // The bind matrices are relative to the model, not to the parent. Node 1 stands at x = 3 and its
  // parent at x = 1, so the parent form gives 3 - 1 = 2. The world offset of 10 plays no part.
  Update(1, math::kAxisCodeKeep, kNodeToParent);
  {
    SCOPED_TRACE("node 1 from its parent");
    ExpectRow(Row(3), 2, 0, 0);
  }
  // Mode 1 is the model form here: x stays 3, without the parent's 1 or the world's 10.
  Update(1, math::kAxisCodeKeep, 1);
  {
    SCOPED_TRACE("model space");
    ExpectRow(Row(3), 3, 0, 0);
  }
  Update(0, math::kAxisCodeKeep, kNodeToParent);
  {
    SCOPED_TRACE("a root in parent mode is in model space");
    ExpectRow(Row(3), 1, 0, 0);
  }
}

TEST_F(NodeMatricesTest, DegenerateRowsAreNotRepaired) {
  const M flat = {{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const M scaled = {{3, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  SetB(0, flat);
  // One zero row turns the repair off for the whole matrix: row 1 keeps its length of 2 although
  // it is usable by itself.
  Update(0, math::kAxisCodeKeep, 1);
  ExpectRow(Row(0), 0, 0, 0);
  ExpectRow(Row(1), 0, 2, 0);
  // With no zero row, the lengths 3 and 2 are both brought back to 1.
  SetB(0, scaled);
  Update(0, math::kAxisCodeKeep, 1);
  {
    SCOPED_TRACE("re-orthonormalised");
    ExpectRow(Row(0), 1, 0, 0);
  }
  ExpectRow(Row(1), 0, 1, 0);
  // Components as small as 1e-7 count as zero, the sign does not matter, and a NaN counts as
  // non-degenerate whether it stands in x or in z.
  struct Case {
    float x, y, z;
    uint8_t answer;
  } cases[] = {{0, 0, 0, 0}, {1e-7f, -1e-7f, 0, 0}, {0, 0, -0.5f, 1}, {NAN, 0, 0, 1}, {0, 0, NAN, 1}};
  for (const Case& c : cases) {
    At<math::Vec3>(rows_[0]) = {c.x, c.y, c.z};
    EXPECT_EQ(RowNonDegenerate(rows_[0]), c.answer) << c.x << " " << c.y << " " << c.z;
  }
}

TEST_F(NodeMatricesTest, AxisCodesRearrangeTheAxesButNotThePosition) {
  // The nine axis elements all differ, so a single output element tells which source row it came
  // from and whether it was negated.
  const M m = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {5, 6, 7, 1}};
  math::Matrix44 in{}, out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) in.m[r][c] = m[r][c], out.m[r][c] = -1.0f;
  }
  // The three low hex digits fill output rows 0, 1 and 2, from high to low. Digits 1 to 3 pick
  // source rows 0 to 2, and adding 4 negates: 3 is row 2, 5 is row 0 negated, 1 is row 0.
  math::MatrixAxisSelect(&out, &in, 0x0351);  // row 2, row 0 negated, row 0
  EXPECT_EQ(float(out.m[0][0]), 7.0f);
  EXPECT_EQ(float(out.m[1][1]), -2.0f);
  EXPECT_EQ(float(out.m[2][2]), 3.0f);
  EXPECT_EQ(float(out.m[0][3]), -1.0f) << "column 3 is not written";
  EXPECT_EQ(float(out.m[3][0]), -1.0f) << "nor the translation row";
  // A digit without a source works on what the output already holds: 4 turns the 7 from the call
  // before into -7, and 0 leaves the row alone.
  math::MatrixAxisSelect(&out, &in, 0x0400);  // no source: rows 1 and 2 stay, row 0 negated
  EXPECT_EQ(float(out.m[0][0]), -7.0f);
  EXPECT_EQ(float(out.m[2][2]), 3.0f);

  const M at = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
  SetB(0, at);
  Update(0, 0x0312, 1);
  ExpectRow(Row(0), 0, 0, 1);
  ExpectRow(Row(1), 1, 0, 0);
  ExpectRow(Row(2), 0, 1, 0);
  ExpectRow(Row(3), 5, 6, 7);
  // The position held 5, 6, 7 from the last update, so it is cleared to make a write by the
  // refused call visible.
  At<math::Vec3>(rows_[3]) = {0, 0, 0};
  Update(kNoNode, math::kAxisCodeKeep, 1);
  {
    SCOPED_TRACE("node 255 is refused");
    ExpectRow(Row(3), 0, 0, 0);
  }
}

// An object without a skeleton is its one node at its own origin: in world space node 0 is the
// world transform (an effect attached to a rigid object starts where the object stands), in the
// other spaces the unit matrix; another node is refused.
TEST_F(NodeMatricesTest, AnObjectWithoutASkeletonIsItsOwnNode) {
  At<MeshSet>(set_).node_table = 0;
  // A quarter turn about z plus an offset, so the world form differs from the unit matrix in its
  // axes as well as in its position.
  const M world = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 4, 2, 1}};
  Store(world_, world);
  struct Case {
    const char* name;
    uint8_t mode;
    float x[3], position[3];
  };
  const Case cases[] = {
      {"in world", kNodeInWorld, {0, 1, 0}, {7, 4, 2}},
      {"to its parent", kNodeToParent, {1, 0, 0}, {0, 0, 0}},
      {"in model space", 1, {1, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker value must be overwritten in every case; without it, results left by the case
    // before could pass.
    for (uint32_t r : rows_) At<math::Vec3>(r) = {-9, -9, -9};
    Update(0, math::kAxisCodeKeep, c.mode);
    ExpectRow(Row(0), c.x[0], c.x[1], c.x[2]);
    ExpectRow(Row(3), c.position[0], c.position[1], c.position[2]);
  }
  for (uint32_t r : rows_) At<math::Vec3>(r) = {-9, -9, -9};
  Update(1, math::kAxisCodeKeep, kNodeInWorld);
  SCOPED_TRACE("node 1 is refused");
  ExpectRow(Row(3), -9, -9, -9);
  // Also holds for the three accepted calls above: without a skeleton, node 0 is answered without
  // making a pose.
  EXPECT_EQ(At<RenderObject>(object_).pose, 0u) << "no pose is made for it";
}

}  // namespace
}  // namespace tarn::render
