#include "game/physics/joint_settings.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/joint_records.h"
#include "game/physics/kit_vectors.h"
#include "game/physics/physics_body.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using kit::KitJointType;
using kit::KitVec3;

namespace {

// The record's kit joint while the record is live; 0 for a null or released record and for one
// whose joint the kit never made (kinds 7 and above 9, or refused): those act as released.
uint32_t LiveJoint(uint32_t record) {
  const PhysicsHandle* h = core::GuestRecordOrNull<PhysicsHandle>(record);
  if (h == nullptr || h->released != 0) return 0;
  return h->joint;
}
uint32_t EffectorOf(uint32_t record) { return core::GuestRef<PhysicsHandle>(record).effector; }
// The parts of a record LiveJoint found live.
LiveJointParts PartsOf(uint32_t record, uint32_t joint) { return {joint, EffectorOf(record)}; }


// Dot products summed y-term plus z-term first, then x.
float Dot(KitVec3 a, KitVec3 b) {
  const float yz = a.y * b.y + a.z * b.z;
  return yz + a.x * b.x;
}
KitVec3 Along(KitVec3 p, float t, KitVec3 x) { return {p.x + t * x.x, p.y + t * x.y, p.z + t * x.z}; }

// The actor record the kit actor's user data names, 0 for no actor.
uint32_t ActorRecordOf(uint32_t actor) { return actor != 0 ? kit::KitActorGetUserData(actor) : 0; }
// The kit actor an actor record holds, 0 for no record.
uint32_t KitActorOfRecord(uint32_t record) {
  const PhysicsActorRecord* r = core::GuestRecordOrNull<PhysicsActorRecord>(record);
  return r != nullptr ? uint32_t(r->actor) : 0;
}

// The effector of a slide joint between the joint's actors, from the low plane's point to the
// anchor: set once the caller has left its hold of the kit, since the actor records' checks may
// take the heap's lock.
struct SlideEffector {
  uint32_t effector = 0;
  uint32_t first_record = 0, second_record = 0;
  KitVec3 low, anchor;
};

// A travel range along the joint axis from the anchor: the limit point at the anchor on the second
// actor, between the planes lo and hi along the axis. The caller holds the kit.
SlideEffector SetSlideLimits(uint32_t joint, uint32_t effector, float lo, float hi) {
  const KitVec3 anchor = kit::KitJointGetGlobalAnchor(joint);
  const KitVec3 axis = kit::KitJointGetGlobalAxis(joint);
  kit::KitJointSetLimitPoint(joint, anchor, true);
  constexpr float kRestitution = kJointNeutral;
  kit::KitJointAddLimitPlane(joint, {-axis.x, -axis.y, -axis.z}, Along(anchor, hi, axis), kRestitution);
  kit::KitJointAddLimitPlane(joint, axis, Along(anchor, lo, axis), kRestitution);
  if (effector == 0) return {};
  uint32_t first = 0, second = 0;
  kit::KitJointGetActors(joint, &first, &second);
  return {effector, ActorRecordOf(first), ActorRecordOf(second), Along(anchor, lo, axis), anchor};
}

void SetEffectorBodies(const SlideEffector& e) {
  if (e.effector == 0) return;
  // Through the actor records, as the body accessors name them.
  kit::KitSpringAndDamperEffectorSetBodies(e.effector, KitActorOfRecord(e.first_record), e.low,
                                           KitActorOfRecord(e.second_record), e.anchor);
}

bool IsSlide(uint32_t type) {
  return type == KitJointType::kPrismatic || type == KitJointType::kCylindrical || type == KitJointType::kPointOnLine;
}

// The joint's spring: a revolute joint's own, a spherical joint's twist spring or a distance
// joint's, each changed by change; false for the other kinds, whose spring is the effector's.
template <typename F>
bool ChangeJointSpring(uint32_t joint, F change) {
  switch (kit::KitJointGetType(joint)) {
    case KitJointType::kRevolute: {
      kit::KitSpringDesc s = kit::KitRevoluteJointGetSpring(joint);
      change(s, 1);
      kit::KitRevoluteJointSetSpring(joint, s);
      return true;
    }
    case KitJointType::kSpherical: {
      kit::KitJointDesc d;
      kit::KitSphericalJointSaveToDesc(joint, &d);
      change(d.twist_spring, 3);
      kit::KitSphericalJointLoadFromDesc(joint, d);
      return true;
    }
    case KitJointType::kDistance: {
      kit::KitJointDesc d;
      kit::KitDistanceJointSaveToDesc(joint, &d);
      change(d.spring, 6);
      kit::KitDistanceJointLoadFromDesc(joint, d);
      return true;
    }
    default:
      return false;
  }
}

template <typename F>
void ChangeEffectorSpring(uint32_t effector, F change) {
  if (effector == 0) return;
  kit::KitLinearSpring s = kit::KitSpringAndDamperEffectorGetLinearSpring(effector);
  change(s);
  kit::KitSpringAndDamperEffectorSetLinearSpring(effector, s);
}
template <typename F>
void ChangeEffectorDamper(uint32_t effector, F change) {
  if (effector == 0) return;
  kit::KitLinearDamper d = kit::KitSpringAndDamperEffectorGetLinearDamper(effector);
  change(d);
  kit::KitSpringAndDamperEffectorSetLinearDamper(effector, d);
}

// A break limit at or below the neutral constant never breaks; a NaN goes to the kit as it is.
float BreakLimit(float value) { return value <= kJointNeutral ? kJointUnbounded : value; }

// The limits of the kinds whose limits are angles or a length; false for the others.
bool SetAngularLimits(uint32_t joint, uint32_t type, KitVec3 low, KitVec3 high) {
  constexpr float F = kJointAngleIn;
  if (type == KitJointType::kRevolute) {
    kit::KitJointLimitPairDesc pair;
    pair.low = {low.x * F, kJointNeutral, kJointOne};
    pair.high = {low.x < high.x ? high.x * F : low.x * F, kJointNeutral, kJointOne};
    kit::KitRevoluteJointSetLimits(joint, pair);
  } else if (type == KitJointType::kSpherical) {
    kit::KitJointDesc d;
    kit::KitSphericalJointSaveToDesc(joint, &d);
    d.twist_limit.low.value = low.x * F;
    d.twist_limit.high.value = high.x * F;
    float swing = high.y > low.y ? high.y : low.y;
    if (!(swing > kJointNeutral)) swing = kJointNeutral;
    d.swing_limit.value = swing * F;
    kit::KitSphericalJointLoadFromDesc(joint, d);
  } else if (type == KitJointType::kDistance) {
    kit::KitJointDesc d;
    kit::KitDistanceJointSaveToDesc(joint, &d);
    const float min = low.z < kJointNeutral ? kJointNeutral : low.z;
    d.min_distance = min;
    d.max_distance = low.z > high.z ? min : high.z;
    kit::KitDistanceJointLoadFromDesc(joint, d);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void LiveJointSetAnchor(const LiveJointParts& j, KitVec3 anchor) { kit::KitJointSetGlobalAnchor(j.joint, anchor); }

void PhysicsHandleSetVectorB(uint32_t record, uint32_t p) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return;
  LiveJointSetAnchor(PartsOf(record, joint), KitVecAt(p));
}
TARN_GUEST_FUNCTION(PhysicsHandleSetVectorB);

void PhysicsHandleGetAnchor(uint32_t record, uint32_t out) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return;
  KitVecStore(out, kit::KitJointGetGlobalAnchor(joint));
}
TARN_GUEST_FUNCTION(PhysicsHandleGetAnchor);

void LiveJointSetLimits(const LiveJointParts& j, KitVec3 low, KitVec3 high) {
  SlideEffector effector;
  {
    kit::KitHold hold;
    const uint32_t type = kit::KitJointGetType(j.joint);
    if (SetAngularLimits(j.joint, type, low, high)) return;
    if (IsSlide(type)) {
      const float hi = high.z > kJointSlideFloor ? high.z : kJointSlideFloor;
      const float lo = low.z < kJointSlideCeiling ? low.z : kJointSlideCeiling;
      effector = SetSlideLimits(j.joint, j.effector, lo, hi);
    } else if (type == KitJointType::kFixed) {
      SetSlideLimits(j.joint, 0, kJointSlideCeiling, kJointSlideFloor);
    }
  }
  SetEffectorBodies(effector);
}

void PhysicsHandleSetLimits(uint32_t record, uint32_t low_address, uint32_t high_address) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return;
  LiveJointSetLimits(PartsOf(record, joint), KitVecAt(low_address), KitVecAt(high_address));
}
TARN_GUEST_FUNCTION(PhysicsHandleSetLimits);

