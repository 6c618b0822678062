#include "game/physics/driven_body_pose.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/physics/body_commands.h"
#include "game/physics/body_queries.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_frames.h"
#include "game/physics/shape_entry.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using core::GuestRef;
using math::Matrix44;

static_assert(kDrivenTurnedNodeKind == ShapeEntryKind::kCapsule);

// The skeleton and pose of an object's render object, when it has both.
struct SkeletonView {
  uint32_t table = 0;          // NodeTable
  uint32_t pose_matrices = 0;  // one transposed matrix per node
  uint32_t bone_count = 0;     // nodes that both the table and the pose hold

  bool Holds(uint32_t bone) const { return bone < bone_count; }
  const render::NodeRecord& Bone(uint32_t bone) const {
    return GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, bone));
  }
  Matrix44& Pose(uint32_t bone) const {
    return GuestRef<Matrix44>(pose_matrices + uint32_t(sizeof(Matrix44)) * bone);
  }
};

SkeletonView ObjectSkeleton(uint32_t object) {
  const auto& o = GuestRef<objects::GameObject>(object);
  const auto* render = core::GuestRecordOrNull<render::RenderObject>(o.render);
  if (render == nullptr) return {};
  const auto* set = core::GuestRecordOrNull<render::MeshSet>(render->mesh_set);
  const auto* pose = core::GuestRecordOrNull<render::PoseRecord>(render->pose);
  if (set == nullptr || pose == nullptr || set->node_table == 0 || pose->node_matrices == 0) return {};
  SkeletonView v;
  v.table = set->node_table;
  v.pose_matrices = pose->node_matrices;
  v.bone_count = std::min<uint32_t>(GuestRef<render::NodeTable>(v.table).node_count, pose->node_count);
  return v;
}

Matrix44 Identity() {
  Matrix44 m;
  math::Store(m, math::kIdentity);
  return m;
}

Matrix44 Transposed(const Matrix44& in) {
  Matrix44 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = in.m[c][r];
  return out;
}

bool IsFinite(const Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(float(m.m[r][c]))) return false;
  return true;
}

bool TranslationIsFinite(const Matrix44& m) {
  // A NaN and an infinity lead to the same fallback, so one test serves for both.
  return std::isfinite(float(m.m[3][0])) && std::isfinite(float(m.m[3][1])) && std::isfinite(float(m.m[3][2]));
}

// An element's world matrix: W = bind × pose^T × object; W's rotation rows normalised and
// inverted, fourth column (0, 0, 0, 1), row 3 W's own translation.
Matrix44 ElementMatrix(const Matrix44& bind, const Matrix44& pose_t, const Matrix44& object_matrix) {
  Matrix44 w;
  math::Matrix44Multiply(&w, &bind, &pose_t);
  math::Matrix44Multiply(&w, &w, &object_matrix);
  Matrix44 out;
  math::Matrix44InvertNormalized(&out, &w);
  for (int r = 0; r < 3; ++r) out.m[r][3] = 0.0f;
  out.m[3][3] = 1.0f;
  for (int c = 0; c < 3; ++c) out.m[3][c] = w.m[3][c];
  return out;
}

math::Vec3f ShapeOffset(uint32_t node) {
  math::Vec3 o;
  math::Store(o, {0.0f, 0.0f, 0.0f});
  ShapeKindEval(node, &o);  // kinds without a volume leave it at zero
  return math::Load(o);
}

bool IsTurnedNode(uint32_t node) { return GuestRef<ShapeEntry>(node).kind == kDrivenTurnedNodeKind; }

// Rows 0 to 2 of m, times the three offset components.
math::Vec3f Turned(const Matrix44& m, const math::Vec3f& o) {
  math::Vec3f v;
  v.x = o.x * m.m[0][0] + o.y * m.m[1][0] + o.z * m.m[2][0];
  v.y = o.x * m.m[0][1] + o.y * m.m[1][1] + o.z * m.m[2][1];
  v.z = o.x * m.m[0][2] + o.y * m.m[1][2] + o.z * m.m[2][2];
  return v;
}

uint32_t ElementCount(const DrivenBodyRecord& r) { return std::min<uint32_t>(r.element_count, kDrivenElementCount); }

// The carrier's kit actor, 0 when there is no carrier or it has no actor.
uint32_t CarrierActor(const DrivenBodyRecord& r) {
  if (r.carrier == kDrivenNone || r.carrier >= ElementCount(r)) return 0;
  return r.actors[r.carrier];
}

