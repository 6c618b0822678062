/*
 * Builds and tears down the records that connect two bodies, each kept in a slot of a physics
 * system's element pool. Creation moves a slot from the free list to the used list, then fills the
 * record and asks the kit for its joint and, for sliding kinds, an effector. Freeing runs the
 * other way: kit objects first, slot last. Creation is told which system to use, while freeing and
 * lookup by index go through the global one.
 */
#include "game/physics/joint_records.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/physics/actor_queries.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

namespace kit = orvix::physics;

namespace {

PhysicsHandle& Handle(uint32_t record) { return core::GuestRef<PhysicsHandle>(record); }

uint32_t SceneOf(uint32_t system) { return core::GuestRef<PhysicsSystem>(system).scene; }

// The kit actor an actor reference holds; 0 for a null reference.
uint32_t ActorOf(uint32_t actor_ref) {
  const be<uint32_t>* ref = core::GuestRecordOrNull<be<uint32_t>>(actor_ref);
  return ref != nullptr ? uint32_t(*ref) : 0;
}

void SetIdentity(math::Matrix44& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kJointOne : kJointNeutral;
  }
}

// Kind 8 lies above kNone yet makes a joint, so the upper test starts past kSixDegrees: 7 and 10
// make nothing, 8 and 9 do.
bool MakesNoJoint(uint32_t kind) { return kind == PhysicsJointKind::kNone || kind > PhysicsJointKind::kSixDegrees; }
bool HasEffector(uint32_t kind) {
  return kind == PhysicsJointKind::kPrismatic || kind == PhysicsJointKind::kCylindrical ||
         kind == PhysicsJointKind::kPointOnLine;
}
// The point-on-line, point-in-plane and distance joints name body B first.
bool BodyBFirst(uint32_t kind) {
  return kind == PhysicsJointKind::kPointOnLine || kind == PhysicsJointKind::kPointInPlane ||
         kind == PhysicsJointKind::kDistance;
}

kit::KitJointDesc JointDescFor(uint32_t kind, uint32_t a, uint32_t b) {
  kit::KitJointDesc d;
  d.type = kind == PhysicsJointKind::kFixedConnection ? kit::KitJointType::kPrismatic : kind;
  d.actor[0] = BodyBFirst(kind) ? b : a;
  d.actor[1] = BodyBFirst(kind) ? a : b;
  if (kind == PhysicsJointKind::kSpherical) {
    // Setting limits later writes only their values and leaves the flags alone, so the limits are
    // switched on at creation.
    d.flags = kit::KitSphericalJointFlag::kTwistLimitEnabled | kit::KitSphericalJointFlag::kSwingLimitEnabled;
  } else if (kind == PhysicsJointKind::kDistance) {
    d.flags = kit::KitDistanceJointFlag::kMaxDistanceEnabled | kit::KitDistanceJointFlag::kMinDistanceEnabled;
  }
  return d;
}

// relative := W_B × W_A⁻¹, body B's pose in body A's frame. Without both bodies there is no
// relation to keep, so the identity stays.
void StoreFixedRelation(uint32_t record, uint32_t body_a, uint32_t body_b) {
  if (body_a == 0 || body_b == 0) return;
  const uint32_t relative = record + uint32_t(offsetof(PhysicsHandle, relative));
  bridge::GuestStackFrame frame;
  auto w_b = frame.Local<math::Matrix44>();
  // The record's own field is the scratch space: A's pose lands there, is inverted in place and is
  // then overwritten by the product. For unrotated bodies at x = 2 and x = 5 its translation goes
  // 2, -2, 3.
  ObjectVectorQuery(body_a, relative);
  ObjectVectorQuery(body_b, w_b.address());
  math::Matrix44& r = Handle(record).relative;
  math::Matrix44InverseRigid(&r, &r);
  math::Matrix44MultiplyAffine(&r, w_b.get(), &r);
}

}  // namespace

uint32_t PoolAlloc84Init(uint32_t system, uint32_t kind, uint32_t body_a, uint32_t body_b) {
  const uint32_t pool = core::GuestRef<PhysicsSystem>(system).element_pool;
  if (pool == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "joint of kind {} asked of a physics system without an element pool", kind);
    return 0;
  }
  FixedPool& h = core::GuestRef<FixedPool>(pool);
  // A full pool is an ordinary result and stays silent; a nonzero count with a head outside the
  // slots means the count and the list disagree, which is logged. Neither path changes the pool.
  if (h.free_count == 0) return 0;
  const uint16_t index = h.free_head;
  if (index >= h.slot_count) {
    ORVIX_LOG_ERROR(PhysicsLog(), "element pool {:#x}: {} free slots but no free head", pool, uint16_t(h.free_count));
    return 0;
  }
  PoolListMove84(pool, index, pool + uint32_t(offsetof(FixedPool, free_head)),
                 pool + uint32_t(offsetof(FixedPool, used_head)));
  // Relies on the move having put the slot at the head of the used list, so that used_head now
  // names it.
  const uint32_t record = FixedPoolElement(pool, kElementPoolSlotBytes, h.used_head);
  h.free_count = uint16_t(h.free_count - 1);
  // The record is returned even if no joint came of this, for kind 7 or when the kit refuses; its
  // joint field is then 0.
  PhysicsHandleInit(record, kind, system, body_a, body_b);
  return record;
}
TARN_GUEST_FUNCTION(PoolAlloc84Init);

