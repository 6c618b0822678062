/*
 * Finds a bone controller by slot number, checks that it has the kind a call needs, and then
 * writes its fields or hands it to a physics setter. The lookup helpers give nothing back for an
 * empty slot or another kind, and the callers turn that into an early return. Object, matrix and
 * vector addresses are tested for readability before use, so a refused call leaves the controller
 * as it was. Options packed into shared bytes are merged so that the neighbouring bits survive.
 */
#include "game/natives/node_controller_setting_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/node_controller_natives.h"
#include "game/objects/object_release.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/two_bone_ik.h"
#include "game/physics/two_bone_ik_pair.h"

namespace tarn::natives {

using core::GuestRef;
using physics::AttachToBoneController;
using physics::LookAtTargetController;
using physics::TwoBoneIkController;
using physics::TwoBoneIkPairController;

namespace {

// The class object's address is the key for the kind check, so a slot holding another kind gives
// nullptr, just as an empty one does. The pointer is a host view of the guest record; code that
// needs the guest address asks CurrentController for it.
TwoBoneIkController* Chain(uint32_t slot) {
  const uint32_t c = CurrentControllerOfKind(slot, physics::g_two_bone_ik_class.address());
  return c != 0 ? &GuestRef<TwoBoneIkController>(c) : nullptr;
}
TwoBoneIkPairController* ChainPair(uint32_t slot) {
  const uint32_t c = CurrentControllerOfKind(slot, physics::g_two_bone_ik_pair_class.address());
  return c != 0 ? &GuestRef<TwoBoneIkPairController>(c) : nullptr;
}
uint32_t MatrixController(uint32_t slot) {
  return CurrentControllerOfKind(slot, physics::g_attach_to_bone_class.address());
}
uint32_t TargetController(uint32_t slot) { return CurrentControllerOfKind(slot, physics::g_look_at_class.address()); }
LookAtTargetController& Target(uint32_t c) { return GuestRef<LookAtTargetController>(c); }

// An object argument: 0, or a record that can be read.
bool UsableObject(uint32_t object) { return object == 0 || GuestReadable(object, sizeof(objects::GameObject)); }
bool ReadableMatrix(uint32_t m) { return GuestReadable(m, sizeof(math::Matrix44)); }

// Replaces the bits under mask and keeps the rest; a value too wide for its field is cut off by
// the mask. Old 0x3A, mask 0xF0, value 5 and shift 4 keep 0x0A, add 0x50 and give 0x5A.
uint8_t WithBits(uint8_t old, uint8_t mask, uint32_t value, uint32_t shift) {
  return uint8_t((old & ~mask) | ((value << shift) & mask));
}

void SetChainNodes(uint32_t slot, bool second, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index) {
  const TwoBoneIkPairController* p = ChainPair(slot);
  if (p == nullptr) return;
  const uint32_t chain = second ? p->second_chain : p->first_chain;
  if (chain == 0) return;
  const uint32_t object = CurrentObject();
  TwoBoneIkController& c = GuestRef<TwoBoneIkController>(chain);
  // The three nodes are resolved in the current object, whose controller table was searched, not
  // in a target object.
  c.root_bone = ResolveNode(object, n1, by_index);
  c.middle_bone = ResolveNode(object, n2, by_index);
  c.end_bone = ResolveNode(object, n3, by_index);
  c.chain_flags = uint8_t(c.chain_flags & ~physics::kIkBlendByWeight);
}

void SetStage(uint32_t slot, bool second, uint32_t mode, float lower, float upper) {
  const uint32_t c = TargetController(slot);
  if (c == 0) return;
  LookAtTargetController& t = Target(c);
  (second ? t.stage2_lower : t.stage1_lower) = lower;
  (second ? t.stage2_upper : t.stage1_upper) = upper;
  // One byte holds both stage modes in two-bit fields, so the mask moves with the shift. With a
  // shift of 2 the mask would be 0x0C, and a mode of 5 is first cut to 1.
  const uint32_t shift = second ? physics::kLookAtStage2Shift : physics::kLookAtStage1Shift;
  t.stage_mode = WithBits(t.stage_mode, uint8_t(3u << shift), mode & 3u, shift);
}

uint32_t TargetState(uint32_t slot, uint8_t bit) {
  const uint32_t c = TargetController(slot);
  return c != 0 && (Target(c).aim_mode & bit) != 0 ? 1 : 0;
}

}  // namespace

void NativeSetChainTargetMatrix(uint32_t slot, uint32_t matrix) {
  if (Chain(slot) == nullptr || !ReadableMatrix(matrix)) return;
  physics::TwoBoneIkSetTargetMatrix(CurrentController(slot), &GuestRef<math::Matrix44>(matrix));
}
TARN_GUEST_FUNCTION(NativeSetChainTargetMatrix);

void NativeSetChainTargetObject(uint32_t slot, uint32_t object, uint32_t node, uint32_t by_index) {
  if (Chain(slot) == nullptr || !UsableObject(object)) return;
  // The node is resolved in the target object here, unlike a chain's own nodes, which belong to
  // the current object.
  const uint8_t bone = ResolveNode(object, node, by_index);
  physics::TwoBoneIkSetTargetObject(CurrentController(slot), object, bone, object == CurrentObject());
}
TARN_GUEST_FUNCTION(NativeSetChainTargetObject);

void NativeSetChainOptions(uint32_t slot, uint32_t a, uint32_t b, uint32_t c) {
  TwoBoneIkController* ik = Chain(slot);
  if (ik == nullptr) return;
  uint8_t flags = WithBits(ik->chain_flags, physics::kIkBendFromPose, a & 1u, 3);
  ik->chain_flags = WithBits(flags, physics::kIkAimModeMask, c & 3u, physics::kIkAimModeShift);
  // b is cut to four bits and moved into the high nibble: 0x1C becomes 0xC and lands as 0xC0. The
  // low nibble is kept.
  ik->end_flags = WithBits(ik->end_flags, physics::kIkEndResetBits, b & 0xFu, 4);
}
TARN_GUEST_FUNCTION(NativeSetChainOptions);

void NativeSetFirstChainNodes(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index) {
  SetChainNodes(slot, false, n1, n2, n3, by_index);
}
TARN_GUEST_FUNCTION(NativeSetFirstChainNodes);

void NativeSetSecondChainNodes(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index) {
  SetChainNodes(slot, true, n1, n2, n3, by_index);
}
TARN_GUEST_FUNCTION(NativeSetSecondChainNodes);

void NativeSetChainPairParams(uint32_t slot, uint32_t a, uint32_t b, float first, float second) {
  TwoBoneIkPairController* p = ChainPair(slot);
  if (p == nullptr) return;
  p->first_end_offset = first;
  p->second_end_offset = second;
  using Flags = physics::TwoBoneIkPairFlags;
  // The low bits of a and b go to bits 7 and 5, so a = 1 and b = 1 put in 0x80 and 0x20. An even
  // value such as 2 clears its lock.
  uint8_t flags = WithBits(p->pair_flags, Flags::kFirstLocked, a & 1u, 7);
  p->pair_flags = WithBits(flags, Flags::kSecondLocked, b & 1u, 5);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetChainPairParams);

void NativeSetChainPairValue(uint32_t slot, float value) {
  if (TwoBoneIkPairController* p = ChainPair(slot)) p->fade_duration = value;
}
TARN_GUEST_FUNCTION(NativeSetChainPairValue);

void NativeSetChainPairLevels(uint32_t slot, float value) {
  TwoBoneIkPairController* p = ChainPair(slot);
  if (p == nullptr) return;
  p->offset_fade_time_left = physics::kBoneControllerRestWeight;
  p->offset_fade_target = physics::kBoneControllerUnit;
  p->offset_fade = value;
}
TARN_GUEST_FUNCTION(NativeSetChainPairLevels);

void NativeSetMatrixControllerObject(uint32_t slot, uint32_t object) {
  const uint32_t c = MatrixController(slot);
  if (c != 0 && UsableObject(object)) physics::AttachToBoneSetTarget(c, object);
}
TARN_GUEST_FUNCTION(NativeSetMatrixControllerObject);

void NativeSetMatrixControllerMatrix(uint32_t slot, uint32_t matrix) {
  const uint32_t c = MatrixController(slot);
  if (c == 0 || !ReadableMatrix(matrix)) return;
  AttachToBoneController& a = GuestRef<AttachToBoneController>(c);
  a.offset = GuestRef<math::Matrix44>(matrix);
  a.use_offset = 1;
}
TARN_GUEST_FUNCTION(NativeSetMatrixControllerMatrix);

void NativeClearMatrixControllerMatrix(uint32_t slot) {
  // The switch alone is turned off; the old matrix stays in offset until the next set overwrites
  // it.
  if (const uint32_t c = MatrixController(slot)) GuestRef<AttachToBoneController>(c).use_offset = 0;
}
TARN_GUEST_FUNCTION(NativeClearMatrixControllerMatrix);

void NativeSetMatrixControllerValue(uint32_t slot, uint32_t value) {
  const uint32_t c = MatrixController(slot);
  if (c == 0) return;
  // The bone is the low byte of value, taken as it is and not passed through ResolveNode, so 0x105
  // selects bone 5.
  GuestRef<AttachToBoneController>(c).carried_bone = uint8_t(value);
  GuestRef<AttachToBoneController>(c).align_carried_bone = 1;
}
TARN_GUEST_FUNCTION(NativeSetMatrixControllerValue);

void NativeClearMatrixControllerValue(uint32_t slot) {
  const uint32_t c = MatrixController(slot);
  if (c == 0) return;
  // Zero is a bone index as well, so align_carried_bone is what tells a cleared controller from
  // one that carries bone 0.
  GuestRef<AttachToBoneController>(c).carried_bone = 0;
  GuestRef<AttachToBoneController>(c).align_carried_bone = 0;
}
TARN_GUEST_FUNCTION(NativeClearMatrixControllerValue);

void NativeSetTargetObject(uint32_t slot, uint32_t k, uint32_t object, uint32_t node, uint32_t by_index) {
  const uint32_t c = TargetController(slot);
  // The low byte of k picks the target slot, so 0x101 means slot 1. A byte above 1 is refused
  // because it would index past the two slots used here.
  const uint32_t which = uint8_t(k);
  if (c == 0 || which > 1 || !UsableObject(object)) return;
  const uint8_t bone = ResolveNode(object, node, by_index);
  // The offset goes back to the look-at's default.
  physics::LookAtSetTarget(c, object, which, bone, 0, object == CurrentObject() ? 1 : 0);
}
TARN_GUEST_FUNCTION(NativeSetTargetObject);

void NativeSetTargetOffset(uint32_t slot, uint32_t vector, uint32_t k, uint32_t drop) {
  const uint32_t c = TargetController(slot);
  const uint32_t which = uint8_t(k);
  if (c == 0 || which > 1 || !GuestReadable(vector, sizeof(math::Vec3))) return;
  LookAtTargetController& t = Target(c);
  // An offset normally joins the object already in the slot. With drop set that object is let go
  // first; in a slot without one, the same path just clears a leftover not-counted bit.
  if (drop != 0 || t.slot_targets[which] == 0) {
    const uint8_t not_counted = uint8_t(1u << (physics::kLookAtNotCountedBit + which));
    const uint32_t old = t.slot_targets[which];
    // The slot holds a counted reference to its object unless the not-counted bit is set.
    // Releasing without that test would give back a reference that was never taken.
    if (old != 0 && (t.aim_mode & not_counted) == 0) objects::GameObjectRelease(old, 0);
    t.slot_targets[which] = 0;
    t.aim_mode = uint8_t(t.aim_mode & ~not_counted);
  }
  t.slot_offsets[which] = GuestRef<math::Vec3>(vector);
}
TARN_GUEST_FUNCTION(NativeSetTargetOffset);

void NativeSetTargetWeight(uint32_t slot, float goal, float rate) {
  const uint32_t c = TargetController(slot);
  if (c == 0) return;
  LookAtTargetController& t = Target(c);
  t.blend_ramp_target = goal;
  t.blend_ramp_time_left = rate;
  // A rate exactly equal to the rest value means no ramp, and blend jumps to the goal now. With
  // another rate blend keeps its present value, and just the ramp's target and time are set.
  if (rate == physics::kBoneControllerRestWeight) t.blend = goal;
}
TARN_GUEST_FUNCTION(NativeSetTargetWeight);

void NativeSetTargetPairA(uint32_t slot, uint32_t mode, float lower, float upper) {
  SetStage(slot, false, mode, lower, upper);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetTargetPairA);

void NativeSetTargetPairB(uint32_t slot, uint32_t mode, float lower, float upper) {
  SetStage(slot, true, mode, lower, upper);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetTargetPairB);

uint32_t NativeGetTargetStateA(uint32_t slot) { return TargetState(slot, physics::kLookAtStage2Result); }
TARN_GUEST_FUNCTION(NativeGetTargetStateA);

uint32_t NativeGetTargetStateB(uint32_t slot) { return TargetState(slot, physics::kLookAtStage1Result); }
TARN_GUEST_FUNCTION(NativeGetTargetStateB);

void NativeSetTripleParams(uint32_t slot, uint32_t value, float scale) {
  const uint32_t c = CurrentControllerOfKind(slot, physics::g_bone_twist_class.address());
  if (c == 0) return;
  GuestRef<physics::BoneTwistController>(c).axis = uint8_t(value);
  GuestRef<physics::BoneTwistController>(c).kept_fraction = scale;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetTripleParams);

void NativeSetControllerInactive(uint32_t slot, uint32_t flag) {
  const uint32_t c = CurrentController(slot);
  if (c == 0) return;
  physics::BoneController& b = GuestRef<physics::BoneController>(c);
  // The inactive state is the same bit that marks a missing target, so other code that changes
  // that bit changes this setting too.
  b.flags = uint8_t(flag != 0 ? (b.flags | physics::kBoneControllerTargetMissing)
                              : (b.flags & ~physics::kBoneControllerTargetMissing));
}
TARN_GUEST_FUNCTION(NativeSetControllerInactive);

void NativeInvokeController(uint32_t slot, float target, float duration) {
  if (const uint32_t c = CurrentController(slot); c != 0) physics::BoneControllerCallSetWeight(c, target, duration);
}
TARN_GUEST_FUNCTION(NativeInvokeController);

void NativeSetControllerTableWord(uint32_t word) {
  const uint32_t table = CurrentControllerTable();
  // This setting belongs to the whole set, so no slot is looked up. A word of 0 passes the check
  // and leaves the set without a parent.
  if (table != 0 && UsableObject(word)) GuestRef<physics::BoneControllerSet>(table).parent = word;
}
TARN_GUEST_FUNCTION(NativeSetControllerTableWord);

}  // namespace tarn::natives