void SetObjectPosition(uint32_t object, float x, float y, float z) {
  bridge::GuestStackFrame stack;
  auto p = stack.Local<math::Vec3>();
  math::Store(*p, {x, y, z});
  math::ObjectSetPosition(object, p.address());
}

// The x, y of a row made unit in the plane; false when both are zero.
bool PlaneDirection(const Matrix44& m, int row, float* x, float* y) {
  const float a = m.m[row][0], b = m.m[row][1];
  const float length_squared = a * a + b * b;
  if (!(length_squared > 0.0f)) return false;
  const float k = 1.0f / std::sqrt(length_squared);
  *x = a * k;
  *y = b * k;
  return true;
}

}  // namespace

void DrivenBodyBoneMatrices(uint32_t record, uint32_t object, Matrix44* out, uint32_t max_count) {
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const uint32_t n = std::min(ElementCount(r), max_count);
  if (n == 0) return;
  const SkeletonView skeleton = ObjectSkeleton(object);
  Matrix44 object_matrix;
  ObjectWorldMatrix(&object_matrix, object);
  const Matrix44 identity = Identity();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = r.nodes[i];
    const uint32_t bone = node != 0 ? DrivenNodeBoneIndex(node) : kDrivenNone;
    // A bone the skeleton does not hold stands at the model's origin.
    const Matrix44 bind = skeleton.Holds(bone) ? skeleton.Bone(bone).bind_matrix : identity;
    Matrix44 pose_t = skeleton.Holds(bone) ? Transposed(skeleton.Pose(bone)) : identity;
    if (!TranslationIsFinite(pose_t)) pose_t = identity;
    out[i] = ElementMatrix(bind, pose_t, object_matrix);
    // A rotation, bind or object matrix that is not finite (or one without an inverse) would reach
    // the kit as it stands: the bone pose falls back as for a bad translation, then the whole matrix.
    if (!IsFinite(out[i])) out[i] = ElementMatrix(bind, identity, object_matrix);
    if (!IsFinite(out[i])) out[i] = identity;
  }
}

void ElementPoseFromBone(Matrix44* out, const Matrix44& bone, uint32_t node) {
  const math::Vec3f o = ShapeOffset(node);
  const math::Vec3f d = Turned(bone, o);
  Matrix44 e = bone;
  e.m[3][0] = bone.m[3][0] + d.x;
  e.m[3][1] = bone.m[3][1] + d.y;
  e.m[3][2] = bone.m[3][2] + d.z;
  if (IsTurnedNode(node)) {
    for (int c = 0; c < 4; ++c) {
      e.m[0][c] = bone.m[1][c];
      e.m[1][c] = -bone.m[0][c];
    }
  }
  *out = e;
}

void BoneFromElementPose(Matrix44* out, const Matrix44& pose, uint32_t node) {
  Matrix44 b = pose;
  if (IsTurnedNode(node)) {
    for (int c = 0; c < 4; ++c) {
      b.m[0][c] = -pose.m[1][c];
      b.m[1][c] = pose.m[0][c];
    }
  }
  const math::Vec3f d = Turned(b, ShapeOffset(node));
  b.m[3][0] = pose.m[3][0] - d.x;
  b.m[3][1] = pose.m[3][1] - d.y;
  b.m[3][2] = pose.m[3][2] - d.z;
  *out = b;
}

void ActorPoseMatrix(Matrix44* out, uint32_t actor) {
  const kit::KitMat33 k = kit::KitActorGetGlobalOrientation(actor);
  // The kit's column i is the game's row i.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out->m[i][j] = k.m[j][i];
    out->m[i][3] = 0.0f;
  }
  const kit::KitVec3 p = kit::KitActorGetGlobalPosition(actor);
  out->m[3][0] = p.x;
  out->m[3][1] = p.y;
  out->m[3][2] = p.z;
  out->m[3][3] = 1.0f;
}

