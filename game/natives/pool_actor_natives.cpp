/*
 * Sets and reads the state of one physics actor that a script names by pool index. A call turns
 * the index into a record, and most calls go on only when that record has a kit actor. Setters
 * fill a payload in a guest stack frame, or pass the record to a posting function, so the change
 * waits on the command list. Getters skip the list and ask at once, so a read straight after a set
 * can still give the old value. The small helpers at the top hold the shared checks; the natives
 * mostly choose a command or a query.
 */
#include "game/natives/pool_actor_natives.h"

#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/actor_index_natives.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/objects/creation/shape_volume.h"
#include "game/physics/actor_queries.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// An index that names no record passes record 0 on to RecordKitActor and comes out as 0, so
// callers test one value for both a missing record and a missing kit actor.
uint32_t KitActorAt(uint32_t index) { return RecordKitActor(ActorPoolRecord(index)); }
// The record at index when it has a kit actor, else 0.
uint32_t LiveRecordAt(uint32_t index) {
  const uint32_t record = ActorPoolRecord(index);
  return RecordKitActor(record) != 0 ? record : 0;
}

// A posting wrapper with the record and one script vector.
void PostVector(uint32_t index, uint32_t v, void (*post)(uint32_t, uint32_t)) {
  // The posting function receives the guest address of the vector, not its value, so the address
  // has to be tested here before it is handed on.
  const uint32_t record = LiveRecordAt(index);
  if (record != 0 && ScriptVecReadable(v)) post(record, v);
}
// A vector query of the record into out, the zero vector without a kit actor.
void QueryVector(uint32_t out, uint32_t index, void (*query)(uint32_t, uint32_t)) {
  // Tested first because both outcomes below write to out: the query's result, or the zero vector
  // that keeps a script from reading what the memory held before.
  if (!ScriptVecWritable(out)) return;
  if (const uint32_t record = LiveRecordAt(index)) return query(record, out);
  math::Store(core::GuestRef<math::Vec3>(out), {kZero, kZero, kZero});
}

// Makes no test of actor: a 0 is posted like any other target. A caller that wants nothing posted
// for a missing actor has to test for it, as PostActorFloat does.
void PostTarget(uint32_t id, uint32_t actor) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetPayload>();
  p->target = actor;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetPayload));
}
void PostTargetFloat(uint32_t id, uint32_t actor, float value) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetFloatPayload>();
  p->target = actor;
  p->value = value;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetFloatPayload));
}
// Command 26 with the mass four times: a nonzero mass also sets the same uniform inertia.
void PostMass(uint32_t index, float mass) {
  // Tested here, so the mass natives can pass on an index without a kit actor and nothing is
  // posted.
  const uint32_t actor = KitActorAt(index);
  if (actor == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::MassPayload>();
  p->actor = actor;
  p->mass = mass;
  // The inertia fields are raw words, so they take the float's bit pattern. A mass of 2.0 stores
  // 0x40000000 in each; a plain conversion would store the integer 2.
  for (auto& w : p->inertia) w = std::bit_cast<uint32_t>(mass);
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kActorSetMass, p.address(),
                              sizeof(physics::MassPayload));
}
// Needs a kit actor, unlike PostRecordFloat, so a damping value for an empty record is dropped
// here.
void PostActorFloat(uint32_t id, uint32_t index, float value) {
  if (const uint32_t actor = KitActorAt(index)) PostTargetFloat(id, actor, value);
}
// A sleep threshold goes to any record, its actor word as it is.
void PostRecordFloat(uint32_t id, uint32_t index, float value) {
  // Only the record is tested: one whose actor word is 0 still posts, with target 0.
  if (const uint32_t record = ActorPoolRecord(index)) PostTargetFloat(id, RecordKitActor(record), value);
}
// The query takes the kit actor, not the record. It runs only for a nonzero actor; otherwise the
// answer is kZero, which a script cannot tell from a true zero mass or energy.
float KitFloat(uint32_t index, float (*query)(uint32_t)) {
  const uint32_t actor = KitActorAt(index);
  return actor != 0 ? query(actor) : kZero;
}

}  // namespace

void NativeActorSetPosition(uint32_t index, uint32_t v) { PostVector(index, v, physics::PhysicsPostPositionCommand); }
TARN_GUEST_FUNCTION(NativeActorSetPosition);

