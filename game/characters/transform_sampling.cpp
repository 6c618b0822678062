/*
 * Samples one animation track into a root, bone, attachment or part entry. Each worker fills a
 * Target with pointers into its entry and runs SampleTrack, which passes every channel that has a
 * curve to SampleChannel and then turns gathered angles into a quaternion. The root worker
 * rebuilds the record's root and inverse root matrices from its entry. Attachments and parts are
 * then moved through the inverse matrix, so the root track, or RootMatricesReset, has to come
 * before them. The entry's flags outlive a call, so a later track builds on what an earlier one
 * wrote.
 */
#include "game/characters/transform_sampling.h"

#include <algorithm>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/math/quat.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

enum class Worker { kRoot, kBone, kAttachment, kPart };

// The destination of one call: pointers into the entry (scale and the part fields only where the
// entry has them) and the worker's own state for the call.
struct Target {
  // The worker kind selects the few channels that act differently for attachments and parts; the
  // pointers cover the rest.
  Worker worker;
  math::Vec3* translation;
  math::Quat* rotation;
  math::Vec3* scale;
  uint8_t* has_translation;
  uint8_t* has_rotation;
  uint8_t* has_scale;
  math::Vec3 translation_default;
  float angles[3] = {kPoseZero, kPoseZero, kPoseZero};
  // These two flags describe the current call only, unlike the entry's has_rotation, which may
  // already be set by an earlier track. SampleTrack needs both to decide whether the angles become
  // the rotation.
  bool angles_sampled = false;
  bool quat_sampled = false;
};

void SetComponent(math::Vec3* v, int k, float value) {
  if (k == 0) v->x = value;
  else if (k == 1) v->y = value;
  else v->z = value;
}

// One component of a group; a group whose flag was clear gets its other components' defaults.
void SampleComponent(math::Vec3* group, uint8_t* flag, const math::Vec3& defaults, int k, float value) {
  // The defaults go in once, with the first component. With defaults (1, 2, 3) and a clear flag, a
  // Y value of 5 gives (1, 5, 3); an X value of 4 after it finds the flag set and gives (4, 5, 3).
  if (*flag == 0) {
    *group = defaults;
    *flag = 1;
  }
  SetComponent(group, k, value);
}

float SwitchThreshold() { return render::TitleK(render::kEulerAngleScaleAddress); }

