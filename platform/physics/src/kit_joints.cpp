// Joints over Bullet's constraints: revolute joints over its hinge, spherical joints over its cone
// and twist constraint, the other kinds, and revolute and spherical joints with springs (which the
// hinge and the cone lack; the solver must hold them, or a stiff spring on a light body blows up),
// over its six-degree-of-freedom spring constraint, one configuration per kind. What Bullet has no
// constraint for (distance limits, limit planes) and the spring-and-damper effectors act as
// impulses before every substep.
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>

#include <algorithm>
#include <cmath>

#include "kit_internal.h"
#include "kit_log.h"

namespace orvix::physics {

namespace {

constexpr float kBaumgarte = 0.2f;  // the share of a limit's violation corrected per substep
constexpr float kStopErp = 0.9f;    // the same for the axes a constraint holds

// An actor's pose, or the world's identity for none.
btTransform PoseOf(const KitActorObject* a) {
  // ActorPose gives the actor's own frame, not the mass frame its body stands at; anchors, limit
  // points and effector points are kept in that frame. With identity for null, a world-held point
  // passes through the same formulas unchanged.
  return a != nullptr ? ActorPose(*a) : btTransform::getIdentity();
}
// Effectors and joint descriptions keep handles, where a live joint keeps pointers. Peek looks the
// actor up without a log line, since handle 0 is the normal way to name the world.
btTransform PoseOf(uint32_t actor) { return PoseOf(PeekActor(actor)); }

// Null stands for the world here too; the impulse code below takes a null body as one that neither
// moves nor takes an impulse.
btRigidBody* BodyOf(KitActorObject* a) { return a != nullptr ? a->body.get() : nullptr; }
btRigidBody* BodyOf(uint32_t actor) { return BodyOf(PeekActor(actor)); }

// Some unit vector at right angles to n. Which one it is does not matter to the callers, as long
// as both actors' frames come from the same one. n must be of unit length.
btVector3 PlaneSpace(const btVector3& n) {
  btVector3 p, q;
  btPlaneSpace1(n, p, q);
  return p;
}

// The joint frame on actor i, in its body's (mass) frame: x along the axis, y along the normal.
btTransform JointFrame(const KitJointObject& j, int i) {
  const KitJointDesc& d = j.desc;
  btVector3 x = ToBt(d.local_axis[i]);
  btVector3 y = ToBt(d.local_normal[i]);
  // Written as a negated comparison so that a NaN axis takes the fallback as well as a zero one;
  // normalizing either would spread NaN through the whole frame.
  if (!(x.length2() > 0)) x = btVector3(0, 0, 1);
  x.normalize();
  // Takes out the part of the normal that lies along x, so the axes end up at right angles even
  // when the description's are not: x (1, 0, 0) with y (1, 1, 0) gives y (0, 1, 0). A normal
  // parallel to x leaves nothing, and any perpendicular then serves.
  y = y - x * x.dot(y);
  if (!(y.length2() > 1e-12f)) y = PlaneSpace(x);
  y.normalize();
  const btVector3 z = x.cross(y);
  // btMatrix3x3 takes its elements row by row, so the three axes are laid out here as columns.
  btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
  btTransform frame(basis, ToBt(d.local_anchor[i]));
  // The description's anchor and axes are in the actor's frame, but Bullet wants them relative to
  // the body, which stands at the mass frame. With an anchor at y = 1 and the mass centre at y =
  // 0.4, unrotated, the body-frame anchor is at y = 0.6. This is why a moved mass frame calls for
  // a rebuild.
  const KitActorObject* a = j.actors[i];
  return a != nullptr ? a->mass_frame.inverse() * frame : frame;
}

// The hinge turns about its frame's z: the joint frame with its axes turned round, x to z.
btTransform HingeFrame(const btTransform& joint_frame) {
  const btMatrix3x3& m = joint_frame.getBasis();
  // The columns become (y, z, x). Shifting all three round keeps the frame right-handed; swapping
  // just x and z would mirror it, and it would no longer be a rotation.
  const btVector3 x = m.getColumn(0), y = m.getColumn(1), z = m.getColumn(2);
  return btTransform(btMatrix3x3(y.x(), z.x(), x.x(), y.y(), z.y(), x.y(), y.z(), z.z(), x.z()),
                     joint_frame.getOrigin());
}

// The hinge for a revolute joint without springs. The step is needed because this constraint's
// motor is bounded by an impulse, while the kit's motor is given as a force.
std::unique_ptr<btTypedConstraint> BuildHinge(const KitJointDesc& d, btRigidBody& ra, btRigidBody& rb,
                                              const btTransform& fa, const btTransform& fb, float step) {
  auto c = std::make_unique<btHingeConstraint>(ra, rb, HingeFrame(fa), HingeFrame(fb));
  // Axis -1 addresses the hinge as a whole, and this parameter is the error correction of the rows
  // it holds, not that of its limit.
  c->setParam(BT_CONSTRAINT_ERP, kStopErp, -1);
  if (d.flags & KitRevoluteJointFlag::kLimitEnabled) {
    // Hard stops: the kit's limits do not give.
    c->setLimit(d.limit.low.value, std::max(d.limit.low.value, d.limit.high.value), 1.0f, 0.3f, 1.0f);
  }
  if (d.flags & KitRevoluteJointFlag::kMotorEnabled) {
    // Force times step gives the motor's largest impulse: 30 at a step of 1/60 is 0.5 per substep.
    // The clamp keeps an infinite or enormous target speed from reaching the solver.
    c->enableAngularMotor(true, std::clamp(d.motor.vel_target, -1.0e6f, 1.0e6f), d.motor.max_force * step);
  }
  return c;
}

// The cone limits swing alike about both axes across the twist axis; an uneven twist range is the
// even one about its middle, the first frame turned to the middle.
std::unique_ptr<btTypedConstraint> BuildConeTwist(const KitJointDesc& d, btRigidBody& ra, btRigidBody& rb,
                                                  btTransform fa, const btTransform& fb) {
  // Spans this large leave twist and swing unlimited, which is what a joint with neither limit
  // flag gets.
  float twist = BT_LARGE_FLOAT, swing = BT_LARGE_FLOAT;
  if (d.flags & KitSphericalJointFlag::kTwistLimitEnabled) {
    // For a range from -0.2 to 0.6 the half-width is 0.4 and the middle is 0.2, so the frame turns
    // by 0.2 about its x, the twist axis. fa is taken by value, so the turn stays local to this
    // constraint. A reversed range collapses onto low, as for the hinge.
    const float low = d.twist_limit.low.value, high = std::max(low, d.twist_limit.high.value);
    twist = 0.5f * (high - low);
    fa.setBasis(fa.getBasis() * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), 0.5f * (low + high))));
  }
  if (d.flags & KitSphericalJointFlag::kSwingLimitEnabled) swing = std::max(d.swing_limit.value, 0.0f);
  auto c = std::make_unique<btConeTwistConstraint>(ra, rb, fa, fb);
  c->setLimit(swing, swing, twist, 1.0f, 0.3f, 1.0f);
  // The cone keeps one correction factor for its three point rows, and any linear axis, here 0,
  // sets it for all of them.
  c->setParam(BT_CONSTRAINT_ERP, kStopErp, 0);
  return c;
}