uint32_t PhysicsHandleGetBodyA(uint32_t record) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return 0;
  uint32_t first = 0, second = 0;
  kit::KitJointGetActors(joint, &first, &second);
  return ActorRecordOf(first);
}
TARN_GUEST_FUNCTION(PhysicsHandleGetBodyA);

uint32_t PhysicsHandleGetBodyB(uint32_t record) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return 0;
  uint32_t first = 0, second = 0;
  kit::KitJointGetActors(joint, &first, &second);
  return ActorRecordOf(second);
}
TARN_GUEST_FUNCTION(PhysicsHandleGetBodyB);

void LiveJointSetBreakForce(const LiveJointParts& j, float force) {
  kit::KitHold hold;
  float old_force = 0, torque = 0;
  kit::KitJointGetBreakable(j.joint, &old_force, &torque);
  kit::KitJointSetBreakable(j.joint, BreakLimit(force), torque);
}

void PhysicsHandleSetFloatE(uint32_t record, float force) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetBreakForce(PartsOf(record, joint), force);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatE);

void LiveJointSetBreakTorque(const LiveJointParts& j, float torque) {
  kit::KitHold hold;
  float force = 0, old_torque = 0;
  kit::KitJointGetBreakable(j.joint, &force, &old_torque);
  kit::KitJointSetBreakable(j.joint, force, BreakLimit(torque));
}

