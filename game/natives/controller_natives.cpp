/*
 * Lets scripts steer the character controller of the current body, finding its record afresh in
 * each call. The record is reached either straight from the body or through its index in the
 * physics state's table. Changes the physics side has to act on are handed to a controller service
 * or posted as a command whose payload is built in a guest stack frame; plain fields are just
 * written. Script vectors are checked before use, and a bad address ends the native with nothing
 * changed. The last three natives need no controller: they reach actor records through the A slots
 * and shape records through the B slots.
 */
#include "game/natives/controller_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/controllers.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_accessors.h"

namespace tarn::natives {

namespace {

using math::Vec3f;
using physics::ControllerFlags;
using physics::ControllerRecord;
using physics::PhysicsCommandId;

// The body's controller record, 0 without a body or controller.
uint32_t BodyController() {
  const uint32_t body = CurrentBody();
  return body != 0 ? uint32_t(core::GuestRef<physics::PhysicsBody>(body).controller) : 0u;
}

ControllerRecord* Controller() { return core::GuestRecordOrNull<ControllerRecord>(BodyController()); }

// The same record reached through its own index in the state's table; null when the index is past
// the table.
ControllerRecord* ControllerByIndex() {
  const ControllerRecord* r = Controller();
  const uint32_t state = PhysicsState();
  // This lookup also needs the physics state, so its natives do nothing without one, while those
  // using Controller still reach the record.
  if (r == nullptr || state == 0) return nullptr;
  const uint32_t table = core::GuestRef<physics::PhysicsSystem>(state).record_table;
  const uint32_t index = r->index;
  if (table == 0 || index >= physics::kControllerCount) return nullptr;
  return &core::GuestRef<ControllerRecord>(table + index * uint32_t(sizeof(ControllerRecord)));
}

// The object's position: the translation row of a full transform, else the position record.
uint32_t ObjectPositionAddress(uint32_t object) {
  const objects::GameObject& o = Object(object);
  const uint32_t t = o.transform;
  // Row 3 of a transform with 16-byte rows starts at 3 * 16 = 48. A zero transform would give 48
  // or 0 here, so callers test the object's transform first.
  return (o.type & objects::ObjectTypeBits::kFullTransform) != 0 ? t + 48 : t;
}

void ReadInto(uint32_t out, const math::Vec3& v) {
  if (ScriptVecWritable(out)) VecAt(out) = v;
}

void SetModeTarget(uint32_t v, uint32_t mode) {
  ControllerRecord* r = Controller();
  if (r == nullptr || !ScriptVecReadable(v)) return;
  r->target = VecAt(v);
  // The old mode is cleared before the new one goes in: OR-ing mode 2 over mode 1 would read as 3.
  // The mode has to fit the mask; callers pass 1 to 3.
  r->flags = (r->flags & ~ControllerFlags::kTargetModeMask) | (mode << ControllerFlags::kTargetModeShift);
}

}  // namespace

void NativeControllerCreate(uint32_t size, uint32_t /*unused2*/, uint32_t /*unused3*/, uint32_t kind_word,
                            float step_offset, float value) {
  const uint32_t object = CurrentObject();
  const uint32_t body = CurrentBody();
  // Without a body the record could never be released: it would hold its slot for good.
  if (body == 0) {
    ORVIX_LOG_WARN(physics::PhysicsLog(), "NativeControllerCreate: object {:08X} has no body; no controller made",
                   object);
    return;
  }
  if (!ScriptVecReadable(size)) return;
  if (Object(object).transform == 0) {
    ORVIX_LOG_WARN(physics::PhysicsLog(), "NativeControllerCreate: object {:08X} has no position", object);
    return;
  }
  physics::PhysicsBody& b = core::GuestRef<physics::PhysicsBody>(body);
  // The size and position checks come before this release, so a call they refuse leaves the
  // present controller in place. The release has to precede the assignment below, which overwrites
  // the address the body holds.
  if (b.controller != 0) {
    NativeControllerRelease();
  }
  // Only the low byte counts: 0x0101 is cut to 1, which is then made as a capsule.
  uint8_t kind = uint8_t(kind_word);
  if (kind == physics::ControllerKind::kSphere) kind = physics::ControllerKind::kCapsule;
  bridge::GuestStackFrame frame;
  auto position = frame.Local<math::Vec3>();
  *position = VecAt(ObjectPositionAddress(object));
  b.controller =
      physics::ControllerRecordCreate(PhysicsState(), position.address(), size, object, 0, 0, kind, step_offset, value);
}
TARN_GUEST_FUNCTION(NativeControllerCreate);

void NativeControllerRelease() {
  const uint32_t record = BodyController();
  if (record == 0) return;
  physics::PhysicsControllerRecordGiveBack(record);
  // Cleared so that a later native, or a second release, finds no controller instead of a record
  // already given back.
  core::GuestRef<physics::PhysicsBody>(CurrentBody()).controller = 0;
}
TARN_GUEST_FUNCTION(NativeControllerRelease);

void NativeControllerSetPosition(uint32_t p) {
  ControllerRecord* r = Controller();
  if (r == nullptr || !ScriptVecReadable(p)) return;
  const Vec3f v = math::Load(VecAt(p));
  math::Store(r->reference_position, v);
  math::Store(r->controller_position, v);
  bridge::GuestStackFrame frame;
  auto raised = frame.Local<math::Vec3>();
  // Only the command carries the raised point: with P.z 10 and size.z 1.5 it gets 11.5, while both
  // stored positions keep 10.
  math::Store(*raised, {v.x, v.y, v.z + float(r->size.z)});
  physics::PhysicsPostCommand2(PhysicsState(), r->index, raised.address());
}
TARN_GUEST_FUNCTION(NativeControllerSetPosition);

void NativeControllerSetBoxSize(uint32_t v) {
  ControllerRecord* r = ControllerByIndex();
  if (r == nullptr || !ScriptVecReadable(v)) return;
  const Vec3f d = math::Load(VecAt(v));
  // V.y is not used: (2, 5, 6) is stored as half sizes (1, 3, 1). The record is written first
  // because the payload takes its size from there.
  math::Store(r->size, {d.x * kHalf, d.z * kHalf, d.x * kHalf});
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::ControllerSizePayload>();
  p->index = r->index;
  p->kind = r->kind;
  p->d = r->size;
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kControllerSetSize, p.address(),
                              sizeof(physics::ControllerSizePayload));
}
TARN_GUEST_FUNCTION(NativeControllerSetBoxSize);

