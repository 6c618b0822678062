/*
 * Lets scripts act on one actor or shape of the current body, picked by index. A call turns the
 * index into a record address, checks the script's pointers, then posts a physics command, runs a
 * query or edits the record. Setters either fill a payload in a guest stack frame and pass its
 * address and size to PhysicsCommandPost, or use a posting wrapper that takes the record. The body
 * and the command list are looked up afresh on each call, so no state is kept here. The flag
 * natives at the end write the record directly, without the command list.
 */
#include "game/natives/actor_index_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using physics::PhysicsCommandId;

// Actor record i of the current body, 0 when there is none.
uint32_t ActorAt(uint32_t i) { return physics::GetVariantSlotA(CurrentBody(), uint8_t(i)); }
// The same, only when it has a kit actor.
uint32_t LiveActorAt(uint32_t i) {
  const uint32_t record = ActorAt(i);
  return RecordKitActor(record) != 0 ? record : 0;
}

// A reference straight into guest memory, so a write through it takes effect at once. The record
// must not be 0; callers test it first.
physics::PhysicsActorRecord& Record(uint32_t record) { return core::GuestRef<physics::PhysicsActorRecord>(record); }

// Expects a record already resolved by LiveActorAt and a vector already found readable, and tests
// neither again. The payload lives in this call's guest frame, so the frame has to stay open until
// PhysicsCommandPost has returned.
void PostForce(uint32_t id, uint32_t record, uint32_t v) {
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::ForcePayload>();
  p->actor = RecordKitActor(record);
  p->v = VecAt(v);
  // This helper serves continuous forces only; impulses go through the wrappers used by the
  // ApplyImpulse natives.
  p->mode = kit::KitForceMode::kForce;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::ForcePayload));
}

// Shared by the four force-at-position natives, which differ only in the command id. Both vectors
// are copied as the script gave them, with no transform, so the id alone tells local from world
// values.
void PostForceAtPoint(uint32_t id, uint32_t i, uint32_t force, uint32_t position) {
  const uint32_t record = LiveActorAt(i);
  if (record == 0 || !ScriptVecReadable(force) || !ScriptVecReadable(position)) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::ForceAtPointPayload>();
  p->actor = RecordKitActor(record);
  p->force = VecAt(force);
  p->point = VecAt(position);
  p->mode = kit::KitForceMode::kForce;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::ForceAtPointPayload));
}

// Shared by the two damping setters. The payload names the kit actor, not the record, which is why
// a record without one is dropped here. The value goes into the payload unchanged.
void PostActorFloat(uint32_t id, uint32_t i, float value) {
  const uint32_t record = LiveActorAt(i);
  if (record == 0) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetFloatPayload>();
  p->target = RecordKitActor(record);
  p->value = value;
  physics::PhysicsCommandPost(CommandList(), id, p.address(), sizeof(physics::TargetFloatPayload));
}

// A posting wrapper with the actor record and one script vector.
void PostVector(uint32_t i, uint32_t v, void (*post)(uint32_t, uint32_t)) {
  // The wrapper runs only when the kit actor exists and the vector can be read, so one function
  // pointer is all that differs between the natives built on this.
  const uint32_t record = LiveActorAt(i);
  if (record != 0 && ScriptVecReadable(v)) post(record, v);
}

// A vector query of actor i into out, or three kZero without the actor.
void QueryVector(uint32_t out, uint32_t i, void (*query)(uint32_t, uint32_t)) {
  // One check covers both branches, since each writes through out. The lookup is ActorAt and not
  // LiveActorAt, so a record without a kit actor still reaches the query, which then decides the
  // answer.
  if (!ScriptVecWritable(out)) return;
  if (const uint32_t record = ActorAt(i)) {
    query(record, out);
  } else {
    math::Store(VecAt(out), {kZero, kZero, kZero});
  }
}

