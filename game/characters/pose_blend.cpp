/*
 * Adds one evaluated pose frame into another, entry by entry, directly in guest memory.
 * PoseFrameBlend combines the flags and the root first, then follows the record's binding to the
 * mesh set, which gives the count of weight groups and parts, and to the skeleton, which gives the
 * count of bones. Each pair of entries goes with its own weight to the matching entry blend.
 * Results build up in the destination, so it must already hold the frame to build on; its
 * attachments and event rows stay as they were.
 */
#include "game/characters/pose_blend.h"

#include <algorithm>
#include <cstring>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_frame.h"
#include "game/characters/weight_group_sampling.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/quat.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// d += w·s per component, one rounding each as the console's multiply-add.
void AddWeighted(math::Vec3& d, float w, const math::Vec3f& s) {
  const math::Vec3f v = math::Load(d);
  math::Store(d, {math::FusedMultiplyAdd(w, s.x, v.x), math::FusedMultiplyAdd(w, s.y, v.y),
                  math::FusedMultiplyAdd(w, s.z, v.z)});
}

math::Vec3f Difference(const math::Vec3& a, const math::Vec3f& b) {
  const math::Vec3f v = math::Load(a);
  return {v.x - b.x, v.y - b.y, v.z - b.z};
}

// A channel that the destination does not hold yet starts at its neutral value.
void TakeNeutral(uint8_t& has, math::Vec3& value, const math::Vec3f& neutral) {
  // A set flag means that value already holds earlier contributions, which must survive; only a
  // clear flag lets the neutral value overwrite it.
  if (has != 0) return;
  math::Store(value, neutral);
  has = 1;
}
void TakeNeutral(uint8_t& has, math::Quat& value, const math::Vec4f& neutral) {
  if (has != 0) return;
  math::Store(value, neutral);
  has = 1;
}

void AccumulateRotation(math::Quat& d, const math::Vec4f& q, float w) {
  // QuatConcatFraction takes its operands as pointers to stored quaternions, so a computed
  // rotation goes through a local one.
  math::Quat r;
  math::Store(r, q);
  math::QuatConcatFraction(&d, &r, w);
}

float WeightAt(uint32_t array, uint32_t i) { return GuestRef<be<float>>(array + 4 * i); }

// A count past the slots (stale or damaged) reads as full.
uint32_t HeldCount(const WeightGroupSample& g) { return std::min<uint32_t>(g.count, kWeightGroupValueCapacity); }

}  // namespace

void PoseFrameCopy(uint32_t dst, uint32_t src) {
  if (dst == src) return;
  std::memmove(&GuestRef<PoseFrame>(dst), &GuestRef<PoseFrame>(src), sizeof(PoseFrame));
}

// A channel that the source lacks leaves the destination untouched. With weight 0.25, a source x
// of 8 gives x = 2 in a root that held no translation, as the sum starts at 0.
void PoseRootBlend(uint32_t dst, uint32_t src, float weight) {
  PoseRootSample& d = GuestRef<PoseRootSample>(dst);
  const PoseRootSample& s = GuestRef<PoseRootSample>(src);
  if (s.has_translation != 0) {
    TakeNeutral(d.has_translation, d.translation, kPoseDefaultTranslation);
    AddWeighted(d.translation, weight, math::Load(s.translation));
  }
  if (s.has_rotation != 0) {
    TakeNeutral(d.has_rotation, d.rotation, kPoseDefaultRotation);
    math::QuatConcatFraction(&d.rotation, &s.rotation, weight);
  }
}

