// The IK pair controller: two two-bone chains hanging from one hub bone, driven together. Each
// chain's end can be locked where it is and faded in or out, shifted along z by its end offset,
// and the hub follows the mean offset and is pulled toward goals that lie beyond a chain's reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/physics/bone_controller.h"

namespace tarn::physics {

// Bits of TwoBoneIkPairController::pair_flags; bits 0 to 2 are kept as they are.
struct TwoBoneIkPairFlags {
  static constexpr uint8_t kKept = 0x07;
  static constexpr uint8_t kResetRequest = 0x08;   // the next apply clears the hub correction
  static constexpr uint8_t kSecondWasLocked = 0x10;  // bit 5 at the last completed apply
  static constexpr uint8_t kSecondLocked = 0x20;
  static constexpr uint8_t kFirstWasLocked = 0x40;   // bit 7 at the last completed apply
  static constexpr uint8_t kFirstLocked = 0x80;
};

struct TwoBoneIkPairController {
  BoneController base;
  be<uint32_t> first_chain;   // owned TwoBoneIkController, 0 when its allocation failed
  be<uint32_t> second_chain;  // the same
  uint8_t hub_bone;           // 255: none
  uint8_t pair_flags;         // TwoBoneIkPairFlags
  uint8_t pad[2];
  be<float> first_end_offset;   // added to the z of the first chain's goal
  be<float> second_end_offset;  // the same for the second chain
  be<float> fade_duration;      // weight ramp when a lock ends (scaled when it starts)
  be<float> last_owner_z;
  math::Vec3 hub_correction;    // the last pull of the hub toward out-of-reach goals
  be<float> offset_fade_time_left;
  be<float> offset_fade_target;
  be<float> offset_fade;        // factor on the hub correction in frames without a new pull
  be<float> offset_fade_duration;
};
static_assert(offsetof(TwoBoneIkPairController, first_chain) == sizeof(BoneController));
static_assert(offsetof(TwoBoneIkPairController, hub_bone) == sizeof(BoneController) + 8);
static_assert(offsetof(TwoBoneIkPairController, first_end_offset) == sizeof(BoneController) + 12);
static_assert(offsetof(TwoBoneIkPairController, last_owner_z) == sizeof(BoneController) + 24);
static_assert(offsetof(TwoBoneIkPairController, hub_correction) == sizeof(BoneController) + 28);
static_assert(offsetof(TwoBoneIkPairController, offset_fade_time_left) == sizeof(BoneController) + 40);
static_assert(offsetof(TwoBoneIkPairController, offset_fade_duration) == sizeof(BoneController) + 52);
static_assert(sizeof(TwoBoneIkPairController) == sizeof(BoneController) + 56);

// Scales the hub's shift by the two end offsets and the fade-in time of a lock.
inline constexpr float kTwoBoneIkPairFactor = 0.5f;

extern bridge::PlacedGuestGlobal<BoneControllerClass> g_two_bone_ik_pair_class;

// Creation: initialises a freshly allocated block and allocates its two chains; returns it.
uint32_t TwoBoneIkPairInit(uint32_t pair);
// Slot 0: destroys both chains and resets the fields; frees the block when flags bit 0 is set.
void TwoBoneIkPairDelete(uint32_t pair, uint32_t flags);
void TwoBoneIkPairDestroy(uint32_t pair);
// Slot 1: the pair's collector step and its chains'.
void TwoBoneIkPairGcMark(uint32_t pair);
// Relocates the controller reference held in the word at word and marks that controller.
void GcMarkChildController(be<uint32_t>* word);
void TwoBoneIkPairApply(uint32_t pair, uint32_t list, uint32_t pose);
void TwoBoneIkPairMarkBones(uint32_t pair, uint32_t list, uint32_t pose);
void TwoBoneIkPairUpdate(uint32_t pair, uint32_t list, float frame_step);

}  // namespace tarn::physics
