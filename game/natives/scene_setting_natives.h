// The natives on the physics side as a whole: the scene's default material, the step settings (the
// state scalar, the step threshold and the sub-step limit), collision between two actors named by
// pool index, the collision of every character controller, whether the command list is idle, and
// the scripts' own physics word. Material changes and pair collisions are posted to the command
// list; material reads ask the kit at once; the settings are plain stores.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The word that NativeSetPhysicsScriptWord writes; nothing else reads it.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_physics_script_word;

void NativeSetDefaultRestitution(float value);
void NativeSetDefaultDynamicFriction(float value);
void NativeSetDefaultStaticFriction(float value);
float NativeDefaultRestitution();
float NativeDefaultDynamicFriction();
float NativeDefaultStaticFriction();

// The state scalar and the step threshold: values below kVectorTolerance (not NaN) store kZero.
void NativeSetPhysicsStateScalar(float value);
float NativeStepScalar();
void NativeSetStepThreshold(float value);
float NativeStepThreshold();
// The sub-step limit takes only counts 1 to 10 (others are ignored, without a message).
void NativeSetStepCount(uint32_t count);
uint32_t NativeStepCount();
// The state scalar, then the limit from the low byte of count.
void NativeSetStepSettings(float value, uint32_t count);

// Collision between every shape of the two actors (the low byte of collide: 0 makes them ignore each
// other); posted only when both indices name records with kit actors.
void NativeSetActorPairCollision(uint32_t a, uint32_t b, uint32_t collide);
// 1 when the command list is not busy.
uint32_t NativePhysicsIsIdle();
void NativeSetControllersEnabled(uint32_t enabled);
uint32_t NativeControllersEnabled();
void NativeSetPhysicsScriptWord(uint32_t word);

}  // namespace tarn::natives
