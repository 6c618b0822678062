/*
 * Derives a clip's root velocity and turning from two root poses taken around one phase. The
 * velocity sampler finds the clip's length, picks two frame positions and calls the pose sampler
 * for each; that one looks up the clip's bank, runs the chain evaluator on the shared cursor and
 * reads the root track where the cursor came to rest. The cursor is placed afresh by each pose
 * call, so the two calls may share it but must run one after the other. Failures end in the
 * identity sample, which gives no motion.
 */
#include "game/characters/playback/root_velocity.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_root_sample.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/quat.h"
#include "game/math/quat_interp.h"
#include "game/math/trig.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/creation/five_array_record.h"
#include "game/objects/anim_chain_evaluate.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The frame step of the finite differences.
constexpr float kFrameStep = 1.0f;

bool BelowThreshold(float value, float threshold) {
  // For non-negative floats the bit patterns sort like the values: 0.5 is 0x3F000000, below 1.0 at
  // 0x3F800000. A NaN's pattern lies above every number's, so it counts as not below.
  return std::bit_cast<uint32_t>(std::fabs(value)) < std::bit_cast<uint32_t>(threshold);
}

void StoreIdentity(AnimRootMotionSample& s) {
  s.translation = {kAnimK0, kAnimK0, kAnimK0};
  s.rotation = {kAnimK0, kAnimK0, kAnimK0, kAnimK1};
}

// The root-only weight mask: laid out for the work record's layout counts (each held to its
// section), every float 0 but the root weight a.
void RootOnlyMask(uint32_t mask, const AnimPassWork& w) {
  uint32_t c[kPassLayoutCounts];
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) {
    c[k] = std::min<uint32_t>(w.layout_counts[k], kAnimFloatRefLengths[k]);
  }
  objects::FiveArrayRecordLayout(mask, c[0], c[1], c[2], c[3], c[4]);
  FloatArrayFill(FloatBlockArray(mask), kAnimK0);
  // Must follow the fill, which would set this weight back to 0.
  GuestRef<AnimFloatBlock>(mask).floats[kFloatRefA] = kAnimK1;
}

// The root of the segment the chain evaluation placed the cursor in, at the position it reached
// there; the identity when the segment has no root track (or no cursor for it).
void PlacedRootSample(uint32_t bank, const AnimLeafState& c, uint32_t out) {
  const uint32_t clip = natives::BankClipLookup(bank, c.clip_id);
  // Each early return here leaves out untouched; the caller has already stored the identity there.
  if (clip == 0 || c.cursor.chain_entry >= GuestRef<AnimChain>(clip).entry_count) return;
  const uint32_t segment = GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, c.cursor.chain_entry)).resource;
  const uint32_t leaf = c.cursor.leaf_playback;
  if (segment == 0 || leaf == 0) return;
  const AnimSegment& s = GuestRef<AnimSegment>(segment);
  const AnimLeafPlayback& l = GuestRef<AnimLeafPlayback>(leaf);
  for (uint32_t i = 0; i < s.track_count; ++i) {
    const uint32_t track = s.tracks[i];
    if (track == 0 || GuestRef<AnimTrack>(track).kind != AnimTrackKind::kRoot) continue;
    // Track i of the segment pairs with cursor i of the leaf playback. The first root track ends
    // the search even when it has no cursor, so a second one is never tried.
    if (i < l.capacity && l.cursors[i] != 0) AnimNodeTracksSample(track, l.cursors[i], c.position, out);
    return;
  }
}

uint32_t AnimationRecordOf(const AnimPassWork& w) {
  return w.eval_record != 0 ? uint32_t(GuestRef<CharacterEvalRecord>(w.eval_record).character_record) : 0u;
}

}  // namespace

uint32_t RangeTableLookupWithTable(uint32_t anim_record, uint16_t clip_id, uint32_t bank_out) {
  be<uint32_t>& bank = GuestRef<be<uint32_t>>(bank_out);
  const AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  if (r.bank != 0) {
    // Written before the lookup, so the word holds this bank even when the clip is not in it.
    // Callers must judge success by the returned clip.
    bank = r.bank;
    return natives::BankClipLookup(r.bank, clip_id);
  }
  bank = 0;
  if (r.bank_set == 0) return 0;
  const objects::AnimSet& s = GuestRef<objects::AnimSet>(r.bank_set);
  // The set's count is a byte of loaded data; the set holds at most kAnimSetSlots banks.
  const uint32_t banks = std::min<uint32_t>(s.sequence_count, objects::kAnimSetSlots);
  for (uint32_t i = 0; i < banks; ++i) {
    const uint32_t candidate = s.sequences[i];
    if (candidate == 0) continue;
    if (const uint32_t clip = natives::BankClipLookup(candidate, clip_id); clip != 0) {
      bank = candidate;
      return clip;
    }
  }
  return 0;
}
TARN_GUEST_FUNCTION(RangeTableLookupWithTable);

