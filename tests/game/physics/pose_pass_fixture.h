// A posed owner for the pose pass: a game object with a transform, a render object whose mesh set
// holds a skeleton of bind-translated bones, and a pose buffer written from chosen model matrices
// (stored transposed, as the renderer reads them).
#pragma once

#include <vector>

#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/math/rotation.h"
#include "game/physics/pose_pass.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics::test {

// Rotation about a unit-length axis and a position.
inline math::Matrix44 Rigid(math::Vec3f axis, float angle, math::Vec3f position) {
  math::Matrix44 m;
  math::Store(m, math::kIdentity);
  math::Vec3 a;
  math::Store(a, axis);
  math::Matrix44FromAxisAngle(&m, &a, angle);
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  return m;
}

class PosedOwnerTest : public tarn::test::GameObjectTest {
 protected:
  // parents[i] is bone i's parent (kPoseNoBone for a root); local[i] its animated matrix relative
  // to the parent (to the owner for a root).
  uint32_t MakeOwner(const std::vector<uint8_t>& parents, const std::vector<math::Matrix44>& local) {
    const uint32_t n = uint32_t(parents.size());
    skeleton_ = NewZeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)) * n);
    At<render::NodeTable>(skeleton_).node_count = uint8_t(n);
    const uint32_t mesh_set = NewZeroed(sizeof(render::MeshSet));
    At<render::MeshSet>(mesh_set).node_table = skeleton_;
    pose_ = NewZeroed(render::kPoseMatrixSize * n);
    const uint32_t pose_record = NewZeroed(sizeof(render::PoseRecord));
    At<render::PoseRecord>(pose_record).node_count = uint8_t(n);
    At<render::PoseRecord>(pose_record).node_matrices = pose_;
    const uint32_t render_object = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render_object).mesh_set = mesh_set;
    At<render::RenderObject>(render_object).pose = pose_record;
    const uint32_t transform = NewZeroed(sizeof(math::Matrix44));
    At<math::Matrix44>(transform) = Rigid({0, 0, 1}, 0.5f, {10, 20, 30});
    owner_ = NewZeroed(sizeof(objects::GameObject));
    Object(owner_).render = render_object;
    Object(owner_).transform = transform;
    model_.assign(n, {});
    for (uint32_t i = 0; i < n; ++i) {
      render::NodeRecord& node = Node(i);
      node.node_bytes[render::kNodeParentByte] = parents[i];
      math::Store(node.bind_matrix, math::kIdentity);
      math::Store(node.inverse_bind, math::kIdentity);
      node.bind_matrix.m[3][0] = float(i);
      node.inverse_bind.m[3][0] = -float(i);
      if (parents[i] == kPoseNoBone || parents[i] >= i) {
        model_[i] = local[i];
      } else {
        math::Matrix44Multiply(&model_[i], &local[i], &model_[parents[i]]);
      }
      StorePose(i, model_[i]);
    }
    return owner_;
  }
  render::NodeRecord& Node(uint32_t i) { return At<render::NodeRecord>(render::NodeRecordAddress(skeleton_, i)); }
  math::Matrix44& Pose(uint32_t i) { return At<math::Matrix44>(pose_ + render::kPoseMatrixSize * i); }
  // The model matrix the pose buffer holds for bone i.
  math::Matrix44 PoseModel(uint32_t i) {
    math::Matrix44 t, m;
    math::Matrix44Transpose(&t, &Pose(i));
    math::Matrix44Multiply(&m, &Node(i).bind_matrix, &t);
    return m;
  }
  void StorePose(uint32_t i, const math::Matrix44& model) {
    math::Matrix44 m;
    math::Matrix44Multiply(&m, &Node(i).inverse_bind, &model);
    math::Matrix44Transpose(&Pose(i), &m);
  }
  PoseWorkArea& Work() { return *g_pose_work_area; }
  uint32_t WorkAddress() { return g_pose_work_area.address(); }

  uint32_t owner_ = 0;
  uint32_t skeleton_ = 0;
  uint32_t pose_ = 0;
  std::vector<math::Matrix44> model_;  // the animated model matrices
};

}  // namespace tarn::physics::test
