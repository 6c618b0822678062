#include "game/physics/pose_pass.h"

#include <cmath>

#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_identity.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/quat.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/physics_log.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<PoseWorkArea> g_pose_work_area{"physics.pose_work_area"};

namespace {

using core::GuestRef;
using Flags = PoseBoneFlags;

// Image constants of the shared routines.
constexpr float kMinimumRowLength = 1.0e-6f;
constexpr float kUnit = 1.0f;
// The owner's flag-byte bits of an object being removed.
constexpr uint8_t kOwnerRemoving = objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo;
// The animation record's pose flag (its skeleton flag byte).
constexpr uint8_t kOwnerPoseFlag = 0x20;

PoseWorkArea& Work(uint32_t address) { return GuestRef<PoseWorkArea>(address); }

const render::NodeRecord& Node(const PoseWorkArea& w, uint32_t bone) {
  return GuestRef<render::NodeRecord>(w.bone_nodes + uint32_t(sizeof(render::NodeRecord)) * bone);
}

uint8_t ParentOf(const PoseWorkArea& w, uint32_t bone) { return Node(w, bone).node_bytes[render::kNodeParentByte]; }

math::Matrix44& PoseEntry(const PoseWorkArea& w, uint32_t bone) {
  return GuestRef<math::Matrix44>(w.pose_buffer + render::kPoseMatrixSize * bone);
}

// bind(bone) × transpose(pose buffer[bone]): the animated model matrix.
void AnimatedModel(const PoseWorkArea& w, uint32_t bone, math::Matrix44* out) {
  math::Matrix44 pose;
  math::Matrix44Transpose(&pose, &PoseEntry(w, bone));
  math::Matrix44Multiply(out, &Node(w, bone).bind_matrix, &pose);
}

void CopyRow(math::Matrix44& to, const math::Matrix44& from, int row) {
  for (int c = 0; c < 4; ++c) to.m[row][c] = from.m[row][c];
}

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
    ORVIX_LOG_WARN(PhysicsLog(), "BoneControllerSetUpdateChain: parent links of set {:#x} form a cycle", set);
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

uint32_t PoseBoneNode(const PoseWorkArea& w, uint8_t bone) {
  return w.bone_nodes + uint32_t(sizeof(render::NodeRecord)) * bone;
}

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
        ORVIX_LOG_WARN(PhysicsLog(), "BoneControllerSetUpdate: set {:#x} has more than {} active controllers", set,
                       kPoseCollectedControllers);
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

bool PoseWorkInit(uint32_t work_area, uint32_t owner) {
  PoseWorkArea& w = Work(work_area);
  const objects::GameObject& o = GuestRef<objects::GameObject>(owner);
  w.owner = owner;
  w.render_object = o.render;
  w.skeleton = 0;
  w.pose_buffer = 0;
  w.bone_nodes = 0;
  w.bone_count = 0;
  for (uint8_t& f : w.bone_flags) f = 0;
  w.owner_transform = o.transform;
  if (o.render == 0 || o.transform == 0) return false;
  const render::RenderObject& r = GuestRef<render::RenderObject>(o.render);
  if (r.mesh_set == 0 || r.pose == 0) return false;
  const uint32_t skeleton = GuestRef<render::MeshSet>(r.mesh_set).node_table;
  const render::PoseRecord& pose = GuestRef<render::PoseRecord>(r.pose);
  if (skeleton == 0 || pose.node_matrices == 0) return false;
  const render::NodeTable& table = GuestRef<render::NodeTable>(skeleton);
  if (pose.node_count < table.node_count) {
    ORVIX_LOG_WARN(PhysicsLog(), "PoseWorkInit: pose of {:#x} holds {} of {} bones", owner, uint32_t(pose.node_count),
                   uint32_t(table.node_count));
    return false;
  }
  w.skeleton = skeleton;
  w.pose_buffer = pose.node_matrices;
  w.bone_nodes = render::NodeRecordAddress(skeleton, 0);
  // The passes walk parents before children; a skeleton that breaks the order is not walked.
  for (uint32_t i = 0; i < table.node_count; ++i) {
    const uint8_t p = ParentOf(w, i);
    if (p != kPoseNoBone && p >= i) {
      ORVIX_LOG_WARN(PhysicsLog(), "PoseWorkInit: bone {} of {:#x} has the later parent {}", i, owner, uint32_t(p));
      return false;
    }
  }
  w.bone_count = table.node_count;
  math::Matrix44 m = GuestRef<math::Matrix44>(o.transform);
  math::Matrix44NormalizeRows(&m);
  math::Matrix44InverseAffine(&w.world_to_model, &m);
  return true;
}

void PoseWorldPass(uint32_t work_area) {
  PoseWorkArea& w = Work(work_area);
  for (uint32_t i = 0; i < w.bone_count; ++i) {
    const uint8_t p = ParentOf(w, i);
    const bool root = p == kPoseNoBone;
    if ((w.bone_flags[i] & Flags::kUsed) == 0 && (root || (w.bone_flags[p] & Flags::kEvaluated) == 0)) continue;
    w.bone_flags[i] |= Flags::kEvaluated;
    AnimatedModel(w, i, &w.model[i]);
    if (root) {
      math::Matrix44SetIdentity(&w.local[i]);
      continue;
    }
    if ((w.bone_flags[p] & Flags::kParentInverse) == 0) {
      if ((w.bone_flags[p] & Flags::kEvaluated) == 0) AnimatedModel(w, p, &w.model[p]);
      math::Matrix44InverseRigid(&w.parent_inverse[p], &w.model[p]);
      w.bone_flags[p] |= Flags::kParentInverse;
    }
    math::Matrix44Multiply(&w.local[i], &w.model[i], &w.parent_inverse[p]);
  }
}

void PoseWriteBack(uint32_t work_area) {
  PoseWorkArea& w = Work(work_area);
  for (uint32_t i = 0; i < w.bone_count; ++i) {
    const uint8_t p = ParentOf(w, i);
    const bool root = p == kPoseNoBone;
    uint8_t& f = w.bone_flags[i];
    if ((f & Flags::kChanged) == 0 && (root || (w.bone_flags[p] & Flags::kChanged) == 0)) continue;
    // A bone the world pass did not build has no local matrix to follow with.
    if ((f & Flags::kEvaluated) == 0) continue;
    f |= Flags::kChanged;
    // A root follows the owner's frame (the identity): its animated placement.
    math::Matrix44 follow;
    if (root) {
      AnimatedModel(w, i, &follow);
    } else {
      math::Matrix44Multiply(&follow, &w.local[i], &w.model[p]);
    }
    const bool used = (f & Flags::kUsed) != 0;
    const bool rotation = used && (f & Flags::kWroteRotation) != 0;
    const bool position = used && (f & Flags::kWrotePosition) != 0;
    math::Matrix44& m = w.model[i];
    if (rotation && !position) {
      CopyRow(m, follow, 3);
    } else if (position && !rotation) {
      const math::Matrix44 written = m;
      m = follow;
      CopyRow(m, written, 3);
    } else if (!rotation && !position) {
      m = follow;
    }
    math::Matrix44 pose;
    math::Matrix44Multiply(&pose, &Node(w, i).inverse_bind, &m);
    math::Matrix44Transpose(&PoseEntry(w, i), &pose);
  }
}

uint32_t PoseBoneWorldMatrix(uint32_t work_area, uint8_t bone) {
  PoseWorkArea& w = Work(work_area);
  if (bone == kPoseNoBone || bone >= w.bone_count) return 0;
  if ((w.bone_flags[bone] & Flags::kChanged) != 0) return 1;
  const uint8_t p = ParentOf(w, bone);
  if (p == kPoseNoBone) return 0;
  // Parents come before their children (PoseWorkInit checks), so the recursion ends at a root.
  if (PoseBoneWorldMatrix(work_area, p) == 0) return 0;
  math::Matrix44Multiply(&w.model[bone], &w.local[bone], &w.model[p]);
  return 1;
}

uint32_t AimMatrixRows(uint32_t, const math::Vec3* d, math::Vec3* a, math::Vec3* b, math::Vec3* e) {
  const auto length = [](const math::Vec3& v) {
    return std::sqrt(float(v.x) * float(v.x) + float(v.y) * float(v.y) + float(v.z) * float(v.z));
  };
  // Negated comparisons: a NaN length counts as too short.
  if (!(length(*a) >= kMinimumRowLength) || !(length(*b) >= kMinimumRowLength) ||
      !(length(*e) >= kMinimumRowLength))
    return 0;
  math::Quat q;
  math::QuatFromTwoVectors(&q, a, d);
  *a = *d;
  math::QuatRotateVector3(&q, b);
  math::QuatRotateVector3(&q, e);
  const auto cross = [](const math::Vec3& x, const math::Vec3& y) {
    math::Vec3 out;
    math::Store(out, {float(x.y) * float(y.z) - float(x.z) * float(y.y), float(x.z) * float(y.x) - float(x.x) * float(y.z),
                      float(x.x) * float(y.y) - float(x.y) * float(y.x)});
    return out;
  };
  *b = cross(*e, *a);
  *e = cross(*a, *b);
  for (math::Vec3* row : {a, b, e}) {
    const math::Vec3f v = math::Load(*row);
    const float k = std::sqrt(kUnit / (v.x * v.x + v.y * v.y + v.z * v.z));
    math::Store(*row, {v.x * k, v.y * k, v.z * k});
  }
  return 1;
}

}  // namespace tarn::physics
