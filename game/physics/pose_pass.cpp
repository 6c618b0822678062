#include "game/physics/pose_pass.h"

#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/physics_log.h"

namespace tarn::physics {

namespace {

using core::GuestRef;

// The owner's flag-byte bits of an object being removed.
constexpr uint8_t kOwnerRemoving = objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo;
// The animation record's pose flag (its skeleton flag byte).
constexpr uint8_t kOwnerPoseFlag = 0x20;

bool OwnerRemoving(uint32_t owner) {
  return owner == 0 || (GuestRef<objects::GameObject>(owner).flags8 & kOwnerRemoving) != 0;
}

bool OwnerPoseFlag(uint32_t owner) {
  const uint32_t anim = GuestRef<objects::GameObject>(owner).anim;
  return anim != 0 && (GuestRef<characters::AnimRecord>(anim).skeleton_flags & kOwnerPoseFlag) != 0;
}

// A controller takes part when it is enabled, has its target, and either runs without the pose
// flag or the owner's pose flag is set.
bool Collected(uint32_t controller, bool pose_flag) {
  const uint8_t f = GuestRef<BoneController>(controller).flags;
  if ((f & kBoneControllerEnabled) == 0 || (f & kBoneControllerTargetMissing) != 0) return false;
  return pose_flag || (f & kBoneControllerRunsWithoutPose) != 0;
}

// The chain below one list entry; depth counts the sets already on the chain, so that parent
// links forming a cycle end once every listed set could have been visited.
void UpdateChain(uint32_t list, uint32_t set, float step, uint32_t depth) {
  IdList& l = GuestRef<IdList>(list);
  BoneControllerSet& s = GuestRef<BoneControllerSet>(set);
  if (s.frame_stamp == l.frame_stamp) return;
  if (depth > l.count) {
    ORVIX_LOG_REPEATED_WARN(PhysicsLog(), "BoneControllerSetUpdateChain: parent links of set {:#x} form a cycle", set);
    return;
  }
  // Stamped before the parent runs: a cycle back to this set finds it done.
  s.frame_stamp = uint16_t(l.frame_stamp);
  if (s.parent != 0) {
    if (const uint32_t p = BoneControllerSetOf(s.parent); p != 0) UpdateChain(list, p, step, depth + 1);
  }
  BoneControllerSetUpdate(set, list, step);
}

}  // namespace

void BoneControllerSetUpdateChain(uint32_t list, uint32_t set, float step) { UpdateChain(list, set, step, 0); }

void BoneControllerSetUpdate(uint32_t set, uint32_t list, float step) {
  const uint32_t owner = GuestRef<BoneControllerSet>(set).owner;
  if (OwnerRemoving(owner)) return;
  const bool pose_flag = OwnerPoseFlag(owner);
  uint32_t collected[kPoseCollectedControllers];
  uint32_t n = 0;
  bool overflow_logged = false;
  // The count and the array are read again after every call: an Update may change the set.
  for (uint32_t i = 0; i < GuestRef<BoneControllerSet>(set).controller_count; ++i) {
    const uint32_t c = GuestRef<be<uint32_t>>(GuestRef<BoneControllerSet>(set).controllers + 4 * i);
    if (c == 0) continue;
    BoneControllerCallUpdate(c, list, step);
    if (!Collected(c, pose_flag)) continue;
    if (n == kPoseCollectedControllers) {
      if (!overflow_logged)
        ORVIX_LOG_REPEATED_WARN(PhysicsLog(), "BoneControllerSetUpdate: set {:#x} has more than {} active controllers",
                                set, kPoseCollectedControllers);
      overflow_logged = true;
      continue;
    }
    collected[n++] = c;
  }
  if (n == 0) return;
  const uint32_t work = g_pose_work_area.address();
  if (!PoseWorkInit(work, owner)) return;
  for (uint32_t i = 0; i < n; ++i) BoneControllerCallMarkBones(collected[i], list, work);
  PoseWorldPass(work);
  for (uint32_t i = 0; i < n; ++i) BoneControllerCallApply(collected[i], list, work);
  PoseWriteBack(work);
}

}  // namespace tarn::physics
