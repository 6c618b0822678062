// JointEntryCreateJoint (variant_entry_creation.h): apart from the actor and shape creators, since
// it needs the joint records and their setters.
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/kit_vectors.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_frames.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_entry_creation.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

using core::GuestRef;
using core::GuestRecordOrNull;
namespace kit = orvix::physics;

namespace {

// The record kind each entry kind makes, by JointDescriptorKind.
constexpr uint32_t kJointKindOfEntry[JointDescriptorKind::kFixed + 1] = {
    PhysicsJointKind::kSpherical,   PhysicsJointKind::kRevolute, PhysicsJointKind::kCylindrical,
    PhysicsJointKind::kPrismatic,   PhysicsJointKind::kPointOnLine, PhysicsJointKind::kDistance,
    PhysicsJointKind::kFixedConnection,
};

uint32_t ActorSlot(uint32_t slots, uint8_t index, uint8_t actor_count) {
  if (index >= actor_count) return 0;
  const VariantSlots* s = GuestRecordOrNull<VariantSlots>(slots);
  if (s == nullptr || s->actor_slots == 0) return 0;
  const be<uint32_t>* slot = GuestRecordOrNull<be<uint32_t>>(s->actor_slots + 4 * uint32_t(index));
  return slot != nullptr ? uint32_t(*slot) : 0;
}

// A NaN length is not short.
bool IsShort(const math::Vec3& row) {
  const float x = row.x, y = row.y, z = row.z;
  return std::sqrt(x * x + y * y + z * z) < kJointFrameLengthLimit;
}

// The entry's frame rows; a degenerate row puts the default frame in their place, in the entry
// too, so later builds of the definition find it repaired.
void EntryFrame(JointDescriptor& e, math::Matrix44* out) {
  if (IsShort(e.frame[0]) || IsShort(e.frame[1]) || IsShort(e.frame[2])) {
    math::Store(e.frame[0], {kPhysicsZero, kPhysicsZero, kPhysicsUnit});
    math::Store(e.frame[1], {kPhysicsZero, kPhysicsUnit, kPhysicsZero});
    math::Store(e.frame[2], {kJointFrameThirdRow, kPhysicsZero, kPhysicsZero});
  }
  for (int r = 0; r < 3; ++r) {
    out->m[r][0] = e.frame[r].x;
    out->m[r][1] = e.frame[r].y;
    out->m[r][2] = e.frame[r].z;
    out->m[r][3] = kPhysicsZero;
  }
  for (int c = 0; c < 3; ++c) out->m[3][c] = kPhysicsZero;
  out->m[3][3] = kPhysicsUnit;
}

kit::KitVec3 HalfVector(const be<uint16_t> (&v)[3]) {
  return {JointHalfToFloat(v[0]), JointHalfToFloat(v[1]), JointHalfToFloat(v[2])};
}

// base + a.x × row 0 + a.y × row 1 + a.z × row 2, as fused multiply-adds.
math::Vec3f FramePoint(const math::Vec3f& base, const math::Vec3f& a, const math::Matrix44& f) {
  float p[3];
  const float b[3] = {base.x, base.y, base.z};
  for (int c = 0; c < 3; ++c) {
    p[c] = std::fma(a.z, float(f.m[2][c]), std::fma(a.y, float(f.m[1][c]), std::fma(a.x, float(f.m[0][c]), b[c])));
  }
  return {p[0], p[1], p[2]};
}

// The joint's anchor and axis from the object's node, the first actor's pose and the entry's frame;
// the entry's frame is repaired even for a record without a kit joint.
void PlaceJoint(const LiveJointParts& joint, JointDescriptor& e, uint32_t object, uint32_t actor_a) {
  bridge::GuestStackFrame frame;
  auto node = frame.Local<math::Matrix44>();
  auto world = frame.Local<math::Matrix44>();
  auto pose = frame.Local<math::Matrix44>();
  auto f = frame.Local<math::Matrix44>();
  auto point = frame.Local<math::Vec3>();
  ObjectNodeFrame(node.get(), object, e.node, 0);
  // The node's position in the world, through the object's world matrix (a position-form object
  // has no matrix of its own).
  ObjectWorldMatrix(world.get(), object);
  math::Vec3 node_position;
  math::Store(node_position, {node->m[3][0], node->m[3][1], node->m[3][2]});
  math::TransformPoint(point.get(), world.get(), &node_position);
  const math::Vec3f base = math::Load(*point);

  ObjectVectorQuery(actor_a, pose.address());
  math::Matrix44Multiply(node.get(), pose.get(), node.get());
  EntryFrame(e, f.get());
  math::Matrix44Orthonormalize(f.get());
  math::Matrix44Multiply(f.get(), f.get(), node.get());

  if (joint.joint == 0) return;
  const math::Vec3f anchor = FramePoint(base, math::Load(e.anchor), *f);
  kit::KitHold hold;  // the anchor and the axis: kit calls alone
  LiveJointSetAnchor(joint, {anchor.x, anchor.y, anchor.z});
  kit::KitJointSetGlobalAxis(joint.joint, {f->m[0][0], f->m[0][1], f->m[0][2]});
}

}  // namespace

