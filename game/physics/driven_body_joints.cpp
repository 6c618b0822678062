#include "game/physics/driven_body_joints.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/math/vec3.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_element_kind_table{"physics.element_kind_table"};

namespace {

namespace kit = orvix::physics;
using core::GuestRef;
using math::Matrix44;

// Values of the game's data for the joints it builds.
constexpr float kJointUnlimited = kit::kKitMaxFloat;  // break force and torque, motor target
constexpr float kJointHardness = 1.0f;
constexpr float kRevoluteProjectionDistance = 1.0f;
constexpr float kRevoluteProjectionAngle = 0.0872f;  // five degrees
constexpr float kSphericalProjectionDistance = 0.1f;
constexpr uint32_t kRevoluteProjectionMode = 0;
constexpr uint32_t kSphericalProjectionMode = 1;
constexpr float kSpringDamper = 1.0f;

constexpr uint8_t kNoElement = 0xFF;

uint32_t KitScene() {
  const uint32_t system = *g_physics_system;
  return system != 0 ? uint32_t(GuestRef<PhysicsSystem>(system).scene) : 0;
}

uint32_t ElementCount(const DrivenBodyRecord& r) { return std::min<uint32_t>(r.element_count, kDrivenElementCount); }

// The first element index whose id is id; kNoElement when none is.
uint8_t ElementIndexOf(const DrivenBodyRecord& r, uint8_t id) {
  const uint32_t n = ElementCount(r);
  for (uint32_t i = 0; i < n; ++i) {
    if (r.element_ids[i] == id) return uint8_t(i);
  }
  return kNoElement;
}

kit::KitVec3 Row(const Matrix44& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// v turned by the rotation rows of m: x × row 0 + y × row 1 + z × row 2.
kit::KitVec3 TurnedBy(const Matrix44& m, const math::Vec3& v) {
  const float x = v.x, y = v.y, z = v.z;
  return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
          x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}

float Dot(const kit::KitVec3& a, const kit::KitVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
kit::KitVec3 Cross(const kit::KitVec3& a, const kit::KitVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
math::Vec3 ToGuest(const kit::KitVec3& v) {
  math::Vec3 out;
  out.x = v.x;
  out.y = v.y;
  out.z = v.z;
  return out;
}

// The parts both kinds share: the two actors, the anchor at the second element's bone, the axis
// turned into the world by the first element's pose, unbreakable.
kit::KitJointDesc CommonDesc(uint32_t type, uint32_t actor_a, uint32_t actor_b, const Matrix44& bone_b,
                             const Matrix44& pose_a, const JointEntry& entry) {
  kit::KitJointDesc d;
  d.type = type;
  d.actor[0] = actor_a;
  d.actor[1] = actor_b;
  kit::KitJointDescSetGlobalAnchor(&d, Row(bone_b, 3));
  kit::KitJointDescSetGlobalAxis(&d, TurnedBy(pose_a, entry.axis));
  d.joint_flags = kit::KitJointFlag::kVisualization;
  d.max_force = kJointUnlimited;
  d.max_torque = kJointUnlimited;
  return d;
}

uint32_t BuildRevolute(uint32_t scene, uint32_t actor_a, uint32_t actor_b, const Matrix44& bone_a, uint32_t node_a,
                       const Matrix44& bone_b, uint32_t node_b, const JointEntry& entry, float* rest_angle) {
  Matrix44 pose_a, pose_b;
  ElementPoseFromBone(&pose_a, bone_a, node_a);
  ElementPoseFromBone(&pose_b, bone_b, node_b);
  kit::KitJointDesc d = CommonDesc(kit::KitJointType::kRevolute, actor_a, actor_b, bone_b, pose_a, entry);
  // The limits are the modelled posture's: the turn the elements stand at now is taken off them.
  const math::Vec3 from = ToGuest(Row(pose_b, 0)), to = ToGuest(Row(pose_a, 0));
  const math::Vec3 about = ToGuest(TurnedBy(pose_a, entry.axis));
  const float rest = math::Vec3SignedAngle(&from, &to, &about);
  *rest_angle = rest;
  d.flags = kit::KitRevoluteJointFlag::kLimitEnabled;
  d.limit.low = {float(entry.value1) - rest, 0.0f, kJointHardness};
  d.limit.high = {float(entry.value2) - rest, 0.0f, kJointHardness};
  d.motor = {kJointUnlimited, 0.0f, false};
  d.spring = {0.0f, 0.0f, 0.0f};
  d.projection_distance = kRevoluteProjectionDistance;
  d.projection_angle = kRevoluteProjectionAngle;
  d.projection_mode = kRevoluteProjectionMode;
  return kit::KitSceneCreateJoint(scene, d);
}

uint32_t BuildSpherical(uint32_t scene, uint32_t actor_a, uint32_t actor_b, const Matrix44& bone_a, uint32_t node_a,
                        const Matrix44& bone_b, const JointEntry& entry) {
  Matrix44 pose_a;
  ElementPoseFromBone(&pose_a, bone_a, node_a);
  kit::KitJointDesc d = CommonDesc(kit::KitJointType::kSpherical, actor_a, actor_b, bone_b, pose_a, entry);
  // The second axis in the joint frame the kit has just stored for the first actor.
  const kit::KitVec3 s{entry.second_axis.x, entry.second_axis.y, entry.second_axis.z};
  const kit::KitVec3 n = d.local_normal[0], x = d.local_axis[0];
  d.swing_axis = {Dot(s, n), Dot(s, Cross(n, x)), Dot(s, x)};
  const float swing_spring = entry.value1, swing_limit = entry.value2;
  const float twist_limit = entry.value3, twist_spring = entry.value4;
  d.flags = kit::KitSphericalJointFlag::kSwingLimitEnabled | kit::KitSphericalJointFlag::kTwistLimitEnabled;
  d.swing_limit = {swing_limit, 0.0f, kJointHardness};
  if (swing_spring > 0.0f) {
    d.flags |= kit::KitSphericalJointFlag::kSwingSpringEnabled;
    d.swing_spring = {swing_spring, kSpringDamper, 0.0f};
  }
  d.twist_limit.low = {-twist_limit, 0.0f, 0.0f};
  d.twist_limit.high = {twist_limit, 0.0f, kJointHardness};
  if (twist_spring > 0.0f) {
    d.flags |= kit::KitSphericalJointFlag::kTwistSpringEnabled;
    d.twist_spring = {twist_spring, kSpringDamper, 0.0f};
  }
  d.projection_distance = kSphericalProjectionDistance;
  d.projection_mode = kSphericalProjectionMode;
  return kit::KitSceneCreateJoint(scene, d);
}

}  // namespace

uint32_t ElementKindRecordOf(uint32_t kind_index) {
  const uint32_t table = *g_element_kind_table;
  const uint64_t size = sizeof(ElementKindRecord);
  // The table holds the four body layouts: a kind past them would read the layouts' mask.
  if (table == 0 || kind_index >= kBodyLayoutCount) return 0;
  if (table + (uint64_t(kind_index) + 1) * size > (uint64_t(1) << 32)) return 0;
  return uint32_t(table + kind_index * size);
}

void DrivenBodyBuildJoints(uint32_t record, uint32_t object) {
  Matrix44 bones[kDrivenElementCount];
  DrivenBodyBoneMatrices(record, object, bones, kDrivenElementCount);
  DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const uint32_t kind = ElementKindRecordOf(r.kind_index);
  const uint32_t scene = KitScene();
  const ElementKindRecord* k = core::GuestRecordOrNull<ElementKindRecord>(kind);
  const uint32_t count = k != nullptr ? std::min<uint32_t>(k->joint_count, kElementKindJointCount) : 0;
  for (uint32_t j = 0; j < count; ++j) {
    r.joint_angles[j] = 0.0f;
    r.joints[j] = 0;
    if (!(uint32_t(k->enable_mask) & (1u << j))) continue;
    const JointEntry& entry = k->joints[j];
    const uint8_t a = ElementIndexOf(r, entry.first_element_id);
    const uint8_t b = ElementIndexOf(r, entry.second_element_id);
    // An id the body lacks names no actor slot; an element without an actor (refused by the
    // kit, or of a shape it does not simulate) joins nothing, where the kit would take it for
    // the world.
    if (a == kNoElement || b == kNoElement) continue;
    const uint32_t actor_a = r.actors[a], actor_b = r.actors[b];
    if (actor_a == 0 || actor_b == 0) continue;
    float rest = 0.0f;
    uint32_t joint = 0;
    if (entry.joint_kind == ElementJointKind::kRevolute) {
      joint = BuildRevolute(scene, actor_a, actor_b, bones[a], r.nodes[a], bones[b], r.nodes[b], entry, &rest);
    } else if (entry.joint_kind == ElementJointKind::kSpherical) {
      joint = BuildSpherical(scene, actor_a, actor_b, bones[a], r.nodes[a], bones[b], entry);
    }
    r.joint_angles[j] = rest;
    r.joints[j] = joint;
  }
  r.flags = uint8_t(r.flags | DrivenBodyFlags::kJointsBuilt);
}

}  // namespace tarn::physics