void PhysicsHandleSetFloatF(uint32_t record, float torque) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetBreakTorque(PartsOf(record, joint), torque);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatF);

namespace {

// The flags word of the kinds that carry one (revolute, spherical, distance) through change; false
// for every other kind, which has none.
template <typename Change>
bool ChangeKindFlags(uint32_t joint, Change change) {
  switch (kit::KitJointGetType(joint)) {
    case KitJointType::kRevolute:
      kit::KitRevoluteJointSetFlags(joint, change(kit::KitRevoluteJointGetFlags(joint)));
      return true;
    case KitJointType::kSpherical: {
      kit::KitJointDesc d;
      kit::KitSphericalJointSaveToDesc(joint, &d);
      d.flags = change(d.flags);
      kit::KitSphericalJointLoadFromDesc(joint, d);
      return true;
    }
    case KitJointType::kDistance: {
      kit::KitJointDesc d;
      kit::KitDistanceJointSaveToDesc(joint, &d);
      d.flags = change(d.flags);
      kit::KitDistanceJointLoadFromDesc(joint, d);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void LiveJointSetSpringOn(const LiveJointParts& j, bool on) {
  // The spring-enabled flag has the same value in the three kinds that carry a spring.
  static_assert(kit::KitRevoluteJointFlag::kSpringEnabled == kit::KitSphericalJointFlag::kTwistSpringEnabled &&
                kit::KitRevoluteJointFlag::kSpringEnabled == kit::KitDistanceJointFlag::kSpringEnabled);
  constexpr uint32_t kSpringFlag = kit::KitRevoluteJointFlag::kSpringEnabled;
  kit::KitHold hold;
  if (ChangeKindFlags(j.joint, [&](uint32_t flags) { return on ? flags | kSpringFlag : flags & ~kSpringFlag; })) {
    return;
  }
  if (on || j.effector == 0) return;
  kit::KitSpringAndDamperEffectorSetLinearSpring(
      j.effector, {kJointNeutral, kJointNeutral, kJointUnbounded, kJointNeutral, kJointNeutral});
  kit::KitSpringAndDamperEffectorSetLinearDamper(j.effector,
                                                 {kJointNeutral, kJointNeutral, kJointNeutral, kJointNeutral});
}

void PhysicsHandleSetFlagA(uint32_t record, uint32_t on_word) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetSpringOn(PartsOf(record, joint), (on_word & 0xFF) != 0);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFlagA);

void PhysicsHandleSetPairB(uint32_t record, uint32_t set, uint32_t clear) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return;
  // A bit in both masks ends up set.
  kit::KitHold hold;
  ChangeKindFlags(joint, [&](uint32_t flags) { return set | (flags & ~clear); });
}
TARN_GUEST_FUNCTION(PhysicsHandleSetPairB);

void LiveJointSetSpringRest(const LiveJointParts& j, KitVec3 v) {
  kit::KitHold hold;
  const bool in_joint = ChangeJointSpring(j.joint, [&](kit::KitSpringDesc& s, uint32_t type) {
    // The distance joint's target is a length; the others' an angle.
    s.target_value = type == KitJointType::kDistance ? v.y : v.y * kJointAngleIn;
  });
  if (in_joint) return;
  ChangeEffectorSpring(j.effector, [&](kit::KitLinearSpring& s) {
    s.dist_compress_saturate = v.x;
    s.dist_relaxed = v.y;
    s.dist_stretch_saturate = v.z;
  });
}

void PhysicsHandleSetBlock(uint32_t record, uint32_t v_address) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetSpringRest(PartsOf(record, joint), KitVecAt(v_address));
}
TARN_GUEST_FUNCTION(PhysicsHandleSetBlock);

void LiveJointSetCompressForce(const LiveJointParts& j, float value) {
  // Only the effector's spring carries it: a joint without one takes no hold of the kit.
  if (j.effector == 0) return;
  kit::KitHold hold;
  ChangeEffectorSpring(j.effector, [&](kit::KitLinearSpring& s) { s.max_compress_force = value; });
}

void PhysicsHandleSetFloatA(uint32_t record, float value) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetCompressForce(PartsOf(record, joint), value);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatA);