// Returns whether the channel was a transform channel (the part's transform-sampled flag).
bool SampleChannel(Target& t, uint32_t entry, uint32_t id, uint32_t curve, uint16_t key, float time) {
  const math::Vec3 unit{kPoseUnit, kPoseUnit, kPoseUnit};
  switch (TransformChannelId(id)) {
    case TransformChannelId::kTranslation:
      CurveSampleB(curve, key, time, t.translation);
      *t.has_translation = 1;
      return true;
    case TransformChannelId::kAngles:
      if (t.worker == Worker::kPart) {
        CurveSampleB(curve, key, time, t.translation);
        *t.has_translation = 1;
        return true;
      }
      {
        // Target keeps the angles as an array so that single-angle channels can index them, while
        // CurveSampleB fills a Vec3, hence the copy in and out.
        math::Vec3 a{t.angles[0], t.angles[1], t.angles[2]};
        CurveSampleB(curve, key, time, &a);
        t.angles[0] = a.x, t.angles[1] = a.y, t.angles[2] = a.z;
      }
      t.angles_sampled = true;
      *t.has_rotation = 1;
      return true;
    case TransformChannelId::kScale:
      // The root worker passes null for both the scale and its flag, so this test must come before
      // either is written. A scale channel on a root track has no effect.
      if (t.scale == nullptr) return false;
      CurveSampleB(curve, key, time, t.scale);
      *t.has_scale = 1;
      return true;
    case TransformChannelId::kRotation:
      CurveSampleC(curve, key, time, t.rotation);
      *t.has_rotation = 1;
      // A quaternion sampled in this call wins over angles sampled in it, whichever channel comes
      // first, because the angles are converted only after the loop and only while this flag is
      // clear.
      t.quat_sampled = true;
      return true;
    case TransformChannelId::kTranslationX:
    case TransformChannelId::kTranslationY:
    case TransformChannelId::kTranslationZ: {
      const int k = id == uint32_t(TransformChannelId::kTranslationX)   ? 0
                    : id == uint32_t(TransformChannelId::kTranslationY) ? 1
                                                                         : 2;
      SampleComponent(t.translation, t.has_translation, t.translation_default, k, CurveSampleA(curve, key, time));
      return true;
    }
    case TransformChannelId::kAngleX:
    case TransformChannelId::kAngleY:
    case TransformChannelId::kAngleZ: {
      const int k = id == uint32_t(TransformChannelId::kAngleX) ? 0 : id == uint32_t(TransformChannelId::kAngleY) ? 1 : 2;
      // Angles without a channel of their own count as zero: a lone kAngleY channel with value 0.5
      // gives (0, 0.5, 0). If an earlier track has set the flag, the zeros come from the Target's
      // initializers instead.
      if (*t.has_rotation == 0) {
        t.angles[0] = t.angles[1] = t.angles[2] = kPoseZero;
        *t.has_rotation = 1;
      }
      t.angles[k] = CurveSampleA(curve, key, time);
      t.angles_sampled = true;
      return true;
    }
    case TransformChannelId::kScaleX:
    case TransformChannelId::kScaleY:
    case TransformChannelId::kScaleZ: {
      if (t.scale == nullptr) return false;
      const int k = id == uint32_t(TransformChannelId::kScaleX) ? 0 : id == uint32_t(TransformChannelId::kScaleY) ? 1 : 2;
      SampleComponent(t.scale, t.has_scale, unit, k, CurveSampleA(curve, key, time));
      return true;
    }
    case TransformChannelId::kWeightReduction:
      if (t.worker == Worker::kPart) {
        PartSample& p = GuestRef<PartSample>(entry);
        // The curve holds the share to take away, and the result multiplies the weight already in
        // the entry. A weight of 0.8 with a sample of 0.25 becomes 0.8 * 0.75 = 0.6, and further
        // reductions compound.
        const float factor = kPoseUnit - CurveSampleA(curve, key, time);
        p.weight = float(p.weight) * factor;
      }
      return false;
    // The switch compares the value of the key itself and passes no time, so nothing is blended
    // between keys. It works one way for each kind: an attachment is only ever turned on here and
    // a part's weight only ever set to zero, so the opposite state has to be in the entry
    // beforehand.
    case TransformChannelId::kSwitch: {
      if (t.worker == Worker::kAttachment) {
        if (CurveKeyValue(curve, key) >= SwitchThreshold()) GuestRef<AttachmentSample>(entry).switched_on = 1;
      } else if (t.worker == Worker::kPart) {
        if (CurveKeyValue(curve, key) < SwitchThreshold()) GuestRef<PartSample>(entry).weight = kPoseZero;
      }
      return false;
    }
  }
  // An id that is not in the enum is still a valid value of its fixed uint32_t type; it matches no
  // case and arrives here with the entry unchanged.
  return false;
}

// The sampling loop and the Euler conversion shared by the four workers.
void SampleTrack(Target& t, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  const AnimTrack& tr = GuestRef<AnimTrack>(track);
  const AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  // A cursor made for fewer channels has no key cursor for the rest.
  const uint32_t channels = std::min<uint32_t>(tr.channel_count, c.capacity);
  for (uint32_t j = 0; j < channels; ++j) {
    const AnimChannel& channel = tr.channels[j];
    const uint32_t curve = channel.curve;
    // A channel without a curve is passed over and sets no flag, so its component counts as not
    // sampled.
    if (curve == 0) continue;
    const bool transform = SampleChannel(t, entry, channel.id, curve, c.key_cursors[j], time);
    // Weight and switch channels return false, so a part whose track has only those does not get
    // the flag.
    if (transform && t.worker == Worker::kPart) GuestRef<PartSample>(entry).transform_sampled = 1;
  }
  // Angles from an earlier track are not kept: without angle channels of its own the call leaves
  // the rotation as that track wrote it.
  if (*t.has_rotation != 0 && !t.quat_sampled && t.angles_sampled)
    math::Store(*t.rotation, render::EulerAnglesToQuat(t.angles[0], t.angles[1], t.angles[2]));
}

void SetIdentity(math::Matrix44& m) {
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) m.m[i][k] = i == k ? kPoseUnit : kPoseZero;
}

// Translation sits in row 3 of these matrices. When the entry has neither rotation nor
// translation, both matrices keep their earlier contents.
void RootMatricesRebuild(CharacterEvalRecord& r, const PoseRootSample& root) {
  math::Matrix44& m = r.root_matrix;
  math::Matrix44& inv = r.inverse_root_matrix;
  const math::Vec3& t = root.translation;
  if (root.has_rotation != 0 && root.has_translation != 0) {
    m.m[3][0] = float(t.x), m.m[3][1] = float(t.y), m.m[3][2] = float(t.z);
    math::QuatToMatrix(&root.rotation, &m, 0);
    math::Matrix44InverseRigid(&inv, &m);
  } else if (root.has_rotation != 0) {
    math::QuatToMatrix(&root.rotation, &m, 1);
    // With no translation the inverse is just the transpose of the 3x3 rotation; that holds only
    // while the matrix carries no scale. The loop also clears the last row and column of the
    // inverse.
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) inv.m[i][k] = float(m.m[k][i]);
      inv.m[i][3] = kPoseZero;
      inv.m[3][i] = kPoseZero;
    }
    inv.m[3][3] = kPoseUnit;
  } else if (root.has_translation != 0) {
    SetIdentity(m);
    SetIdentity(inv);
    m.m[3][0] = float(t.x), m.m[3][1] = float(t.y), m.m[3][2] = float(t.z);
    // Without rotation, negating the offset is enough: a root at (2, 0, 5) gives an inverse with
    // (-2, 0, -5) in row 3.
    inv.m[3][0] = -float(t.x), inv.m[3][1] = -float(t.y), inv.m[3][2] = -float(t.z);
  }
}

