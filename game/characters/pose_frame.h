// One evaluated animation frame of a character (PoseFrame): the root transform, the bone,
// weight-group, attachment and mesh-part entries, four summary flags and the frame's event rows;
// and the channel records of a clip's tracks that fill it. The has-flags decide what an entry
// carries: values behind a clear flag are stale and never read, so a reset touches flags, counts
// and part weights only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The identity diagonal and reset weight, and the identity off-diagonal and missing component.
inline constexpr float kPoseUnit = 1.0f;
inline constexpr float kPoseZero = 0.0f;
// Weights this close to the unit count as whole; also how far before its last frame a clip whose
// time is set past the end stops.
inline constexpr float kPoseWeightTolerance = 1.0e-3f;

inline constexpr uint32_t kPoseBoneCount = 128;
inline constexpr uint32_t kPoseWeightGroupCount = 64;
inline constexpr uint32_t kPoseAttachmentCount = 64;
inline constexpr uint32_t kPosePartCount = 32;
inline constexpr uint32_t kPoseEventCapacity = 255;
inline constexpr uint32_t kWeightGroupValueCapacity = 12;
// A track cursor's target index that names no entry.
inline constexpr uint8_t kTrackNotBound = 128;

struct PoseRootSample {
  uint8_t has_translation;
  uint8_t has_rotation;
  be<uint16_t> unused2;
  math::Vec3 translation;
  math::Quat rotation;
};
static_assert(offsetof(PoseRootSample, translation) == 4 && offsetof(PoseRootSample, rotation) == 16);
static_assert(sizeof(PoseRootSample) == 32);

struct BoneSample {
  uint8_t has_translation;
  uint8_t has_rotation;
  uint8_t has_scale;
  uint8_t unused3;
  math::Vec3 translation;
  math::Quat rotation;
  math::Vec3 scale;
};
static_assert(offsetof(BoneSample, translation) == 4 && offsetof(BoneSample, rotation) == 16);
static_assert(offsetof(BoneSample, scale) == 32 && sizeof(BoneSample) == 44);

// Entry k of ids, runs and values belongs together; ids are kept in descending order.
struct WeightGroupSample {
  uint8_t count;
  uint8_t ids[kWeightGroupValueCapacity];
  uint8_t runs[kWeightGroupValueCapacity];
  uint8_t padding25[3];
  be<float> values[kWeightGroupValueCapacity];
};
static_assert(offsetof(WeightGroupSample, ids) == 1 && offsetof(WeightGroupSample, runs) == 13);
static_assert(offsetof(WeightGroupSample, values) == 28 && sizeof(WeightGroupSample) == 76);

struct AttachmentSample {
  uint8_t switched_on;
  uint8_t has_translation;
  uint8_t has_rotation;
  uint8_t has_scale;
  math::Vec3 translation;
  math::Quat rotation;
  math::Vec3 scale;
};
static_assert(offsetof(AttachmentSample, translation) == 4 && offsetof(AttachmentSample, rotation) == 16);
static_assert(offsetof(AttachmentSample, scale) == 32 && sizeof(AttachmentSample) == 44);

struct PartSample {
  be<float> weight;
  uint8_t transform_sampled;
  uint8_t has_translation;
  uint8_t has_rotation;
  uint8_t has_scale;
  math::Vec3 translation;
  math::Quat rotation;
  math::Vec3 scale;
};
static_assert(offsetof(PartSample, transform_sampled) == 4 && offsetof(PartSample, translation) == 8);
static_assert(offsetof(PartSample, rotation) == 20 && offsetof(PartSample, scale) == 36);
static_assert(sizeof(PartSample) == 48);

struct PoseFrame {
  uint8_t clip_byte;        // ORed over the layers; non-zero switches attachments by the frame
  uint8_t part_transform;   // a mesh-part entry received a transform
  uint8_t part_weight;      // a mesh-part weight fell below the unit; never cleared by evaluation
  uint8_t weight_group;     // a weight-group entry holds a value
  PoseRootSample root;
  BoneSample bones[kPoseBoneCount];
  WeightGroupSample weight_groups[kPoseWeightGroupCount];
  AttachmentSample attachments[kPoseAttachmentCount];
  PartSample parts[kPosePartCount];
  // Row i of the four arrays is one event (PoseFrameEvent); rows below event_count are valid.
  be<uint32_t> event_records[kPoseEventCapacity];  // script values for the collector
  be<uint16_t> event_layer_ids[kPoseEventCapacity];
  uint8_t event_bytes[kPoseEventCapacity];
  uint8_t padding16669[3];
  be<float> event_layer_weights[kPoseEventCapacity];
  uint8_t event_count;
  uint8_t padding17693[3];
};
static_assert(offsetof(PoseFrame, root) == 4 && offsetof(PoseFrame, bones) == 36);
static_assert(offsetof(PoseFrame, weight_groups) == 5668 && offsetof(PoseFrame, attachments) == 10532);
static_assert(offsetof(PoseFrame, parts) == 13348 && offsetof(PoseFrame, event_records) == 14884);
static_assert(offsetof(PoseFrame, event_layer_ids) == 15904 && offsetof(PoseFrame, event_bytes) == 16414);
static_assert(offsetof(PoseFrame, event_layer_weights) == 16672 && offsetof(PoseFrame, event_count) == 17692);
static_assert(sizeof(PoseFrame) == 17696);

// One channel of a clip's track: what it animates (channel id), the binding word (its low byte
// is the target of track kinds 5 and 6) and its curve (a keyframe track, 0 = none).
struct AnimChannel {
  be<uint32_t> id;
  be<uint32_t> target;
  be<uint32_t> curve;
};
static_assert(offsetof(AnimChannel, target) == 4 && offsetof(AnimChannel, curve) == 8);
static_assert(sizeof(AnimChannel) == 12);

// A node track set: the channels of one target of a clip, kind 1 being the root.
struct AnimTrack {
  be<uint32_t> node_id;
  uint8_t kind;
  uint8_t channel_count;
  uint8_t padding6[2];
  AnimChannel channels[1];  // channel_count of them
};
static_assert(offsetof(AnimTrack, kind) == 4 && offsetof(AnimTrack, channel_count) == 5);
static_assert(offsetof(AnimTrack, channels) == 8);

// The kind byte of an AnimTrack: what its channels animate.
struct AnimTrackKind {
  static constexpr uint8_t kRoot = 1;
  static constexpr uint8_t kBone = 2;
  static constexpr uint8_t kNodeRecord = 3;  // a record of the node table's second list
  static constexpr uint8_t kTargetless = 4;
  static constexpr uint8_t kWeightGroup = 5;
  static constexpr uint8_t kPartWeight = 6;  // multiplies mesh-part weights
  static constexpr uint8_t kAttachment = 7;
  static constexpr uint8_t kPart = 8;
};

inline uint32_t AnimTrackSize(uint32_t channel_count) {
  return uint32_t(offsetof(AnimTrack, channels)) + channel_count * uint32_t(sizeof(AnimChannel));
}

}  // namespace tarn::characters