uint32_t JointEntryCreateJoint(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count) {
  JointDescriptor& e = GuestRef<JointDescriptor>(entry);
  const uint8_t kind = e.kind & JointDescriptorKind::kMask;
  if (kind > JointDescriptorKind::kFixed) return 0;
  const uint32_t type = kJointKindOfEntry[kind];
  const uint32_t actor_a = ActorSlot(slots, e.first_actor, actor_count);
  const uint32_t actor_b = ActorSlot(slots, e.second_actor, actor_count);
  const uint32_t record = PoolAlloc84Init(*g_physics_system, type, actor_a, actor_b);
  if (record == 0) return 0;
  // The record was made live just now; a record without a kit joint takes no setting.
  const PhysicsHandle& h = GuestRef<PhysicsHandle>(record);
  const LiveJointParts joint{h.joint, h.effector};

  PlaceJoint(joint, e, object, actor_a);
  if (joint.joint == 0) return record;

  if (type == PhysicsJointKind::kFixedConnection) {
    LiveJointSetLimits(joint, {kPhysicsZero, kPhysicsZero, kPhysicsZero}, {kPhysicsZero, kPhysicsZero, kPhysicsZero});
  } else {
    LiveJointSetLimits(joint, HalfVector(e.vector_a), HalfVector(e.vector_b));
  }
  const float g1 = JointHalfToFloat(e.gated_a), g2 = JointHalfToFloat(e.gated_b);
  const float g3 = JointHalfToFloat(e.gated_c), g4 = JointHalfToFloat(e.gated_d);
  // A NaN compares false: it does not switch the spring on.
  const bool spring = g1 > kPhysicsZero || g2 > kPhysicsZero || g3 > kPhysicsZero || g4 > kPhysicsZero;
  kit::KitHold hold;  // the break limits and the spring: kit calls alone
  LiveJointSetBreakForce(joint, JointHalfToFloat(e.value_e));
  LiveJointSetBreakTorque(joint, JointHalfToFloat(e.value_f));
  LiveJointSetSpringOn(joint, spring);
  if (!spring) return record;
  LiveJointSetCompressForce(joint, g1);
  LiveJointSetSpringStrength(joint, g2);
  LiveJointSetDamperCompressForce(joint, g3);
  LiveJointSetSpringDamping(joint, g4);
  LiveJointSetSpringRest(joint, KitVecOf(e.block));
  // vector_set_a's y is not read.
  LiveJointSetDamperVelocities(joint, e.vector_set_a.x, e.vector_set_a.z);
  return record;
}
TARN_GUEST_FUNCTION(JointEntryCreateJoint);

}  // namespace tarn::physics
