/*
 * Script requests on the current object's body become physics commands. A native either fills a
 * payload on the guest stack and posts it to the command list, or passes the body to a physics
 * function that does the work. Changes to all actors walk the records of the current variant.
 * Guest address 0 stands for a missing body, record or state, and arguments used as flags or slots
 * are cut to their low byte.
 */
#include "game/natives/body_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/body_commands.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "game/physics/whole_body.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

using physics::PhysicsCommandId;

// The posted size comes from Payload, and nothing here ties that type to id, so each caller must
// pair the command with the payload it expects. The payload's frame must still be in scope when
// this runs.
template <typename Payload>
void Post(uint32_t id, const bridge::GuestLocal<Payload>& payload) {
  physics::PhysicsCommandPost(CommandList(), id, payload.address(), sizeof(Payload));
}

// Runs step(record) for every actor record of the current variant, the count taken once.
template <typename Step>
void ForEachActorRecord(uint32_t body, Step step) {
  const uint8_t count = physics::GetVariantSlotA0(body);
  for (uint8_t k = 0; k < count; ++k) {
    // Empty slots are skipped, so step never gets 0. A record may still lack a kit actor, and a
    // step whose command needs one has to test for it.
    if (const uint32_t record = physics::GetVariantSlotA(body, k)) step(record);
  }
}

}  // namespace

void NativePhysicsSetGravity(uint32_t v) {
  const uint32_t state = PhysicsState();
  if (state == 0 || !ScriptVecReadable(v)) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetVectorPayload>();
  p->target = state;
  // Copies the vector itself, so the command carries the value and not the script's address.
  p->v = VecAt(v);
  Post(PhysicsCommandId::kSceneSetGravity, p);
}
TARN_GUEST_FUNCTION(NativePhysicsSetGravity);

void NativePhysicsGetGravity(uint32_t out) {
  if (!ScriptVecWritable(out)) return;
  const uint32_t state = PhysicsState();
  if (state == 0) {
    math::Store(VecAt(out), {kZero, kZero, kZero});
    return;
  }
  // Reads the kit scene directly, so a gravity change that the command list has recorded but not
  // yet run does not show here.
  const orvix::physics::KitVec3 g =
      orvix::physics::KitSceneGetGravity(core::GuestRef<physics::PhysicsSystem>(state).scene);
  math::Store(VecAt(out), {g.x, g.y, g.z});
}
TARN_GUEST_FUNCTION(NativePhysicsGetGravity);

// Only the low byte of flag counts: 0x100 arrives as 0. Records without a kit actor are passed
// over.
void NativeBodySetGravityEnabled(uint32_t flag) {
  ForEachActorRecord(CurrentBody(), [&](uint32_t record) {
    if (RecordKitActor(record) != 0) physics::PhysicsPostGravityCommand(record, uint8_t(flag));
  });
}
TARN_GUEST_FUNCTION(NativeBodySetGravityEnabled);

void NativeBodySetKinematic(uint32_t flag) {
  ForEachActorRecord(CurrentBody(), [&](uint32_t record) {
    if (RecordKitActor(record) != 0) physics::PhysicsPostKinematicCommand(record, uint8_t(flag));
  });
}
TARN_GUEST_FUNCTION(NativeBodySetKinematic);

// Posts for every actor record, also one without a kit actor, unlike the gravity and kinematic
// natives above.
void NativeBodySetShapeSwitch(uint32_t flag) {
  ForEachActorRecord(CurrentBody(), [&](uint32_t record) {
    bridge::GuestStackFrame frame;
    // The frame is local to the step, so each record gets its own payload. It is cleared before it
    // is filled because the whole struct is posted, including bytes that no assignment below sets.
    auto p = frame.Local<physics::TargetBytePayload>();
    *p = {};
    p->target = record;
    p->flag = uint8_t(flag);
    Post(PhysicsCommandId::kActorSetContinuousCollision, p);
  });
}
TARN_GUEST_FUNCTION(NativeBodySetShapeSwitch);

void NativeBodyRestoreKinematic() { physics::PhysicsBodyResetKinematic(CurrentBody()); }
TARN_GUEST_FUNCTION(NativeBodyRestoreKinematic);