void AnimRootPoseSample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase) {
  AnimRootMotionSample& result = GuestRef<AnimRootMotionSample>(out);
  // Stored first so that every return below leaves a usable sample.
  StoreIdentity(result);
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const uint32_t anim_record = AnimationRecordOf(w);
  if (cursor == 0 || anim_record == 0) return;
  bridge::GuestStackFrame frame;
  const auto bank = frame.Local<be<uint32_t>>();
  const uint32_t clip = RangeTableLookupWithTable(anim_record, clip_id, bank.address());
  if (clip == 0) return;
  // Phase 1 stands for the last frame, not one past it: a chain of length 31 gives 30, and phase
  // 0.5 then lands on position 15.
  const int32_t last = int32_t(uint32_t(GuestRef<AnimChain>(clip).length)) - 1;

  const auto mask = frame.Local<AnimFloatBlock>();
  RootOnlyMask(mask.address(), w);
  AnimLeafState& c = GuestRef<AnimLeafState>(cursor);
  c.state = kLeafStatePlaced;
  c.mode = kLeafModeSampling;
  c.weight = kAnimK1;
  // The cursor outlives this call but the mask does not, so the address is valid just for the
  // evaluation below.
  c.weight_mask = mask.address();

  const auto position = frame.Local<be<float>>();
  *position = phase * float(last);
  objects::AnimChainEvaluate(*bank, w.eval_record, cursor, position.address(), 0, clip_id, 0, 0, 0, 0);
  c.weight_mask = 0;  // the mask lives in this frame only
  // The state was set to placed before the evaluation, which may change it; the cursor's chain
  // entry and position are used only if it still reads as placed.
  if ((c.state & kLeafStatePlacement) == kLeafStatePlaced) PlacedRootSample(*bank, c, out);
}
TARN_GUEST_FUNCTION(AnimRootPoseSample);

void AnimRootVelocitySample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase,
                            float duration) {
  AnimRootMotionSample& result = GuestRef<AnimRootMotionSample>(out);
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const uint32_t anim_record = AnimationRecordOf(w);
  const uint32_t clip = anim_record != 0 ? natives::RangeTableLookup(anim_record, clip_id) : 0u;
  const uint32_t frames = clip != 0 ? uint32_t(GuestRef<AnimChain>(clip).length) : 0u;
  // One frame leaves no interval to difference, and a near-zero duration would make the division
  // for k blow up. The duration test ignores the sign, so backward play passes.
  if (cursor == 0 || frames <= 1 || BelowThreshold(duration, kRootLengthThreshold)) {
    StoreIdentity(result);
    return;
  }
  const float last = float(frames - 1);
  const float p = phase * last;
  const float before = p - kFrameStep;
  const float after = p + kFrameStep;
  // With 31 frames, phase 0.5 gives p = 15 and samples at 14 and 16. At phase 0 the earlier sample
  // is held at 0 and the later is 1, a one-sided difference over a single frame.
  const float p0 = before > kAnimK0 ? before : float(kRootFrameClampLow);  // a NaN takes the clamp too
  const float p1 = after <= last ? after : last;

  bridge::GuestStackFrame frame;
  const auto s0 = frame.Local<AnimRootMotionSample>();
  const auto s1 = frame.Local<AnimRootMotionSample>();
  AnimRootPoseSample(cursor, work, clip_id, s0.address(), p0 / last);
  AnimRootPoseSample(cursor, work, clip_id, s1.address(), p1 / last);

  const math::Vec4f q0 = math::Load(s0->rotation);
  const math::Vec4f q1 = math::Load(s1->rotation);
  math::Vec3 delta;
  delta.x = float(s1->translation.x) - float(s0->translation.x);
  delta.y = float(s1->translation.y) - float(s0->translation.y);
  delta.z = float(s1->translation.z) - float(s0->translation.z);
  const math::Vec4f identity = {kAnimK0, kAnimK0, kAnimK0, kAnimK1};
  // The conjugate equals the inverse for a unit quaternion. It turns the world-side difference
  // into the earlier pose's own frame, and serves again below for the relative rotation.
  const math::Vec4f inverse0 = math::QuatConjugate(q0);
  if (q0 != identity) {
    math::Quat conjugate;
    math::Store(conjugate, inverse0);
    math::QuatRotateVector3(&conjugate, &delta);
  }
  // One over the seconds between the samples, using the clamped distance rather than a fixed two
  // frames. Samples 14 and 16 of last 30 with a duration of 1 s span 1/15 s, so k is 15 and a move
  // of 0.2 becomes 3 units per second. A negative duration makes k negative and reverses both the
  // velocity and the turn.
  const float k = kAnimK1 / (((p1 - p0) / last) * duration);
  result.translation = {float(delta.x) * k, float(delta.y) * k, float(delta.z) * k};

  math::Vec3 axis;
  // The turn from the earlier pose to the later one. An angle of 0.2 with k = 15 is 3 radians per
  // second, stored as a step of 0.05.
  const float angle = QuatAxisAngleOf(math::QuatProduct(inverse0, q1), &axis);
  math::Quat step;
  math::QuatFromAxisAngle(&step, &axis, angle * k * kRotationStepScale);
  result.rotation = step;
}
TARN_GUEST_FUNCTION(AnimRootVelocitySample);

float QuatAxisAngleOf(math::Vec4f q, math::Vec3* axis) {
  // q and -q are the same rotation; choosing w ≥ 0 takes the shorter way round. For w = -0.5 the
  // result is 120 degrees about the flipped axis instead of 240 about the original.
  if (q[3] < kAnimK0) q = {-q[0], -q[1], -q[2], -q[3]};
  // A unit product can carry w a rounding step past 1, where the arc-cosine has no value.
  const float w = std::min(q[3], kAnimK1);
  const float half = math::VecArcCos({w, w, w, w})[0];
  const float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  if (s == kAnimK0) {
    *axis = {kAnimK0, kAnimK0, kAnimK0};
  } else {
    // Scaled by the vector part's own length rather than the sine of the half angle, so the axis
    // is unit length even if q has drifted slightly from it.
    const float r = kAnimK1 / std::sqrt(s);
    *axis = {q[0] * r, q[1] * r, q[2] * r};
  }
  return half + half;
}

}  // namespace tarn::characters