// Whatever its name suggests, the query passed here fills a vector: QueryVector gives it the
// record and the address out. The two velocity getters below work the same way with their own
// queries.
void NativeActorGetPosition(uint32_t out, uint32_t index) { QueryVector(out, index, physics::ObjectVirtualFloatQuery); }
TARN_GUEST_FUNCTION(NativeActorGetPosition);

void NativeActorSetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  if (const uint32_t record = LiveRecordAt(index)) ActorRecordPostOrientationRows(record, row0, row1, row2);
}
TARN_GUEST_FUNCTION(NativeActorSetOrientation);

void NativeActorGetOrientation(uint32_t index, uint32_t row0, uint32_t row1, uint32_t row2) {
  // There is no fallback write as in QueryVector: without a kit actor the three rows keep what
  // they held, so a script that needs a defined result has to fill them beforehand.
  if (const uint32_t record = LiveRecordAt(index)) ActorRecordGetOrientationRows(record, row0, row1, row2);
}
TARN_GUEST_FUNCTION(NativeActorGetOrientation);

// Differs from the angular setter only in the posting function, 48 here and 49 there; exchanging
// the two would exchange linear and angular velocity.
void NativeActorSetLinearVelocity(uint32_t index, uint32_t v) {
  PostVector(index, v, physics::PhysicsPostVectorCommand48);
}
TARN_GUEST_FUNCTION(NativeActorSetLinearVelocity);

void NativeActorGetLinearVelocity(uint32_t out, uint32_t index) {
  QueryVector(out, index, physics::ObjectVirtualFloatQueryB);
}
TARN_GUEST_FUNCTION(NativeActorGetLinearVelocity);

void NativeActorSetAngularVelocity(uint32_t index, uint32_t v) {
  PostVector(index, v, physics::PhysicsPostVectorCommand49);
}
TARN_GUEST_FUNCTION(NativeActorSetAngularVelocity);

void NativeActorGetAngularVelocity(uint32_t out, uint32_t index) {
  QueryVector(out, index, physics::ObjectVirtualScalarQuery);
}
TARN_GUEST_FUNCTION(NativeActorGetAngularVelocity);

void NativeActorAddForce(uint32_t index, uint32_t v) { PostVector(index, v, physics::PhysicsPostVectorCommand); }
TARN_GUEST_FUNCTION(NativeActorAddForce);

void NativeActorAddForceAtPos(uint32_t index, uint32_t force, uint32_t position) {
  const uint32_t record = LiveRecordAt(index);
  // Both vectors must be readable; one bad address drops the whole push instead of applying the
  // force somewhere else.
  if (record != 0 && ScriptVecReadable(force) && ScriptVecReadable(position)) {
    physics::PhysicsPostForceAtPosCommand(record, force, position);
  }
}
TARN_GUEST_FUNCTION(NativeActorAddForceAtPos);

void NativeActorApplyImpulse(uint32_t index, uint32_t v, uint32_t local, uint32_t angular) {
  const uint32_t record = LiveRecordAt(index);
  if (record != 0 && ScriptVecReadable(v)) {
    // Both flags are cut to their low byte, so 0x100 counts as 0 and 0x101 as 1.
    physics::PhysicsPostForceOrTorqueCommand(record, v, uint8_t(local), uint8_t(angular));
  }
}
TARN_GUEST_FUNCTION(NativeActorApplyImpulse);

void NativeActorApplyImpulseAtPos(uint32_t index, uint32_t v, uint32_t local, uint32_t position,
                                  uint32_t local_position) {
  const uint32_t record = LiveRecordAt(index);
  if (record == 0 || !ScriptVecReadable(v) || !ScriptVecReadable(position)) return;
  // The cut to a byte comes before the comparison: a flag of 0x200 is false here, though the full
  // word is not zero.
  physics::PhysicsPostForceAtPointCommand(record, v, uint8_t(local) != 0, position, uint8_t(local_position) != 0);
}
TARN_GUEST_FUNCTION(NativeActorApplyImpulseAtPos);

void NativeActorAddTorque(uint32_t index, uint32_t v) { PostVector(index, v, physics::PhysicsPostTorqueCommand); }
TARN_GUEST_FUNCTION(NativeActorAddTorque);

