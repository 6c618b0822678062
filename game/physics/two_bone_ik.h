// The two-bone IK controller: bends a root, middle and end bone of its owner's skeleton so that
// the end bone reaches a world-space target, either a matrix a native wrote or a bone of another
// object it follows. The pair controller owns two of these and drives their solve directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/physics/bone_controller.h"

namespace tarn::physics {

// Chain flags: bits 0-2 belong to the owner and survive the reset.
inline constexpr uint8_t kIkChainKeptBits = 0x07;
inline constexpr uint8_t kIkBendFromPose = 0x08;     // clear: the bend comes from the target's rows
inline constexpr uint8_t kIkAimModeShift = 4;        // bits 4-5: aim mode 0 to 3
inline constexpr uint8_t kIkAimModeMask = 0x30;
inline constexpr uint8_t kIkTargetNotCounted = 0x40;  // the target object holds no count of ours
inline constexpr uint8_t kIkBlendByWeight = 0x80;     // blend the target toward the end bone's pose
inline constexpr uint8_t kIkChainResetBits = kIkBendFromPose | kIkBlendByWeight;
// End flags: bit 4 measures the end bone's scale on the target; bits 5-7 take its first, second
// and third axis from the target.
inline constexpr uint8_t kIkEndScaleFromTarget = 0x10;
inline constexpr uint8_t kIkEndAxisX = 0x20;
inline constexpr uint8_t kIkEndAxisY = 0x40;
inline constexpr uint8_t kIkEndAxisZ = 0x80;
inline constexpr uint8_t kIkEndResetBits = 0xF0;
// Bits the apply sets on the three bones after a successful solve.
inline constexpr uint8_t kIkBonesWritten = 0x38;

// Image constants of the solve.
inline constexpr float kIkLengthEpsilon = 1.0e-5f;
inline constexpr float kIkCosineDenominator = 2.0f;
inline constexpr float kIkCosineLowerThreshold = -1.0f;
inline constexpr double kIkCosineLowerClamp = -1.0;
inline constexpr double kIkCosineUpperClamp = 1.0;

struct TwoBoneIkController {
  BoneController base;
  math::Matrix44 target_matrix;  // world space
  math::Vec3 bend_direction;     // last usable unit bend direction
  orvix::be<uint32_t> target_object;  // GameObject followed, or 0
  uint8_t target_bone;                // 255: none
  uint8_t pad0[3];
  math::Matrix44 solved_end_matrix;  // world space, after the last successful apply
  uint8_t root_bone;
  uint8_t middle_bone;
  uint8_t end_bone;
  uint8_t chain_flags;
  uint8_t end_flags;
  uint8_t pad1[3];
};
static_assert(offsetof(TwoBoneIkController, target_matrix) == sizeof(BoneController));
static_assert(offsetof(TwoBoneIkController, bend_direction) == sizeof(BoneController) + 0x40);
static_assert(offsetof(TwoBoneIkController, target_object) == sizeof(BoneController) + 0x4C);
static_assert(offsetof(TwoBoneIkController, target_bone) == sizeof(BoneController) + 0x50);
static_assert(offsetof(TwoBoneIkController, solved_end_matrix) == sizeof(BoneController) + 0x54);
static_assert(offsetof(TwoBoneIkController, root_bone) == sizeof(BoneController) + 0x94);
static_assert(offsetof(TwoBoneIkController, chain_flags) == sizeof(BoneController) + 0x97);
static_assert(offsetof(TwoBoneIkController, end_flags) == sizeof(BoneController) + 0x98);
static_assert(sizeof(TwoBoneIkController) == sizeof(BoneController) + 0x9C);

// The working record of one solve, held by the caller for one apply.
struct TwoBoneIkScratch {
  math::Matrix44 target;  // model space; its translation is clamped to the reach
  orvix::be<float> upper_length, upper_length_squared;
  orvix::be<float> lower_length, lower_length_squared;
  orvix::be<float> reach, reach_squared;
  math::Vec3 correction;  // how far the target moved in from beyond the reach
  uint8_t pulled_in;
  uint8_t pad[3];
};
static_assert(offsetof(TwoBoneIkScratch, upper_length) == 0x40);
static_assert(offsetof(TwoBoneIkScratch, reach_squared) == 0x54);
static_assert(offsetof(TwoBoneIkScratch, correction) == 0x58);
static_assert(offsetof(TwoBoneIkScratch, pulled_in) == 0x64);
static_assert(sizeof(TwoBoneIkScratch) == 0x68);

extern bridge::PlacedGuestGlobal<BoneControllerClass> g_two_bone_ik_class;

// Creation in a block of sizeof(TwoBoneIkController): enabled, at rest, reset fields. The caller
// stores the bones. Returns the block.
uint32_t TwoBoneIkInit(uint32_t block);
// The kind's defaults: identity target, no object, no bones, bend (0, 0, 1).
void TwoBoneIkReset(uint32_t controller);
// Releases a counted target, resets the fields, leaves the base class table in the record.
void TwoBoneIkDestroy(uint32_t controller);

void TwoBoneIkDelete(uint32_t controller, uint32_t flags);                // slot 0
void TwoBoneIkGcMark(uint32_t controller);                                // slot 1
void TwoBoneIkApply(uint32_t controller, uint32_t list, uint32_t pose);   // slot 2
void TwoBoneIkMarkBones(uint32_t controller, uint32_t list, uint32_t pose);  // slot 3
void TwoBoneIkUpdate(uint32_t controller, uint32_t list, float frame_step);  // slot 4
void TwoBoneIkSetWeight(uint32_t controller, float target, float duration);  // slot 5

// Follows bone (255: the object's origin) of object, counting it unless not_counted; a previous
// target is detached first.
void TwoBoneIkSetTargetObject(uint32_t controller, uint32_t object, uint8_t bone, bool not_counted);
// Writes a world-space target matrix and detaches a followed object so that the matrix stays.
void TwoBoneIkSetTargetMatrix(uint32_t controller, const math::Matrix44* world);
// target object := 0, released when it is counted.
void TwoBoneIkDetachTarget(uint32_t controller);

void TwoBoneIkComputeTarget(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s);
void TwoBoneIkClampReach(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s);
// 1 when the three bones were rewritten; 0 leaves the pose exactly as it was.
uint8_t TwoBoneIkSolve(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s);

}  // namespace tarn::physics
