#include "game/characters/root_motion.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/quat.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The offset D and the inverse rotation R that take the root's motion out of an entry.
struct RootRemoval {
  math::Vec3f offset;
  math::Vec4f inverse;
};

// Entries to re-root: the count held to [0, capacity].
uint32_t HeldCount(int32_t count, uint32_t capacity) {
  return count <= 0 ? 0u : std::min(uint32_t(count), capacity);
}

// An entry's translation moved by D (start + D when it had none), then turned by R; its rotation
// R ⊗ B, or R alone when it had none.
template <typename Entry>
void EntryReroot(Entry& e, const RootRemoval& r, const math::Vec3f* start) {
  if (e.has_translation == 0) {
    math::Store(e.translation, start != nullptr ? Add(*start, r.offset) : r.offset);
    e.has_translation = 1;
  } else {
    math::Store(e.translation, Add(math::Load(e.translation), r.offset));
  }
  math::Quat inverse;
  math::Store(inverse, r.inverse);
  math::QuatRotateVector3(&inverse, &e.translation);
  if (e.has_rotation == 0) {
    math::Store(e.rotation, r.inverse);
    e.has_rotation = 1;
  } else {
    math::VectorFpScope vector_mode;
    math::Store(e.rotation, math::QuatProduct(r.inverse, math::Load(e.rotation)));
  }
}

}  // namespace

void RootMotionRemove(uint32_t frame, int32_t bone_count, int32_t attachment_count, int32_t part_count,
                      uint32_t bone_table) {
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  PoseRootSample& root = f.root;
  if (root.has_translation == 0 && root.has_rotation == 0) return;
  RootRemoval r{{kPoseZero, kPoseZero, kPoseZero}, {kPoseZero, kPoseZero, kPoseZero, kPoseUnit}};
  if (root.has_translation != 0) {
    const math::Vec3f t = math::Load(root.translation);
    r.offset = {-t.x, -t.y, -t.z};
  }
  if (root.has_rotation != 0) r.inverse = math::QuatConjugate(math::Load(root.rotation));

  if (bone_count >= 1) {
    math::Vec3f rest = {kPoseZero, kPoseZero, kPoseZero};
    if (bone_table != 0) rest = math::Load(GuestRef<render::NodeRecord>(bone_table).rest_translation);
    EntryReroot(f.bones[0], r, &rest);
  }
  // Every entry the count covers is re-rooted once (not the first entry count times).
  for (uint32_t i = 0, n = HeldCount(attachment_count, kPoseAttachmentCount); i < n; ++i)
    EntryReroot(f.attachments[i], r, nullptr);
  for (uint32_t i = 0, n = HeldCount(part_count, kPosePartCount); i < n; ++i) EntryReroot(f.parts[i], r, nullptr);
  root.has_translation = 0;
  root.has_rotation = 0;
}
TARN_GUEST_FUNCTION(RootMotionRemove);

}  // namespace tarn::characters
