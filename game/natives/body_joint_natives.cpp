/*
 * Each native resolves a body slot or a pool index to the guest address of a joint record, 0
 * meaning none, and most then hand it to a helper shared by the slot and pool forms. The helpers
 * pass the record through LiveKitJoint and check script vector addresses before they touch the
 * joint, so input that fails a check ends as a no-op. Writes go either to a PhysicsHandle setter
 * with the record or straight to the kit with the joint handle. No state is kept between calls:
 * the current body is looked up again each time.
 */
#include "game/natives/body_joint_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_body.h"
#include "game/physics/variant_accessors.h"
#include "game/physics/whole_body.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

namespace kit = orvix::physics;
using physics::PhysicsHandle;

// Cuts slot to its low byte, so 0x102 reaches slot 2. The current body is read on every call, so
// two calls within one native are two separate lookups.
uint32_t BodyJoint(uint32_t slot) { return physics::GetVariantSlotC(CurrentBody(), uint8_t(slot)); }
// Cuts index to 16 bits: 0x10003 reaches record 3. The current body plays no part here.
uint32_t PoolJoint(uint32_t index) { return physics::ElementPoolRecord(uint16_t(index)); }

// The kit joint of a usable record: not released and holding one (a never used or zeroed pool
// slot has status 0 and kit joint 0); else 0.
uint32_t LiveKitJoint(uint32_t record) {
  // Has to come first, since GuestRef below would otherwise treat guest address 0 as a record.
  if (record == 0) return 0;
  const PhysicsHandle& h = core::GuestRef<PhysicsHandle>(record);
  return h.released == 0 ? uint32_t(h.joint) : 0u;
}

// Leaves out untouched when the joint is unusable; a caller that wants zeros for a missing record
// writes them itself, as NativeBodyJointAnchor does.
void Anchor(uint32_t record, uint32_t out) {
  if (LiveKitJoint(record) != 0 && ScriptVecWritable(out)) physics::PhysicsHandleGetAnchor(record, out);
}

// Needs the kit joint handle, not just a yes or no, because the axis goes straight to the kit and
// not through a PhysicsHandle setter.
void SetAxis(uint32_t record, uint32_t v) {
  const uint32_t joint = LiveKitJoint(record);
  if (joint == 0 || !ScriptVecReadable(v)) return;
  const math::Vec3f a = math::Load(VecAt(v));
  kit::KitJointSetGlobalAxis(joint, {a.x, a.y, a.z});
}

// Both blocks are checked before the setter runs, so one unreadable address leaves both limits as
// they were.
void SetLimitPair(uint32_t record, uint32_t low, uint32_t high) {
  if (LiveKitJoint(record) != 0 && ScriptVecReadable(low) && ScriptVecReadable(high)) {
    physics::PhysicsHandleSetLimits(record, low, high);
  }
}

void SetFlag(uint32_t record, uint32_t flag) {
  if (LiveKitJoint(record) != 0) physics::PhysicsHandleSetFlagA(record, flag);
}

void SetBlock(uint32_t record, uint32_t block) {
  if (LiveKitJoint(record) != 0 && ScriptVecReadable(block)) physics::PhysicsHandleSetBlock(record, block);
}

// Keeps the usable-joint test in one place for the float setters A to F, which share one
// signature. The value is passed on without a range check here.
void SetFloat(uint32_t record, float value, void (*set)(uint32_t, float)) {
  if (LiveKitJoint(record) != 0) set(record, value);
}

void SetDamperVector(uint32_t record, float a, float b) {
  if (LiveKitJoint(record) == 0) return;
  // The setter takes the first and the third component.
  bridge::GuestStackFrame frame;
  // The setter takes a guest address, so the floats are first built into a vector on the guest
  // stack. Its address is good only while frame is in scope, so the call must stay inside this
  // function.
  auto v = frame.Local<math::Vec3>();
  // With a = 2 and b = 5 the vector is {2, 2, 5}; the middle component just repeats a.
  math::Store(*v, {a, a, b});
  physics::PhysicsHandleSetVectorA(record, v.address());
}

// The kit joint's break force (0) or torque (1); kZero without a usable joint.
float BreakLimit(uint32_t slot, int which) {
  const uint32_t joint = LiveKitJoint(BodyJoint(slot));
  if (joint == 0) return kZero;
  float limits[2] = {kZero, kZero};
  kit::KitJointGetBreakable(joint, &limits[0], &limits[1]);
  // Not range-checked: callers must pass 0 or 1, as the two break limit readers do.
  return limits[which];
}

