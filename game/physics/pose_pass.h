// The once-per-frame pose pass of the controller sets: each listed set runs its controllers'
// Update, and when any is active, the model matrices of the bones they need are built from the
// pose buffer, the controllers rewrite some of them, and the changed bones with their children
// are written back into the pose buffer the renderer draws from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

inline constexpr uint32_t kPoseBoneSlots = 256;
inline constexpr uint8_t kPoseNoBone = 255;
// Controllers collected from one set per pass; a set with more logs once and drops the rest.
inline constexpr uint32_t kPoseCollectedControllers = 32;

// Bits of PoseWorkArea::bone_flags.
struct PoseBoneFlags {
  static constexpr uint8_t kUsed = 0x01;             // a controller reads or writes the bone
  static constexpr uint8_t kParentInverse = 0x02;    // parent_inverse[bone] is ready
  static constexpr uint8_t kEvaluated = 0x04;        // model[bone] built in this pass
  static constexpr uint8_t kWroteRotation = 0x08;    // a controller wrote rows 0 to 2
  static constexpr uint8_t kWrotePosition = 0x10;    // a controller wrote row 3
  static constexpr uint8_t kChanged = 0x20;          // model[bone] changed; children follow
};

// The work area of one set's pass. It lives in one placed global (g_pose_work_area), not on a
// guest stack, so that controllers reached through their class tables get it as a guest address;
// sets are evaluated one at a time (a parent's set finishes before its child's begins).
struct PoseWorkArea {
  uint8_t bone_flags[kPoseBoneSlots];
  math::Matrix44 model[kPoseBoneSlots];           // model space of the owner
  math::Matrix44 local[kPoseBoneSlots];           // relative to the parent; identity for a root
  math::Matrix44 parent_inverse[kPoseBoneSlots];  // inverse of model[p], for parents p
  orvix::be<uint32_t> owner_transform;            // the owner's model-to-world Matrix44
  math::Matrix44 world_to_model;
  orvix::be<uint32_t> owner;          // GameObject
  orvix::be<uint32_t> render_object;  // render::RenderObject
  orvix::be<uint32_t> skeleton;       // render::NodeTable of the mesh set
  orvix::be<uint32_t> pose_buffer;    // one transposed Matrix44 per bone
  orvix::be<uint32_t> bone_nodes;     // render::NodeRecord array of the skeleton
  orvix::be<uint32_t> bone_count;     // bones the pass walks (the skeleton's count, checked)
};
static_assert(offsetof(PoseWorkArea, model) == 256 && offsetof(PoseWorkArea, local) == 256 + 64 * 256);
static_assert(offsetof(PoseWorkArea, parent_inverse) == 256 + 2 * 64 * 256);
static_assert(offsetof(PoseWorkArea, owner_transform) == 256 + 3 * 64 * 256);
static_assert(offsetof(PoseWorkArea, world_to_model) == offsetof(PoseWorkArea, owner_transform) + 4);
static_assert(offsetof(PoseWorkArea, bone_nodes) == offsetof(PoseWorkArea, world_to_model) + 64 + 16);
static_assert(sizeof(PoseWorkArea) == 49500);

extern bridge::PlacedGuestGlobal<PoseWorkArea> g_pose_work_area;

// The address of bone's NodeRecord in the work area's bone node array.
uint32_t PoseBoneNode(const PoseWorkArea& w, uint8_t bone);

// Runs P's chain first when S's owner hangs from an object whose animation record links a set P;
// every set at most once per list stamp, the recursion bounded by the list's count.
void BoneControllerSetUpdateChain(uint32_t list, uint32_t set, float step);
// Updates S's controllers and, when any is active, rewrites the owner's pose.
void BoneControllerSetUpdate(uint32_t set, uint32_t list, float step);
// Fills w for owner; false when the owner has no usable skeleton or pose buffer, or its skeleton
// lists a parent at or after its child (such a pose is left untouched).
bool PoseWorkInit(uint32_t work_area, uint32_t owner);
void PoseWorldPass(uint32_t work_area);
void PoseWriteBack(uint32_t work_area);

// Brings bone's model matrix up to date with the controllers' changes to its ancestors: 1 when
// it was recomputed from a changed ancestor or had itself changed, 0 otherwise.
uint32_t PoseBoneWorldMatrix(uint32_t work_area, uint8_t bone);
// Turns the three rows so that row a points along the unit direction d, then rebuilds b and e
// perpendicular and unit length; 0, rows unchanged, when a row is shorter than the minimum.
uint32_t AimMatrixRows(uint32_t controller, const math::Vec3* d, math::Vec3* a, math::Vec3* b, math::Vec3* e);

}  // namespace tarn::physics