void PoseBoneBlend(uint32_t dst, uint32_t src, uint32_t bone, float weight) {
  BoneSample& d = GuestRef<BoneSample>(dst);
  const BoneSample& s = GuestRef<BoneSample>(src);
  // The bone's rest pose is its neutral value: a layer adds its difference from it.
  if (s.has_translation != 0) {
    const render::NodeRecord& b = GuestRef<render::NodeRecord>(bone);
    const math::Vec3f rest = math::Load(b.rest_translation);
    TakeNeutral(d.has_translation, d.translation, rest);
    // With a rest x of 10, a sample of 14 and weight 0.5, a bone without a translation starts at
    // 10 and becomes 12. Adding the sample itself would count the rest pose again.
    AddWeighted(d.translation, weight, Difference(s.translation, rest));
  }
  if (s.has_rotation != 0) {
    const render::NodeRecord& b = GuestRef<render::NodeRecord>(bone);
    const math::Vec4f reference = math::Load(b.reference_rotation);
    TakeNeutral(d.has_rotation, d.rotation, reference);
    // The product takes the reference out of the sample: for a unit reference, a sample equal to
    // it gives the identity, so only the turn away from the reference is accumulated.
    AccumulateRotation(d.rotation, math::QuatProduct(math::QuatConjugate(reference), math::Load(s.rotation)), weight);
  }
  if (s.has_scale != 0) {
    TakeNeutral(d.has_scale, d.scale, kPoseDefaultScale);
    // A scale of 3 at weight 0.5 adds 1, which takes a bone without a scale from 1 to 2.
    AddWeighted(d.scale, weight, Difference(s.scale, kPoseDefaultScale));
  }
}

void PosePartBlend(uint32_t dst, uint32_t src, float weight) {
  PartSample& d = GuestRef<PartSample>(dst);
  const PartSample& s = GuestRef<PartSample>(src);
  d.weight = math::FusedMultiplyAdd(weight, s.weight, d.weight);
  d.transform_sampled |= s.transform_sampled;
  // The test is on the accumulated weight, not the source's: a source of weight 0 still blends its
  // transform into a part that already has weight. When the sum is exactly 0 the channels are
  // skipped, but the weight and the sampled flag above are already updated.
  if (float(d.weight) == kPoseZero) return;
  // A channel the source lacks contributes its neutral value to a destination that holds it.
  if (s.has_translation != 0) {
    TakeNeutral(d.has_translation, d.translation, kPoseDefaultTranslation);
    AddWeighted(d.translation, weight, math::Load(s.translation));
  } else if (d.has_translation != 0) {
    AddWeighted(d.translation, weight, kPoseDefaultTranslation);
  }
  if (s.has_rotation != 0) {
    TakeNeutral(d.has_rotation, d.rotation, kPoseDefaultRotation);
    math::QuatConcatFraction(&d.rotation, &s.rotation, weight);
  } else if (d.has_rotation != 0) {
    AccumulateRotation(d.rotation, kPoseDefaultRotation, weight);
  }
  if (s.has_scale != 0) {
    TakeNeutral(d.has_scale, d.scale, kPoseDefaultScale);
    AddWeighted(d.scale, weight, math::Load(s.scale));
  } else if (d.has_scale != 0) {
    AddWeighted(d.scale, weight, kPoseDefaultScale);
  }
}

// Walks both groups once, i in the destination and j in the source, which works only while both
// keep their ids descending. For destination ids 9, 4 and source ids 7, 4, the walk passes 9,
// inserts 7 before 4, then adds the two values of 4, leaving 9, 7, 4.
void WeightGroupMerge(uint32_t dst, uint32_t src, float weight) {
  if (math::MagnitudeBelow(weight, kPoseWeightTolerance)) return;
  WeightGroupSample& d = GuestRef<WeightGroupSample>(dst);
  const WeightGroupSample& s = GuestRef<WeightGroupSample>(src);
  const uint32_t source_count = HeldCount(s);
  uint32_t i = 0, j = 0;
  // The destination's count is read again on each pass because an insertion makes the group
  // longer; the source's count is fixed.
  while (i < HeldCount(d) && j < source_count) {
    const uint8_t id = s.ids[j];
    if (d.ids[i] > id) {
      ++i;
    } else if (d.ids[i] == id) {
      // Only the value changes for an id that both hold; the destination keeps its own run length.
      d.values[i] = math::FusedMultiplyAdd(weight, s.values[j], d.values[i]);
      ++i;
      ++j;
    } else {
      // The new id takes slot i in front of entry i. In a full group it is dropped and entry i
      // stays where it is, to meet the next source id.
      const uint32_t before = HeldCount(d);
      WeightGroupInsert(dst, uint8_t(i), id, s.runs[j], weight * float(s.values[j]));
      if (HeldCount(d) > before) ++i;
      ++j;
    }
  }
  // Here the destination has no entries left to compare, so the remaining source ids are smaller
  // than those it holds and appending them keeps the order. Once the group has 12 entries the rest
  // of the source is dropped.
  for (; j < source_count && HeldCount(d) < kWeightGroupValueCapacity; ++j) {
    const uint32_t c = HeldCount(d);
    d.ids[c] = s.ids[j];
    d.runs[c] = s.runs[j];
    d.values[c] = weight * float(s.values[j]);
    d.count = uint8_t(c + 1);
  }
}

