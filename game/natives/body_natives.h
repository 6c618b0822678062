// The natives on the current object's physics body as a whole: scene gravity, gravity, kinematic
// state, rotation lock, collision of its actors and shapes, mass, force, velocity, and selecting or
// detaching one actor. Every change is a posted command (run at once or recorded by the list);
// without a current body nothing is posted. Vectors are script Vec3 addresses; an address that
// cannot be read posts nothing. Flags are the low byte of their argument.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Command 50 {state, v} when there is a physics state.
void NativePhysicsSetGravity(uint32_t v);
// out := the kit scene's gravity; three kZero without a physics state.
void NativePhysicsGetGravity(uint32_t out);
void NativeBodySetGravityEnabled(uint32_t flag);
void NativeBodySetKinematic(uint32_t flag);
// Command 44 {actor record, flag} for every actor record: per-shape objects attached or released.
void NativeBodySetShapeSwitch(uint32_t flag);
void NativeBodyRestoreKinematic();
void NativeBodySetRotationLockXY(uint32_t flag);
void NativeBodySetCollisionEnabled(uint32_t flag);
void NativeBodySwapShapeGroup(uint32_t flag);
// Command 5 for the first shape with the tag, of an object with part records: collision and ray
// tests off when flag is 0.
void NativeBodySetTaggedShapeEnabled(uint32_t tag, uint32_t flag);
// Command 51 for actors i and j (both with kit actors), then the tagged shape pairs (command 52).
void NativeBodySetActorPairCollision(uint32_t i, uint32_t j, uint32_t flag);
void NativeBodySetTotalMass(float total);
// Command 24 for every actor with a kit actor: mass properties from its shapes.
void NativeBodyUpdateMassFromShapes();
void NativeBodyAddForce(uint32_t v);
void NativeBodySetAngularVelocity(uint32_t v);
// Force, linear and angular velocity, each with the zero vector, in this order.
void NativeBodyStopMotion();
void NativeBodySelectActor(uint32_t i);
void NativeBodyDetachActor(uint32_t i, uint32_t keep);

}  // namespace tarn::natives