// Meaningful just for revolute and spherical joints: every other kind would have its flags read as
// spherical ones, so the caller tests the kind first.
bool HasSprings(const KitJointDesc& d) {
  if (d.type == KitJointType::kRevolute) return (d.flags & KitRevoluteJointFlag::kSpringEnabled) != 0;
  return (d.flags & (KitSphericalJointFlag::kTwistSpringEnabled | KitSphericalJointFlag::kSwingSpringEnabled)) != 0;
}

// Bullet's constraint for the joint's kind and settings; null for the kinds the impulses handle.
std::unique_ptr<btTypedConstraint> BuildConstraint(const KitJointObject& j, float step) {
  const KitJointDesc& d = j.desc;
  btRigidBody* a = BodyOf(j.actors[0]);
  btRigidBody* b = BodyOf(j.actors[1]);
  // With no body on either side there is nothing to constrain, and Bullet would be handed its
  // fixed body twice.
  if (a == nullptr && b == nullptr) return nullptr;
  // Bullet's constraints take two body references, so the world is represented by Bullet's shared
  // immovable body.
  btRigidBody& fixed = btTypedConstraint::getFixedBody();
  btRigidBody& ra = a != nullptr ? *a : fixed;
  btRigidBody& rb = b != nullptr ? *b : fixed;
  // For the world, the frame's anchor and axes are world ones already.
  const btTransform fa = JointFrame(j, 0);
  const btTransform fb = JointFrame(j, 1);
  // Bullet has one breaking threshold per constraint, so the smaller of the force and torque
  // limits decides for both.
  const float limit = std::min(d.max_force, d.max_torque);
  // Springs decide the constraint class, so setting or clearing a spring flag moves a joint from
  // one class to the other at its next rebuild. That is why a change replaces the constraint
  // rather than adjusting it in place.
  if ((d.type == KitJointType::kRevolute || d.type == KitJointType::kSpherical) && !HasSprings(d)) {
    auto c = d.type == KitJointType::kRevolute ? BuildHinge(d, ra, rb, fa, fb, step) : BuildConeTwist(d, ra, rb, fa, fb);
    // The threshold is an impulse: a force limit of 600 and a torque limit of 300 at a step of
    // 1/60 give 300 / 60 = 5. A limit of kKitMaxFloat means unbreakable and leaves Bullet's own
    // default threshold alone.
    if (limit < kKitMaxFloat && step > 0) c->setBreakingImpulseThreshold(limit * step);
    return c;
  }
  // These are limit values, not flags. Bullet frees an axis whose low limit exceeds its high one
  // and holds an axis whose limits are equal, so (1, 0) is free and (0, 0) is locked at zero.
  constexpr float kFree = 1, kLocked = 0;
  float linear[3][2], angular[3][2];
  auto set_linear = [&](int k, float low, float high) { linear[k][0] = low, linear[k][1] = high; };
  auto set_angular = [&](int k, float low, float high) { angular[k][0] = low, angular[k][1] = high; };
  // Everything starts locked and each kind frees what it allows, so a fixed joint needs no
  // settings of its own below.
  for (int k = 0; k < 3; ++k) {
    set_linear(k, kLocked, kLocked);
    set_angular(k, kLocked, kLocked);
  }
  auto free_all_angular = [&] {
    for (int k = 0; k < 3; ++k) set_angular(k, kFree, kLocked);
  };
  switch (d.type) {
    case KitJointType::kPrismatic:
      set_linear(0, kFree, kLocked);
      break;
    // Reached just for a revolute joint with its spring on; one without has returned as a hinge
    // above. The joint's axis is x, so its turn is angular index 0.
    case KitJointType::kRevolute:
      if (d.flags & KitRevoluteJointFlag::kLimitEnabled) {
        set_angular(0, d.limit.low.value, std::max(d.limit.low.value, d.limit.high.value));
      } else {
        set_angular(0, kFree, kLocked);
      }
      break;
    case KitJointType::kCylindrical:
      set_linear(0, kFree, kLocked);
      set_angular(0, kFree, kLocked);
      break;
    // Reached just with a twist or swing spring on. Index 0 is the twist about x, and 1 and 2 are
    // the two swing axes, which share one symmetric limit.
    case KitJointType::kSpherical:
      free_all_angular();
      if (d.flags & KitSphericalJointFlag::kTwistLimitEnabled) {
        set_angular(0, d.twist_limit.low.value, std::max(d.twist_limit.low.value, d.twist_limit.high.value));
      }
      if (d.flags & KitSphericalJointFlag::kSwingLimitEnabled) {
        const float swing = std::clamp(d.swing_limit.value, 0.0f, 1.5f);  // Bullet's swing axes stop short of 90°
        set_angular(1, -swing, swing);
        set_angular(2, -swing, swing);
      }
      break;
    // x is the line's direction: the point slides along it and is held across it, while the bodies
    // turn freely.
    case KitJointType::kPointOnLine:
      set_linear(0, kFree, kLocked);
      free_all_angular();
      break;
    // x is the plane's normal, so it stays locked and the two directions across it are free.
    case KitJointType::kPointInPlane:
      set_linear(1, kFree, kLocked);
      set_linear(2, kFree, kLocked);
      free_all_angular();
      break;
    case KitJointType::kFixed:
      break;
    case KitJointType::kD6:
      for (int k = 0; k < 3; ++k) set_linear(k, kFree, kLocked);
      free_all_angular();
      break;
    default:
      return nullptr;  // the distance joint: impulses only
  }
  auto c = std::make_unique<btGeneric6DofSpring2Constraint>(ra, rb, fa, fb);
  // Held axes correct most of their error each substep: the kit's joints do not stretch.
  for (int axis = 0; axis < 6; ++axis) c->setParam(BT_CONSTRAINT_STOP_ERP, kStopErp, axis);
  c->setLinearLowerLimit(btVector3(linear[0][0], linear[1][0], linear[2][0]));
  c->setLinearUpperLimit(btVector3(linear[0][1], linear[1][1], linear[2][1]));
  c->setAngularLowerLimit(btVector3(angular[0][0], angular[1][0], angular[2][0]));
  c->setAngularUpperLimit(btVector3(angular[0][1], angular[1][1], angular[2][1]));
  if (d.type == KitJointType::kRevolute) {
    if (d.flags & KitRevoluteJointFlag::kMotorEnabled) {
      c->enableMotor(3, true);
      c->setTargetVelocity(3, std::clamp(d.motor.vel_target, -1.0e6f, 1.0e6f));
      // Passed as a force with no step factor, unlike the hinge's motor: this constraint works out
      // the impulse from the solver's step itself.
      c->setMaxMotorForce(3, d.motor.max_force);
    }
    if (d.flags & KitRevoluteJointFlag::kSpringEnabled) {
      c->enableSpring(3, true);
      c->setStiffness(3, d.spring.spring);
      c->setDamping(3, d.spring.damper);
      c->setEquilibriumPoint(3, d.spring.target_value);
    }
  } else if (d.type == KitJointType::kSpherical) {
    if (d.flags & KitSphericalJointFlag::kTwistSpringEnabled) {
      c->enableSpring(3, true);
      c->setStiffness(3, d.twist_spring.spring);
      c->setDamping(3, d.twist_spring.damper);
      c->setEquilibriumPoint(3, d.twist_spring.target_value);
    }
    // One kit spring drives both swing axes with the same stiffness, damping and target.
    if (d.flags & KitSphericalJointFlag::kSwingSpringEnabled) {
      for (int k = 4; k < 6; ++k) {
        c->enableSpring(k, true);
        c->setStiffness(k, d.swing_spring.spring);
        c->setDamping(k, d.swing_spring.damper);
        c->setEquilibriumPoint(k, d.swing_spring.target_value);
      }
    }
  }
  if (limit < kKitMaxFloat && step > 0) c->setBreakingImpulseThreshold(limit * step);
  return c;
}

