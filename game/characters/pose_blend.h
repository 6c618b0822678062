// Pose frame copy and the layer blend: each evaluated layer (frame B) is added into the blended
// frame (frame A) with its per-element weights. Blending accumulates: a destination channel that
// holds no value yet starts at its neutral value (a default, or the bone's reference), then every
// source that holds the channel adds its weighted contribution. Translations and scales add,
// rotations compose through QuatConcatFraction, part weights add, flags OR, and weight groups merge
// by id. All arguments are guest addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The per-layer weights that the blend reads: one float per frame element, indexed like the
// frame's entries. The pointers point into the record's own float storage.
struct PoseBlendWeights {
  be<uint32_t> root_weight;  // one float
  be<uint32_t> leading;
  be<uint32_t> bone_weights;
  be<uint32_t> weight_group_weights;
  be<uint32_t> attachment_weights;
  be<uint32_t> part_weights;
  be<uint32_t> single_weights[2];
  // Elements of the leading array, bones, weight groups, attachments and mesh parts.
  be<uint32_t> counts[5];
  be<uint32_t> unused52[3];
  be<uint32_t> total_weight_count;  // floats of the storage from the root weight on
  be<uint32_t> unused68[3];
  be<float> storage[1];  // total_weight_count of them
};
static_assert(offsetof(PoseBlendWeights, bone_weights) == 8 && offsetof(PoseBlendWeights, part_weights) == 20);
static_assert(offsetof(PoseBlendWeights, counts) == 32 && offsetof(PoseBlendWeights, total_weight_count) == 64);
static_assert(offsetof(PoseBlendWeights, storage) == 80);

inline uint32_t PoseBlendWeightsSize(uint32_t total_weight_count) {
  return uint32_t(offsetof(PoseBlendWeights, storage)) + 4 * total_weight_count;
}

// What a channel that a layer does not carry stands for.
inline constexpr math::Vec3f kPoseDefaultTranslation{0.0f, 0.0f, 0.0f};
inline constexpr math::Vec4f kPoseDefaultRotation{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr math::Vec3f kPoseDefaultScale{1.0f, 1.0f, 1.0f};

// dst becomes a copy of src, every field including the event rows.
void PoseFrameCopy(uint32_t dst, uint32_t src);
// Blends src into dst with weights (a PoseBlendWeights) for the character of record (a
// CharacterEvalRecord): the summary flags and the root always; the weight groups and mesh parts
// only for an animated character whose render object has a mesh set, and the bones only when the
// binding also has a skeleton. Counts of the mesh data are held to the frame's capacities.
void PoseFrameBlend(uint32_t record, uint32_t dst, uint32_t src, uint32_t weights);

// The blends of one entry: a PoseRootSample, a BoneSample with the BoneRecord of the same bone,
// a PartSample, a WeightGroupSample.
void PoseRootBlend(uint32_t dst, uint32_t src, float weight);
void PoseBoneBlend(uint32_t dst, uint32_t src, uint32_t bone, float weight);
void PosePartBlend(uint32_t dst, uint32_t src, float weight);
// Merges src's values into dst by id, keeping the descending order; equal ids add, new ids take
// the source's run length. Nothing for a weight whose magnitude is below kPoseWeightTolerance.
void WeightGroupMerge(uint32_t dst, uint32_t src, float weight);

}  // namespace tarn::characters
