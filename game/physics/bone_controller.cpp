/*
 * Ramps a controller's weight toward a target and sends calls to kind-specific routines through
 * the class table that the record points to. BoneControllerInitBase fills the base table and
 * stamps the record with its kind's table; the Call functions read that table at call time, so the
 * record alone decides which routine runs. SetWeight starts a ramp and Update advances it by one
 * step. DestroyEnd puts the base table back and frees the record on request.
 */
#include "game/physics/bone_controller.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "bridge/guest_function.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<BoneControllerClass> g_bone_controller_base_class{"physics.bone_controller_base_class"};

namespace {

BoneController& Base(uint32_t controller) { return GuestRef<BoneController>(controller); }

uint32_t SlotTarget(uint32_t controller, BoneControllerSlot slot) {
  const uint32_t table = Base(controller).class_table;
  return GuestRef<BoneControllerClass>(table).slots[uint32_t(slot)];
}

// The argument types are deduced and handed on as they are, so a caller must pass exactly what the
// slot's routine takes, such as a float for the frame step.
template <typename... Args>
void CallSlot(uint32_t controller, BoneControllerSlot slot, Args... args) {
  const uint32_t target = SlotTarget(controller, slot);
  if (target != 0) bridge::GuestInvoke<void>(target, controller, args...);
}

}  // namespace

void BoneControllerUpdate(uint32_t controller, uint32_t /*list*/, float frame_step) {
  BoneController& c = Base(controller);
  const float time_left = c.ramp_time_left;
  const float weight = c.weight;
  const float target = c.target_weight;
  // With no time left this divides by zero, but for a step of 0 or more the result goes unused,
  // because the weight then takes the target directly.
  const float slope = (target - weight) / time_left;
  const float after = time_left - frame_step;
  // Written as !(x < 0) would let a NaN through; a NaN difference counts as negative.
  c.ramp_time_left = after >= 0.0f ? after : float(kBoneControllerRestTime);
  // From weight 0 to target 1 with 4 units left, a step of 1 gives slope 0.25, time 3 and weight
  // 0.25. The fourth such step leaves time 0, which is under the threshold, so the weight becomes
  // exactly the target.
  c.weight = after - kBoneControllerRampThreshold >= 0.0f ? weight + frame_step * slope : target;
}
TARN_GUEST_FUNCTION(BoneControllerUpdate);

void BoneControllerSetWeight(uint32_t controller, float target, float duration) {
  BoneController& c = Base(controller);
  c.target_weight = target;
  c.ramp_time_left = duration;
  // For other durations the weight stays put, and the next Update takes its slope from there, so a
  // ramp can be redirected midway without a jump.
  if (duration == kBoneControllerRestWeight) c.weight = target;
}
TARN_GUEST_FUNCTION(BoneControllerSetWeight);

void BoneControllerDestroyEnd(uint32_t controller, uint32_t flags) {
  Base(controller).class_table = g_bone_controller_base_class.address();
  if ((flags & 1) == 0) return;
  core::HeapLockScope lock;
  core::HeapFree(controller);
}

void BoneControllerDelete(uint32_t controller, uint32_t flags) { BoneControllerDestroyEnd(controller, flags); }
TARN_GUEST_FUNCTION(BoneControllerDelete);

void BoneControllerGcMark(uint32_t controller) { core::GcVisitObject(controller); }
TARN_GUEST_FUNCTION(BoneControllerGcMark);

bool BoneControllerGcMarkWithReferences(uint32_t controller, be<uint32_t>* const* fields, uint32_t count) {
  // Stopping here keeps the fields from being relocated again on a later visit.
  if (!core::GcVisitObject(controller)) return false;
  // The referenced objects are reached (and marked) by their own roots.
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(*fields[i]);
  return true;
}

void BoneControllerBaseClassInit() {
  BoneControllerClass& t = *g_bone_controller_base_class;
  t.slots[uint32_t(BoneControllerSlot::kDestroy)] = TARN_GUEST_ADDRESS(BoneControllerDelete);
  t.slots[uint32_t(BoneControllerSlot::kGcMark)] = TARN_GUEST_ADDRESS(BoneControllerGcMark);
  t.slots[uint32_t(BoneControllerSlot::kApply)] = 0;
  t.slots[uint32_t(BoneControllerSlot::kMarkBones)] = 0;
  t.slots[uint32_t(BoneControllerSlot::kUpdate)] = TARN_GUEST_ADDRESS(BoneControllerUpdate);
  t.slots[uint32_t(BoneControllerSlot::kSetWeight)] = TARN_GUEST_ADDRESS(BoneControllerSetWeight);
}

void BoneControllerInitBase(uint32_t controller, uint32_t class_table) {
  // The base table is constant data; filling it with the first record keeps it ready for Destroy.
  BoneControllerBaseClassInit();
  BoneController& c = Base(controller);
  c.class_table = class_table;
  // The five kind bits survive and the rest is reset: 0x65 becomes 0x05, then 0x85 with the
  // enabled bit, so an old target-missing bit is dropped too.
  c.flags = uint8_t(((c.flags & kBoneControllerKindBits) | kBoneControllerEnabled) & ~kBoneControllerRunsWithoutPose);
  c.ramp_time_left = kBoneControllerRestWeight;
  c.target_weight = kBoneControllerRestWeight;
  c.weight = kBoneControllerRestWeight;
}

void BoneControllerCallDestroy(uint32_t controller, uint32_t flags) {
  CallSlot(controller, BoneControllerSlot::kDestroy, flags);
}
void BoneControllerCallGcMark(uint32_t controller) { CallSlot(controller, BoneControllerSlot::kGcMark); }
void BoneControllerCallApply(uint32_t controller, uint32_t list, uint32_t work) {
  CallSlot(controller, BoneControllerSlot::kApply, list, work);
}
void BoneControllerCallMarkBones(uint32_t controller, uint32_t list, uint32_t work) {
  CallSlot(controller, BoneControllerSlot::kMarkBones, list, work);
}
void BoneControllerCallUpdate(uint32_t controller, uint32_t list, float frame_step) {
  CallSlot(controller, BoneControllerSlot::kUpdate, list, frame_step);
}
void BoneControllerCallSetWeight(uint32_t controller, float target, float duration) {
  CallSlot(controller, BoneControllerSlot::kSetWeight, target, duration);
}

}  // namespace tarn::physics