// Replaces the joint's Bullet constraint by one of its settings now.
void Rebuild(KitSceneObject& scene, KitJointObject& j) {
  // Cleared even when no constraint results, so that a later change of settings can queue the
  // joint again.
  j.changed = false;
  // The world keeps a plain pointer to the constraint, so it has to leave the world before the
  // reset destroys it.
  if (j.constraint) scene.world->removeConstraint(j.constraint.get());
  j.constraint.reset();
  // A broken joint stays in the scene as a record but never gets a constraint again.
  if (j.broken) return;
  // The scene's longest substep stands in for the actual one when forces are turned into impulse
  // limits.
  j.constraint = BuildConstraint(j, scene.desc.max_timestep);
  if (j.constraint) {
    // Bullet's second argument switches off collision between the two linked bodies, hence the
    // negation: they collide just when the joint asks for it.
    scene.world->addConstraint(j.constraint.get(), !(j.desc.joint_flags & KitJointFlag::kCollisionEnabled));
  }
}

void WakeActors(const KitJointObject& j) {
  for (KitActorObject* a : j.actors) {
    // Static actors are passed over. The true makes Bullet activate the body even when it is
    // kinematic, which a plain activate would not.
    if (a != nullptr && a->dynamic) a->body->activate(true);
  }
}

// A change of settings: the joint's bodies wake at once, its constraint is rebuilt before the next
// step (a joint takes several settings in a row; one rebuild serves them all).
bool MarkChanged(KitJointObject& j) {
  // The result tells whether the joint can still take a change, not whether it was newly queued: a
  // joint already in the list also gives true.
  KitSceneObject* scene = PeekScene(j.scene);
  if (scene == nullptr || j.broken) return false;
  // The flag mirrors membership in the scene's list, so several changes before a step queue the
  // handle once. The release of a joint relies on it to know whether the list has to be searched.
  if (!j.changed) {
    j.changed = true;
    scene->changed_joints.push_back(j.handle);
  }
  return true;
}

// For changes made through the joint's own calls. ActorMassFrameChanged uses MarkChanged alone,
// which queues the rebuild without waking anything.
void Changed(KitJointObject& j) {
  if (MarkChanged(j)) WakeActors(j);
}

// Joint and effector calls leave the pending body applies pending (KitLock::kKeepPending): they
// read the bodies' poses and mass frames, which no apply changes, and a body they wake before an
// apply ends as one woken after it. Only their releases apply first.
template <typename F>
void ChangeJoint(uint32_t joint, const char* call, std::initializer_list<double> args, F change) {
  KitLock lock(KitLock::kKeepPending);
  // Recorded before the look-up, so a call that names an unknown joint is recorded as well.
  KitRecordCall(call, joint, args);
  if (KitJointObject* j = FindJoint(joint, call)) change(*j);
}

// The read runs under the lock and its result is returned by value; none is the answer for a
// handle that is not a joint.
template <typename T, typename F>
T ReadJoint(uint32_t joint, const char* call, T none, F read) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindJoint(joint, call);
  return j != nullptr ? read(*j) : none;
}

// A one-sided limit between two points: the value c (negative when violated) grows as point b
// moves along n relative to point a. An impulse stops the approach and corrects part of c.
void PushApart(btRigidBody* a, const btVector3& pa, btRigidBody* b, const btVector3& pb, const btVector3& n, float c,
               float dt) {
  // Both Bullet calls that follow take the lever arm from the centre of mass, while
  // computeImpulseDenominator takes the world point itself.
  const btVector3 ra = a != nullptr ? pa - a->getCenterOfMassPosition() : btVector3(0, 0, 0);
  const btVector3 rb = b != nullptr ? pb - b->getCenterOfMassPosition() : btVector3(0, 0, 0);
  const btVector3 va = a != nullptr ? a->getVelocityInLocalPoint(ra) : btVector3(0, 0, 0);
  const btVector3 vb = b != nullptr ? b->getVelocityInLocalPoint(rb) : btVector3(0, 0, 0);
  // The slowest separation speed allowed along n. At dt = 1/60, c = -0.1 asks for 0.2 * 0.1 * 60 =
  // 1.2 apart, while c = 0.1 gives -6: the points may still approach at up to 6, which just closes
  // the gap in this substep. dt must be positive.
  const float target = c < 0 ? -kBaumgarte * c / dt : -c / dt;  // inside the limit: no more than closes the gap
  const float relative = (vb - va).dot(n);
  // The limit pushes one way only; points already separating fast enough are never pulled back.
  if (relative >= target) return;
  // The speed change along n that a unit impulse at the points would cause. It is zero when
  // neither side can move, and the negated test below then leaves, as it does for NaN, before the
  // division.
  const float k = (a != nullptr ? a->computeImpulseDenominator(pa, n) : 0) +
                  (b != nullptr ? b->computeImpulseDenominator(pb, n) : 0);
  if (!(k > 0)) return;
  const float impulse = (target - relative) / k;
  // Equal and opposite impulses at the two points. They change the velocities at once, so the next
  // limit handled in the same substep sees their effect.
  if (b != nullptr) b->applyImpulse(n * impulse, rb);
  if (a != nullptr) a->applyImpulse(-n * impulse, ra);
}

void ApplyDistanceJoint(const KitJointObject& j, float dt) {
  const KitJointDesc& d = j.desc;
  btRigidBody* a = BodyOf(j.actors[0]);
  btRigidBody* b = BodyOf(j.actors[1]);
  const btVector3 pa = PoseOf(j.actors[0]) * ToBt(d.local_anchor[0]);
  const btVector3 pb = PoseOf(j.actors[1]) * ToBt(d.local_anchor[1]);
  const btVector3 delta = pb - pa;
  const float distance = delta.length();
  // Coincident points give no direction to push along, and the division below would blow up.
  if (!(distance > 1e-6f)) return;
  const btVector3 n = delta / distance;
  // n points from the first anchor to the second. For the maximum, the room left grows as the
  // second comes back, hence -n: a maximum of 2 at distance 2.1 gives c = -0.1 and draws the
  // points together. The minimum uses n itself, since its room grows with the distance.
  if (d.flags & KitDistanceJointFlag::kMaxDistanceEnabled) PushApart(a, pa, b, pb, -n, d.max_distance - distance, dt);
  if (d.flags & KitDistanceJointFlag::kMinDistanceEnabled) PushApart(a, pa, b, pb, n, distance - d.min_distance, dt);
  if (d.flags & KitDistanceJointFlag::kSpringEnabled) {
    // Read after the limits have acted, so the damper works on the velocities they left.
    const btVector3 va =
        a != nullptr ? a->getVelocityInLocalPoint(pa - a->getCenterOfMassPosition()) : btVector3(0, 0, 0);
    const btVector3 vb =
        b != nullptr ? b->getVelocityInLocalPoint(pb - b->getCenterOfMassPosition()) : btVector3(0, 0, 0);
    // Positive pushes the points apart. A spring of 100 with target 1 at distance 1.5 gives -50, a
    // pull; the damper opposes whichever way the distance is changing.
    const float force = -d.spring.spring * (distance - d.spring.target_value) - d.spring.damper * (vb - va).dot(n);
    if (b != nullptr) b->applyImpulse(n * force * dt, pb - b->getCenterOfMassPosition());
    if (a != nullptr) a->applyImpulse(-n * force * dt, pa - a->getCenterOfMassPosition());
  }
}

