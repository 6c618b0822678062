// The natives on one physics actor named by its index in the physics state's actor pool (the low 16
// bits of the index argument): its pose, velocities, forces, impulses and torques, its mass (set, or
// from a density and a sphere's or box's size), its damping, sleep thresholds and sleep, a part
// record's mass, and the awake, mass and energy questions. Changes are posted to the command list;
// the questions ask the kit at once. An index past the pool or of a free slot names no record.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Pose and motion. Setters and pushes post only for a record with a kit actor whose script vectors
// can be read (the kit drops non-finite payloads when the command runs); the vector getters write
// the zero vector without a kit actor, the orientation getter nothing.
void NativeActorSetPosition(uint32_t index, uint32_t v);
// Position of a dynamic actor, the zero vector for a static one.
void NativeActorGetPosition(uint32_t out, uint32_t index);
void NativeActorSetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
void NativeActorGetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2);
void NativeActorSetLinearVelocity(uint32_t index, uint32_t v);
void NativeActorGetLinearVelocity(uint32_t out, uint32_t index);
void NativeActorSetAngularVelocity(uint32_t index, uint32_t v);
void NativeActorGetAngularVelocity(uint32_t out, uint32_t index);
void NativeActorAddForce(uint32_t index, uint32_t v);
void NativeActorAddForceAtPos(uint32_t index, uint32_t force, uint32_t position);
// angular (low byte) nonzero: a torque impulse (world or local axes); else an impulse at the origin
// of the actor's frame.
void NativeActorApplyImpulse(uint32_t index, uint32_t v, uint32_t local, uint32_t angular);
void NativeActorApplyImpulseAtPos(uint32_t index, uint32_t v, uint32_t local, uint32_t position,
                                  uint32_t local_position);
void NativeActorAddTorque(uint32_t index, uint32_t v);

// Mass m = (((density · radius) · radius) · radius) · the sphere factor, posted as mass and uniform
// inertia; nothing without a kit actor.
void NativeActorSetMassFromSphere(uint32_t index, float density, float radius);
// m = ((size.z · size.y) · size.x) · density; the second argument is not read.
void NativeActorSetMassFromBox(uint32_t index, uint32_t unused, uint32_t size, float density);
// The mass and, when it is nonzero, the same uniform inertia.
void NativeActorSetMass(uint32_t index, float mass);
float NativeActorGetMass(uint32_t index);
void NativeActorSetLinearDamping(uint32_t index, float value);
void NativeActorSetAngularDamping(uint32_t index, float value);
// Wakes (low byte nonzero) or sends to sleep; posted also for no record, with actor word 0.
void NativeActorSetAwake(uint32_t index, uint32_t awake);
// 0 also without a kit actor.
uint32_t NativeActorIsAwakeAndCollidable(uint32_t index);
// Posted for a record whatever its actor word.
void NativeActorSetSleepLinearVelocity(uint32_t index, float value);
void NativeActorSetSleepAngularVelocity(uint32_t index, float value);
float NativeActorGetKineticEnergy(uint32_t index);
// Posts the current object's part (the low byte of part) mass adjustment for the record, 0 for no
// record; the second argument is not read.
void NativeActorAddPartMass(uint32_t index, uint32_t unused, uint32_t part, float value);

}  // namespace tarn::natives