void PoseFrameBlend(uint32_t record, uint32_t dst, uint32_t src, uint32_t weights) {
  PoseFrame& d = GuestRef<PoseFrame>(dst);
  const PoseFrame& s = GuestRef<PoseFrame>(src);
  d.clip_byte |= s.clip_byte;
  d.part_transform |= s.part_transform;
  d.part_weight |= s.part_weight;
  d.weight_group |= s.weight_group;
  const PoseBlendWeights& w = GuestRef<PoseBlendWeights>(weights);
  PoseRootBlend(dst + uint32_t(offsetof(PoseFrame, root)), src + uint32_t(offsetof(PoseFrame, root)),
                WeightAt(w.root_weight, 0));

  const uint32_t binding = GuestRef<CharacterEvalRecord>(record).binding;
  if (binding == 0 || !CharacterEvalAnimated(record)) return;
  const AnimBinding& b = GuestRef<AnimBinding>(binding);
  if (b.render_object == 0) return;
  const uint32_t mesh_set = GuestRef<render::RenderObject>(b.render_object).mesh_set;
  if (mesh_set == 0) return;

  // The mesh set's count may exceed the frame's arrays: entries past them are not blended.
  const uint32_t parts = GuestRef<render::MeshSet>(mesh_set).part_count;
  // The part count drives both arrays, but they differ in size: a mesh set of 40 parts blends 40
  // weight groups and only the first 32 part entries.
  const uint32_t groups = std::min(parts, kPoseWeightGroupCount);
  for (uint32_t i = 0; i < groups; ++i) {
    WeightGroupMerge(dst + uint32_t(offsetof(PoseFrame, weight_groups) + sizeof(WeightGroupSample) * i),
                     src + uint32_t(offsetof(PoseFrame, weight_groups) + sizeof(WeightGroupSample) * i),
                     WeightAt(w.weight_group_weights, i));
    if (i < kPosePartCount) {
      PosePartBlend(dst + uint32_t(offsetof(PoseFrame, parts) + sizeof(PartSample) * i),
                    src + uint32_t(offsetof(PoseFrame, parts) + sizeof(PartSample) * i), WeightAt(w.part_weights, i));
    }
  }

  // The skeleton supplies the node count and the bone table the rest poses that PoseBoneBlend
  // measures from, so bones need both. Groups and parts are already blended at this point.
  if (b.skeleton == 0 || b.bone_table == 0) return;
  const uint32_t bones = std::min<uint32_t>(GuestRef<render::NodeTable>(b.skeleton).node_count, kPoseBoneCount);
  for (uint32_t i = 0; i < bones; ++i) {
    PoseBoneBlend(dst + uint32_t(offsetof(PoseFrame, bones) + sizeof(BoneSample) * i),
                  src + uint32_t(offsetof(PoseFrame, bones) + sizeof(BoneSample) * i),
                  BoneRecordAddress(b.bone_table, i), WeightAt(w.bone_weights, i));
  }
}

}  // namespace tarn::characters