// The limit point rides on one actor; the planes are fixed to the other (as world planes when it
// is the world). The point stays on the planes' positive sides.
void ApplyLimitPlanes(const KitJointObject& j, float dt) {
  if (j.planes.empty()) return;
  // Index 1 is the joint's second actor. The choice has to match the one made when planes are
  // added, because plane.normal and plane.d are meaningful just in the frame of the actor without
  // the point.
  const int point_actor = j.limit_point_on_actor2 ? 1 : 0;
  KitActorObject* carrier = j.actors[point_actor];
  KitActorObject* holder = j.actors[1 - point_actor];
  const btTransform carrier_pose = PoseOf(carrier), holder_pose = PoseOf(holder);
  const btVector3 point = carrier_pose * ToBt(j.limit_point);
  for (const KitLimitPlane& plane : j.planes) {
    const btVector3 n = holder_pose.getBasis() * ToBt(plane.normal);
    // A plane is kept as n . x = d in its holder's frame, and moving the holder shifts d by n .
    // origin. With normal (0, 1, 0), d = 2 and an unrotated holder at y = 3, the world plane is y
    // = 5; a point at y = 4.9 is then violated by 0.1.
    const float d = plane.d + n.dot(holder_pose.getOrigin());
    // Both bodies are pushed at the limit point itself, so the holder feels the reaction where the
    // contact would be, not at its centre.
    PushApart(BodyOf(holder), point, BodyOf(carrier), point, n, n.dot(point) - d, dt);
  }
}

void ApplyEffector(const KitEffectorObject& e, float dt) {
  btRigidBody* a = BodyOf(e.desc.body[0]);
  btRigidBody* b = BodyOf(e.desc.body[1]);
  const btVector3 pa = PoseOf(e.desc.body[0]) * ToBt(e.local[0]);
  const btVector3 pb = PoseOf(e.desc.body[1]) * ToBt(e.local[1]);
  const btVector3 delta = pb - pa;
  const float distance = delta.length();
  // As for the distance joint, coincident points define no direction, and the effector does
  // nothing until they part.
  if (!(distance > 1e-6f)) return;
  const btVector3 n = delta / distance;
  const KitLinearSpring& s = e.desc.spring;
  const KitLinearDamper& dm = e.desc.damper;
  float force = 0;  // along n on b: positive pushes the points apart
  // The force grows linearly from the relaxed distance to its saturation. Relaxed at 2, saturated
  // at 1 with a maximum of 100, a distance of 1.5 gives 50, and anything below 1 stays at 100. The
  // second condition keeps the divisor positive, so a spring with an empty range exerts nothing on
  // that side.
  if (distance < s.dist_relaxed && s.dist_relaxed > s.dist_compress_saturate) {
    force += std::min(1.0f, (s.dist_relaxed - distance) / (s.dist_relaxed - s.dist_compress_saturate)) *
             s.max_compress_force;
  } else if (distance > s.dist_relaxed && s.dist_stretch_saturate > s.dist_relaxed) {
    force -=
        std::min(1.0f, (distance - s.dist_relaxed) / (s.dist_stretch_saturate - s.dist_relaxed)) * s.max_stretch_force;
  }
  const btVector3 va =
      a != nullptr ? a->getVelocityInLocalPoint(pa - a->getCenterOfMassPosition()) : btVector3(0, 0, 0);
  const btVector3 vb =
      b != nullptr ? b->getVelocityInLocalPoint(pb - b->getCenterOfMassPosition()) : btVector3(0, 0, 0);
  const float speed = (vb - va).dot(n);
  // The damper ramps with speed in the same way: points closing at half the saturation speed get
  // half the maximum force, pushing them apart. A saturation speed of zero or less switches that
  // direction off and avoids a division by zero.
  if (speed < 0 && dm.vel_compress_saturate > 0) {
    force += std::min(1.0f, -speed / dm.vel_compress_saturate) * dm.max_compress_force;
  } else if (speed > 0 && dm.vel_stretch_saturate > 0) {
    force -= std::min(1.0f, speed / dm.vel_stretch_saturate) * dm.max_stretch_force;
  }
  // A force that is infinite or NaN would make the bodies' velocities non-finite for good, so the
  // effector skips the substep instead.
  if (force == 0 || !std::isfinite(force)) return;
  if (b != nullptr) b->applyImpulse(n * force * dt, pb - b->getCenterOfMassPosition());
  if (a != nullptr) a->applyImpulse(-n * force * dt, pa - a->getCenterOfMassPosition());
}

// A point in the frame of actor (the world's for none).
KitVec3 LocalPoint(const KitActorObject* actor, KitVec3 world) {
  return FromBt(PoseOf(actor).inverse() * ToBt(world));
}
KitVec3 LocalPoint(uint32_t actor, KitVec3 world) { return LocalPoint(PeekActor(actor), world); }

// A world axis as the joint's axis and normal in each actor's frame, each actor's pose worked out
// once; false (nothing set) for an axis that is not finite and long.
bool SetLocalAxes(KitJointDesc& d, const KitActorObject* const (&actors)[2], KitVec3 axis) {
  btVector3 a = ToBt(axis);
  // Tested before anything is written, so a refused axis leaves the description as it was.
  if (!Finite(axis) || !(a.length2() > 0)) return false;
  a.normalize();
  // btPlaneSpace1 writes just x, y and z of its result; the round trip through KitVec3 gives a
  // vector whose fourth component is set as well.
  const btVector3 normal = ToBt(FromBt(PlaneSpace(a)));
  for (int i = 0; i < 2; ++i) {
    // The transpose of a rotation is its inverse, and directions take no translation. Both actors
    // receive the same world axis and normal, so the two joint frames line up in the present pose,
    // which becomes the joint's zero angle.
    const btMatrix3x3 to_local = PoseOf(actors[i]).getBasis().transpose();
    d.local_axis[i] = FromBt(to_local * a);
    d.local_normal[i] = FromBt(to_local * normal);
  }
  return true;
}

}  // namespace

KitJointObject* FindJoint(uint32_t joint, const char* call) {
  return KitObjectGet<KitJointObject>(joint, KitObjectKind::kJoint, call);
}