// The pose's orientation of actor i into m (a Matrix44 address): the identity without the actor,
// else rows 0 to 2 from the kit's orientation with their fourth words and row 3 untouched.
void ActorOrientationInto(uint32_t i, uint32_t m) {
  const uint32_t record = ActorAt(i);
  if (record == 0) {
    // This branch fills all 16 words, row 3 included, which ends as kZero, kZero, kZero, kOne. The
    // query branch writes fewer, so a caller that needs row 3 must fill it itself.
    math::Matrix44& out = core::GuestRef<math::Matrix44>(m);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) out.m[r][c] = r == c ? kOne : kZero;
    }
    return;
  }
  physics::ObjectOrientationQuery(record, m);
}

// The getter takes a kit actor address, hence the live lookup. kZero also answers for a missing
// actor, so a script cannot tell that case from a real zero.
float KitScalar(uint32_t i, float (*get)(uint32_t)) {
  const uint32_t record = LiveActorAt(i);
  return record != 0 ? get(RecordKitActor(record)) : kZero;
}

// Changes the flag byte in place and posts nothing, so the next read sees it even while commands
// are pending. It needs only the record, not a kit actor.
void SetActorFlag(uint32_t i, uint8_t bit, uint32_t flag) {
  const uint32_t record = ActorAt(i);
  if (record == 0) return;
  // Only the low byte of flag counts: 0x101 sets the bit, while 0x100 is cut to 0 and clears it.
  // The other bits of the byte are kept.
  Record(record).flags =
      uint8_t(flag) != 0 ? uint8_t(Record(record).flags | bit) : uint8_t(Record(record).flags & ~bit);
}

}  // namespace

void NativeBodyActorSetPosition(uint32_t i, uint32_t v) { PostVector(i, v, physics::PhysicsPostPositionCommand); }
TARN_GUEST_FUNCTION(NativeBodyActorSetPosition);

// Gathers three separate script vectors into one matrix, because the posting wrapper takes a
// matrix address. All three must be readable, so a partly filled orientation is never posted.
void NativeBodyActorSetOrientation(uint32_t i, uint32_t row0, uint32_t row1, uint32_t row2) {
  const uint32_t record = LiveActorAt(i);
  if (record == 0 || !ScriptVecReadable(row0) || !ScriptVecReadable(row1) || !ScriptVecReadable(row2)) return;
  bridge::GuestStackFrame frame;
  auto m = frame.Local<math::Matrix44>();
  *m = {};
  const uint32_t rows[3] = {row0, row1, row2};
  // Only the first three words of rows 0 to 2 are filled. The fourth words and row 3 keep what the
  // clear above gave them, so the posted matrix holds no leftover stack contents.
  for (int r = 0; r < 3; ++r) {
    const math::Vec3& v = VecAt(rows[r]);
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
  }
  physics::PhysicsPostOrientationCommand(record, m.address());
}
TARN_GUEST_FUNCTION(NativeBodyActorSetOrientation);

void NativeBodyActorSetPose(uint32_t i, uint32_t m) {
  if (!ScriptMatrixReadable(m)) return;
  // Row 3 starts 48 bytes in: three rows of four 4-byte floats, 3 · 16. The position is thus read
  // in place from the script's matrix.
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostPositionCommand(record, m + 48);
  // Looked up again: the position command may have run at once.
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostOrientationCommand(record, m);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetPose);

void NativeBodyActorSetLinearVelocity(uint32_t i, uint32_t v) { PostVector(i, v, physics::PhysicsPostVectorCommand48); }
TARN_GUEST_FUNCTION(NativeBodyActorSetLinearVelocity);

void NativeBodyActorSetAngularVelocity(uint32_t i, uint32_t v) {
  PostVector(i, v, physics::PhysicsPostVectorCommand49);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetAngularVelocity);

void NativeBodyActorAddForce(uint32_t i, uint32_t v) { PostVector(i, v, physics::PhysicsPostVectorCommand); }
TARN_GUEST_FUNCTION(NativeBodyActorAddForce);

