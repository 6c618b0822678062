// The natives on one actor of the current body, named by its index in the current variant (the low
// byte of the argument): its pose, velocities, forces, impulses, torque, mass, damping, sleep and
// kinematic state, and the flag bits that other physics code reads. Setters post only for an actor
// record with a kit actor; getters read the kit at once (while the list records, the state from
// before the pending commands). Script vectors and matrices that cannot be read post nothing;
// outputs that cannot be written are left alone.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The inertia factor of a solid box: I = m · k · (the squares of the other two sizes).
inline constexpr float kBoxInertiaFactor = 1.0f / 12.0f;

void NativeBodyActorSetPosition(uint32_t i, uint32_t v);
// The orientation whose rows are the three vectors.
void NativeBodyActorSetOrientation(uint32_t i, uint32_t row0, uint32_t row1, uint32_t row2);
// Position from row 3 of the Matrix44, then orientation from rows 0 to 2.
void NativeBodyActorSetPose(uint32_t i, uint32_t m);
void NativeBodyActorSetLinearVelocity(uint32_t i, uint32_t v);
void NativeBodyActorSetAngularVelocity(uint32_t i, uint32_t v);
void NativeBodyActorAddForce(uint32_t i, uint32_t v);
void NativeBodyActorAddLocalForce(uint32_t i, uint32_t v);
void NativeBodyActorAddTorque(uint32_t i, uint32_t v);
void NativeBodyActorAddForceAtPos(uint32_t i, uint32_t force, uint32_t position);
void NativeBodyActorAddForceAtLocalPos(uint32_t i, uint32_t force, uint32_t position);
void NativeBodyActorAddLocalForceAtPos(uint32_t i, uint32_t force, uint32_t position);
void NativeBodyActorAddLocalForceAtLocalPos(uint32_t i, uint32_t force, uint32_t position);
// angular 0: an impulse at the actor's own origin (command 32, or 34 for a local vector); else a
// torque impulse (35, or 36 local).
void NativeBodyActorApplyImpulse(uint32_t i, uint32_t v, uint32_t local, uint32_t angular);
// Commands 31 to 34 by the two local flags, impulse mode.
void NativeBodyActorApplyImpulseAtPos(uint32_t i, uint32_t v, uint32_t local, uint32_t position,
                                      uint32_t local_position);
void NativeBodyActorSetMass(uint32_t i, float mass);
void NativeBodyActorSetMassInertia(uint32_t i, float mass, float a, float b, float c);
void NativeBodyActorSetMassBox(uint32_t i, float mass, float sx, float sy, float sz);
void NativeBodyActorUpdateMassFromShapes(uint32_t i);
void NativeBodyActorUpdateMassFromShapesB(uint32_t i);
void NativeBodyActorSetLinearDamping(uint32_t i, float damping);
void NativeBodyActorSetAngularDamping(uint32_t i, float damping);
void NativeBodyActorSetAwake(uint32_t i, uint32_t awake);
void NativeBodyActorSetKinematic(uint32_t i, uint32_t kinematic);

// Position and linear velocity of a dynamic actor, angular velocity of any; three kZero otherwise.
void NativeBodyActorGetPosition(uint32_t out, uint32_t i);
void NativeBodyActorGetLinearVelocity(uint32_t out, uint32_t i);
void NativeBodyActorGetAngularVelocity(uint32_t out, uint32_t i);
void NativeBodyActorGetZeroVector(uint32_t out, uint32_t i);
// The identity without the actor; else the orientation rows into words 0-2, 4-6, 8-10 (words 3, 7,
// 11 and 15 untouched) and the position (of a dynamic actor, else zero) into words 12 to 14.
void NativeBodyActorGetPose(uint32_t out, uint32_t i);
void NativeBodyActorGetOrientation(uint32_t i, uint32_t row0, uint32_t row1, uint32_t row2);
float NativeBodyActorGetMass(uint32_t i);
float NativeBodyActorGetLinearDamping(uint32_t i);
float NativeBodyActorGetAngularDamping(uint32_t i);
// 1 also without the actor.
uint32_t NativeBodyActorIsStaticOrKinematic(uint32_t i);
uint32_t NativeBodyActorIsAwakeAndCollidable(uint32_t i);

void NativeBodyActorSetFlag80(uint32_t i, uint32_t flag);
void NativeBodyActorSetFlag40(uint32_t i, uint32_t flag);
uint32_t NativeBodyActorGetFlag40(uint32_t i);
// Bit 0x80 of the flag byte of shape record i.
void NativeBodyShapeSetFlag80(uint32_t i, uint32_t flag);

}  // namespace tarn::natives
