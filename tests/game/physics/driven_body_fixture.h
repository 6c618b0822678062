// A driven body on an object with a skeleton: the object's render object with a node table and a
// pose record of n bones (each bone's parent, bind and write-back matrices as the test sets them),
// a full transform, and a DrivenBodyRecord whose element nodes are shape entries of the test's
// kinds, ids and bones.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/driven_body.h"
#include "game/physics/shape_entry.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/physics/body_fixture.h"

namespace tarn::physics::test {

using math::Matrix44;

struct F3 {
  float x, y, z;
};

inline void SetMatrix(Matrix44& m, const math::Mat4f& rows) { math::Store(m, rows); }

// A rotation by angle about axis k (0 x, 1 y, 2 z) in the row-vector convention, at position t.
inline math::Mat4f Rotation(int k, float angle, F3 t = {0, 0, 0}) {
  const float c = std::cos(angle), s = std::sin(angle);
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  math::Mat4f m = math::kIdentity;
  m[i][i] = c;
  m[i][j] = s;
  m[j][i] = -s;
  m[j][j] = c;
  m[3] = {t.x, t.y, t.z, 1};
  return m;
}

inline math::Mat4f Product(const math::Mat4f& a, const math::Mat4f& b) {
  math::Mat4f out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}

inline math::Mat4f Transpose(const math::Mat4f& a) {
  math::Mat4f out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = a[j][i];
  return out;
}

// The inverse of a rigid transform.
inline math::Mat4f RigidInverse(const math::Mat4f& a) {
  math::Mat4f out = math::kIdentity;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[j][i];
  for (int j = 0; j < 3; ++j) out[3][j] = -(a[3][0] * out[0][j] + a[3][1] * out[1][j] + a[3][2] * out[2][j]);
  return out;
}

inline void ExpectMatrixNear(const Matrix44& m, const math::Mat4f& want, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(float(m.m[r][c]), want[r][c], tolerance) << "element " << r << ", " << c;
}

inline bool AllFinite(const Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(float(m.m[r][c]))) return false;
  return true;
}

struct ElementNode {
  uint8_t kind = ShapeEntryKind::kSphere;
  uint8_t id = 0;
  uint8_t bone = 0;
  F3 centre{0, 0, 0};  // the sphere's centre, or the capsule's segment midpoint
};

class DrivenSkeletonTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    if (HasFatalFailure()) return;
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    ASSERT_NE(Object(object_).transform, 0u);
    SetTransform(math::kIdentity);
    record_ = NewZeroed(sizeof(DrivenBodyRecord));
    Record().carrier = kDrivenNone;
    Record().pending_carrier_id = kDrivenNone;
    Record().impulse_element_id = kDrivenNone;
  }

  DrivenBodyRecord& Record() { return At<DrivenBodyRecord>(record_); }
  void SetTransform(const math::Mat4f& m) { math::Store(At<Matrix44>(Object(object_).transform), m); }

  // n bones, bone i's parent parents[i] (kNoNode for a root); bind and write-back identity, pose
  // identity.
  void GiveSkeleton(const std::vector<uint8_t>& parents) {
    const uint32_t n = uint32_t(parents.size());
    table_ = NewZeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)) * n);
    At<render::NodeTable>(table_).node_count = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i) {
      Bone(i).node_bytes[render::kNodeParentByte] = parents[i];
      math::Store(Bone(i).bind_matrix, math::kIdentity);
      math::Store(Bone(i).inverse_bind, math::kIdentity);
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = table_;
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    poses_ = NewZeroed(render::kPoseMatrixSize * n);
    At<render::PoseRecord>(pose).node_count = uint8_t(n);
    At<render::PoseRecord>(pose).node_matrices = poses_;
    for (uint32_t i = 0; i < n; ++i) math::Store(Pose(i), math::kIdentity);
    const uint32_t model = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(model).mesh_set = set;
    At<render::RenderObject>(model).pose = pose;
    Object(object_).render = model;
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kRenderObject;
  }
  render::NodeRecord& Bone(uint32_t i) { return At<render::NodeRecord>(render::NodeRecordAddress(table_, i)); }
  // The pose entry as stored: transposed.
  Matrix44& Pose(uint32_t i) { return At<Matrix44>(poses_ + render::kPoseMatrixSize * i); }
  void SetPose(uint32_t i, const math::Mat4f& model_rows) { math::Store(Pose(i), Transpose(model_rows)); }
  math::Mat4f PoseRows(uint32_t i) { return Transpose(math::Load(Pose(i))); }

  uint32_t NewNode(const ElementNode& n) {
    const uint32_t node = NewZeroed(sizeof(ShapeEntry));
    ShapeEntry& e = At<ShapeEntry>(node);
    e.kind = n.kind;
    e.variant = n.id;
    e.node = n.bone;
    if (n.kind == ShapeEntryKind::kCapsule) {
      math::Capsule& c = At<math::Capsule>(node + kShapeVolumeOffset);
      math::Store(c.p0, {n.centre.x - 0.5f, n.centre.y, n.centre.z - 1});
      math::Store(c.p1, {n.centre.x + 0.5f, n.centre.y, n.centre.z + 1});
      c.radius = 0.25f;
    } else if (n.kind == ShapeEntryKind::kSphere) {
      math::Sphere& s = At<math::Sphere>(node + kShapeVolumeOffset);
      math::Store(s.centre, {n.centre.x, n.centre.y, n.centre.z});
      s.radius = 0.5f;
    }
    return node;
  }
  void GiveElements(const std::vector<ElementNode>& nodes) {
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      Record().nodes[i] = NewNode(nodes[i]);
      Record().element_ids[i] = nodes[i].id;
    }
    Record().element_count = uint8_t(nodes.size());
  }

  // A dynamic kit actor standing at pose (game rows).
  uint32_t NewPosedActor(const math::Mat4f& pose) {
    const uint32_t actor = ::tarn::test::AddKitDynamicActor(scene_, 1.0f);
    kit::KitMat33 k;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) k.m[j][i] = pose[i][j];  // the game's row i is the kit's column i
    kit::KitActorSetGlobalOrientation(actor, k);
    kit::KitActorSetGlobalPosition(actor, {pose[3][0], pose[3][1], pose[3][2]});
    return actor;
  }

  uint32_t object_ = 0;
  uint32_t record_ = 0;
  uint32_t table_ = 0;
  uint32_t poses_ = 0;
};

}  // namespace tarn::physics::test
