// An object's world-view matrices and the three constant blocks, for each placement: its own
// matrix (not copied), a position only, camera-anchored, screen-scaled, a mesh's identity flag, and
// facing modes from the object or only from a part's mesh. The node weight factor of an entry.
#include "game/scene/object_vertex_constants.h"

#include <array>

#include "game/math/matrix_point.h"
#include "game/render/view_record.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/vertex_registers.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

using Mat = std::array<std::array<float, 4>, 4>;

// Computes expected world-view matrices on the host and compares them with what the constant
// upload leaves in the renderer and in the vertex-constant shadow. The helpers here use row
// vectors: a position sits in row 3 and a world matrix multiplies the view from the left. The
// fixture sets up a view, projection, camera, mesh set and entry; each test changes one placement
// flag, mesh flag or part index, runs the upload and passes the expected product to ExpectUploads.
// A second, smaller fixture checks the weight factor of single nodes.
Mat Product(const Mat& a, const Mat& b) {
  Mat out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
    }
  }
  return out;
}
Mat Identity() {
  Mat m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
  return m;
}
Mat Translation(float x, float y, float z) {
  Mat m = Identity();
  m[3] = {x, y, z, 1.0f};
  return m;
}
// Copies element by element with rows and columns kept in place, so Host(Guest(m)) gives m back
// and no transpose slips in here.
math::Matrix44 Guest(const Mat& m) {
  math::Matrix44 out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out.m[i][j] = m[i][j];
  }
  return out;
}
Mat Host(const math::Matrix44& m) {
  Mat out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i][j] = m.m[i][j];
  }
  return out;
}

class ObjectVertexConstantsTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    // The image's tolerance of the facing routine's scale test.
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    // Relies on the page committed just above, found by rounding the address down to 0x1000.
    for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
    // A view that scales by 2 and moves by (1, 2, 3); a projection of its own.
    view_ = Translation(1, 2, 3);
    for (int i = 0; i < 3; ++i) view_[i][i] = 2.0f;
    Renderer().view_matrix = Guest(view_);
    for (int i = 0; i < 4; ++i) {
      // Each element encodes its place, for instance row 2, column 3 holds 23, so a transposed or
      // shifted upload cannot match.
      for (int j = 0; j < 4; ++j) Renderer().projection_t.m[i][j] = float(10 * i + j);
    }
    camera_ = Zeroed(sizeof(render::ViewRenderRecord));
    At<render::ViewRenderRecord>(camera_).matrix = Guest(Translation(5, 6, 7));
    Renderer().camera = camera_;
    // The object's matrix: a rotation about z by a quarter turn, scaled by 3, at (4, 5, 6).
    object_ = Mat{{{0, 3, 0, 0}, {-3, 0, 0, 0}, {0, 0, 3, 0}, {4, 5, 6, 1}}};
    mesh_ = NewMesh(Contiguous({1}));
    set_ = NewMeshSet(2, 1);
    SetPart(set_, 0, mesh_, {NewMaterial()});
    const math::Matrix44 m = Guest(object_);
    entry_ = NewEntry(set_, 0, &m);
  }
  // The product is compared with tolerance because the host may round differently. The other
  // checks compare copies of one stored value and are exact. For the object at (4, 5, 6) the view
  // gives the position (4 * 2 + 1, 5 * 2 + 2, 6 * 2 + 3) = (9, 12, 15).
  void ExpectUploads(const Mat& world_view) {
    const Mat wv = Host(Renderer().world_view);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(wv[i][j], world_view[i][j]) << i << "," << j;
        EXPECT_EQ(float(Renderer().world_view_t.m[j][i]), wv[i][j]);
        // Register j holds column j of the matrix, so the x of the position, element [3][0], is
        // found in the first register's last component.
        EXPECT_EQ(Shadow(kVsRegWorldViewT + j)[i], wv[i][j]);
        EXPECT_EQ(Shadow(kVsRegProjectionT + i)[j], float(10 * i + j));
      }
    }
    for (int i = 0; i < 3; ++i) {
      // Just the view's first three rows are uploaded here; its move by (1, 2, 3) in row 3 is left
      // out, and the register after them must stay zero.
      for (int j = 0; j < 4; ++j) EXPECT_EQ(Shadow(kVsRegMapCamera + i)[j], j == 3 ? 0.0f : view_[i][j]) << i << j;
    }
    EXPECT_EQ(Shadow(kVsRegMapCamera + 3), (std::array<float, 4>{0, 0, 0, 0})) << "three registers only";
  }
  SceneEntry& Entry() { return At<SceneEntry>(entry_); }

  Mat view_, object_;
  uint32_t camera_ = 0, mesh_ = 0, set_ = 0, entry_ = 0;
};

TEST_F(ObjectVertexConstantsTest, TheObjectsOwnMatrixIsUsedInPlace) {
  // The address is kept so the test can tell that the upload neither repointed the entry nor wrote
  // into its matrix.
  const uint32_t transform = Entry().transform;
  ObjectVertexConstantsSet(renderer_, entry_, kNoPart);
  ExpectUploads(Product(object_, view_));
  EXPECT_EQ(uint32_t(Entry().transform), transform);
  EXPECT_EQ(Host(At<math::Matrix44>(transform)), object_);
}