void DrivenBodyWritePose(uint32_t record, uint32_t object) {
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const SkeletonView skeleton = ObjectSkeleton(object);
  const uint32_t bones = std::min(skeleton.bone_count, kDrivenPoseMaxBones);

  // Parent-relative matrices from the animated pose. A parent that does not come before its child
  // has no matrix yet: such a bone is taken as a root.
  Matrix44 local[kDrivenPoseMaxBones], relative[kDrivenPoseMaxBones], inverse[kDrivenPoseMaxBones];
  bool driven[kDrivenPoseMaxBones], inverted[kDrivenPoseMaxBones];
  uint8_t parent_of[kDrivenPoseMaxBones];
  for (uint32_t i = 0; i < bones; ++i) {
    driven[i] = false;
    inverted[i] = false;
    const render::NodeRecord& bone = skeleton.Bone(i);
    const Matrix44 pose_t = Transposed(skeleton.Pose(i));
    math::Matrix44Multiply(&local[i], &bone.bind_matrix, &pose_t);
    math::Matrix44Orthonormalize(&local[i]);
    const uint8_t parent = bone.node_bytes[render::kNodeParentByte];
    parent_of[i] = parent < i ? parent : kDrivenNone;
    if (parent_of[i] == kDrivenNone) {
      relative[i] = local[i];
      continue;
    }
    if (!inverted[parent]) {
      math::Matrix44InverseAffine(&inverse[parent], &local[parent]);
      inverted[parent] = true;
    }
    math::Matrix44Multiply(&relative[i], &local[i], &inverse[parent]);
    relative[i].m[3][0] = bone.rest_translation.x;
    relative[i].m[3][1] = bone.rest_translation.y;
    relative[i].m[3][2] = bone.rest_translation.z;
  }

  if (const uint32_t carrier = CarrierActor(r); carrier != 0) {
    const kit::KitVec3 p = kit::KitActorGetGlobalPosition(carrier);
    SetObjectPosition(object, p.x, p.y, p.z);
  }

  Matrix44 object_matrix, world_to_model;
  ObjectWorldMatrix(&object_matrix, object);
  math::Matrix44InverseAffine(&world_to_model, &object_matrix);
  math::Matrix44NormalizeRows(&world_to_model);

  const uint32_t elements = ElementCount(r);
  for (uint32_t e = 0; e < elements; ++e) {
    const uint32_t actor = r.actors[e];
    if (actor == 0 || r.nodes[e] == 0) continue;
    const uint8_t b = DrivenNodeBoneIndex(r.nodes[e]);
    if (b >= bones) continue;
    driven[b] = true;
    Matrix44 actor_pose, bone_pose;
    ActorPoseMatrix(&actor_pose, actor);
    BoneFromElementPose(&bone_pose, actor_pose, r.nodes[e]);
    math::Matrix44Multiply(&local[b], &bone_pose, &world_to_model);
  }

  for (uint32_t i = 0; i < bones; ++i) {
    if (!driven[i]) {
      if (parent_of[i] == kDrivenNone)
        local[i] = relative[i];
      else
        math::Matrix44Multiply(&local[i], &relative[i], &local[parent_of[i]]);
    }
    Matrix44 pose;
    math::Matrix44Multiply(&pose, &skeleton.Bone(i).inverse_bind, &local[i]);
    math::Matrix44NormalizeRows(&pose);
    skeleton.Pose(i) = Transposed(pose);
  }
}

void DrivenBodyDriveOwner(uint32_t record, uint32_t object) {
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  if (r.carrier != kDrivenNone) {
    if (const uint32_t carrier = CarrierActor(r); carrier != 0) {
      Matrix44 p;
      ActorPoseMatrix(&p, carrier);
      SetObjectPosition(object, p.m[3][0], p.m[3][1], p.m[3][2]);
    }
    return;
  }
  // Without an element there is no bone to steer towards.
  if (ElementCount(r) == 0) return;
  Matrix44 bone;
  DrivenBodyBoneMatrices(record, object, &bone, 1);
  const uint32_t body = GuestRef<objects::GameObject>(object).physics;
  Matrix44 object_matrix;
  ObjectWorldMatrix(&object_matrix, object);

  bridge::GuestStackFrame stack;
  auto velocity = stack.Local<math::Vec3>();
  ObjectVirtualStateQuery(body, velocity.address(), object);
  auto v = stack.Local<math::Vec3>();
  math::Store(*v, {(bone.m[3][0] - object_matrix.m[3][0]) * kDrivenBodyRate,
                   (bone.m[3][1] - object_matrix.m[3][1]) * kDrivenBodyRate, velocity->z});
  ObjectActorsPostCommand48(body, v.address());

  // The turn about the vertical axis from the object's second axis to the bone's, in the plane; an
  // axis standing upright has no direction there, and the turn is left alone for this step.
  float mx, my, tx, ty;
  if (!PlaneDirection(bone, 1, &mx, &my) || !PlaneDirection(object_matrix, 1, &tx, &ty)) return;
  math::Store(*v, {0.0f, 0.0f, mx * ty - tx * my});
  ObjectActorsPostCommand49(body, v.address());
}

}  // namespace tarn::physics