void LiveJointSetSpringStrength(const LiveJointParts& j, float value) {
  kit::KitHold hold;
  if (ChangeJointSpring(j.joint, [&](kit::KitSpringDesc& s, uint32_t) { s.spring = value; })) return;
  ChangeEffectorSpring(j.effector, [&](kit::KitLinearSpring& s) { s.max_stretch_force = value; });
}

void PhysicsHandleSetFloatB(uint32_t record, float value) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetSpringStrength(PartsOf(record, joint), value);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatB);

void LiveJointSetDamperVelocities(const LiveJointParts& j, float compress, float stretch) {
  if (j.effector == 0) return;
  kit::KitHold hold;
  ChangeEffectorDamper(j.effector, [&](kit::KitLinearDamper& d) {
    d.vel_compress_saturate = compress;
    d.vel_stretch_saturate = stretch;
  });
}

void PhysicsHandleSetVectorA(uint32_t record, uint32_t v_address) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0 || EffectorOf(record) == 0) return;
  // v[1] is not read.
  const math::Vec3& v = core::GuestRef<math::Vec3>(v_address);
  LiveJointSetDamperVelocities(PartsOf(record, joint), v.x, v.z);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetVectorA);

void LiveJointSetDamperCompressForce(const LiveJointParts& j, float value) {
  if (j.effector == 0) return;
  kit::KitHold hold;
  ChangeEffectorDamper(j.effector, [&](kit::KitLinearDamper& d) { d.max_compress_force = value; });
}