void PhysicsHandleInit(uint32_t record, uint32_t kind, uint32_t system, uint32_t body_a, uint32_t body_b) {
  PhysicsHandle& h = Handle(record);
  // A reused slot may still hold its last record's values, so these fields are reset before the
  // early return for kinds without a joint.
  h.released = 0;
  h.effector = 0;
  h.owner_index = kNoOwnerIndex;
  h.fixed = 0;
  SetIdentity(h.relative);
  const uint32_t a = ActorOf(body_a);
  const uint32_t b = ActorOf(body_b);
  // The effector always runs from A to B, whatever order the joint names them in; its points and
  // its spring and damper start neutral.
  kit::KitSpringAndDamperEffectorDesc effector;
  effector.body[0] = a;
  effector.body[1] = b;
  if (MakesNoJoint(kind)) {
    // A slot left with a joint would hand its kit joint to a second record.
    h.joint = 0;
    return;
  }
  const uint32_t scene = SceneOf(system);
  {
    // The parts are made under one hold; the fixed relation's queries use the guest stack after it.
    kit::KitHold hold;
    const uint32_t joint = kit::KitSceneCreateJoint(scene, JointDescFor(kind, a, b));
    h.joint = joint;
    // Goes by the record's kind, not the kit's joint type, so kind 8 gets no effector although its
    // kit joint is prismatic.
    if (HasEffector(kind)) h.effector = kit::KitSceneCreateSpringAndDamperEffector(scene, effector);
    if (joint != 0) kit::KitJointSetUserData(joint, record);
  }
  if (kind == PhysicsJointKind::kFixedConnection) {
    // Set even when a body is missing; relative then stays the identity.
    h.fixed = 1;
    StoreFixedRelation(record, body_a, body_b);
  }
}
TARN_GUEST_FUNCTION(PhysicsHandleInit);

void PhysicsHandleReleaseParts(uint32_t record, uint32_t system) {
  // PoolFree84 passes on whatever address it is given.
  PhysicsHandle* record_host = core::GuestRecordOrNull<PhysicsHandle>(record);
  if (record_host == nullptr) return;
  PhysicsHandle& h = *record_host;
  const uint32_t scene = SceneOf(system);
  kit::KitHold hold;
  // The joint and the effector are tested apart, because most kinds have a joint and no effector.
  if (const uint32_t joint = h.joint; joint != 0) {
    kit::KitSceneReleaseJoint(scene, joint);
    // With the field cleared, a second release of the same record finds nothing to do, so
    // PoolFree84 can follow an earlier release.
    h.joint = 0;
  }
  if (const uint32_t effector = h.effector; effector != 0) {
    kit::KitSceneReleaseEffector(scene, effector);
    h.effector = 0;
  }
}
TARN_GUEST_FUNCTION(PhysicsHandleReleaseParts);

void PoolFree84(uint32_t, uint32_t record) {
  if (record == 0) return;
  const uint32_t system = *g_physics_system;
  if (system == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "joint record {:#x} returned without a physics system", record);
    return;
  }
  // Must come before the slot goes back: a later allocation may take the slot and overwrite both
  // fields, and the kit objects could then no longer be found through it.
  PhysicsHandleReleaseParts(record, system);
  const uint32_t pool = core::GuestRef<PhysicsSystem>(system).element_pool;
  if (pool != 0) FixedPoolReturn(pool, kElementPoolSlotBytes, record);
}
TARN_GUEST_FUNCTION(PoolFree84);

uint16_t PoolListMove84(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head) {
  return FixedPoolListMove(pool, kElementPoolSlotBytes, index, from_head, to_head);
}
TARN_GUEST_FUNCTION(PoolListMove84);

uint32_t ElementPoolRecord(uint32_t index) {
  const uint32_t system = *g_physics_system;
  const uint32_t pool = system != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(system).element_pool) : 0;
  // The pool test comes first so that the slot test never runs on address 0, whether the system or
  // just its pool is absent.
  if (pool == 0 || !FixedPoolSlotInUse(pool, kElementPoolSlotBytes, index)) return 0;
  return FixedPoolElement(pool, kElementPoolSlotBytes, index);
}

}  // namespace tarn::physics