void ApplyEffectors(KitSceneObject& scene, float dt) {
  // The limits divide by dt, so a zero, negative or NaN step must not get past here.
  if (!(dt > 0)) return;
  for (const uint32_t effector : scene.effectors) {
    if (const auto* e = KitObjectGet<KitEffectorObject>(effector, KitObjectKind::kEffector, nullptr))
      ApplyEffector(*e, dt);
  }
  // Distance joints have no Bullet constraint, so this pass is all that holds them. Limit planes
  // work on any kind of joint and add to its constraint. The impulses act one after another, so
  // the order of the scene's list affects the result.
  for (const uint32_t joint : scene.joints) {
    const KitJointObject* j = FindJoint(joint, nullptr);
    if (j == nullptr || j->broken) continue;
    if (j->desc.type == KitJointType::kDistance) ApplyDistanceJoint(*j, dt);
    ApplyLimitPlanes(*j, dt);
  }
}

void CollectBrokenJoints(KitSceneObject& scene, std::vector<KitPendingReport>* reports) {
  for (const uint32_t joint : scene.joints) {
    KitJointObject* j = FindJoint(joint, nullptr);
    // Bullet disables a constraint once its impulse passes the breaking threshold, so a constraint
    // that is no longer enabled is the sign of a break. The broken flag makes each break count
    // once.
    if (j == nullptr || j->broken || !j->constraint || j->constraint->isEnabled()) continue;
    j->broken = true;
    // Read before the constraint is destroyed below, since the report carries it.
    const float impulse = j->constraint->getAppliedImpulse();
    scene.world->removeConstraint(j->constraint.get());
    j->constraint.reset();
    // Without a notify object the joint is still marked broken and simply stays in the scene until
    // released.
    if (scene.notify == 0) continue;
    KitPendingReport r;
    r.report = scene.notify;
    r.slot = offsetof(KitUserNotifyClass, on_joint_break);
    r.args[0] = joint;
    r.arg_count = 1;
    r.float_first = true;
    r.f = impulse;
    // The joint is not released here: that waits for the report's answer, and this loop is still
    // walking scene.joints.
    r.release_joint = joint;
    reports->push_back(r);
  }
}

void ReleaseJointObject(KitSceneObject& scene, uint32_t joint) {
  // A handle that is no longer a joint is ignored, so releasing twice does no harm.
  KitJointObject* j = FindJoint(joint, nullptr);
  if (j == nullptr) return;
  // The constraint has to leave the world, and the handle every list that holds it, before the
  // object is removed: j is still read for its actors and must not be used after KitObjectRemove.
  // The handle comes by value, so erasing the list entry it was read from cannot change it.
  if (j->constraint) scene.world->removeConstraint(j->constraint.get());
  std::erase(scene.joints, joint);
  if (j->changed) std::erase(scene.changed_joints, joint);
  for (KitActorObject* a : j->actors) {
    if (a != nullptr) std::erase(a->joints, joint);
  }
  KitObjectRemove(joint);
}

void RebuildChangedJoints(KitSceneObject& scene) {
  for (const uint32_t joint : scene.changed_joints) {
    // Rebuild does not add to the list being walked. It also clears the flag, so with the list
    // emptied below the two agree again.
    if (KitJointObject* j = FindJoint(joint, nullptr); j != nullptr && j->changed) Rebuild(scene, *j);
  }
  scene.changed_joints.clear();
}

void ActorMassFrameChanged(KitActorObject& actor) {
  // The anchors and axes are kept in the actor's frame and remain right; just their conversion to
  // the body's frame is out of date, and the rebuild redoes it.
  for (const uint32_t joint : actor.joints) {
    if (KitJointObject* j = FindJoint(joint, nullptr)) MarkChanged(*j);
  }
}

void ReleaseEffectorObject(KitSceneObject& scene, uint32_t effector) {
  std::erase(scene.effectors, effector);
  KitObjectRemove(effector);
}

// The description's actors must be filled in first: the anchor is converted with their present
// poses, and an actor still 0 is taken as the world. A point that is not finite leaves the
// description unchanged.
void KitJointDescSetGlobalAnchor(KitJointDesc* desc, KitVec3 anchor) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("JointDescSetGlobalAnchor", 0, {anchor.x, anchor.y, anchor.z});
  if (!Finite(anchor)) return;
  for (int i = 0; i < 2; ++i) desc->local_anchor[i] = LocalPoint(desc->actor[i], anchor);
}

void KitJointDescSetGlobalAxis(KitJointDesc* desc, KitVec3 axis) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("JointDescSetGlobalAxis", 0, {axis.x, axis.y, axis.z});
  // As with the anchor, the actors must already be in the description. They are looked up once
  // here, then serve both the axis and the normal.
  const KitActorObject* const actors[2] = {PeekActor(desc->actor[0]), PeekActor(desc->actor[1])};
  SetLocalAxes(*desc, actors, axis);
}

uint32_t KitSceneCreateJoint(uint32_t scene, const KitJointDesc& desc) {
  // A joint takes its frames from the poses; its constraint meets the bodies' settings at the step.
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("SceneCreateJoint", scene,
                {double(desc.type), double(desc.actor[0]), double(desc.actor[1]), double(desc.flags),
                 double(desc.joint_flags), desc.max_force, desc.max_torque,
                 // revolute
                 desc.limit.low.value, desc.limit.low.restitution, desc.limit.low.hardness, desc.limit.high.value,
                 desc.limit.high.restitution, desc.limit.high.hardness, desc.motor.vel_target, desc.motor.max_force,
                 desc.motor.free_spin ? 1.0 : 0.0, desc.spring.spring, desc.spring.damper, desc.spring.target_value,
                 // spherical
                 desc.twist_limit.low.value, desc.twist_limit.low.restitution, desc.twist_limit.low.hardness,
                 desc.twist_limit.high.value, desc.twist_limit.high.restitution, desc.twist_limit.high.hardness,
                 desc.swing_limit.value, desc.swing_limit.restitution, desc.swing_limit.hardness,
                 desc.twist_spring.spring, desc.twist_spring.damper, desc.twist_spring.target_value,
                 desc.swing_spring.spring, desc.swing_spring.damper, desc.swing_spring.target_value,
                 desc.joint_spring.spring, desc.joint_spring.damper, desc.joint_spring.target_value, desc.swing_axis.x,
                 desc.swing_axis.y, desc.swing_axis.z,
                 // projection
                 desc.projection_distance, desc.projection_angle, double(desc.projection_mode)});
  KitSceneObject* s = FindScene(scene, "SceneCreateJoint");
  if (s == nullptr) return 0;
  // Becomes true when at least one actor is dynamic. A joint between static actors, or between a
  // static one and the world, could move nothing and is refused below.
  bool moves = false;
  KitActorObject* actors[2] = {nullptr, nullptr};  // null for the world
  for (int i = 0; i < 2; ++i) {
    if (desc.actor[i] == 0) continue;
    actors[i] = FindActor(desc.actor[i], "SceneCreateJoint");
    // Both actors must belong to this scene, because the constraint lives in this scene's world
    // alone.
    if (actors[i] == nullptr || actors[i]->scene != scene) return 0;
    moves = moves || actors[i]->dynamic;
  }
  if (!moves || desc.type > KitJointType::kD6 || desc.type == KitJointType::kPulley) {
    ORVIX_LOG_WARN(KitLog(), "SceneCreateJoint: type {} between {:#x} and {:#x}: refused", desc.type, desc.actor[0],
                   desc.actor[1]);
    return 0;
  }
  auto joint = std::make_unique<KitJointObject>();
  joint->scene = scene;
  joint->desc = desc;
  for (int i = 0; i < 2; ++i) joint->actors[i] = actors[i];
  // Kept because the registry takes ownership in the next call, while the actors and the
  // constraint still have to be set up.
  KitJointObject* raw = joint.get();
  const uint32_t handle = KitObjectAdd(KitObjectKind::kJoint, std::move(joint));
  // Nothing refers to the joint yet at this point, so a failed registration needs no clean-up.
  if (handle == 0) return 0;
  KitObjectSetUserData(handle, desc.user_data);
  s->joints.push_back(handle);
  // The actors list the joint so that their release and a change of mass frame can find it.
  // ReleaseJointObject undoes these entries.
  for (KitActorObject* a : raw->actors) {
    if (a != nullptr) a->joints.push_back(handle);
  }
  // Built at once rather than queued, so changed stays false and the new joint is not in the
  // scene's list of changed ones.
  Rebuild(*s, *raw);
  WakeActors(*raw);
  return handle;
}