TEST_F(ObjectVertexConstantsTest, EachPlacementGivesItsWorldMatrix) {
  const float aspect = 16.0f / 9.0f;
  Renderer().aspect = aspect;
  Mat scaled = object_;
  // Screen scaling touches the position alone: x takes the aspect and the scale, z takes the
  // scale, y stays 5, and the rotation rows are unchanged.
  scaled[3][0] = object_[3][0] * aspect * kScreenScaleN;
  scaled[3][2] = object_[3][2] * kScreenScaleN;
  Mat anchored = object_;
  // Anchoring replaces the object's position with the camera's (5, 6, 7) and keeps its rotation
  // and scale.
  anchored[3] = {5, 6, 7, 1};
  Mat anchored_position = Translation(5, 6, 7);
  Mat scaled_position = Translation(4 * aspect * kScreenScaleN, 5, 6 * kScreenScaleN);
  struct Case {
    const char* name;
    uint32_t flags;
    Mat world;
  };
  const Case cases[] = {
      {"a position only", render::RenderObjectFlags::kPositionOnly, Translation(4, 5, 6)},
      {"camera-anchored", ObjectPlacementFlags::kCameraAnchored, anchored},
      {"camera-anchored, a position only", ObjectPlacementFlags::kCameraAnchored | render::RenderObjectFlags::kPositionOnly,
       anchored_position},
      {"screen-scaled", ObjectPlacementFlags::kScreenScaled, scaled},
      {"screen-scaled, a position only", ObjectPlacementFlags::kScreenScaled | render::RenderObjectFlags::kPositionOnly,
       scaled_position},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const math::Matrix44 m = Guest(object_);
    const uint32_t entry = NewEntry(set_, c.flags, &m);
    ObjectVertexConstantsSet(renderer_, entry, kNoPart);
    ExpectUploads(Product(c.world, view_));
  }
}

TEST_F(ObjectVertexConstantsTest, AMeshWithTheIdentityFlagDrawsAtTheOrigin) {
  R(mesh_).flags = MeshPlacementFlags::kIdentityWorld;
  ObjectVertexConstantsSet(renderer_, entry_, kNoPart);
  // With an identity world the product is the view itself, whatever matrix the entry carries.
  ExpectUploads(view_);
}

TEST_F(ObjectVertexConstantsTest, FacingBitsOfAPartsMeshCountOnlyForThatPart) {
  R(mesh_).flags = 0x40;  // facing mode 0x10: the facing routine writes the position row alone
  // Without a part index the mesh's facing bit is not looked at, so the object's full matrix is
  // expected. The same mesh is used again with part 0 to show the difference.
  ObjectVertexConstantsSet(renderer_, entry_, kNoPart);
  ExpectUploads(Product(object_, view_));

  ObjectVertexConstantsSet(renderer_, entry_, 0);
  // The rotation rows start as the identity; the routine applies the object's scale of 3.
  Mat faced = Identity();
  // The object's rows have length 3, for example (0, 3, 0), so the faced matrix has 3 on its
  // diagonal; the quarter turn is gone and the position is kept.
  for (int i = 0; i < 3; ++i) faced[i][i] = 3.0f;
  faced[3] = {4, 5, 6, 1};
  ExpectUploads(Product(faced, view_));

  ObjectVertexConstantsSet(renderer_, entry_, 9);  // past the set: no bits
  ExpectUploads(Product(object_, view_));
}

class NodeWeightFactorTest : public SceneDrawTest {};

TEST_F(NodeWeightFactorTest, WeightsOfTheTableAndTheUnitOtherwise) {
  const uint32_t entry = NewEntry(NewMeshSet(1));
  // Three raw weights form the table, so node 3 is the first index past it. Index 0xFFFFFFFF would
  // pass for -1 in a signed comparison, which is why it has a row of its own.
  NewWeightRecord(entry, 0, 3, {}, {0, 0x8000, 0xFFFF});
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t node;
    float weight;
  };
  const Case cases[] = {
      {"no node weights", 0, 2, kFullNodeWeight},
      {"weight 0", SceneEntryFlags::kNodeWeights, 0, 0.0f},
      {"half", SceneEntryFlags::kNodeWeights, 1, 32768.0f * kNodeWeightScale},
      {"the largest", SceneEntryFlags::kNodeWeights, 2, 65535.0f * kNodeWeightScale},
      {"a node past the table", SceneEntryFlags::kNodeWeights, 3, kFullNodeWeight},
      {"a node far past the table", SceneEntryFlags::kNodeWeights, 0xFFFFFFFF, kFullNodeWeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<SceneEntry>(entry).flags = c.flags;
    EXPECT_EQ(NodeWeightFactor(entry, c.node), c.weight);
  }
  // This comes last because it removes the table. The entry still has the node-weight flag from
  // the final row, so the full weight can be due to the missing table alone.
  At<WeightRecord>(At<SceneEntry>(entry).pose).part_weights = 0;
  EXPECT_EQ(NodeWeightFactor(entry, 0), kFullNodeWeight) << "no table";
}

}  // namespace
}  // namespace tarn::scene::test
