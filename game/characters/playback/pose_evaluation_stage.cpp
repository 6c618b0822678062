/*
 * Turns the sample requests of a pass into one blended pose in frame A of the evaluation record.
 * Each request places its leaf's cursor in the clip chain, samples the clip into frame B and
 * blends that into frame A under its weight mask, so frame A is reset once per pass and frame B
 * once per request. The pose snapshot then carries the result to the next evaluation: with the
 * motion mask flag set, the earlier snapshot is blended in before the new pose replaces it.
 */
#include "game/characters/playback/pose_evaluation_stage.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/clip_evaluation.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/characters/playback/root_velocity.h"
#include "game/characters/pose_blend.h"
#include "game/characters/pose_snapshot_blend.h"
#include "game/characters/root_motion.h"
#include "game/core/guest_ref.h"
#include "game/objects/anim_chain_sample.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The mask floats of the single weights b and c, as the layout places them.
inline constexpr uint32_t kMaskFloatB = 1;
inline constexpr uint32_t kMaskFloatC = 2;
// The leaf state's state byte before the chain sampler places it.
inline constexpr uint8_t kCursorSampling = 2;

uint32_t EvalFrameA(uint32_t record) { return record + uint32_t(offsetof(CharacterEvalRecord, frame_a)); }
uint32_t EvalFrameB(uint32_t record) { return record + uint32_t(offsetof(CharacterEvalRecord, frame_b)); }

// The leaf state of the request's leaf number, 0 when the playback record holds none for it.
uint32_t LeafStateAt(const AnimPlaybackRecord& p, uint8_t leaf) {
  // The leaf number comes from the request, while the list may be empty or shorter than the
  // entry's leaves after a bind that ran out of room.
  if (p.leaf_states.data == 0 || leaf >= p.leaf_states.count) return 0;
  return p.leaf_states.data + leaf * uint32_t(sizeof(AnimLeafState));
}

// The segment of the chain entry the cursor stands on, 0 when it stands on none.
uint32_t CursorSegment(uint32_t clip, const AnimClipCursor& cursor) {
  // The bound also turns away kNoChainEntry: 255 is never below the entry count of a chain with up
  // to 255 entries.
  if (clip == 0 || cursor.chain_entry >= GuestRef<objects::AnimSequencePart>(clip).entry_count) return 0;
  return GuestRef<objects::AnimPartEntry>(objects::AnimPartEntryAt(clip, cursor.chain_entry)).resource;
}

void EvaluateRequest(uint32_t playback_record, const AnimPassWork& w, uint32_t request) {
  const AnimSampleRequest& r = GuestRef<AnimSampleRequest>(request);
  const uint32_t mask = request + uint32_t(offsetof(AnimSampleRequest, weight_mask));
  const uint32_t cursor = LeafStateAt(GuestRef<AnimPlaybackRecord>(playback_record), r.leaf_number);
  // A request without a leaf state adds nothing to frame A.
  if (cursor == 0) return;
  AnimLeafState& l = GuestRef<AnimLeafState>(cursor);
  l.weight = kAnimK1;
  l.mode = kLeafModeSampling;
  l.state = kCursorSampling;
  // This is an address inside the request, not a copy of the mask, so it is only good while the
  // pass work keeps that request.
  l.weight_mask = mask;

  const uint32_t record = w.eval_record;
  CharacterEvalRecord& t = GuestRef<CharacterEvalRecord>(record);
  const float b = r.weight_mask.floats[kMaskFloatB];
  t.layer_weight = b;
  t.layer_param_weight = float(r.weight_mask.floats[kMaskFloatC]);
  t.layer_id = uint16_t(r.clip_id);

  bridge::GuestStackFrame frame;
  const auto bank = frame.Local<be<uint32_t>>();
  // The lookup writes the bank through a guest address, which is why bank lives in a guest stack
  // frame. A clip of 0 is let through; CursorSegment then yields 0 and no clip is evaluated.
  const uint32_t clip = RangeTableLookupWithTable(w.anim_record, r.clip_id, bank.address());
  // A weight that is not above zero (NaN included) raises no markers.
  const uint8_t collect = b > kAnimK0 ? 1 : 0;
  objects::AnimChainSample(*bank, record, cursor, r.clip_id, collect, r.phase);

  const uint32_t sample = EvalFrameB(record);
  // Without this reset, a request that finds no segment would blend in the sample left by the
  // request before it.
  PoseFrameReset(sample);
  const uint32_t leaf_playback = l.cursor.leaf_playback;
  // The cursor is read only after AnimChainSample has placed it, since its chain_entry picks the
  // segment.
  const uint32_t segment = CursorSegment(clip, l.cursor);
  if (leaf_playback != 0 && segment != 0) AnimEvalClip(record, sample, leaf_playback, segment);
  if ((GuestRef<AnimRecord>(w.anim_record).state_flags & kCharacterAnimated) != 0) {
    const uint32_t binding = t.binding;
    // A record without a binding passes 0 as its bone table.
    const uint32_t bone_table = binding != 0 ? uint32_t(GuestRef<AnimBinding>(binding).bone_table) : 0u;
    const AnimFloatBlock& m = r.weight_mask;
    RootMotionRemove(sample, int32_t(uint32_t(m.counts[1])), int32_t(uint32_t(m.counts[3])),
                     int32_t(uint32_t(m.counts[4])), bone_table);
  }
  PoseFrameBlend(record, EvalFrameA(record), sample, mask);
}

void SnapshotStore(uint32_t snapshot, const AnimPassWork& w) {
  AnimPoseSnapshotStore(snapshot, EvalFrameA(w.eval_record));
  // A pose stored while kCharacterAnimated is off is kept but marked not valid.
  GuestRef<AnimPoseSnapshot>(snapshot).valid =
      (GuestRef<AnimRecord>(w.anim_record).state_flags & kCharacterAnimated) != 0 ? 1 : 0;
}

}  // namespace

void AnimStageEvaluatePose(uint32_t playback_record, uint32_t work) {
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const uint32_t record = w.eval_record;
  if (record == 0 || w.anim_record == 0) return;
  PoseFrameReset(EvalFrameA(record));
  // The clamp keeps the loop inside the request array even if the count is larger.
  const uint32_t requests = std::min<uint32_t>(w.samples.count, kPassSampleRequests);
  for (uint32_t j = 0; j < requests; ++j) EvaluateRequest(playback_record, w, AnimSampleRequestAddress(work, j));

  if (w.samples.motion_mask_flag == 0) {
    // With no motion mask, an existing snapshot is refreshed but none is created.
    const uint32_t snapshot = GuestRef<AnimPlaybackRecord>(playback_record).pose_snapshot;
    if (snapshot != 0) SnapshotStore(snapshot, w);
    return;
  }
  // Without room for a snapshot the motion nodes hold nothing this tick.
  const uint32_t snapshot = AnimPoseSnapshotEnsure(playback_record, work);
  // Frame A keeps the blend of the requests, and nothing is stored.
  if (snapshot == 0) return;
  // The blend must come before the store: it needs the pose of the last evaluation, which
  // SnapshotStore overwrites with the current one.
  PoseSnapshotBlend(record, snapshot, AnimMotionMask(work));
  SnapshotStore(snapshot, w);
}
TARN_GUEST_FUNCTION(AnimStageEvaluatePose);

}  // namespace tarn::characters