void KitSceneReleaseJoint(uint32_t scene, uint32_t joint) {
  KitLock lock;
  KitRecordCall("SceneReleaseJoint", scene, {double(joint)});
  KitSceneObject* s = FindScene(scene, "SceneReleaseJoint");
  const KitJointObject* j = FindJoint(joint, "SceneReleaseJoint");
  // A joint is released just through its own scene, since the clean-up edits that scene's lists
  // and world.
  if (s == nullptr || j == nullptr || j->scene != scene) return;
  ReleaseJointObject(*s, joint);
}

uint32_t KitJointGetType(uint32_t joint) {
  return ReadJoint<uint32_t>(joint, "JointGetType", KitJointType::kNone,
                             [](const KitJointObject& j) { return j.desc.type; });
}
// Read from the registry's record, which KitJointSetUserData writes, and not from desc.user_data,
// which just supplies the first value.
uint32_t KitJointGetUserData(uint32_t joint) {
  return ReadJoint<uint32_t>(joint, "JointGetUserData", 0,
                             [&](const KitJointObject&) { return KitObjectUserData(joint); });
}
void KitJointSetUserData(uint32_t joint, uint32_t user_data) {
  KitLock lock(KitLock::kKeepPending);  // a word of the record that no body apply reads
  if (FindJoint(joint, "JointSetUserData") != nullptr) KitObjectSetUserData(joint, user_data);
}

void KitJointGetActors(uint32_t joint, uint32_t* actor0, uint32_t* actor1) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindJoint(joint, "JointGetActors");
  *actor0 = j != nullptr ? j->desc.actor[0] : 0;
  *actor1 = j != nullptr ? j->desc.actor[1] : 0;
}

void KitJointSetGlobalAnchor(uint32_t joint, KitVec3 anchor) {
  ChangeJoint(joint, "JointSetGlobalAnchor", {anchor.x, anchor.y, anchor.z}, [&](KitJointObject& j) {
    if (!Finite(anchor)) return;
    // Each actor gets the same world point in its own frame, so the joint takes the present pose
    // as closed and does not pull the bodies together.
    for (int i = 0; i < 2; ++i) j.desc.local_anchor[i] = LocalPoint(j.actors[i], anchor);
    Changed(j);
  });
}

void KitJointSetGlobalAxis(uint32_t joint, KitVec3 axis) {
  ChangeJoint(joint, "JointSetGlobalAxis", {axis.x, axis.y, axis.z}, [&](KitJointObject& j) {
    if (SetLocalAxes(j.desc, j.actors, axis)) Changed(j);
  });
}

// Worked out from the first actor's side. If the joint has been pulled apart, the second actor's
// anchor stands elsewhere at that moment.
KitVec3 KitJointGetGlobalAnchor(uint32_t joint) {
  return ReadJoint<KitVec3>(joint, "JointGetGlobalAnchor", {}, [](const KitJointObject& j) {
    return FromBt(PoseOf(j.actors[0]) * ToBt(j.desc.local_anchor[0]));
  });
}

// An axis is a direction, so just the rotation of the pose applies.
KitVec3 KitJointGetGlobalAxis(uint32_t joint) {
  return ReadJoint<KitVec3>(joint, "JointGetGlobalAxis", {}, [](const KitJointObject& j) {
    return FromBt(PoseOf(j.actors[0]).getBasis() * ToBt(j.desc.local_axis[0]));
  });
}

void KitJointSetBreakable(uint32_t joint, float max_force, float max_torque) {
  ChangeJoint(joint, "JointSetBreakable", {max_force, max_torque}, [&](KitJointObject& j) {
    // Refuses negative limits and NaN alike and keeps the former ones. Since the smaller limit
    // counts, a joint is unbreakable just when both are kKitMaxFloat.
    if (!(max_force >= 0) || !(max_torque >= 0)) return;
    j.desc.max_force = max_force;
    j.desc.max_torque = max_torque;
    Changed(j);
  });
}

void KitJointGetBreakable(uint32_t joint, float* max_force, float* max_torque) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindJoint(joint, "JointGetBreakable");
  *max_force = j != nullptr ? j->desc.max_force : 0.0f;
  *max_torque = j != nullptr ? j->desc.max_torque : 0.0f;
}

bool KitJointIsBroken(uint32_t joint) {
  return ReadJoint<bool>(joint, "JointIsBroken", false, [](const KitJointObject& j) { return j.broken; });
}
// An unknown handle reports kUnbound; a known joint is either broken or simulating.
int32_t KitJointGetState(uint32_t joint) {
  return ReadJoint<int32_t>(joint, "JointGetState", KitJointState::kUnbound, [](const KitJointObject& j) {
    return j.broken ? KitJointState::kBroken : KitJointState::kSimulating;
  });
}

void KitJointSetLimitPoint(uint32_t joint, KitVec3 point, bool point_is_on_actor2) {
  ChangeJoint(joint, "JointSetLimitPoint", {point.x, point.y, point.z, point_is_on_actor2 ? 1.0 : 0.0},
              [&](KitJointObject& j) {
                if (!Finite(point)) return;
                // The side also decides which actor's frame the planes are kept in, and planes
                // already added are not converted. Set the point before adding planes.
                j.limit_point_on_actor2 = point_is_on_actor2;
                // No rebuild is queued: the point is read afresh in every substep and no Bullet
                // constraint depends on it.
                j.limit_point = LocalPoint(j.actors[point_is_on_actor2 ? 1 : 0], point);
              });
}

