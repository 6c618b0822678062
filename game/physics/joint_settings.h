// The accessors that place, limit and tune a live joint record (joint_records.h): its anchor, its
// limits (angles, distances or a travel range along the axis), the actor records it joins, its
// break limits and its spring and damper. Revolute, spherical and distance joints carry their
// spring in the joint; every other kind gets it from the record's effector.
//
// Every accessor takes the record's address first and does nothing (no kit call, no output
// written; a body accessor returns 0) for a null record, a released record and a record that holds
// no kit joint. Vectors are addresses of three big-endian floats; they call the kit at once.
#pragma once

#include <cstdint>

#include "orvix/physics/kit.h"

namespace tarn::physics {

// Values of the game's data.
inline constexpr float kJointUnbounded = 3.402823466e38f;  // a break limit that never breaks
inline constexpr float kJointAngleIn = 0.017453292f;       // script degrees to kit radians
inline constexpr float kJointAngleOut = 57.29577951f;      // kit radians to script degrees
inline constexpr float kJointSlideFloor = 0.001f;          // the smallest upper travel of a slide
inline constexpr float kJointSlideCeiling = -0.001f;       // the largest lower travel of a slide

// Anchor, limits and bodies. -------------------------------------------------------------------

// The joint's world anchor := the point at p.
void PhysicsHandleSetVectorB(uint32_t record, uint32_t p);
// out := the joint's world anchor.
void PhysicsHandleGetAnchor(uint32_t record, uint32_t out);
// The limits of the joint's kit type from low and high: x the angle (twist) limit, y the swing
// limit, z the distance or the travel along the axis.
void PhysicsHandleSetLimits(uint32_t record, uint32_t low, uint32_t high);
// The actor record of the joint's first or second kit actor, 0 when that actor is none.
uint32_t PhysicsHandleGetBodyA(uint32_t record);
uint32_t PhysicsHandleGetBodyB(uint32_t record);

// Breaking, spring and damper, limit query. -----------------------------------------------------

// Break force (E) or torque (F) := value, or unbounded for a value at or below the neutral
// constant; the other one unchanged.
void PhysicsHandleSetFloatE(uint32_t record, float force);
void PhysicsHandleSetFloatF(uint32_t record, float torque);
// Switches the spring on or off (only the low byte of on counts).
void PhysicsHandleSetFlagA(uint32_t record, uint32_t on);
// The flags word of a revolute, spherical or distance joint := set | (flags & ~clear), a bit in
// both masks set; other kinds have no such word and are left alone.
void PhysicsHandleSetPairB(uint32_t record, uint32_t set, uint32_t clear);
// Spring rest values from the three floats at v.
void PhysicsHandleSetBlock(uint32_t record, uint32_t v);
// The effector spring's maximum compress force.
void PhysicsHandleSetFloatA(uint32_t record, float value);
// The spring's strength.
void PhysicsHandleSetFloatB(uint32_t record, float value);
// The effector damper's saturation velocities from v[0] and v[2].
void PhysicsHandleSetVectorA(uint32_t record, uint32_t v);
// The effector damper's maximum compress force.
void PhysicsHandleSetFloatC(uint32_t record, float value);
// The spring's damping.
void PhysicsHandleSetFloatD(uint32_t record, float value);
// The joint's limits into low and high, in PhysicsHandleSetLimits' components; kinds without limits
// write nothing.
void PhysicsHandleGetLimits(uint32_t record, uint32_t low, uint32_t high);

// The same settings of a record known live. ----------------------------------------------------

// A live record's kit joint (not 0) and effector (0 for none). The build of a joint record reads
// them once from the record it has just made and sets the joint through the setters below, which
// check no record: nothing between its settings can release the record or change its parts.
struct LiveJointParts {
  uint32_t joint = 0;
  uint32_t effector = 0;
};
// PhysicsHandleSetVectorB, SetLimits, SetFloatE, SetFloatF, SetFlagA, SetBlock, SetFloatA,
// SetFloatB, SetVectorA (v[0] and v[2]), SetFloatC and SetFloatD with their values.
void LiveJointSetAnchor(const LiveJointParts& j, orvix::physics::KitVec3 anchor);
void LiveJointSetLimits(const LiveJointParts& j, orvix::physics::KitVec3 low, orvix::physics::KitVec3 high);
void LiveJointSetBreakForce(const LiveJointParts& j, float force);
void LiveJointSetBreakTorque(const LiveJointParts& j, float torque);
void LiveJointSetSpringOn(const LiveJointParts& j, bool on);
void LiveJointSetSpringRest(const LiveJointParts& j, orvix::physics::KitVec3 v);
void LiveJointSetCompressForce(const LiveJointParts& j, float value);
void LiveJointSetSpringStrength(const LiveJointParts& j, float value);
void LiveJointSetDamperVelocities(const LiveJointParts& j, float compress, float stretch);
void LiveJointSetDamperCompressForce(const LiveJointParts& j, float value);
void LiveJointSetSpringDamping(const LiveJointParts& j, float value);

}  // namespace tarn::physics