uint32_t NativeControllerSetSize(uint32_t v) {
  const ControllerRecord* r = Controller();
  if (r == nullptr || !ScriptVecReadable(v)) return 0;
  // The vector goes on as the script gave it, without the halving of NativeControllerSetBoxSize,
  // and the record is not written here.
  return physics::PhysicsRecordSetSize(PhysicsState(), r->index, v);
}
TARN_GUEST_FUNCTION(NativeControllerSetSize);

void NativeControllerSetStepOffset(float value) {
  const ControllerRecord* r = Controller();
  if (r == nullptr) return;
  bridge::GuestStackFrame frame;
  auto p = frame.Local<physics::TargetFloatPayload>();
  // The command names its controller by record index, not by address; the step offset itself is
  // not written to the record here.
  p->target = r->index;
  p->value = value;
  physics::PhysicsCommandPost(CommandList(), PhysicsCommandId::kControllerSetStepOffset, p.address(),
                              sizeof(physics::TargetFloatPayload));
}
TARN_GUEST_FUNCTION(NativeControllerSetStepOffset);

void NativeControllerSetScalar128(float value) {
  if (ControllerRecord* r = ControllerByIndex()) r->push_limit = value;
}
TARN_GUEST_FUNCTION(NativeControllerSetScalar128);

void NativeControllerSetScalar32(float value) {
  if (ControllerRecord* r = ControllerByIndex()) r->fall_factor = value;
}
TARN_GUEST_FUNCTION(NativeControllerSetScalar32);

void NativeControllerSetReferencePoint(uint32_t v) {
  ControllerRecord* r = ControllerByIndex();
  if (r == nullptr || !ScriptVecReadable(v)) return;
  const Vec3f point = math::Load(VecAt(v));
  const uint32_t owner = r->game_object;
  // An owner that is not placed or has no position stays where it is; the point is still stored.
  if (owner != 0 && (Object(owner).type & objects::ObjectTypeBits::kPlaced) != 0 && Object(owner).transform != 0) {
    const Vec3f old = math::Load(r->offset);
    // With an old offset of (0, 0, 1) and a new point of (0, 0, 3), d.z is 2 and the object goes
    // down by 2, so position plus offset stays the same. The old offset has to be read before the
    // store below overwrites it.
    const Vec3f d{point.x - old.x, point.y - old.y, point.z - old.z};
    math::Vec3& position = VecAt(ObjectPositionAddress(owner));
    const Vec3f p = math::Load(position);
    math::Store(position, {p.x - d.x, p.y - d.y, p.z - d.z});
  }
  math::Store(r->offset, point);
}
TARN_GUEST_FUNCTION(NativeControllerSetReferencePoint);

