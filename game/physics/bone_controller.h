// Bone controllers: small heap records that rewrite a few bones of one owner's pose while the pose
// pass evaluates it. Every kind starts with BoneController and carries a six-slot class table of
// registered routines, called through the indirect-call table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// Slot order of a controller kind's class table.
enum class BoneControllerSlot : uint32_t {
  kDestroy = 0,    // (controller, u32 flags): bit 0 frees the record
  kGcMark = 1,     // (controller)
  kApply = 2,      // (controller, list, pose work area)
  kMarkBones = 3,  // (controller, list, pose work area)
  kUpdate = 4,     // (controller, list, f32 frame step)
  kSetWeight = 5,  // (controller, f32 target weight, f32 duration)
};
inline constexpr uint32_t kBoneControllerSlots = 6;

struct BoneControllerClass {
  be<uint32_t> slots[kBoneControllerSlots];
};
static_assert(sizeof(BoneControllerClass) == 24);

// The fields every kind starts with; the kind's own follow.
struct BoneController {
  be<uint32_t> class_table;  // BoneControllerClass; the base table after Destroy
  uint8_t flags;             // kBoneController*
  uint8_t padding5[3];
  be<float> ramp_time_left;  // frame-step units
  be<float> target_weight;
  be<float> weight;
};
static_assert(offsetof(BoneController, flags) == 4 && offsetof(BoneController, ramp_time_left) == 8);
static_assert(offsetof(BoneController, target_weight) == 12 && offsetof(BoneController, weight) == 16);
static_assert(sizeof(BoneController) == 20);

inline constexpr uint8_t kBoneControllerEnabled = 0x80;
inline constexpr uint8_t kBoneControllerRunsWithoutPose = 0x40;  // runs even when the owner's pose flag is clear
inline constexpr uint8_t kBoneControllerTargetMissing = 0x20;
inline constexpr uint8_t kBoneControllerKindBits = 0x1F;           // left to the kinds

// Bone flag bits the controllers write in the pose work area.
inline constexpr uint8_t kBoneUsed = 0x01;          // MarkBones: the controller reads or writes the bone
inline constexpr uint8_t kBoneRotationWritten = 0x08;  // Apply: keep the written rotation
inline constexpr uint8_t kBoneModelChanged = 0x20;     // Apply: children follow
inline constexpr uint8_t kNoBone = 255;

// Image constants of the base operations.
inline constexpr float kBoneControllerRestWeight = 0.0f;  // weight of a controller that is off; duration of a jump
inline constexpr double kBoneControllerRestTime = 0.0;    // lower clamp of the time left
// Small enough to be below any real frame step: a ramp whose time is used up (or a zero-length
// ramp stepped by 0) snaps to its target instead of dividing by its zero time left.
inline constexpr float kBoneControllerRampThreshold = 1.0e-4f;
inline constexpr float kBoneControllerUnit = 1.0f;        // full weight; length of a normalised direction

// The base class table: what a record holds after Destroy; kinds take its Update and SetWeight.
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_bone_controller_base_class;

// Fills the base class table with the base routines' addresses.
void BoneControllerBaseClassInit();

// Base slot 4: one step of the weight ramp.
void BoneControllerUpdate(uint32_t controller, uint32_t list, float frame_step);
// Base slot 5: starts a ramp toward target; a duration equal to the rest weight jumps at once.
void BoneControllerSetWeight(uint32_t controller, float target, float duration);
// Slot 0 of the kinds that own nothing.
void BoneControllerDelete(uint32_t controller, uint32_t flags);
// Slot 1 of the kinds without object references.
void BoneControllerGcMark(uint32_t controller);

// The common end of every Destroy: the base class table back in the record, and the record freed
// under the heap lock when flags bit 0 is set.
void BoneControllerDestroyEnd(uint32_t controller, uint32_t flags);
// The GcMark of the kinds with object references: nothing when the record is already marked, else
// the record marked and each reference field (8192 or more) relocated to its block's new start.
// Returns false when the record was marked already (its fields were seen then).
bool BoneControllerGcMarkWithReferences(uint32_t controller, be<uint32_t>* const* fields, uint32_t count);
// The base part of a new record: enabled, ramp fields at the rest weight.
void BoneControllerInitBase(uint32_t controller, uint32_t class_table);

// Calls through the controller's class table; a slot holding 0 (the base table's Apply and
// MarkBones) is not called.
void BoneControllerCallDestroy(uint32_t controller, uint32_t flags);
void BoneControllerCallGcMark(uint32_t controller);
void BoneControllerCallApply(uint32_t controller, uint32_t list, uint32_t work);
void BoneControllerCallMarkBones(uint32_t controller, uint32_t list, uint32_t work);
void BoneControllerCallUpdate(uint32_t controller, uint32_t list, float frame_step);
void BoneControllerCallSetWeight(uint32_t controller, float target, float duration);

}  // namespace tarn::physics
