// The natives that read and tune joints: by the joint's slot in the current body's current
// variant (the low byte) or by its joint-pool index (the low 16 bits; any slot below the pool's
// count). They call the joint accessors or the kit joint at once, also while the command list
// records. A released record, or one that holds no kit joint, takes no call and its readers keep
// their outputs; a missing joint gives the readers' zero results.
#pragma once

#include <cstdint>

#include "game/physics/joint_settings.h"

namespace tarn::natives {

// The break limit that the break setters store for a value at or below kZero.
inline constexpr float kNoBreakLimit = physics::kJointUnbounded;

void NativeBodyJointAnchor(uint32_t slot, uint32_t out);
void NativeJointAnchor(uint32_t out, uint32_t index);
void NativeBodyJointSetAxis(uint32_t slot, uint32_t v);
void NativeJointSetAxis(uint32_t index, uint32_t v);
// The limits from two three-float blocks.
void NativeBodyJointSetLimitPair(uint32_t slot, uint32_t low, uint32_t high);
void NativeJointSetLimitPair(uint32_t index, uint32_t low, uint32_t high);
void NativeBodyJointSetFlag(uint32_t slot, uint32_t flag);
void NativeJointSetFlag(uint32_t index, uint32_t flag);
// The spring's rest block, its maximum compress force and its strength.
void NativeBodyJointSetBlockAB(uint32_t slot, uint32_t block, float a, float b);
void NativeJointSetBlockAB(uint32_t index, uint32_t block, float a, float b);
// The damper's saturation velocities (a, then b), its maximum compress force c and damping d.
void NativeBodyJointSetDamperCD(uint32_t slot, float a, float b, float c, float d);
void NativeJointSetDamperCD(uint32_t index, float a, float b, float c, float d);
void NativeBodyJointSetBreakForce(uint32_t slot, float force);
void NativeJointSetBreakForce(uint32_t index, float force);
void NativeBodyJointSetBreakTorque(uint32_t slot, float torque);
void NativeJointSetBreakTorque(uint32_t index, float torque);

// The current variant's joint count, and how many of its records are released.
uint32_t NativeBodyJointCount();
uint32_t NativeBodyReleasedJointCount();
// Three kZero when the slot holds no joint; otherwise out is left alone.
void NativeBodyJointZeroIfMissing(uint32_t out, uint32_t slot);
// The kit joint's world axis; three kZero without the joint.
void NativeBodyJointAxis(uint32_t slot, uint32_t out);
// The joint's world anchor := the point.
void NativeBodyJointSetVectorB(uint32_t slot, uint32_t v);
// The joint's kind flags (revolute, spherical, distance) := set | (flags & ~clear).
void NativeBodyJointSetPairB(uint32_t slot, uint32_t set, uint32_t clear);
float NativeBodyJointBreakForce(uint32_t slot);
float NativeBodyJointBreakTorque(uint32_t slot);
// out := (the kit joint's state, the slots of its two actors); 1, or 0 for a missing or released
// joint (out then three kZero).
uint32_t NativeBodyJointInfo(uint32_t slot, uint32_t out);

}  // namespace tarn::natives
