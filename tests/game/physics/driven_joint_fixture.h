// A driven body whose elements are already simulated: an object with a skeleton of posed bones, a
// DrivenBodyRecord whose element nodes are sphere entries on those bones, one dynamic kit actor
// per element, and the element kind table with two kinds (the body uses kind 1).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/game_clock.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/shape_entry.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "tests/game/physics/actor_record_fixture.h"

namespace tarn::physics::test {

// A turn by angle about z in the row-vector convention, at (x, 0, 0).
inline math::Mat4f TurnAboutZ(float angle, float x) {
  // With row vectors, row 0 is where the x axis ends up. For a quarter turn c is about 0 and s is
  // 1, so (1, 0, 0) goes to (0, 1, 0), and then x is added from row 3.
  const float c = std::cos(angle), s = std::sin(angle);
  math::Mat4f m = math::kIdentity;
  m[0] = {c, s, 0, 0};
  m[1] = {-s, c, 0, 0};
  m[3] = {x, 0, 0, 1};
  return m;
}

// A test calls GiveElements to build the skeleton and the elements on it, SetEntry to fill joint
// entries of the body's kind, and CallsNamed to read back what the kit was asked to do. Both
// builders write through the record and tables that SetUp allocates, so SetUp has to succeed
// first.
class DrivenJointTest : public ActorRecordTest {
 protected:
  // Not 0, because a zeroed kind_index would select kind 0 by itself. Code that ignores the index
  // reads the first kind record, which stays zeroed here, and its result differs.
  static constexpr uint8_t kKind = 1;

  void SetUp() override {
    ActorRecordTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
    // asked for before anything is built on its results.
    if (HasFatalFailure()) return;
    object_ = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    ASSERT_NE(Object(object_).transform, 0u);
    math::Store(At<math::Matrix44>(Object(object_).transform), math::kIdentity);
    record_ = NewZeroed(sizeof(DrivenBodyRecord));
    Record().kind_index = kKind;
    kinds_ = NewZeroed(2 * sizeof(ElementKindRecord));
    *g_element_kind_table = kinds_;
    kit::KitCallsRecord(true);
  }
  // The globals are cleared before the base tear-down so that no later test finds an address from
  // this one. The clock is not set in this fixture; clearing it covers a test body that set it.
  void TearDown() override {
    *g_element_kind_table = 0;
    *core::g_game_clock = 0;
    ActorRecordTest::TearDown();
  }

  DrivenBodyRecord& Record() { return At<DrivenBodyRecord>(record_); }
  // With kKind 1 this is the record one record size past kinds_. SetUp reserves two records, so a
  // larger kKind needs a larger block there.
  ElementKindRecord& Kind() { return At<ElementKindRecord>(kinds_ + kKind * uint32_t(sizeof(ElementKindRecord))); }

  // One element per bone: bone i posed at poses[i] (model rows), id ids[i], with a kit actor
  // where with_actor[i].
  void GiveElements(const std::vector<math::Mat4f>& poses, const std::vector<uint8_t>& ids,
                    const std::vector<bool>& with_actor) {
    // The loops index ids and with_actor up to n without a check, so both need at least as many
    // items as poses. The count is also narrowed to a byte in the node table, the pose and the
    // body record.
    const uint32_t n = uint32_t(poses.size());
    const uint32_t table = NewZeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)) * n);
    At<render::NodeTable>(table).node_count = uint8_t(n);
    const uint32_t matrices = NewZeroed(render::kPoseMatrixSize * n);
    for (uint32_t i = 0; i < n; ++i) {
      render::NodeRecord& bone = At<render::NodeRecord>(render::NodeRecordAddress(table, i));
      // No parent and identity bind matrices, so nothing else in this table combines with
      // poses[i].
      bone.node_bytes[render::kNodeParentByte] = render::kNoNode;
      math::Store(bone.bind_matrix, math::kIdentity);
      math::Store(bone.inverse_bind, math::kIdentity);
      math::Mat4f stored{};  // the pose is kept transposed
      // The translation moves from row 3 to the last column: a bone at x = 2 has that 2 in
      // poses[i][3][0] and then in stored[0][3].
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) stored[r][c] = poses[i][c][r];
      math::Store(At<math::Matrix44>(matrices + render::kPoseMatrixSize * i), stored);
    }
    const uint32_t set = NewZeroed(render::kMeshSetHeaderSize);
    At<render::MeshSet>(set).node_table = table;
    const uint32_t pose = NewZeroed(sizeof(render::PoseRecord));
    At<render::PoseRecord>(pose).node_count = uint8_t(n);
    At<render::PoseRecord>(pose).node_matrices = matrices;
    const uint32_t model = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(model).mesh_set = set;
    At<render::RenderObject>(model).pose = pose;
    Object(object_).render = model;
    // Or-ing the bit in keeps the placement and transform bits that SetUp asked for.
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kRenderObject;

    DrivenBodyRecord& r = Record();
    r.element_count = uint8_t(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t node = NewZeroed(sizeof(ShapeEntry));
      At<ShapeEntry>(node).kind = ShapeEntryKind::kSphere;
      At<ShapeEntry>(node).variant = ids[i];
      At<ShapeEntry>(node).node = uint8_t(i);
      At<math::Sphere>(node + kShapeVolumeOffset).radius = 0.25f;
      r.nodes[i] = node;
      r.element_ids[i] = ids[i];
      // The actor gets the bone's translation but not its turn, and an element without an actor
      // keeps 0. A second call with fewer poses leaves the old slots past n in place, hidden by
      // element_count alone.
      r.actors[i] = with_actor[i] ? NewActor({poses[i][3][0], poses[i][3][1], poses[i][3][2]}) : 0;
    }
  }

  uint32_t NewActor(kit::KitVec3 at, float mass = 1) {
    kit::KitActorDesc desc;
    desc.global_pose.position = at;
    kit::KitShapeDesc sphere;
    sphere.radius = 0.25f;
    desc.shapes.push_back(sphere);
    kit::KitBodyDesc body;
    body.mass = mass;
    desc.body = body;
    const uint32_t actor = kit::KitSceneCreateActor(scene_, desc);
    // A fatal assertion cannot be used in a function that returns a value, so a refused actor is
    // reported here and its 0 still goes to the caller.
    EXPECT_NE(actor, 0u);
    return actor;
  }

  void SetEntry(uint32_t j, uint8_t first, uint8_t second, uint8_t kind, std::vector<float> values,
                math::Vec3f axis = {0, 0, 1}, math::Vec3f second_axis = {1, 0, 0}) {
    JointEntry& e = Kind().joints[j];
    e.first_element_id = first;
    e.second_element_id = second;
    e.joint_kind = kind;
    math::Store(e.axis, axis);
    math::Store(e.second_axis, second_axis);
    // Values left out become 0 and values past the fourth are dropped: {0.5f} gives value1 = 0.5
    // and 0 for the other three. The list is a copy, so the caller's stays as it was.
    values.resize(4);
    e.value1 = values[0];
    e.value2 = values[1];
    e.value3 = values[2];
    e.value4 = values[3];
  }

  // Returns copies in the order of the log, so the result stays valid when the log grows or is
  // cleared. An empty result means that no such call was recorded.
  std::vector<kit::KitCall> CallsNamed(const char* name) {
    std::vector<kit::KitCall> out;
    for (const kit::KitCall& c : kit::KitCalls())
      if (std::string_view(c.call) == name) out.push_back(c);
    return out;
  }

  uint32_t object_ = 0, record_ = 0, kinds_ = 0;
};

}  // namespace tarn::physics::test
