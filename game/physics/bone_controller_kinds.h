// The bone controller kinds that turn or carry by one bone: aim at a bone, orient from a bone,
// look at a target, pass a bone's twist on, and carry another object on a bone. Each record is
// the common BoneController followed by its kind's fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/physics/bone_controller.h"

namespace tarn::physics {


inline constexpr size_t kControllerKindFields = sizeof(BoneController);

// Aim mode bits of the aim-at-bone kind: the aimed row in bits 6-7, bit 5 aims it away.
inline constexpr uint8_t kAimRowShift = 6;
inline constexpr uint8_t kAimAway = 0x20;

struct AimAtBoneController {
  BoneController base;
  uint8_t aim_mode;
  uint8_t turned_bone;
  uint8_t aimed_at_bone;
  uint8_t pad;
};
static_assert(offsetof(AimAtBoneController, aim_mode) == kControllerKindFields);
static_assert(offsetof(AimAtBoneController, aimed_at_bone) == kControllerKindFields + 2);
static_assert(sizeof(AimAtBoneController) == kControllerKindFields + 4);

struct OrientFromBoneController {
  BoneController base;
  uint8_t turned_bone;
  uint8_t source_bone;
  uint8_t pad[2];
};
static_assert(offsetof(OrientFromBoneController, source_bone) == kControllerKindFields + 1);
static_assert(sizeof(OrientFromBoneController) == kControllerKindFields + 4);

// Look-at aim mode: c1 in bits 6-7, c2 in bits 4-5, slot s's target not counted in bit 2 + s,
// last stage results in bits 1 (stage 1) and 0 (stage 2). Stage mode: stage 1's plane in bits
// 6-7, stage 2's in bits 4-5; plane 3 turns a stage off.
inline constexpr uint8_t kLookAtChoice1Shift = 6;
inline constexpr uint8_t kLookAtChoice2Shift = 4;
inline constexpr uint8_t kLookAtNotCountedBit = 2;
inline constexpr uint8_t kLookAtStage1Result = 0x02;
inline constexpr uint8_t kLookAtStage2Result = 0x01;
inline constexpr uint8_t kLookAtStage1Shift = 6;
inline constexpr uint8_t kLookAtStage2Shift = 4;
inline constexpr uint8_t kLookAtStageOff = 3;
// Both stages' lower limit at creation: no clamp until a native sets one.
inline constexpr float kLookAtStageLowerLimit = -1.0f;

struct LookAtTargetController {
  BoneController base;
  uint8_t aim_mode;
  uint8_t stage_mode;
  uint8_t pad0[2];
  orvix::be<float> stage1_lower, stage1_upper;
  orvix::be<float> stage2_lower, stage2_upper;
  uint8_t turned_bone;
  uint8_t pad1[3];
  math::Vec3 slot_offsets[2];
  orvix::be<uint32_t> slot_targets[2];  // GameObject or 0
  uint8_t slot_target_bones[2];         // 255: the object's origin
  uint8_t pad2[2];
  orvix::be<float> blend_ramp_time_left;
  orvix::be<float> blend_ramp_target;
  orvix::be<float> blend;  // weight of slot 0's point
};
static_assert(offsetof(LookAtTargetController, stage1_lower) == kControllerKindFields + 0x04);
static_assert(offsetof(LookAtTargetController, turned_bone) == kControllerKindFields + 0x14);
static_assert(offsetof(LookAtTargetController, slot_offsets) == kControllerKindFields + 0x18);
static_assert(offsetof(LookAtTargetController, slot_targets) == kControllerKindFields + 0x30);
static_assert(offsetof(LookAtTargetController, slot_target_bones) == kControllerKindFields + 0x38);
static_assert(offsetof(LookAtTargetController, blend) == kControllerKindFields + 0x44);
static_assert(sizeof(LookAtTargetController) == kControllerKindFields + 0x48);

struct BoneTwistController {
  BoneController base;
  uint8_t twist_bone;
  uint8_t reference_bone;
  uint8_t driver_bone;
  uint8_t axis;  // 0, 1 or 2
  orvix::be<float> kept_fraction;
};
static_assert(offsetof(BoneTwistController, axis) == kControllerKindFields + 3);
static_assert(offsetof(BoneTwistController, kept_fraction) == kControllerKindFields + 4);
static_assert(sizeof(BoneTwistController) == kControllerKindFields + 8);

struct AttachToBoneController {
  BoneController base;
  uint8_t carrying_bone;
  uint8_t pad0[3];
  orvix::be<uint32_t> carried_object;  // GameObject holding one reference, or 0
  math::Matrix44 offset;
  uint8_t use_offset;
  uint8_t carried_bone;
  uint8_t align_carried_bone;
  uint8_t pad1;
};
static_assert(offsetof(AttachToBoneController, carried_object) == kControllerKindFields + 4);
static_assert(offsetof(AttachToBoneController, offset) == kControllerKindFields + 8);
static_assert(offsetof(AttachToBoneController, use_offset) == kControllerKindFields + 0x48);
static_assert(sizeof(AttachToBoneController) == kControllerKindFields + 0x4C);

// The point a look-at slot's offset takes when its target is set.
inline constexpr float kLookAtOrigin[3] = {0.0f, 0.0f, 0.0f};

// The kinds' class tables (filled by their creation routines): a controller's kind is its table.
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_aim_at_bone_class;
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_orient_from_bone_class;
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_look_at_class;
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_bone_twist_class;
extern bridge::PlacedGuestGlobal<BoneControllerClass> g_attach_to_bone_class;

// Creation: the base part, the kind's class table and fields. Bones are bone indices (255 none).
void AimAtBoneInit(uint32_t controller, uint8_t turned_bone, uint8_t aimed_at_bone, uint32_t mode);
void OrientFromBoneInit(uint32_t controller, uint8_t turned_bone, uint8_t source_bone);
void LookAtInit(uint32_t controller, uint8_t turned_bone, uint32_t choice1, uint32_t choice2);
void BoneTwistInit(uint32_t controller, uint8_t twist_bone, uint8_t reference_bone,
                   uint8_t driver_bone);
void AttachToBoneInit(uint32_t controller, uint8_t carrying_bone, uint32_t object);

void AimAtBoneApply(uint32_t controller, uint32_t list, uint32_t pose);
void AimAtBoneMarkBones(uint32_t controller, uint32_t list, uint32_t pose);

void OrientFromBoneApply(uint32_t controller, uint32_t list, uint32_t pose);
void OrientFromBoneMarkBones(uint32_t controller, uint32_t list, uint32_t pose);

// The model matrix of bone in object's current pose (bind matrix x transposed pose-buffer entry),
// or false when the object has no skeleton and pose buffer holding that bone.
bool ObjectBoneModelMatrix(uint32_t object, uint8_t bone, math::Matrix44* out);

void LookAtSetTarget(uint32_t controller, uint32_t object, uint32_t slot, uint8_t target_bone,
                     uint32_t ignored_offset, uint8_t not_counted);
void LookAtTargetMatrix(uint32_t controller, math::Matrix44* out, uint32_t slot,
                        const math::Matrix44* world_to_model);
uint32_t LookAtClampDirection(uint32_t controller, math::Vec3* direction,
                              const math::Matrix44* frame, uint8_t plane, float lower,
                              float upper);
void LookAtApply(uint32_t controller, uint32_t list, uint32_t pose);
void LookAtMarkBones(uint32_t controller, uint32_t list, uint32_t pose);
void LookAtUpdate(uint32_t controller, uint32_t list, float frame_step);
void LookAtDelete(uint32_t controller, uint32_t flags);
void LookAtGcMark(uint32_t controller);

void BoneTwistApply(uint32_t controller, uint32_t list, uint32_t pose);
void BoneTwistMarkBones(uint32_t controller, uint32_t list, uint32_t pose);
void BoneTwistDelete(uint32_t controller, uint32_t flags);

void AttachToBoneSetTarget(uint32_t controller, uint32_t object);
void AttachToBoneApply(uint32_t controller, uint32_t list, uint32_t pose);
void AttachToBoneMarkBones(uint32_t controller, uint32_t list, uint32_t pose);
void AttachToBoneDelete(uint32_t controller, uint32_t flags);
void AttachToBoneGcMark(uint32_t controller);

}  // namespace tarn::physics