void NativeBodySetRotationLockXY(uint32_t flag) {
  if (const uint32_t body = CurrentBody()) physics::BodyFreezeRotation(body, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeBodySetRotationLockXY);

void NativeBodySetCollisionEnabled(uint32_t flag) {
  if (const uint32_t body = CurrentBody()) physics::BodySetCollision(body, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeBodySetCollisionEnabled);

void NativeBodySwapShapeGroup(uint32_t flag) { physics::PhysicsBodySetShapeGroups(CurrentBody(), uint8_t(flag)); }
TARN_GUEST_FUNCTION(NativeBodySwapShapeGroup);

void NativeBodySetTaggedShapeEnabled(uint32_t tag, uint32_t flag) {
  const uint32_t body = CurrentBody();
  // The tag search is made only for an object that has a shape list.
  if (body == 0 || physics::ObjectShapeList(CurrentObject()) == 0) return;
  const uint32_t shape = physics::FindVariantSlotBByTag(body, uint8_t(tag));
  if (shape == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetBytePayload>();
  *p = {};
  p->target = shape;
  // Inverts the script's flag, because in this command 1 turns collision off: a flag of 0 posts 1,
  // while 1 or 7 posts 0.
  p->flag = uint8_t(flag) == 0 ? 1 : 0;
  Post(PhysicsCommandId::kShapeSetCollision, p);
}
TARN_GUEST_FUNCTION(NativeBodySetTaggedShapeEnabled);

void NativeBodySetActorPairCollision(uint32_t i, uint32_t j, uint32_t flag) {
  const uint32_t body = CurrentBody();
  const uint32_t a = physics::GetVariantSlotA(body, uint8_t(i));
  const uint32_t b = physics::GetVariantSlotA(body, uint8_t(j));
  // The actor pair command needs a kit actor on both sides, so one missing actor skips this post
  // but not the shape pair step below.
  if (RecordKitActor(a) != 0 && RecordKitActor(b) != 0) {
    bridge::GuestStackFrame frame;
    auto p = frame.Local<physics::PairPayload>();
    *p = {};
    p->system = PhysicsState();
    p->a = a;
    p->b = b;
    p->flag = uint8_t(flag);
    Post(PhysicsCommandId::kActorPairSetCollision, p);
  }
  // Runs whether or not the actor pair was posted. It gets the slot numbers and not the records,
  // as it works from the body and its object.
  if (body != 0) physics::BodySetPairCollision(body, CurrentObject(), uint8_t(i), uint8_t(j), uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeBodySetActorPairCollision);

void NativeBodySetTotalMass(float total) {
  if (const uint32_t body = CurrentBody()) physics::BodySetTotalMass(body, total);
}
TARN_GUEST_FUNCTION(NativeBodySetTotalMass);

void NativeBodyUpdateMassFromShapes() {
  const uint32_t body = CurrentBody();
  // The count is taken again after each post, as the command may run at once.
  for (uint8_t k = 0; k < physics::GetVariantSlotA0(body); ++k) {
    const uint32_t record = physics::GetVariantSlotA(body, k);
    if (RecordKitActor(record) != 0) physics::PhysicsPostRecomputeMassCommand(record);
  }
}
TARN_GUEST_FUNCTION(NativeBodyUpdateMassFromShapes);

void NativeBodyAddForce(uint32_t v) {
  const uint32_t body = CurrentBody();
  if (body != 0 && ScriptVecReadable(v)) physics::PhysicsBodyAddForce(body, v);
}
TARN_GUEST_FUNCTION(NativeBodyAddForce);

void NativeBodySetAngularVelocity(uint32_t v) {
  const uint32_t body = CurrentBody();
  if (body != 0 && ScriptVecReadable(v)) physics::ObjectActorsPostCommand49(body, v);
}
TARN_GUEST_FUNCTION(NativeBodySetAngularVelocity);

void NativeBodyStopMotion() {
  const uint32_t body = CurrentBody();
  if (body == 0) return;
  // One shared zero vector in guest memory serves all three calls, so no stack frame is needed.
  const uint32_t zero = g_global_zero_vec3.address();
  physics::PhysicsBodyAddForce(body, zero);
  // This one takes the linear velocity; the call below is the one NativeBodySetAngularVelocity
  // makes.
  physics::ObjectActorsPostCommand48(body, zero);
  physics::ObjectActorsPostCommand49(body, zero);
}
TARN_GUEST_FUNCTION(NativeBodyStopMotion);

void NativeBodySelectActor(uint32_t i) { physics::PhysicsBodySelectActor(CurrentBody(), uint8_t(i)); }
TARN_GUEST_FUNCTION(NativeBodySelectActor);

void NativeBodyDetachActor(uint32_t i, uint32_t keep) {
  if (const uint32_t body = CurrentBody()) physics::BodyDetachActor(body, CurrentObject(), uint8_t(i), uint8_t(keep));
}
TARN_GUEST_FUNCTION(NativeBodyDetachActor);

}  // namespace tarn::natives