void PhysicsHandleSetFloatC(uint32_t record, float value) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetDamperCompressForce(PartsOf(record, joint), value);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatC);

void LiveJointSetSpringDamping(const LiveJointParts& j, float value) {
  kit::KitHold hold;
  if (ChangeJointSpring(j.joint, [&](kit::KitSpringDesc& s, uint32_t) { s.damper = value; })) return;
  ChangeEffectorDamper(j.effector, [&](kit::KitLinearDamper& d) { d.max_stretch_force = value; });
}

void PhysicsHandleSetFloatD(uint32_t record, float value) {
  const uint32_t joint = LiveJoint(record);
  if (joint != 0) LiveJointSetSpringDamping(PartsOf(record, joint), value);
}
TARN_GUEST_FUNCTION(PhysicsHandleSetFloatD);

namespace {

// The travel of a slide joint: the distances from the anchor along the axis of its first two
// limit planes (neutral where a plane is missing), smaller first.
void SlideTravel(uint32_t joint, float* smaller, float* larger) {
  const KitVec3 anchor = kit::KitJointGetGlobalAnchor(joint);
  const KitVec3 axis = kit::KitJointGetGlobalAxis(joint);
  float d[2] = {kJointNeutral, kJointNeutral};
  kit::KitJointResetLimitPlaneIterator(joint);
  for (uint32_t i = 0; i < 2 && kit::KitJointHasMoreLimitPlanes(joint); ++i) {
    KitVec3 n;
    float offset = 0;
    if (!kit::KitJointGetNextLimitPlane(joint, &n, &offset)) break;
    d[i] = -((offset + Dot(n, anchor)) * Dot(n, axis));
  }
  // With a NaN the smaller is d[1] and the larger d[0].
  *smaller = d[0] < d[1] ? d[0] : d[1];
  *larger = d[0] < d[1] ? d[1] : d[0];
}

}  // namespace

void PhysicsHandleGetLimits(uint32_t record, uint32_t low, uint32_t high) {
  const uint32_t joint = LiveJoint(record);
  if (joint == 0) return;
  constexpr float N = kJointNeutral, F = kJointAngleOut;
  switch (const uint32_t type = kit::KitJointGetType(joint)) {
    case KitJointType::kRevolute: {
      const kit::KitJointLimitPairDesc pair = kit::KitRevoluteJointGetLimits(joint);
      KitVecStore(low, {pair.low.value * F, N, N});
      KitVecStore(high, {pair.high.value * F, N, N});
      return;
    }
    case KitJointType::kSpherical: {
      kit::KitJointDesc d;
      kit::KitSphericalJointSaveToDesc(joint, &d);
      KitVecStore(low, {d.twist_limit.low.value * F, N, N});
      KitVecStore(high, {d.twist_limit.high.value * F, d.swing_limit.value * F, N});
      return;
    }
    case KitJointType::kDistance: {
      kit::KitJointDesc d;
      kit::KitDistanceJointSaveToDesc(joint, &d);
      KitVecStore(low, {N, N, d.min_distance});
      KitVecStore(high, {N, N, d.max_distance});
      return;
    }
    case KitJointType::kFixed:
      KitVecStore(low, {N, N, N});
      KitVecStore(high, {N, N, N});
      return;
    default:
      if (!IsSlide(type)) return;
      float smaller = N, larger = N;
      SlideTravel(joint, &smaller, &larger);
      KitVecStore(low, {N, N, smaller});
      KitVecStore(high, {N, N, larger});
      return;
  }
}
TARN_GUEST_FUNCTION(PhysicsHandleGetLimits);

}  // namespace tarn::physics
