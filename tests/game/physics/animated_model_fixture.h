// A one-node animated model for an object: node 0 at rest at the model's origin with identity
// skinning, an animation record without pending requests, and the one orientation set.
#pragma once

#include <cstdint>

#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_orient.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics::test {

// Both fields are guest addresses, so a test reaches the data through GuestRef. They are returned
// because a test may want to change them later; the other blocks can be reached from the object's
// render and anim fields.
struct AnimatedModel {
  uint32_t skin = 0;        // node 0's skinning matrix (stored transposed)
  uint32_t orient_set = 0;  // also in g_node_orient_set
};

// new_zeroed: the fixture's zeroed guest allocation.
template <typename NewZeroed>
AnimatedModel GiveAnimatedModel(uint32_t object, NewZeroed&& new_zeroed) {
  // Header and node record share one allocation, so a second node would need this size, the
  // table's node_count and the pose's node_count raised together.
  const uint32_t table = new_zeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)));
  core::GuestRef<render::NodeTable>(table).node_count = 1;
  render::NodeRecord& node = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, 0));
  // The parent has to be written explicitly: a zeroed byte would read as index 0, which is node 0
  // itself.
  node.node_bytes[render::kNodeParentByte] = render::kNoNode;
  math::Store(node.bind_matrix, math::kIdentity);
  math::Store(node.inverse_bind, math::kIdentity);
  const uint32_t set = new_zeroed(render::kMeshSetHeaderSize);
  core::GuestRef<render::MeshSet>(set).node_table = table;
  const uint32_t pose = new_zeroed(uint32_t(sizeof(render::PoseRecord)));
  AnimatedModel out;
  out.skin = new_zeroed(render::kPoseMatrixSize);
  core::GuestRef<render::PoseRecord>(pose).node_count = 1;
  core::GuestRef<render::PoseRecord>(pose).node_matrices = out.skin;
  // Identity equals its own transpose, so the storage order does not show here. A test that writes
  // another matrix to out.skin has to transpose it.
  math::Store(core::GuestRef<math::Matrix44>(out.skin), math::kIdentity);
  const uint32_t model = new_zeroed(uint32_t(sizeof(render::RenderObject)));
  core::GuestRef<render::RenderObject>(model).mesh_set = set;
  core::GuestRef<render::RenderObject>(model).pose = pose;
  const uint32_t record = new_zeroed(uint32_t(sizeof(characters::AnimRecord)));
  // Head and tail both take the end marker, which makes the record's orientation list empty.
  core::GuestRef<characters::AnimRecord>(record).orientation_head = characters::kNodeOrientEnd;
  core::GuestRef<characters::AnimRecord>(record).orientation_tail = characters::kNodeOrientEnd;
  objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  o.render = model;
  o.anim = record;
  // The bits are added to the type the object already has, so its other type bits survive.
  o.type = o.type | objects::ObjectTypeBits::kRenderObject | objects::ObjectTypeBits::kAnimation;
  math::Store(*objects::g_object_base_matrix, math::kIdentity);
  // Each call creates a new set and the global then names the newest one, so with two animated
  // objects the first set is reachable only through its own AnimatedModel.
  out.orient_set = characters::NodeOrientSetCreate();
  *characters::g_node_orient_set = out.orient_set;
  return out;
}

}  // namespace tarn::physics::test