// Resolves the record itself because PostForce takes a record and not an index, unlike
// PostForceAtPoint.
void NativeBodyActorAddLocalForce(uint32_t i, uint32_t v) {
  const uint32_t record = LiveActorAt(i);
  if (record != 0 && ScriptVecReadable(v)) PostForce(PhysicsCommandId::kActorAddLocalForce, record, v);
}
TARN_GUEST_FUNCTION(NativeBodyActorAddLocalForce);

void NativeBodyActorAddTorque(uint32_t i, uint32_t v) { PostVector(i, v, physics::PhysicsPostTorqueCommand); }
TARN_GUEST_FUNCTION(NativeBodyActorAddTorque);

void NativeBodyActorAddForceAtPos(uint32_t i, uint32_t force, uint32_t position) {
  PostForceAtPoint(PhysicsCommandId::kActorAddForceAtPos, i, force, position);
}
TARN_GUEST_FUNCTION(NativeBodyActorAddForceAtPos);

void NativeBodyActorAddForceAtLocalPos(uint32_t i, uint32_t force, uint32_t position) {
  PostForceAtPoint(PhysicsCommandId::kActorAddForceAtLocalPos, i, force, position);
}
TARN_GUEST_FUNCTION(NativeBodyActorAddForceAtLocalPos);

void NativeBodyActorAddLocalForceAtPos(uint32_t i, uint32_t force, uint32_t position) {
  PostForceAtPoint(PhysicsCommandId::kActorAddLocalForceAtPos, i, force, position);
}
TARN_GUEST_FUNCTION(NativeBodyActorAddLocalForceAtPos);

void NativeBodyActorAddLocalForceAtLocalPos(uint32_t i, uint32_t force, uint32_t position) {
  PostForceAtPoint(PhysicsCommandId::kActorAddLocalForceAtLocalPos, i, force, position);
}
TARN_GUEST_FUNCTION(NativeBodyActorAddLocalForceAtLocalPos);

// Both switches are cut to their low byte before they reach the wrapper, so a value such as 0x100
// counts as 0.
void NativeBodyActorApplyImpulse(uint32_t i, uint32_t v, uint32_t local, uint32_t angular) {
  const uint32_t record = LiveActorAt(i);
  if (record != 0 && ScriptVecReadable(v)) {
    physics::PhysicsPostForceOrTorqueCommand(record, v, uint8_t(local), uint8_t(angular));
  }
}
TARN_GUEST_FUNCTION(NativeBodyActorApplyImpulse);

// Needs both vectors readable, whichever spaces are chosen. The two switches become plain booleans
// from their low bytes: 2 gives true, 0x100 gives false.
void NativeBodyActorApplyImpulseAtPos(uint32_t i, uint32_t v, uint32_t local, uint32_t position,
                                      uint32_t local_position) {
  const uint32_t record = LiveActorAt(i);
  if (record == 0 || !ScriptVecReadable(v) || !ScriptVecReadable(position)) return;
  physics::PhysicsPostForceAtPointCommand(record, v, uint8_t(local) != 0, position, uint8_t(local_position) != 0);
}
TARN_GUEST_FUNCTION(NativeBodyActorApplyImpulseAtPos);

// Passes kOne for all three inertia factors. As the wrapper multiplies them by the mass, a mass of
// 5 gives an inertia of 5 about each axis, whatever the actor's shape.
void NativeBodyActorSetMass(uint32_t i, float mass) {
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostMassCommand(record, mass, kOne, kOne, kOne);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetMass);

// The factors a, b and c are inertia per unit of mass, not finished moments, because the wrapper
// scales them by mass. A caller with finished moments must divide them by the mass first.
void NativeBodyActorSetMassInertia(uint32_t i, float mass, float a, float b, float c) {
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostMassCommand(record, mass, a, b, c);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetMassInertia);

