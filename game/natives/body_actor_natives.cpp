/*
 * Turns a slot of the current body into a kit actor, then either reads the kit directly or posts a
 * command to the physics command list. Changes to mass centres and sleep velocities take the
 * command path, so a read that follows a set can still give the old value until the list has been
 * carried out. Pool indices are worked out from record addresses and need no kit actor.
 */
#include "game/natives/body_actor_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// The kit actor of the slot's record, 0 without one.
uint32_t SlotKitActor(uint32_t slot) { return RecordKitActor(physics::GetVariantSlotA(CurrentBody(), uint8_t(slot))); }

// The actor is a kit actor, not a slot or a record, and must not be 0; both callers test it first.
// The payload is built in a guest stack frame because the post takes a guest address, and the
// frame lasts only until this function returns.
void PostVector(uint32_t id, uint32_t actor, const math::Vec3f& v) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetVectorPayload>();
  p->target = actor;
  math::Store(p->v, v);
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetVectorPayload));
}

// Resolves the slot itself, unlike PostVector, and drops the call without a sign to the script
// when there is no kit actor. Slot 0x103 means slot 3.
void PostFloat(uint32_t id, uint32_t slot, float value) {
  const uint32_t actor = SlotKitActor(slot);
  if (actor == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetFloatPayload>();
  p->target = actor;
  p->value = value;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetFloatPayload));
}

// The vector is loaded during the call, so later changes to the script's copy do not alter the
// posted centre. The command id alone decides whether it is taken in the actor's frame or in world
// space.
void SetCentre(uint32_t id, uint32_t slot, uint32_t v) {
  const uint32_t actor = SlotKitActor(slot);
  if (actor != 0 && ScriptVecReadable(v)) PostVector(id, actor, math::Load(VecAt(v)));
}

int32_t ActorPoolIndex(uint32_t record) {
  const uint32_t state = PhysicsState();
  // Both are tested before the pool is reached through the state. The answer is -1 because 0 would
  // look like an index.
  if (record == 0 || state == 0) return -1;
  return PoolIndexOf(core::GuestRef<physics::PhysicsSystem>(state).actor_pool, physics::kActorPoolSlotBytes, record);
}

}  // namespace

void NativeBodyActorGetMassCentre(uint32_t out, uint32_t slot) {
  const uint32_t actor = SlotKitActor(slot);
  // Nothing is returned, so a script that must notice a missing actor has to fill the output with
  // a known value beforehand.
  if (actor == 0 || !ScriptVecWritable(out)) return;
  const kit::KitVec3 c = kit::KitActorGetCMassLocalPosition(actor);
  math::Store(VecAt(out), {c.x, c.y, c.z});
}
TARN_GUEST_FUNCTION(NativeBodyActorGetMassCentre);

void NativeBodyActorSetMassCentre(uint32_t slot, uint32_t v) {
  SetCentre(PhysicsCommandId::kActorSetMassOffsetLocal, slot, v);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetMassCentre);

void NativeBodyActorMoveMassCentre(uint32_t slot, uint32_t delta) {
  const uint32_t actor = SlotKitActor(slot);
  if (actor == 0 || !ScriptVecReadable(delta)) return;
  // Read now: two moves while the list records both start from this reading.
  const kit::KitVec3 c = kit::KitActorGetCMassLocalPosition(actor);
  const math::Vec3f d = math::Load(VecAt(delta));
  // Posts an absolute centre, not a delta. With x at 1.0 and a delta of 0.5, two moves before the
  // list is carried out both post 1.5, and the centre ends at 1.5, not 2.0.
  PostVector(PhysicsCommandId::kActorSetMassOffsetLocal, actor, {c.x + d.x, c.y + d.y, c.z + d.z});
}
TARN_GUEST_FUNCTION(NativeBodyActorMoveMassCentre);

void NativeBodyActorSetMassCentreGlobal(uint32_t slot, uint32_t v) {
  SetCentre(PhysicsCommandId::kActorSetMassOffsetGlobal, slot, v);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetMassCentreGlobal);

// Works from the slot's record, so a record without a kit actor still has an index.
int32_t NativeActorPoolIndexOfBodyActor(uint32_t slot) {
  return ActorPoolIndex(physics::GetVariantSlotA(CurrentBody(), uint8_t(slot)));
}
TARN_GUEST_FUNCTION(NativeActorPoolIndexOfBodyActor);

void NativeBodyActorSetSleepLinearVelocity(uint32_t slot, float value) {
  PostFloat(PhysicsCommandId::kActorSetSleepLinearVelocity, slot, value);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetSleepLinearVelocity);

void NativeBodyActorSetSleepAngularVelocity(uint32_t slot, float value) {
  PostFloat(PhysicsCommandId::kActorSetSleepAngularVelocity, slot, value);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetSleepAngularVelocity);

uint32_t NativeBodyHasParts() {
  const uint32_t body = CurrentBody();
  if (body == 0) return 0;
  const physics::PhysicsBody& b = core::GuestRef<physics::PhysicsBody>(body);
  // Tests the array addresses, not their lengths or contents; one that is not 0 is enough.
  return b.actor_slots != 0 || b.shape_slots != 0 || b.joint_slots != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyHasParts);

int32_t NativeCreateActor() {
  const uint32_t record = physics::PhysicsActorRecordCreateBare(PhysicsState(), 0);
  // Must come before the owner is written, since that write goes through the record's address.
  if (record == 0) return -1;
  // The word as the game singleton holds it, also 0.
  core::GuestRef<physics::PhysicsActorRecord>(record).owner = CurrentObject();
  return ActorPoolIndex(record);
}
TARN_GUEST_FUNCTION(NativeCreateActor);

}  // namespace tarn::natives
