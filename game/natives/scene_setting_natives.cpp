/*
 * Gives scripts setters and getters for the physics side, by three routes. Changes to the default
 * material and to pair collision are packed into a payload on a guest stack frame and posted to
 * the command list. Material reads bypass that list and ask the kit through the state's scene, so
 * a posted change shows in them only once it has reached the kit. The step settings are written in
 * place, in the physics state or in the global step count. Without a physics state the step scalar
 * and threshold read as zero and are not stored.
 */
#include "game/natives/scene_setting_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_step.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_physics_script_word{"natives.physics_script_word"};

namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// The tolerance rule: stored, then kZero over it when it compares below kVectorTolerance.
void StoreTolerant(orvix::be<float>& field, float value) {
  field = value;
  // The value is compared with its sign, not by magnitude; a NaN compares false and keeps the
  // store above.
  if (value < kVectorTolerance) field = kZero;
}
// Makes the reference without testing the address, so each caller first checks that PhysicsState()
// is not 0.
physics::PhysicsSystem& State() { return core::GuestRef<physics::PhysicsSystem>(PhysicsState()); }

// The default material posts: the physics state and the value.
void PostDefaultMaterial(uint32_t id, float value) {
  bridge::GuestStackFrame frame;
  // The command is given its payload as a guest address and a size, so the payload has to lie in
  // guest memory rather than in a host local.
  auto p = frame.Local<physics::TargetFloatPayload>();
  p->target = PhysicsState();
  p->value = value;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetFloatPayload));
}
// Follows state, scene and material in turn and stops at the first that is 0, so get is never
// called with a null material. The get argument picks the property; material index 0 is the one
// read as the default.
float DefaultMaterial(float (*get)(uint32_t)) {
  const uint32_t state = PhysicsState();
  const uint32_t scene = state != 0 ? uint32_t(State().scene) : 0;
  const uint32_t material = scene != 0 ? kit::KitSceneGetMaterialFromIndex(scene, 0) : 0;
  return material != 0 ? get(material) : kZero;
}

}  // namespace

void NativeSetDefaultRestitution(float value) {
  PostDefaultMaterial(PhysicsCommandId::kDefaultMaterialSetRestitution, value);
}
TARN_GUEST_FUNCTION(NativeSetDefaultRestitution);

void NativeSetDefaultDynamicFriction(float value) {
  PostDefaultMaterial(PhysicsCommandId::kDefaultMaterialSetDynamicFriction, value);
}
TARN_GUEST_FUNCTION(NativeSetDefaultDynamicFriction);

void NativeSetDefaultStaticFriction(float value) {
  PostDefaultMaterial(PhysicsCommandId::kDefaultMaterialSetStaticFriction, value);
}
TARN_GUEST_FUNCTION(NativeSetDefaultStaticFriction);

float NativeDefaultRestitution() { return DefaultMaterial(kit::KitMaterialGetRestitution); }
TARN_GUEST_FUNCTION(NativeDefaultRestitution);

float NativeDefaultDynamicFriction() { return DefaultMaterial(kit::KitMaterialGetDynamicFriction); }
TARN_GUEST_FUNCTION(NativeDefaultDynamicFriction);

float NativeDefaultStaticFriction() { return DefaultMaterial(kit::KitMaterialGetStaticFriction); }
TARN_GUEST_FUNCTION(NativeDefaultStaticFriction);

void NativeSetPhysicsStateScalar(float value) {
  if (PhysicsState() != 0) StoreTolerant(State().max_time_step, value);
}
TARN_GUEST_FUNCTION(NativeSetPhysicsStateScalar);

float NativeStepScalar() { return PhysicsState() != 0 ? float(State().max_time_step) : kZero; }
TARN_GUEST_FUNCTION(NativeStepScalar);

void NativeSetStepThreshold(float value) {
  if (PhysicsState() != 0) StoreTolerant(State().step_threshold, value);
}
TARN_GUEST_FUNCTION(NativeSetStepThreshold);

float NativeStepThreshold() { return PhysicsState() != 0 ? float(State().step_threshold) : kZero; }
TARN_GUEST_FUNCTION(NativeStepThreshold);

void NativeSetStepCount(uint32_t count) {
  // Subtracting 1 unsigned makes one test of two: 0 wraps to 4294967295 and is refused, 10 gives 9
  // and passes, 11 gives 10 and is refused.
  if (count != *physics::g_physics_step_count && count - 1 <= 9) *physics::g_physics_step_count = count;
}
TARN_GUEST_FUNCTION(NativeSetStepCount);

uint32_t NativeStepCount() { return *physics::g_physics_step_count; }
TARN_GUEST_FUNCTION(NativeStepCount);

void NativeSetStepSettings(float value, uint32_t count) {
  NativeSetPhysicsStateScalar(value);
  // Only the low byte reaches the range test, so 0x105 sets 5 here, while NativeSetStepCount
  // called directly refuses it. A refused count does not undo the scalar.
  NativeSetStepCount(uint8_t(count));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetStepSettings);  // the count comes second, in r4

void NativeSetActorPairCollision(uint32_t a, uint32_t b, uint32_t collide) {
  const uint32_t record_a = ActorPoolRecord(a), record_b = ActorPoolRecord(b);
  if (RecordKitActor(record_a) == 0 || RecordKitActor(record_b) == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::PairPayload>();
  p->system = PhysicsState();
  p->a = record_a;
  p->b = record_b;
  // The narrowing keeps the low byte, so 0x100 arrives as 0.
  p->flag = uint8_t(collide);
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kActorPairSetCollision, p.address(),
                              sizeof(physics::PairPayload));
}
TARN_GUEST_FUNCTION(NativeSetActorPairCollision);

uint32_t NativePhysicsIsIdle() {
  const physics::PhysicsCommandList* list = core::GuestRecordOrNull<physics::PhysicsCommandList>(CommandList());
  // A missing list counts as idle, so a script that waits for idle is not held up by it.
  return list == nullptr || list->busy == 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativePhysicsIsIdle);

void NativeSetControllersEnabled(uint32_t enabled) {
  physics::PhysicsRecordsSetCollision(PhysicsState(), uint8_t(enabled));
}
TARN_GUEST_FUNCTION(NativeSetControllersEnabled);

uint32_t NativeControllersEnabled() { return PhysicsState() != 0 ? State().physics_active : 0u; }
TARN_GUEST_FUNCTION(NativeControllersEnabled);

void NativeSetPhysicsScriptWord(uint32_t word) { *g_physics_script_word = word; }
TARN_GUEST_FUNCTION(NativeSetPhysicsScriptWord);

}  // namespace tarn::natives