void NativeControllerGetReferencePoint(uint32_t out) {
  if (const ControllerRecord* r = ControllerByIndex()) ReadInto(out, r->offset);
}
TARN_GUEST_FUNCTION(NativeControllerGetReferencePoint);

void NativeControllerGetPosition(uint32_t out) {
  if (const ControllerRecord* r = Controller()) ReadInto(out, r->reference_position);
}
TARN_GUEST_FUNCTION(NativeControllerGetPosition);

// Reads a second stored position, separate from reference_position; NativeControllerSetPosition
// gives both the same point.
void NativeControllerGetPositionCopy(uint32_t out) {
  if (const ControllerRecord* r = Controller()) ReadInto(out, r->controller_position);
}
TARN_GUEST_FUNCTION(NativeControllerGetPositionCopy);

void NativeControllerGetVector80(uint32_t out) {
  if (const ControllerRecord* r = Controller()) ReadInto(out, r->velocity);
}
TARN_GUEST_FUNCTION(NativeControllerGetVector80);

void NativeControllerSetModeTarget1(uint32_t v) { SetModeTarget(v, 1); }
TARN_GUEST_FUNCTION(NativeControllerSetModeTarget1);
void NativeControllerSetModeTarget2(uint32_t v) { SetModeTarget(v, 2); }
TARN_GUEST_FUNCTION(NativeControllerSetModeTarget2);
void NativeControllerSetModeTarget3(uint32_t v) { SetModeTarget(v, 3); }
TARN_GUEST_FUNCTION(NativeControllerSetModeTarget3);

uint32_t NativeControllerGetStateWord() {
  const ControllerRecord* r = Controller();
  // A result of 0 can mean a zero word as well as no controller.
  return r != nullptr ? uint32_t(r->word48) : 0u;
}
TARN_GUEST_FUNCTION(NativeControllerGetStateWord);

void NativeControllerSetMaskWord(uint32_t word) {
  // Replaces the whole word, so bits to be kept have to be in the argument.
  if (ControllerRecord* r = Controller()) r->groups = word;
}
TARN_GUEST_FUNCTION(NativeControllerSetMaskWord);

uint32_t NativeControllerOverlaps() {
  const ControllerRecord* r = Controller();
  return r != nullptr ? physics::PhysicsRecordCanStand(PhysicsState(), r->index) : 0u;
}
TARN_GUEST_FUNCTION(NativeControllerOverlaps);

void NativeBodyShapeSetByte(uint32_t i, uint32_t value) {
  // The index is cut to a byte, so 256 addresses slot 0, and so is the value: 0x1FF stores 0xFF.
  // An empty slot is skipped.
  if (const uint32_t shape = physics::GetVariantSlotB(CurrentBody(), uint8_t(i))) {
    core::GuestRef<physics::PhysicsShapeRecord>(shape).node_tag = uint8_t(value);
  }
}
TARN_GUEST_FUNCTION(NativeBodyShapeSetByte);

float NativeBodyActorGetScalar(uint32_t i) {
  const uint32_t actor = physics::GetVariantSlotA(CurrentBody(), uint8_t(i));
  // The kZero given without an actor cannot be told from a stored limit of the same value.
  return actor != 0 ? float(core::GuestRef<physics::PhysicsActorRecord>(actor).push_limit) : kZero;
}
TARN_GUEST_FUNCTION(NativeBodyActorGetScalar);

void NativeBodyActorSetScalar(uint32_t i, float value) {
  if (const uint32_t actor = physics::GetVariantSlotA(CurrentBody(), uint8_t(i))) {
    core::GuestRef<physics::PhysicsActorRecord>(actor).push_limit = value;
  }
}
TARN_GUEST_FUNCTION(NativeBodyActorSetScalar);

}  // namespace tarn::natives