// Translation and rotation of an attachment or part entry into the root's space.
void ToRootSpace(const math::Matrix44& m, uint8_t has_translation, math::Vec3& translation, uint8_t has_rotation,
                 math::Quat& rotation) {
  if (has_translation != 0) {
    const float x = translation.x, y = translation.y, z = translation.z;
    float out[3];
    // The nesting of the additions fixes the rounding; regrouping the terms can change the last
    // bits of the result.
    for (int k = 0; k < 3; ++k)
      out[k] = float(m.m[3][k]) + (x * float(m.m[0][k]) + (z * float(m.m[2][k]) + y * float(m.m[1][k])));
    translation = {out[0], out[1], out[2]};
  }
  if (has_rotation != 0) {
    math::Quat b;
    math::MatrixToQuat(&b, &m);
    // Quaternion products do not commute: the entry's rotation stays on the left and the matrix's
    // on the right.
    math::Store(rotation, math::QuatProduct(math::Load(rotation), math::Load(b)));
  }
}

const math::Vec3 kZeroVec{kPoseZero, kPoseZero, kPoseZero};

}  // namespace

void RootMatricesReset(uint32_t record) {
  CharacterEvalRecord& r = GuestRef<CharacterEvalRecord>(record);
  SetIdentity(r.root_matrix);
  SetIdentity(r.inverse_root_matrix);
}

void AnimEvalRootTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  PoseRootSample& e = GuestRef<PoseRootSample>(entry);
  Target t{Worker::kRoot, &e.translation, &e.rotation, nullptr, &e.has_translation, &e.has_rotation, nullptr, kZeroVec};
  SampleTrack(t, entry, cursor, track, time);
  // The rebuild goes by the entry's flags, so a translation left by an earlier track still counts
  // when this one sampled only a rotation.
  RootMatricesRebuild(GuestRef<CharacterEvalRecord>(record), e);
}

void AnimEvalBoneTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  BoneSample& e = GuestRef<BoneSample>(entry);
  math::Vec3 rest = kZeroVec;
  const uint32_t binding = GuestRef<CharacterEvalRecord>(record).binding;
  const uint8_t bone = GuestRef<AnimTrackCursor>(cursor).target;
  // The rest translation stays zero when the record has no binding, the target is outside the
  // pose's bones or the binding has no bone table. The range test also keeps the bone index from
  // reaching past the table's pose bones.
  if (binding != 0 && bone < kPoseBoneCount) {
    const uint32_t table = GuestRef<AnimBinding>(binding).bone_table;
    if (table != 0) rest = GuestRef<render::NodeRecord>(BoneRecordAddress(table, bone)).rest_translation;
  }
  Target t{Worker::kBone, &e.translation, &e.rotation, &e.scale, &e.has_translation, &e.has_rotation, &e.has_scale, rest};
  SampleTrack(t, entry, cursor, track, time);
}

void AnimEvalAttachmentTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  AttachmentSample& e = GuestRef<AttachmentSample>(entry);
  Target t{Worker::kAttachment, &e.translation, &e.rotation, &e.scale, &e.has_translation, &e.has_rotation,
           &e.has_scale, kZeroVec};
  SampleTrack(t, entry, cursor, track, time);
  // This runs after SampleTrack, since the rotation is complete only once the angles have been
  // converted.
  ToRootSpace(GuestRef<CharacterEvalRecord>(record).inverse_root_matrix, e.has_translation, e.translation,
              e.has_rotation, e.rotation);
}

void AnimEvalPartTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time) {
  PartSample& e = GuestRef<PartSample>(entry);
  Target t{Worker::kPart, &e.translation, &e.rotation, &e.scale, &e.has_translation, &e.has_rotation, &e.has_scale,
           kZeroVec};
  SampleTrack(t, entry, cursor, track, time);
  ToRootSpace(GuestRef<CharacterEvalRecord>(record).inverse_root_matrix, e.has_translation, e.translation,
              e.has_rotation, e.rotation);
}

}  // namespace tarn::characters