bool KitJointAddLimitPlane(uint32_t joint, KitVec3 normal, KitVec3 point_in_plane, float restitution) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("JointAddLimitPlane", joint,
                {normal.x, normal.y, normal.z, point_in_plane.x, point_in_plane.y, point_in_plane.z, restitution});
  KitJointObject* j = FindJoint(joint, "JointAddLimitPlane");
  btVector3 n = ToBt(normal);
  // Nothing is stored unless all the input is usable; a zero normal is refused here because
  // normalizing it would give NaN.
  if (j == nullptr || !Finite(normal) || !Finite(point_in_plane) || !(n.length2() > 0)) return false;
  n.normalize();
  // Kept in the frame of the actor without the point, as the kit keeps them.
  const btTransform pose = PoseOf(j->actors[j->limit_point_on_actor2 ? 0 : 1]);
  const btVector3 local_n = pose.getBasis().transpose() * n;
  const btVector3 local_p = pose.inverse() * ToBt(point_in_plane);
  // d is n . p in the holder's frame. For an unrotated holder at y = 3, a plane through y = 5 with
  // normal (0, 2, 0) is kept as normal (0, 1, 0) and d = 2.
  j->planes.push_back({FromBt(local_n), float(local_n.dot(local_p)), restitution});
  return true;
}

void KitJointPurgeLimitPlanes(uint32_t joint) {
  ChangeJoint(joint, "JointPurgeLimitPlanes", {}, [](KitJointObject& j) {
    // The cursor goes back with the planes; otherwise planes added later would be skipped by the
    // iterator until it passed the old position.
    j.planes.clear();
    j.plane_cursor = 0;
  });
}

void KitJointResetLimitPlaneIterator(uint32_t joint) {
  ChangeJoint(joint, "JointResetLimitPlaneIterator", {}, [](KitJointObject& j) { j.plane_cursor = 0; });
}

bool KitJointHasMoreLimitPlanes(uint32_t joint) {
  return ReadJoint<bool>(joint, "JointHasMoreLimitPlanes", false,
                         [](const KitJointObject& j) { return j.plane_cursor < j.planes.size(); });
}

// Each joint has a single cursor, shared by all callers. It moves on just when a plane is
// returned; at the end, or for an unknown joint, the outputs are left untouched.
bool KitJointGetNextLimitPlane(uint32_t joint, KitVec3* normal, float* d) {
  KitLock lock(KitLock::kKeepPending);
  KitJointObject* j = FindJoint(joint, "JointGetNextLimitPlane");
  if (j == nullptr || j->plane_cursor >= j->planes.size()) return false;
  const KitLimitPlane& plane = j->planes[j->plane_cursor++];
  // In the world, as the kit hands them out.
  const btTransform pose = PoseOf(j->actors[j->limit_point_on_actor2 ? 0 : 1]);
  // The caller gets the plane as n . x + d = 0, while it is kept as n . x = d, hence the minus
  // sign below. A stored d of 2 with normal (0, 1, 0) on an unrotated holder at y = 3 comes out as
  // -5.
  const btVector3 n = pose.getBasis() * ToBt(plane.normal);
  *normal = FromBt(n);
  *d = -(plane.d + n.dot(pose.getOrigin()));
  return true;
}

namespace {
// Guards the calls that belong to one kind of joint: the settings share one description, and flag
// bits mean different things from kind to kind.
KitJointObject* FindKind(uint32_t joint, uint32_t type, const char* call) {
  KitJointObject* j = FindJoint(joint, call);
  if (j != nullptr && j->desc.type != type) {
    ORVIX_LOG_WARN(KitLog(), "{}: joint {:#010x} is of type {}; nothing done", call, joint, j->desc.type);
    return nullptr;
  }
  return j;
}
}  // namespace

void KitRevoluteJointSetLimits(uint32_t joint, const KitJointLimitPairDesc& limits) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("RevoluteJointSetLimits", joint,
                {limits.low.value, limits.low.restitution, limits.low.hardness, limits.high.value,
                 limits.high.restitution, limits.high.hardness});
  if (KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointSetLimits")) {
    // The limits are kept whatever the flags say, and take effect just while kLimitEnabled is set.
    j->desc.limit = limits;
    Changed(*j);
  }
}

KitJointLimitPairDesc KitRevoluteJointGetLimits(uint32_t joint) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointGetLimits");
  return j != nullptr ? j->desc.limit : KitJointLimitPairDesc{};
}

void KitRevoluteJointSetSpring(uint32_t joint, const KitSpringDesc& spring) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("RevoluteJointSetSpring", joint, {spring.spring, spring.damper, spring.target_value});
  if (KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointSetSpring")) {
    // A spring works just while kSpringEnabled is set; setting that flag is what moves the joint
    // off the hinge constraint.
    j->desc.spring = spring;
    Changed(*j);
  }
}

KitSpringDesc KitRevoluteJointGetSpring(uint32_t joint) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointGetSpring");
  return j != nullptr ? j->desc.spring : KitSpringDesc{};
}

void KitRevoluteJointSetMotor(uint32_t joint, const KitMotorDesc& motor) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("RevoluteJointSetMotor", joint, {motor.vel_target, motor.max_force, motor.free_spin ? 1.0 : 0.0});
  if (KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointSetMotor")) {
    // Like the limits, the motor is stored regardless of the flags and runs just with
    // kMotorEnabled.
    j->desc.motor = motor;
    Changed(*j);
  }
}

KitMotorDesc KitRevoluteJointGetMotor(uint32_t joint) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindKind(joint, KitJointType::kRevolute, "RevoluteJointGetMotor");
  return j != nullptr ? j->desc.motor : KitMotorDesc{};
}

namespace {
void SetFlags(uint32_t joint, uint32_t type, uint32_t flags, const char* call) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall(call, joint, {double(flags)});
  if (KitJointObject* j = FindKind(joint, type, call)) {
    // Replaces the whole word, so a caller that wants to change one flag has to read the others
    // first.
    j->desc.flags = flags;
    Changed(*j);
  }
}
uint32_t GetFlags(uint32_t joint, uint32_t type, const char* call) {
  KitLock lock(KitLock::kKeepPending);
  const KitJointObject* j = FindKind(joint, type, call);
  // Zero can mean either no flags or no joint of this kind.
  return j != nullptr ? j->desc.flags : 0;
}
}  // namespace

void KitRevoluteJointSetFlags(uint32_t joint, uint32_t flags) {
  SetFlags(joint, KitJointType::kRevolute, flags, "RevoluteJointSetFlags");
}

uint32_t KitRevoluteJointGetFlags(uint32_t joint) {
  return GetFlags(joint, KitJointType::kRevolute, "RevoluteJointGetFlags");
}

namespace {
void SaveToDesc(uint32_t joint, uint32_t type, KitJointDesc* desc, const char* call) {
  KitLock lock(KitLock::kKeepPending);
  // The caller's description is left as it was when the handle is unknown or of another kind.
  if (const KitJointObject* j = FindKind(joint, type, call)) *desc = j->desc;
}
void LoadFromDesc(uint32_t joint, uint32_t type, const KitJointDesc& desc, const char* call) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall(
      call, joint,
      {double(desc.flags), desc.twist_limit.low.value, desc.twist_limit.high.value, desc.swing_limit.value,
       desc.min_distance, desc.max_distance, desc.spring.spring, desc.spring.damper, desc.spring.target_value});
  KitJointObject* j = FindKind(joint, type, call);
  if (j == nullptr) return;
  // The kind and the actors stay: a description reconfigures the joint it came from.
  KitJointDesc next = desc;
  // The joint also holds pointers to its actors, and they list it in turn. Taking the handles from
  // the description would put desc.actor at odds with both.
  next.type = j->desc.type;
  next.actor[0] = j->desc.actor[0];
  next.actor[1] = j->desc.actor[1];
  j->desc = next;
  // A distance joint has no constraint to rebuild, since its settings are read in every substep;
  // for it this mainly wakes the bodies.
  Changed(*j);
}
}  // namespace