void NativeActorSetMassFromSphere(uint32_t index, float density, float radius) {
  // Multiplied from left to right; regrouping the factors could change the last bits of the float.
  // With density 2 and radius 3 the product is 2 · 3 · 3 · 3 = 54, times the sphere factor.
  PostMass(index, density * radius * radius * radius * objects::kSphereVolumeFactor);
}
TARN_GUEST_FUNCTION(NativeActorSetMassFromSphere);

void NativeActorSetMassFromBox(uint32_t index, uint32_t, uint32_t size, float density) {
  // The readability test has to come before the load below. The actor test saves reading the size
  // for nothing; PostMass repeats it.
  if (KitActorAt(index) == 0 || !ScriptVecReadable(size)) return;
  const math::Vec3f s = math::Load(core::GuestRef<math::Vec3>(size));
  // A size of (1, 2, 3) with density 4 gives 3 · 2 · 1 · 4 = 24.
  PostMass(index, s.z * s.y * s.x * density);
}
TARN_GUEST_FUNCTION(NativeActorSetMassFromBox);

void NativeActorSetMass(uint32_t index, float mass) { PostMass(index, mass); }
TARN_GUEST_FUNCTION(NativeActorSetMass);

float NativeActorGetMass(uint32_t index) { return KitFloat(index, kit::KitActorGetMass); }
TARN_GUEST_FUNCTION(NativeActorGetMass);

void NativeActorSetLinearDamping(uint32_t index, float value) {
  PostActorFloat(PhysicsCommandId::kActorSetLinearDamping, index, value);
}
TARN_GUEST_FUNCTION(NativeActorSetLinearDamping);

void NativeActorSetAngularDamping(uint32_t index, float value) {
  PostActorFloat(PhysicsCommandId::kActorSetAngularDamping, index, value);
}
TARN_GUEST_FUNCTION(NativeActorSetAngularDamping);

void NativeActorSetAwake(uint32_t index, uint32_t awake) {
  // Only the low byte of awake decides: 0x100 sends the actor to sleep, 0x101 wakes it.
  PostTarget(uint8_t(awake) != 0 ? PhysicsCommandId::kActorWake : PhysicsCommandId::kActorSleep, KitActorAt(index));
}
TARN_GUEST_FUNCTION(NativeActorSetAwake);

uint32_t NativeActorIsAwakeAndCollidable(uint32_t index) {
  const uint32_t record = ActorPoolRecord(index);
  // The kit actor is only tested; the query itself takes the record, unlike those that KitFloat
  // calls.
  return RecordKitActor(record) != 0 ? physics::ActorIsAwakeAndColliding(record) : 0u;
}
TARN_GUEST_FUNCTION(NativeActorIsAwakeAndCollidable);

void NativeActorSetSleepLinearVelocity(uint32_t index, float value) {
  PostRecordFloat(PhysicsCommandId::kActorSetSleepLinearVelocity, index, value);
}
TARN_GUEST_FUNCTION(NativeActorSetSleepLinearVelocity);

void NativeActorSetSleepAngularVelocity(uint32_t index, float value) {
  PostRecordFloat(PhysicsCommandId::kActorSetSleepAngularVelocity, index, value);
}
TARN_GUEST_FUNCTION(NativeActorSetSleepAngularVelocity);

float NativeActorGetKineticEnergy(uint32_t index) { return KitFloat(index, kit::KitActorComputeKineticEnergy); }
TARN_GUEST_FUNCTION(NativeActorGetKineticEnergy);

// Posts without any test of the record, so a maintainer must not assume that the command always
// carries a live one.
void NativeActorAddPartMass(uint32_t index, uint32_t, uint32_t part, float value) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::ShapeEntryMassPayload>();
  p->system = PhysicsState();
  p->actor_ref = ActorPoolRecord(index);
  // Read at the time of the call, so the payload names the object that is current now, whichever
  // is current when the command runs.
  p->object = CurrentObject();
  // Only the low byte counts: part 0x103 names entry 3.
  p->entry_index = uint8_t(part);
  p->unused = value;
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kActorAddShapeEntryMass, p.address(),
                              sizeof(physics::ShapeEntryMassPayload));
}
TARN_GUEST_FUNCTION(NativeActorAddPartMass);

}  // namespace tarn::natives
