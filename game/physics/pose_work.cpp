/*
 * Takes an owner's animated pose into a work area and puts the changed bones back into the pose
 * buffer. PoseWorkInit checks the skeleton and clears the flags, PoseWorldPass builds model and
 * parent-relative matrices for the used bones and their descendants, and PoseWriteBack carries
 * changes down the tree and stores them. They share the work area and must run in that order, with
 * the changes to model matrices and their flags made between the two passes. A child stands on the
 * left in each product: model = local × parent model.
 */
#include "game/physics/pose_pass.h"

#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/objects/game_object.h"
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

PoseWorkArea& Work(uint32_t address) { return GuestRef<PoseWorkArea>(address); }

const render::NodeRecord& Node(const PoseWorkArea& w, uint32_t bone) {
  return GuestRef<render::NodeRecord>(PoseBoneNode(w, uint8_t(bone)));
}

uint8_t ParentOf(const PoseWorkArea& w, uint32_t bone) { return Node(w, bone).node_bytes[render::kNodeParentByte]; }

math::Matrix44& PoseEntry(const PoseWorkArea& w, uint32_t bone) {
  return GuestRef<math::Matrix44>(w.pose_buffer + render::kPoseMatrixSize * bone);
}

// bind(bone) × transpose(pose buffer[bone]): the animated model matrix.
void AnimatedModel(const PoseWorkArea& w, uint32_t bone, math::Matrix44* out) {
  // The buffer keeps its matrices transposed, so each one is turned back before the product.
  math::Matrix44 pose;
  math::Matrix44Transpose(&pose, &PoseEntry(w, bone));
  math::Matrix44Multiply(out, &Node(w, bone).bind_matrix, &pose);
}

void CopyRow(math::Matrix44& to, const math::Matrix44& from, int row) {
  for (int c = 0; c < 4; ++c) to.m[row][c] = from.m[row][c];
}

}  // namespace

bool PoseWorkInit(uint32_t work_area, uint32_t owner) {
  PoseWorkArea& w = Work(work_area);
  const objects::GameObject& o = GuestRef<objects::GameObject>(owner);
  w.owner = owner;
  w.render_object = o.render;
  w.skeleton = 0;
  w.pose_buffer = 0;
  w.bone_nodes = 0;
  // Stays 0 until the checks below have passed, so after a false return the passes find no bone to
  // walk.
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
  // Must be set before the loop, because ParentOf reads the node records through it.
  w.bone_nodes = render::NodeRecordAddress(skeleton, 0);
  // The passes walk parents before children; a skeleton that breaks the order is not walked.
  for (uint32_t i = 0; i < table.node_count; ++i) {
    const uint8_t p = ParentOf(w, i);
    // Bone 3 may have parent 2 but not 3 or 5; this also rules out cycles.
    if (p != kPoseNoBone && p >= i) {
      ORVIX_LOG_WARN(PhysicsLog(), "PoseWorkInit: bone {} of {:#x} has the later parent {}", i, owner, uint32_t(p));
      return false;
    }
  }
  w.bone_count = table.node_count;
  // A copy, so that normalizing the rows leaves the owner's transform alone.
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
    // One used bone brings in its whole subtree: in the chain 0, 1, 2, 3 with only 1 used, 0 is
    // skipped and 1, 2 and 3 are built, because each finds its parent evaluated.
    if ((w.bone_flags[i] & Flags::kUsed) == 0 && (root || (w.bone_flags[p] & Flags::kEvaluated) == 0)) continue;
    w.bone_flags[i] |= Flags::kEvaluated;
    AnimatedModel(w, i, &w.model[i]);
    if (root) {
      math::Store(w.local[i], math::kIdentity);
      continue;
    }
    if ((w.bone_flags[p] & Flags::kParentInverse) == 0) {
      // A skipped parent still needs a model matrix for its inverse. It does not get kEvaluated,
      // which would draw in its other, unused children.
      if ((w.bone_flags[p] & Flags::kEvaluated) == 0) AnimatedModel(w, p, &w.model[p]);
      math::Matrix44InverseRigid(&w.parent_inverse[p], &w.model[p]);
      w.bone_flags[p] |= Flags::kParentInverse;
    }
    // Multiplying this by the parent's model matrix gives the bone's own back, which is how a bone
    // later follows a moved parent.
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
    // Marks the bone for its own children, which come later in this loop.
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
      // The written rotation stays and only the position row comes from following the parent.
      CopyRow(m, follow, 3);
    } else if (position && !rotation) {
      // Saved first, since m is the model matrix itself and the next line overwrites its position.
      const math::Matrix44 written = m;
      m = follow;
      CopyRow(m, written, 3);
    } else if (!rotation && !position) {
      // Nothing was written to this bone, so it follows entirely. With both parts written no
      // branch runs and the model matrix stands as it is.
      m = follow;
    }
    math::Matrix44 pose;
    // Undoes AnimatedModel: as model = bind × transpose(pose), the inverse bind times the model
    // gives transpose(pose), and one more transpose gives the buffer's form.
    math::Matrix44Multiply(&pose, &Node(w, i).inverse_bind, &m);
    math::Matrix44Transpose(&PoseEntry(w, i), &pose);
  }
}

}  // namespace tarn::physics