// Skips an out that cannot be written, so callers need no check of their own.
void ZeroVector(uint32_t out) {
  if (ScriptVecWritable(out)) math::Store(VecAt(out), {kZero, kZero, kZero});
}

}  // namespace

// Two failures end differently: an empty slot gives zeros, while a record that is released or
// holds no kit joint goes on to Anchor, which leaves out alone.
void NativeBodyJointAnchor(uint32_t slot, uint32_t out) {
  const uint32_t record = BodyJoint(slot);
  if (record == 0) {
    ZeroVector(out);
    return;
  }
  Anchor(record, out);
}
TARN_GUEST_FUNCTION(NativeBodyJointAnchor);

// Takes out before index, the reverse of NativeBodyJointAnchor. Both are uint32_t, so swapped
// arguments would still compile. There is no zero fill for a missing record.
void NativeJointAnchor(uint32_t out, uint32_t index) { Anchor(PoolJoint(index), out); }
TARN_GUEST_FUNCTION(NativeJointAnchor);

void NativeBodyJointSetAxis(uint32_t slot, uint32_t v) { SetAxis(BodyJoint(slot), v); }
TARN_GUEST_FUNCTION(NativeBodyJointSetAxis);

void NativeJointSetAxis(uint32_t index, uint32_t v) { SetAxis(PoolJoint(index), v); }
TARN_GUEST_FUNCTION(NativeJointSetAxis);

void NativeBodyJointSetLimitPair(uint32_t slot, uint32_t low, uint32_t high) {
  SetLimitPair(BodyJoint(slot), low, high);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetLimitPair);

void NativeJointSetLimitPair(uint32_t index, uint32_t low, uint32_t high) { SetLimitPair(PoolJoint(index), low, high); }
TARN_GUEST_FUNCTION(NativeJointSetLimitPair);

void NativeBodyJointSetFlag(uint32_t slot, uint32_t flag) { SetFlag(BodyJoint(slot), flag); }
TARN_GUEST_FUNCTION(NativeBodyJointSetFlag);

void NativeJointSetFlag(uint32_t index, uint32_t flag) { SetFlag(PoolJoint(index), flag); }
TARN_GUEST_FUNCTION(NativeJointSetFlag);

void NativeBodyJointSetBlockAB(uint32_t slot, uint32_t block, float a, float b) {
  // The joint is looked up before each setter: a setter may release it.
  SetBlock(BodyJoint(slot), block);
  SetFloat(BodyJoint(slot), a, physics::PhysicsHandleSetFloatA);
  SetFloat(BodyJoint(slot), b, physics::PhysicsHandleSetFloatB);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetBlockAB);

void NativeJointSetBlockAB(uint32_t index, uint32_t block, float a, float b) {
  // One lookup serves all three setters. Each helper runs LiveKitJoint again, so if one setter
  // releases the record, the later ones are skipped.
  const uint32_t record = PoolJoint(index);
  SetBlock(record, block);
  SetFloat(record, a, physics::PhysicsHandleSetFloatA);
  SetFloat(record, b, physics::PhysicsHandleSetFloatB);
}
TARN_GUEST_FUNCTION(NativeJointSetBlockAB);

// Looks the joint up afresh for each step, for the same reason as NativeBodyJointSetBlockAB. Here
// a and b travel together as one vector, c and d as single floats.
void NativeBodyJointSetDamperCD(uint32_t slot, float a, float b, float c, float d) {
  SetDamperVector(BodyJoint(slot), a, b);
  SetFloat(BodyJoint(slot), c, physics::PhysicsHandleSetFloatC);
  SetFloat(BodyJoint(slot), d, physics::PhysicsHandleSetFloatD);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetDamperCD);

void NativeJointSetDamperCD(uint32_t index, float a, float b, float c, float d) {
  const uint32_t record = PoolJoint(index);
  SetDamperVector(record, a, b);
  SetFloat(record, c, physics::PhysicsHandleSetFloatC);
  SetFloat(record, d, physics::PhysicsHandleSetFloatD);
}
TARN_GUEST_FUNCTION(NativeJointSetDamperCD);

void NativeBodyJointSetBreakForce(uint32_t slot, float force) {
  SetFloat(BodyJoint(slot), force, physics::PhysicsHandleSetFloatE);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetBreakForce);

void NativeJointSetBreakForce(uint32_t index, float force) {
  SetFloat(PoolJoint(index), force, physics::PhysicsHandleSetFloatE);
}
TARN_GUEST_FUNCTION(NativeJointSetBreakForce);