// The sizes are full edge lengths, not half extents, as the factor 1/12 requires. With mass 12 and
// sizes 1, 2, 3 the squares are 1, 4, 9, so a, b, c are 13/12, 10/12, 5/12 and the posted inertia
// is 13, 10, 5.
void NativeBodyActorSetMassBox(uint32_t i, float mass, float sx, float sy, float sz) {
  const uint32_t record = LiveActorAt(i);
  if (record == 0) return;
  const float k = kBoxInertiaFactor;
  const float xx = sx * sx, yy = sy * sy, zz = sz * sz;
  const float a = k * (yy + zz);
  const float b = k * (xx + zz);
  const float c = k * (xx + yy);
  // The wrapper posts mass · a, mass · b, mass · c: the box's inertia.
  physics::PhysicsPostMassCommand(record, mass, a, b, c);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetMassBox);

void NativeBodyActorUpdateMassFromShapes(uint32_t i) {
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostRecomputeMassCommand(record);
}
TARN_GUEST_FUNCTION(NativeBodyActorUpdateMassFromShapes);

// A second script entry with the same effect; it forwards, so the two cannot drift apart.
void NativeBodyActorUpdateMassFromShapesB(uint32_t i) { NativeBodyActorUpdateMassFromShapes(i); }
TARN_GUEST_FUNCTION(NativeBodyActorUpdateMassFromShapesB);

void NativeBodyActorSetLinearDamping(uint32_t i, float damping) {
  PostActorFloat(PhysicsCommandId::kActorSetLinearDamping, i, damping);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetLinearDamping);

void NativeBodyActorSetAngularDamping(uint32_t i, float damping) {
  PostActorFloat(PhysicsCommandId::kActorSetAngularDamping, i, damping);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetAngularDamping);

void NativeBodyActorSetAwake(uint32_t i, uint32_t awake) {
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostWakeCommand(record, uint8_t(awake));
}
TARN_GUEST_FUNCTION(NativeBodyActorSetAwake);

void NativeBodyActorSetKinematic(uint32_t i, uint32_t kinematic) {
  if (const uint32_t record = LiveActorAt(i)) physics::PhysicsPostKinematicCommand(record, uint8_t(kinematic));
}
TARN_GUEST_FUNCTION(NativeBodyActorSetKinematic);

void NativeBodyActorGetPosition(uint32_t out, uint32_t i) { QueryVector(out, i, physics::ObjectVirtualFloatQuery); }
TARN_GUEST_FUNCTION(NativeBodyActorGetPosition);

void NativeBodyActorGetLinearVelocity(uint32_t out, uint32_t i) {
  QueryVector(out, i, physics::ObjectVirtualFloatQueryB);
}
TARN_GUEST_FUNCTION(NativeBodyActorGetLinearVelocity);

void NativeBodyActorGetAngularVelocity(uint32_t out, uint32_t i) {
  QueryVector(out, i, physics::ObjectVirtualScalarQuery);
}
TARN_GUEST_FUNCTION(NativeBodyActorGetAngularVelocity);

// Keeps the parameter list of the other vector getters but never looks the actor up: the answer is
// three kZero even when the actor exists.
void NativeBodyActorGetZeroVector(uint32_t out, uint32_t /*i*/) {
  if (ScriptVecWritable(out)) math::Store(VecAt(out), {kZero, kZero, kZero});
}
TARN_GUEST_FUNCTION(NativeBodyActorGetZeroVector);

// Built in two steps because the orientation query leaves row 3 alone. Without an actor the
// identity has already put zeros in the position words, and the second step stores them again.
void NativeBodyActorGetPose(uint32_t out, uint32_t i) {
  if (!ScriptMatrixWritable(out)) return;
  ActorOrientationInto(i, out);
  const uint32_t position = out + 48;
  if (const uint32_t record = ActorAt(i)) {
    physics::ObjectVirtualFloatQuery(record, position);
  } else {
    math::Store(VecAt(position), {kZero, kZero, kZero});
  }
}
TARN_GUEST_FUNCTION(NativeBodyActorGetPose);