void KitSphericalJointSetFlags(uint32_t joint, uint32_t flags) {
  SetFlags(joint, KitJointType::kSpherical, flags, "SphericalJointSetFlags");
}

uint32_t KitSphericalJointGetFlags(uint32_t joint) {
  return GetFlags(joint, KitJointType::kSpherical, "SphericalJointGetFlags");
}

void KitSphericalJointSaveToDesc(uint32_t joint, KitJointDesc* desc) {
  SaveToDesc(joint, KitJointType::kSpherical, desc, "SphericalJointSaveToDesc");
}
void KitSphericalJointLoadFromDesc(uint32_t joint, const KitJointDesc& desc) {
  LoadFromDesc(joint, KitJointType::kSpherical, desc, "SphericalJointLoadFromDesc");
}
void KitDistanceJointSaveToDesc(uint32_t joint, KitJointDesc* desc) {
  SaveToDesc(joint, KitJointType::kDistance, desc, "DistanceJointSaveToDesc");
}
void KitDistanceJointLoadFromDesc(uint32_t joint, const KitJointDesc& desc) {
  LoadFromDesc(joint, KitJointType::kDistance, desc, "DistanceJointLoadFromDesc");
}

// ---------------------------------------------------------------------------------------------

uint32_t KitSceneCreateSpringAndDamperEffector(uint32_t scene, const KitSpringAndDamperEffectorDesc& desc) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("SceneCreateSpringAndDamperEffector", scene, {double(desc.body[0]), double(desc.body[1])});
  KitSceneObject* s = FindScene(scene, "SceneCreateSpringAndDamperEffector");
  if (s == nullptr) return 0;
  for (const uint32_t body : desc.body) {
    // Body 0 is the world and needs no look-up; any other handle must be a live actor.
    if (body != 0 && FindActor(body, "SceneCreateSpringAndDamperEffector") == nullptr) return 0;
  }
  auto effector = std::make_unique<KitEffectorObject>();
  effector->scene = scene;
  effector->desc = desc;
  // The points are given in the world and fixed to the bodies where they stand now, so they travel
  // with them from here on.
  for (int i = 0; i < 2; ++i) effector->local[i] = LocalPoint(desc.body[i], desc.pos[i]);
  const uint32_t handle = KitObjectAdd(KitObjectKind::kEffector, std::move(effector));
  if (handle != 0) s->effectors.push_back(handle);
  return handle;
}

void KitSceneReleaseEffector(uint32_t scene, uint32_t effector) {
  KitLock lock;
  KitRecordCall("SceneReleaseEffector", scene, {double(effector)});
  KitSceneObject* s = FindScene(scene, "SceneReleaseEffector");
  // The kind is checked here because ReleaseEffectorObject removes whatever handle it is given.
  if (s == nullptr || KitObjectFind(effector, KitObjectKind::kEffector, "SceneReleaseEffector") == nullptr) return;
  ReleaseEffectorObject(*s, effector);
}

namespace {
KitEffectorObject* FindEffector(uint32_t effector, const char* call) {
  return KitObjectGet<KitEffectorObject>(effector, KitObjectKind::kEffector, call);
}
}  // namespace

void KitSpringAndDamperEffectorSetBodies(uint32_t effector, uint32_t body0, KitVec3 pos0, uint32_t body1,
                                         KitVec3 pos1) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("SpringAndDamperEffectorSetBodies", effector,
                {double(body0), pos0.x, pos0.y, pos0.z, double(body1), pos1.x, pos1.y, pos1.z});
  KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorSetBodies");
  // Every check comes before the first write, so a refused call leaves the effector on its former
  // bodies and points.
  if (e == nullptr || !Finite(pos0) || !Finite(pos1)) return;
  for (const uint32_t body : {body0, body1}) {
    if (body != 0 && FindActor(body, "SpringAndDamperEffectorSetBodies") == nullptr) return;
  }
  e->desc.body[0] = body0;
  e->desc.body[1] = body1;
  e->desc.pos[0] = pos0;
  e->desc.pos[1] = pos1;
  // desc.pos keeps the world points as given, but the step works from these local ones, so they
  // must be renewed together with the bodies.
  e->local[0] = LocalPoint(body0, pos0);
  e->local[1] = LocalPoint(body1, pos1);
}

void KitSpringAndDamperEffectorSetLinearSpring(uint32_t effector, const KitLinearSpring& s) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall(
      "SpringAndDamperEffectorSetLinearSpring", effector,
      {s.dist_compress_saturate, s.dist_relaxed, s.dist_stretch_saturate, s.max_compress_force, s.max_stretch_force});
  // Takes effect at the next substep without a rebuild, as the effector is no Bullet constraint.
  // This call does not wake sleeping bodies.
  if (KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorSetLinearSpring")) e->desc.spring = s;
}

KitLinearSpring KitSpringAndDamperEffectorGetLinearSpring(uint32_t effector) {
  KitLock lock(KitLock::kKeepPending);
  const KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorGetLinearSpring");
  return e != nullptr ? e->desc.spring : KitLinearSpring{};
}

void KitSpringAndDamperEffectorSetLinearDamper(uint32_t effector, const KitLinearDamper& d) {
  KitLock lock(KitLock::kKeepPending);
  KitRecordCall("SpringAndDamperEffectorSetLinearDamper", effector,
                {d.vel_compress_saturate, d.vel_stretch_saturate, d.max_compress_force, d.max_stretch_force});
  if (KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorSetLinearDamper")) e->desc.damper = d;
}

KitLinearDamper KitSpringAndDamperEffectorGetLinearDamper(uint32_t effector) {
  KitLock lock(KitLock::kKeepPending);
  const KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorGetLinearDamper");
  return e != nullptr ? e->desc.damper : KitLinearDamper{};
}

// Gives the points where the bodies have carried them by now, not the positions they were set
// with. An unknown effector yields zero handles and default points.
void KitSpringAndDamperEffectorGetBodies(uint32_t effector, uint32_t* body0, KitVec3* pos0, uint32_t* body1,
                                         KitVec3* pos1) {
  KitLock lock(KitLock::kKeepPending);
  const KitEffectorObject* e = FindEffector(effector, "SpringAndDamperEffectorGetBodies");
  *body0 = e != nullptr ? e->desc.body[0] : 0;
  *body1 = e != nullptr ? e->desc.body[1] : 0;
  *pos0 = e != nullptr ? FromBt(PoseOf(e->desc.body[0]) * ToBt(e->local[0])) : KitVec3{};
  *pos1 = e != nullptr ? FromBt(PoseOf(e->desc.body[1]) * ToBt(e->local[1])) : KitVec3{};
}

}  // namespace orvix::physics
