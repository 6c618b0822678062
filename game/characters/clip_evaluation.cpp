#include "game/characters/clip_evaluation.h"

#include <algorithm>
#include <cstddef>

#include "game/characters/character_eval_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/pose_frame.h"
#include "game/characters/transform_sampling.h"
#include "game/characters/weight_group_sampling.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// Where entry n of one of the frame's arrays lies, or 0 when n is past the array: a target index
// below the unbound marker still overruns the 64- and 32-entry arrays.
struct FrameArray {
  const char* name;
  uint32_t offset;
  uint32_t entry_size;
  uint32_t count;
};
constexpr FrameArray kBones{"bone", offsetof(PoseFrame, bones), sizeof(BoneSample), kPoseBoneCount};
constexpr FrameArray kWeightGroups{"weight group", offsetof(PoseFrame, weight_groups), sizeof(WeightGroupSample),
                                   kPoseWeightGroupCount};
constexpr FrameArray kAttachments{"attachment", offsetof(PoseFrame, attachments), sizeof(AttachmentSample),
                                  kPoseAttachmentCount};
constexpr FrameArray kParts{"mesh part", offsetof(PoseFrame, parts), sizeof(PartSample), kPosePartCount};

uint32_t EntryAt(uint32_t frame, const FrameArray& a, uint32_t n, uint32_t track_index) {
  if (n >= a.count) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "AnimEvalClip: track {} aims at {} entry {} of {}; skipped", track_index,
                            a.name, n, a.count);
    return 0;
  }
  return frame + a.offset + n * a.entry_size;
}

// A part weight fell below the unit: the frame's part-weight flag, never cleared here.
void NoteWeight(PoseFrame& f, const PartSample& p) {
  if (float(p.weight) < kPoseUnit) f.part_weight = 1;
}

// Kind 6: each channel's value (the last sampled one for a channel without a curve, the unit before
// the first) multiplies the weight of the part its target names.
void MultiplyPartWeights(uint32_t frame, uint32_t cursor, uint32_t track, float time, uint32_t track_index) {
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  const AnimTrack& t = GuestRef<AnimTrack>(track);
  const AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  // A cursor made for fewer channels has no key cursor for the rest.
  const uint32_t channels = std::min<uint32_t>(t.channel_count, c.capacity);
  float v = kPoseUnit;
  for (uint32_t j = 0; j < channels; ++j) {
    const AnimChannel& channel = t.channels[j];
    const uint32_t curve = channel.curve;
    if (curve != 0) v = CurveSampleA(curve, c.key_cursors[j], time);
    const uint8_t p = uint8_t(uint32_t(channel.target) & 0xFF);
    if (p == kPartWeightNoTarget) continue;
    const uint32_t entry = EntryAt(frame, kParts, p, track_index);
    if (entry == 0) continue;
    PartSample& part = GuestRef<PartSample>(entry);
    part.weight = float(part.weight) * v;
    NoteWeight(f, part);
  }
}

void EvalTargetTrack(uint32_t record, uint32_t frame, uint8_t kind, uint8_t n, uint32_t cursor, uint32_t track,
                     float time, uint32_t i) {
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  switch (kind) {
    case AnimTrackKind::kBone:
      if (const uint32_t e = EntryAt(frame, kBones, n, i); e != 0) AnimEvalBoneTrack(record, e, cursor, track, time);
      break;
    case AnimTrackKind::kWeightGroup:
      if (const uint32_t e = EntryAt(frame, kWeightGroups, n, i); e != 0) {
        AnimEvalWeightGroupTrack(record, e, cursor, track, time);
        if (GuestRef<WeightGroupSample>(e).count != 0) f.weight_group = 1;
      }
      break;
    case AnimTrackKind::kAttachment:
      if (const uint32_t e = EntryAt(frame, kAttachments, n, i); e != 0)
        AnimEvalAttachmentTrack(record, e, cursor, track, time);
      break;
    case AnimTrackKind::kPart:
      if (const uint32_t e = EntryAt(frame, kParts, n, i); e != 0) {
        AnimEvalPartTrack(record, e, cursor, track, time);
        const PartSample& p = GuestRef<PartSample>(e);
        f.part_transform = uint8_t(f.part_transform | p.transform_sampled);
        NoteWeight(f, p);
      }
      break;
  }
}

}  // namespace

void AnimEvalClip(uint32_t record, uint32_t frame, uint32_t state, uint32_t clip) {
  const AnimSegment& s = GuestRef<AnimSegment>(clip);
  const AnimLeafPlayback& st = GuestRef<AnimLeafPlayback>(state);
  GuestRef<PoseFrame>(frame).clip_byte = s.clip_byte;
  const bool full = CharacterEvalAnimated(record);
  RootMatricesReset(record);
  const float time = st.time;
  // A state fitted to a smaller clip has no cursor for the further tracks.
  const uint32_t n = std::min<uint32_t>(s.track_count, st.capacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t track = s.tracks[i];
    const uint32_t cursor = st.cursors[i];
    if (track == 0 || cursor == 0) continue;
    const uint8_t kind = GuestRef<AnimTrack>(track).kind;
    if (kind == AnimTrackKind::kRoot) {
      AnimEvalRootTrack(record, frame + uint32_t(offsetof(PoseFrame, root)), cursor, track, time);
      continue;
    }
    if (!full) continue;
    if (kind == AnimTrackKind::kPartWeight) {
      MultiplyPartWeights(frame, cursor, track, time, i);
      continue;
    }
    const uint8_t target = GuestRef<AnimTrackCursor>(cursor).target;
    if (target == kTrackNotBound) continue;
    EvalTargetTrack(record, frame, kind, target, cursor, track, time, i);
  }
}

}  // namespace tarn::characters