// The query fills one contiguous matrix while the script passes three separate vectors, so the
// result goes through a frame local and is then copied out. All three outputs must be writable, or
// none is touched.
void NativeBodyActorGetOrientation(uint32_t i, uint32_t row0, uint32_t row1, uint32_t row2) {
  if (!ScriptVecWritable(row0) || !ScriptVecWritable(row1) || !ScriptVecWritable(row2)) return;
  bridge::GuestStackFrame frame;
  auto m = frame.Local<math::Matrix44>();
  *m = {};
  ActorOrientationInto(i, m.address());
  const uint32_t rows[3] = {row0, row1, row2};
  // Rows are stored in order, so if two outputs share an address the later row remains.
  for (int r = 0; r < 3; ++r) math::Store(VecAt(rows[r]), {m->m[r][0], m->m[r][1], m->m[r][2]});
}
TARN_GUEST_FUNCTION(NativeBodyActorGetOrientation);

float NativeBodyActorGetMass(uint32_t i) { return KitScalar(i, kit::KitActorGetMass); }
TARN_GUEST_FUNCTION(NativeBodyActorGetMass);

float NativeBodyActorGetLinearDamping(uint32_t i) { return KitScalar(i, kit::KitActorGetLinearDamping); }
TARN_GUEST_FUNCTION(NativeBodyActorGetLinearDamping);

float NativeBodyActorGetAngularDamping(uint32_t i) { return KitScalar(i, kit::KitActorGetAngularDamping); }
TARN_GUEST_FUNCTION(NativeBodyActorGetAngularDamping);

uint32_t NativeBodyActorIsStaticOrKinematic(uint32_t i) {
  // A record without a kit actor answers as the kit does for no actor: not dynamic.
  const uint32_t record = LiveActorAt(i);
  return record != 0 ? (physics::ActorIsStaticOrKinematic(record) != 0 ? 1u : 0u) : 1u;
}
TARN_GUEST_FUNCTION(NativeBodyActorIsStaticOrKinematic);

uint32_t NativeBodyActorIsAwakeAndCollidable(uint32_t i) {
  const uint32_t record = LiveActorAt(i);
  // The query's value is passed on as it comes, not folded to 0 or 1 as in
  // NativeBodyActorIsStaticOrKinematic.
  return record != 0 ? physics::ActorIsAwakeAndColliding(record) : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyActorIsAwakeAndCollidable);

// Takes effect without a command, and also on a record that has no kit actor.
void NativeBodyActorSetFlag80(uint32_t i, uint32_t flag) {
  SetActorFlag(i, physics::PhysicsActorFlags::kNotDriven, flag);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetFlag80);

void NativeBodyActorSetFlag40(uint32_t i, uint32_t flag) {
  SetActorFlag(i, physics::PhysicsActorFlags::kNoReadBack, flag);
}
TARN_GUEST_FUNCTION(NativeBodyActorSetFlag40);

uint32_t NativeBodyActorGetFlag40(uint32_t i) {
  const uint32_t record = ActorAt(i);
  // The record test comes first and short-circuits, so flags is never read through address 0. No
  // record and a clear bit both answer 0.
  return record != 0 && (Record(record).flags & physics::PhysicsActorFlags::kNoReadBack) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeBodyActorGetFlag40);

// Looks in the shape slots, not the actor slots, so the same index names a different record here
// than in the actor natives. Like them it uses only the low byte of i and edits the record in
// place.
void NativeBodyShapeSetFlag80(uint32_t i, uint32_t flag) {
  const uint32_t shape = physics::GetVariantSlotB(CurrentBody(), uint8_t(i));
  if (shape == 0) return;
  physics::PhysicsShapeRecord& r = core::GuestRef<physics::PhysicsShapeRecord>(shape);
  const uint32_t bit = physics::ShapeRecordFlags::kExcluded;
  r.flags = uint8_t(flag) != 0 ? uint32_t(r.flags | bit) : uint32_t(r.flags & ~bit);
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetFlag80);

}  // namespace tarn::natives
