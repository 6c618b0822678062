#include "game/characters/skeleton_matrices.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/quat.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

using Flags = BoneOverride;

// Where a bone's channels come from this frame.
struct BoneSource {
  uint8_t flags;         // with the channels whose target is missing taken from the frame
  uint32_t target;       // Matrix44, 0 when no channel reads it
  bool parent_relative;  // the target is already relative to the parent
};

struct OverrideTables {
  uint32_t flags;    // one byte per bone, or 0
  uint32_t targets;  // kOverrideSlotCount Matrix44 addresses, or 0
  uint32_t modes;    // kOverrideSlotCount bytes, read only beside targets
};

uint8_t FlagsOf(const OverrideTables& t, uint32_t bone) {
  return t.flags != 0 ? GuestRef<uint8_t>(t.flags + bone) : kOverrideNone;
}

BoneSource SourceOf(const OverrideTables& t, uint32_t bone) {
  BoneSource s{FlagsOf(t, bone), 0, true};
  if ((s.flags & Flags::kFrameChannels) == Flags::kFrameChannels) return s;
  const uint32_t slot = (s.flags >> Flags::kSlotShift) & Flags::kSlotMask;
  if (t.targets != 0) {
    s.target = GuestRef<orvix::be<uint32_t>>(t.targets + uint32_t(sizeof(uint32_t)) * slot);
    if (t.modes != 0) s.parent_relative = GuestRef<uint8_t>(t.modes + slot) >= kOverrideParentRelative;
  }
  if (s.target == 0) s.flags |= Flags::kFrameTranslation | Flags::kFrameRotation;
  return s;
}

void SetColumn3(math::Matrix44& m) {
  for (int r = 0; r < 3; ++r) m.m[r][3] = kPoseZero;
  m.m[3][3] = kPoseUnit;
}

// Rows 0 to 2 of the bone's frame rotation R1 ⊗ (A ⊗ R2), or of its rest rotation matrix.
void FrameRotation(math::Matrix44& m, const BoneSample& sample, const render::NodeRecord& bone,
                   const math::Matrix44& rest) {
  if (sample.has_rotation != 0) {
    math::Quat q;
    {
      math::VectorFpScope vector_mode;
      const math::Vec4f inner = math::QuatProduct(math::Load(sample.rotation), math::Load(bone.second_rest_rotation));
      math::Store(q, math::QuatProduct(math::Load(bone.first_rest_rotation), inner));
    }
    math::QuatToMatrix(&q, &m, 0);
    return;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = rest.m[r][c];
  SetColumn3(m);
}

// The target's rotation rows with a zero translation, brought into the parent's space unless
// given relative to it: T × P⁻¹, so that composing on the parent gives T back. (The parent's
// inverse on the left, P⁻¹ × T, would turn a model-space target by the parent's rotation.)
void TargetRotation(math::Matrix44& m, const math::Matrix44& target, const BoneSource& s,
                    const math::Matrix44& parent_inverse) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = target.m[r][c];
  for (int c = 0; c < 3; ++c) m.m[3][c] = kPoseZero;
  SetColumn3(m);
  if (!s.parent_relative) math::Matrix44MultiplyAffine(&m, &m, &parent_inverse);
}

// The target's translation row, as a point through the parent's inverse unless parent-relative.
math::Vec3f TargetTranslation(const math::Matrix44& target, const BoneSource& s, const math::Matrix44& i) {
  const float x = target.m[3][0], y = target.m[3][1], z = target.m[3][2];
  if (s.parent_relative) return {x, y, z};
  float out[3];
  for (int c = 0; c < 3; ++c) out[c] = ((x * i.m[0][c] + y * i.m[1][c]) + z * i.m[2][c]) + i.m[3][c];
  return {out[0], out[1], out[2]};
}

}  // namespace

void SkeletonMatricesBuild(uint32_t record, uint32_t inverse_root) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  if (e.binding == 0) return;
  const AnimBinding& b = GuestRef<AnimBinding>(e.binding);
  if (b.skeleton == 0 || b.skin_palette == 0 || b.bone_table == 0 || b.render_object == 0) return;
  const render::NodeTable& skeleton = GuestRef<render::NodeTable>(b.skeleton);
  const uint32_t pose = GuestRef<render::RenderObject>(b.render_object).pose;
  if (pose == 0 || skeleton.matrices == 0) return;
  // The skeleton's count is mesh data: held to the frame's bones and the palette's matrices.
  const uint32_t n = std::min({uint32_t(skeleton.node_count), kPoseBoneCount,
                               uint32_t(GuestRef<render::PoseRecord>(pose).node_count)});
  OverrideTables tables{};
  if (e.character_record != 0) {
    const AnimRecord& k = GuestRef<AnimRecord>(e.character_record);
    tables = {k.override_flags, k.override_targets, k.override_targets != 0 ? uint32_t(k.override_modes) : 0u};
  }
  const uint32_t palette = b.skin_palette;
  const auto entry = [palette](uint32_t i) -> math::Matrix44& {
    return GuestRef<math::Matrix44>(palette + render::kPoseMatrixSize * i);
  };

  for (uint32_t i = 0; i < n; ++i) {
    const render::NodeRecord& bone = GuestRef<render::NodeRecord>(BoneRecordAddress(b.bone_table, i));
    const BoneSample& sample = e.frame_a.bones[i];
    const BoneSource s = SourceOf(tables, i);
    const uint8_t parent = bone.node_bytes[render::kNodeParentByte];
    const math::Matrix44 p = parent < i ? entry(parent) : GuestRef<math::Matrix44>(inverse_root);
    math::Matrix44 parent_inverse;
    if (s.target != 0) math::Matrix44InverseAffine(&parent_inverse, &p);
    math::Matrix44& m = entry(i);
    if (s.flags & Flags::kFrameRotation) {
      FrameRotation(m, sample, bone, GuestRef<math::Matrix44>(skeleton.matrices + render::kPoseMatrixSize * i));
    } else {
      TargetRotation(m, GuestRef<math::Matrix44>(s.target), s, parent_inverse);
    }
    math::Vec3f t;
    if (s.flags & Flags::kFrameTranslation) {
      t = math::Load(sample.has_translation != 0 ? sample.translation : bone.rest_translation);
    } else {
      t = TargetTranslation(GuestRef<math::Matrix44>(s.target), s, parent_inverse);
    }
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    math::Matrix44MultiplyAffine(&m, &m, &p);
  }

  for (uint32_t i = 0; i < n; ++i) {
    const render::NodeRecord& bone = GuestRef<render::NodeRecord>(BoneRecordAddress(b.bone_table, i));
    const BoneSample& sample = e.frame_a.bones[i];
    math::Matrix44& m = entry(i);
    if ((FlagsOf(tables, i) & Flags::kFrameScale) && sample.has_scale != 0) {
      const float scale[3] = {sample.scale.x, sample.scale.y, sample.scale.z};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = m.m[r][c] * scale[r];
    }
    math::Matrix44MultiplyAffine(&m, &bone.inverse_bind, &m);
    math::Matrix44Transpose(&m, &m);
  }
}
TARN_GUEST_FUNCTION(SkeletonMatricesBuild);

}  // namespace tarn::characters