void NativeBodyJointSetBreakTorque(uint32_t slot, float torque) {
  SetFloat(BodyJoint(slot), torque, physics::PhysicsHandleSetFloatF);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetBreakTorque);

void NativeJointSetBreakTorque(uint32_t index, float torque) {
  SetFloat(PoolJoint(index), torque, physics::PhysicsHandleSetFloatF);
}
TARN_GUEST_FUNCTION(NativeJointSetBreakTorque);

uint32_t NativeBodyJointCount() {
  const uint32_t body = CurrentBody();
  const uint32_t variant = physics::BodyCurrentVariant(body);
  // The variant test stands first so that joint_slots is read only for a body that has a current
  // variant.
  if (variant == 0 || core::GuestRef<physics::PhysicsBody>(body).joint_slots == 0) return 0;
  return core::GuestRef<physics::BodyVariant>(variant).joint_count;
}
TARN_GUEST_FUNCTION(NativeBodyJointCount);

uint32_t NativeBodyReleasedJointCount() {
  const uint32_t body = CurrentBody();
  // Both count and k are bytes, so the loop ends even at the largest count: at 255, k reaches 255
  // and the test fails.
  const uint8_t count = uint8_t(NativeBodyJointCount());
  uint8_t released = 0;
  for (uint8_t k = 0; k < count; ++k) {
    // Tests released directly, because LiveKitJoint also gives 0 for a record that is not released
    // but holds no kit joint, and such a record must not be counted.
    const uint32_t record = physics::GetVariantSlotC(body, k);
    if (record != 0 && core::GuestRef<PhysicsHandle>(record).released != 0) ++released;
  }
  return released;
}
TARN_GUEST_FUNCTION(NativeBodyReleasedJointCount);

// Takes out first, unlike NativeBodyJointAxis. Only a record of 0 counts as missing; a released
// record is still there and leaves out alone.
void NativeBodyJointZeroIfMissing(uint32_t out, uint32_t slot) {
  if (BodyJoint(slot) == 0) ZeroVector(out);
}
TARN_GUEST_FUNCTION(NativeBodyJointZeroIfMissing);

void NativeBodyJointAxis(uint32_t slot, uint32_t out) {
  const uint32_t record = BodyJoint(slot);
  if (record == 0) {
    ZeroVector(out);
    return;
  }
  const uint32_t joint = LiveKitJoint(record);
  if (joint == 0 || !ScriptVecWritable(out)) return;
  const kit::KitVec3 a = kit::KitJointGetGlobalAxis(joint);
  math::Store(VecAt(out), {a.x, a.y, a.z});
}
TARN_GUEST_FUNCTION(NativeBodyJointAxis);

void NativeBodyJointSetVectorB(uint32_t slot, uint32_t v) {
  const uint32_t record = BodyJoint(slot);
  if (LiveKitJoint(record) != 0 && ScriptVecReadable(v)) physics::PhysicsHandleSetVectorB(record, v);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetVectorB);

// By the formula in the header, a bit in both set and clear ends up set: flags 6, set 1 and clear
// 2 give 1 | (6 & ~2) = 5.
void NativeBodyJointSetPairB(uint32_t slot, uint32_t set, uint32_t clear) {
  const uint32_t record = BodyJoint(slot);
  if (LiveKitJoint(record) != 0) physics::PhysicsHandleSetPairB(record, set, clear);
}
TARN_GUEST_FUNCTION(NativeBodyJointSetPairB);

float NativeBodyJointBreakForce(uint32_t slot) { return BreakLimit(slot, 0); }
TARN_GUEST_FUNCTION(NativeBodyJointBreakForce);

float NativeBodyJointBreakTorque(uint32_t slot) { return BreakLimit(slot, 1); }
TARN_GUEST_FUNCTION(NativeBodyJointBreakTorque);

uint32_t NativeBodyJointInfo(uint32_t slot, uint32_t out) {
  // Checked before the joint, so an out that cannot be written gives 0 even for a usable joint.
  if (!ScriptVecWritable(out)) return 0;
  if (LiveKitJoint(BodyJoint(slot)) == 0) {
    ZeroVector(out);
    return 0;
  }
  // The query gets the body and slot, not the record tested above, so both must use the same body
  // and the same low byte of slot.
  physics::BodyJointQuery(CurrentBody(), uint8_t(slot), out);
  return 1;
}
TARN_GUEST_FUNCTION(NativeBodyJointInfo);

}  // namespace tarn::natives
