/*
 * Carries one evaluated pose from frame A to the character record, the render side, the
 * attachments and the event handlers. CharacterPoseApply has PoseRootTransformBuild produce the
 * root matrix R, then RootInverseBuild derives B from it. The mesh part, skeleton and attachment
 * steps all receive B, so it must be finished before they run. Events are dispatched last, for
 * characters without the animated bit too.
 */
#include "game/characters/pose_apply.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/anim_events.h"
#include "game/characters/attachment_pose.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/mesh_part_pose.h"
#include "game/characters/pose_frame.h"
#include "game/characters/skeleton_matrices.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/quat.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/pose_record.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;
using objects::ObjectTypeBits;

namespace {

// AttachmentsPoseApply's mode as the pose application passes it.
constexpr uint32_t kAttachmentsFromPose = 1;
// Type word bits of the game object that the pose application reads.
constexpr uint32_t kNotifiesLinked = ObjectTypeBits::kPhysicsRep;
constexpr uint32_t kHasAttachments = ObjectTypeBits::kPartsObject;

void SetIdentity(math::Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kPoseUnit : kPoseZero;
}

void CopyRow(math::Vec3& to, const math::Matrix44& m, int row) {
  to.x = m.m[row][0];
  to.y = m.m[row][1];
  to.z = m.m[row][2];
}

// B: the inverse of the root motion R.
void RootInverseBuild(math::Matrix44& b, const math::Matrix44& r, const PoseRootSample& root) {
  // With a rotation, negating the translation would not undo R, so the full affine inverse is
  // needed.
  if (root.has_rotation != 0) {
    math::Matrix44InverseAffine(&b, &r);
    return;
  }
  // Without a rotation R is an identity with the translation in row 3, so negating that row
  // inverts it: (2, 0, 5) becomes (-2, 0, -5). With no translation either, B stays the identity.
  SetIdentity(b);
  if (root.has_translation != 0)
    for (int c = 0; c < 3; ++c) b.m[3][c] = -float(r.m[3][c]);
}

}  // namespace

void PoseRootTransformBuild(uint32_t record, uint32_t out) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  const PoseRootSample& root = e.frame_a.root;
  AnimRecord& k = GuestRef<AnimRecord>(e.character_record);
  math::Matrix44& m = GuestRef<math::Matrix44>(out);
  if (root.has_rotation == 0) {
    SetIdentity(m);
    k.row1 = {kPoseZero, kPoseUnit, kPoseZero};
    k.row2 = {kPoseZero, kPoseZero, kPoseUnit};
  } else {
    math::QuatToMatrix(&root.rotation, &m, 1);
    CopyRow(k.row1, m, 1);
    CopyRow(k.row2, m, 2);
  }
  const math::Vec3 t = root.has_translation != 0 ? root.translation : math::Vec3{kPoseZero, kPoseZero, kPoseZero};
  // Written after both branches because SetIdentity clears row 3 and would erase the translation.
  m.m[3][0] = t.x;
  m.m[3][1] = t.y;
  m.m[3][2] = t.z;
  // The position is replaced, not added to, so a frame without root translation sets it to zero.
  k.position = t;
}
TARN_GUEST_FUNCTION(PoseRootTransformBuild);

void CharacterPoseApply(uint32_t record) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  // Both records are the caller's: without them there is no character to pose.
  if (e.character_record == 0 || e.binding == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "CharacterPoseApply: record {:08X} is bound to no character", record);
    return;
  }
  bridge::GuestStackFrame frame;
  const auto r = frame.Local<math::Matrix44>();
  const auto b = frame.Local<math::Matrix44>();
  // Runs ahead of the animated test, so the character record gets its position and rows even when
  // no part of the body is posed.
  PoseRootTransformBuild(record, r.address());
  RootInverseBuild(*b, *r, e.frame_a.root);

  AnimRecord& k = GuestRef<AnimRecord>(e.character_record);
  const uint32_t object = e.game_object;
  // A missing object reads as type 0, which fails both bit tests below and so skips the linked
  // object and the attachments.
  const uint32_t type = object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).type) : 0u;
  const uint32_t render_object = GuestRef<AnimBinding>(e.binding).render_object;
  if (k.state_flags & kCharacterAnimated) {
    if (render_object != 0) {
      MeshPartsPoseApply(record, b.address());
      if (e.skeleton_flag != 0) {
        SkeletonMatricesBuild(record, b.address());
        // Set after the matrices have been built, and left as it was when the record has no
        // skeleton.
        k.skeleton_flags |= kCharacterPaletteBuilt;
        if (type & kNotifiesLinked) {
          if (const uint32_t linked = objects::GetLinkedObjectIfIdle(object); linked != 0)
            GuestRef<objects::LinkedRecordHead>(linked).skeleton_posed = 1;
        }
      }
    }
    // Outside the render object test, so attachments are posed even for a character that has no
    // render object.
    if (type & kHasAttachments) AttachmentsPoseApply(record, b.address(), kAttachmentsFromPose);
  } else if (render_object != 0) {
    render::ClearPendingEntries(render_object);
  }
  AnimEventsDispatch(record);
}
TARN_GUEST_FUNCTION(CharacterPoseApply);

}  // namespace tarn::characters
