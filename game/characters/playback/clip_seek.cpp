#include "game/characters/playback/clip_seek.h"

#include "bridge/guest_function.h"
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_root_sample.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/quat.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/game_object.h"
#include "game/render/effects/particle_system.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

using Bits = objects::ObjectTypeBits;

const AnimChainEntry& Entry(uint32_t clip, uint32_t i) { return GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, i)); }

uint32_t LeafPlaybackSlot(uint32_t cursor) { return cursor + uint32_t(offsetof(AnimClipCursor, leaf_playback)); }

// Steps along a chain that leave the time where it was (an endless time, or segments that reduce it
// by nothing) would walk a cycle of entries for ever: more such steps in a row than the chain has
// entries end the walk.
class ChainWalkBound {
 public:
  ChainWalkBound(const char* routine, uint32_t clip, uint32_t time)
      : routine_(routine), clip_(clip), time_(time), last_(GuestRef<be<float>>(time)) {}
  // False (logged) once the walk has made no progress for too long.
  bool Step() {
    const float now = GuestRef<be<float>>(time_);
    idle_ = now < last_ ? 0 : idle_ + 1;
    last_ = now;
    if (idle_ <= GuestRef<AnimChain>(clip_).entry_count) return true;
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: clip {:08X} cycles through its entries without using up time {}",
                             routine_, clip_, now);
    return false;
  }

 private:
  const char* routine_;
  uint32_t clip_;
  uint32_t time_;
  float last_;
  uint32_t idle_ = 0;
};

// Where the chain goes after entry e of the cursor has run out: the same entry again (its repeat
// count raised), the next entry (its repeat count 0), or nowhere.
enum class ChainStep { kRepeat, kNext, kEnd };

ChainStep ChainFollow(uint32_t clip, AnimClipCursor& c) {
  const AnimChainEntry& e = Entry(clip, c.chain_entry);
  const uint8_t next = e.next_step;
  if (next == objects::kAnimStepChainEnd) return ChainStep::kEnd;
  if (next == c.chain_entry) {
    c.repeat_count = uint8_t(c.repeat_count + 1);
    return e.repeat <= c.repeat_count ? ChainStep::kEnd : ChainStep::kRepeat;
  }
  // A next index past the entries ends the chain as the end mark does.
  if (next >= GuestRef<AnimChain>(clip).entry_count) return ChainStep::kEnd;
  c.chain_entry = next;
  c.repeat_count = 0;
  return ChainStep::kNext;
}

bool ClipEmpty(uint32_t clip) {
  const AnimChain& chain = GuestRef<AnimChain>(clip);
  return chain.entry_count == 0 || chain.length == 0;
}

// The segment of the cursor's entry; 0 (logged) for an entry whose segment is not loaded.
uint32_t CursorSegment(uint32_t clip, const AnimClipCursor& c, const char* routine) {
  const uint32_t segment = Entry(clip, c.chain_entry).resource;
  if (segment == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "{}: entry {} of clip {:08X} names no segment", routine, c.chain_entry, clip);
  }
  return segment;
}

// Restarts the cursor's segment at frame 0 and plays the frames at *step on from there.
uint8_t SegmentRestartAndAdvance(uint32_t record, uint32_t segment, uint32_t cursor, uint32_t step, uint8_t collect,
                                 bool enter) {
  bridge::GuestStackFrame frame;
  auto start = frame.Local<be<float>>();
  *start = kPoseZero;
  const uint32_t slot = LeafPlaybackSlot(cursor);
  if (enter) {
    AnimSegmentEnter(record, segment, slot, start.address(), collect, 0, 0, 0);
  } else {
    AnimSegmentEvaluate(record, segment, GuestRef<be<uint32_t>>(slot), start.address(), collect, 0, 0, 0);
  }
  const uint32_t leaf = GuestRef<be<uint32_t>>(slot);
  if (leaf == 0) return 0;
  return AnimSegmentAdvance(record, segment, leaf, step, collect);
}

// The first root track set of segment and its sub-block in leaf; false when there is none.
bool RootTrackOf(uint32_t segment, uint32_t leaf, uint32_t* track, uint32_t* sub_block) {
  const AnimSegment& s = GuestRef<AnimSegment>(segment);
  const AnimLeafPlayback& l = GuestRef<AnimLeafPlayback>(leaf);
  for (uint32_t i = 0; i < s.track_count; ++i) {
    const uint32_t t = s.tracks[i];
    if (t == 0 || GuestRef<AnimTrack>(t).kind != AnimTrackKind::kRoot) continue;
    // A leaf playback fitted to fewer sets has no sub-block for this one.
    if (i >= l.capacity || l.cursors[i] == 0) return false;
    *track = t;
    *sub_block = l.cursors[i];
    return true;
  }
  return false;
}

// The query's own pose evaluation record, bound to object; freed when it goes out of scope. It is
// too large for a script thread's stack, so it comes from the heap.
class QueryEvalRecord {
 public:
  explicit QueryEvalRecord(uint32_t object) {
    record_ = core::NewLockedZeroed(uint32_t(sizeof(CharacterEvalRecord)));
    if (record_ == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "root query: no room for an evaluation record");
      return;
    }
    bridge::GuestStackFrame frame;
    auto binding = frame.Local<AnimBinding>();
    AnimBindingFill(binding.address(), object, 1);
    CharacterEvalBind(record_, binding.address());
    // The binding lives on this frame only.
    GuestRef<CharacterEvalRecord>(record_).binding = 0;
  }
  ~QueryEvalRecord() {
    if (record_ != 0) core::HeapFreeLocked(record_);
  }
  QueryEvalRecord(const QueryEvalRecord&) = delete;
  QueryEvalRecord& operator=(const QueryEvalRecord&) = delete;
  uint32_t address() const { return record_; }

 private:
  uint32_t record_ = 0;
};

struct RootPose {
  math::Vec3 position;
  math::Quat rotation;
};

// The root pose of clip at time through the query's record (the identity without one).
RootPose RootPoseAt(uint32_t clip, uint32_t record, float time) {
  bridge::GuestStackFrame frame;
  auto pose = frame.Local<RootPose>();
  pose->rotation = {kPoseZero, kPoseZero, kPoseZero, kPoseUnit};
  if (record != 0) {
    const uint32_t at = pose.address();
    AnimClipRootSample(clip, record, time, at + uint32_t(offsetof(RootPose, position)),
                       at + uint32_t(offsetof(RootPose, rotation)));
  }
  return *pose;
}

// The rotation rows of object's transform: a position-only transform (or none) has no turn.
math::Mat4f ObjectRows(uint32_t object) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if ((o.type & Bits::kFullTransform) == 0 || o.transform == 0) return math::kIdentity;
  return math::Load(GuestRef<math::Matrix44>(o.transform));
}

void StoreVec3(uint32_t out, float x, float y, float z) { GuestRef<math::Vec3>(out) = {x, y, z}; }

}  // namespace

uint8_t AnimClipSeek(uint32_t clip, uint32_t record, uint32_t cursor, uint32_t time, uint32_t /*ignored*/,
                     uint8_t collect, uint32_t accumulator, uint32_t root_start, uint32_t root_now) {
  if (ClipEmpty(clip)) return 0;
  AnimClipCursor& c = GuestRef<AnimClipCursor>(cursor);
  c.chain_entry = 0;
  c.repeat_count = 0;
  c.frames_passed = 0;
  ChainWalkBound bound("AnimClipSeek", clip, time);
  for (;;) {
    const uint32_t segment = CursorSegment(clip, c, "AnimClipSeek");
    if (segment == 0) return 0;
    if (AnimSegmentEnter(record, segment, LeafPlaybackSlot(cursor), time, collect, accumulator, root_start,
                         root_now) != 0) {
      return 1;
    }
    c.frames_passed = uint16_t(c.frames_passed + GuestRef<AnimSegment>(segment).frame_count);
    if (ChainFollow(clip, c) == ChainStep::kEnd || !bound.Step()) return 0;
  }
}

uint8_t AnimClipAdvance(uint32_t clip, uint32_t record, uint32_t cursor, uint32_t time, uint32_t mode,
                        uint8_t collect) {
  if (ClipEmpty(clip)) return 0;
  AnimClipCursor& c = GuestRef<AnimClipCursor>(cursor);
  if (mode != 0) {
    c.repeat_count = 0;
    // Without a leaf playback there is nothing to set: the seek makes one.
    if (c.chain_entry != 0 || c.leaf_playback == 0) return AnimClipSeek(clip, record, cursor, time, 0, collect, 0, 0, 0);
    const uint32_t segment = CursorSegment(clip, c, "AnimClipAdvance");
    if (segment == 0) return 0;
    return AnimSegmentEvaluate(record, segment, c.leaf_playback, time, collect, 0, 0, 0);
  }
  if (c.chain_entry >= GuestRef<AnimChain>(clip).entry_count || c.leaf_playback == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "AnimClipAdvance: the cursor stands on no entry of clip {:08X}", clip);
    return 0;
  }
  uint32_t segment = CursorSegment(clip, c, "AnimClipAdvance");
  if (segment == 0) return 0;
  be<float>& step = GuestRef<be<float>>(time);
  const float given = step;
  ChainWalkBound bound("AnimClipAdvance", clip, time);
  uint8_t ok = AnimSegmentAdvance(record, segment, c.leaf_playback, time, collect);
  while (ok == 0) {
    // The overshoot left in *time is played on from the start of the entry that follows.
    const ChainStep next = ChainFollow(clip, c);
    if (next == ChainStep::kEnd || !bound.Step()) return 0;
    if (next == ChainStep::kNext) {
      segment = CursorSegment(clip, c, "AnimClipAdvance");
      if (segment == 0) return 0;
    }
    ok = SegmentRestartAndAdvance(record, segment, cursor, time, collect, next == ChainStep::kNext);
  }
  // While the clip lasts the step is left as the caller gave it.
  step = given;
  return 1;
}
TARN_GUEST_FUNCTION(AnimClipAdvance);

void AnimClipRootSample(uint32_t clip, uint32_t record, float time, uint32_t position, uint32_t rotation) {
  bridge::GuestStackFrame frame;
  auto sample = frame.Local<RootTransform>();
  sample->rotation = {kPoseZero, kPoseZero, kPoseZero, kPoseUnit};
  auto cursor = frame.Local<AnimClipCursor>();
  auto t = frame.Local<be<float>>();
  const float limit = float(GuestRef<AnimChain>(clip).length) - kClipRootSampleMargin;
  *t = time >= limit ? limit : time;
  if (AnimClipSeek(clip, record, cursor.address(), t.address(), 0, 0, 0, 0, 0) != 0) {
    const uint32_t segment = Entry(clip, cursor->chain_entry).resource;
    uint32_t track = 0;
    uint32_t sub_block = 0;
    if (RootTrackOf(segment, cursor->leaf_playback, &track, &sub_block)) {
      const NodeChannels s = NodeChannelsSample(track, sub_block, *t);
      math::Store(sample->translation, s.position);
      // Unlike a node sample, a root without a rotation channel always takes its angles' rotation.
      math::Store(sample->rotation, s.rotation_sampled ? s.rotation
                                                       : render::EulerAnglesToQuat(s.angles.x, s.angles.y, s.angles.z));
    }
  }
  if (cursor->leaf_playback != 0) AnimLeafPlaybackFree(cursor->leaf_playback);
  GuestRef<math::Vec3>(position) = sample->translation;
  GuestRef<math::Quat>(rotation) = sample->rotation;
}
TARN_GUEST_FUNCTION(AnimClipRootSample);

void AnimClipRootDisplacement(uint32_t out, uint32_t anim_record, uint32_t object, uint16_t clip_id, uint8_t local,
                              float time1, float time2) {
  const uint32_t clip = natives::RangeTableLookup(anim_record, clip_id);
  StoreVec3(out, kPoseZero, kPoseZero, kPoseZero);
  if (clip == 0) return;
  const QueryEvalRecord record(object);
  const RootPose p1 = RootPoseAt(clip, record.address(), time1);
  const RootPose p2 = RootPoseAt(clip, record.address(), time2);
  const math::Vec3f a = math::Load(p1.position);
  const math::Vec3f b = math::Load(p2.position);
  const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  math::Matrix44 m;
  math::QuatToMatrix(&p1.rotation, &m, 1);
  const math::Mat4f r = math::Load(m);
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = (r[i][0] * d[0] + r[i][1] * d[1]) + r[i][2] * d[2];
  if (local == 0) {
    const math::Mat4f rows = ObjectRows(object);
    float w[3];
    for (int k = 0; k < 3; ++k) w[k] = (v[0] * rows[0][k] + v[1] * rows[1][k]) + v[2] * rows[2][k];
    StoreVec3(out, w[0], w[1], w[2]);
    return;
  }
  StoreVec3(out, v[0], v[1], v[2]);
}
TARN_GUEST_FUNCTION(AnimClipRootDisplacement);

void AnimClipRootTurn(uint32_t out, uint32_t anim_record, uint32_t object, uint16_t clip_id, float time1,
                      float time2) {
  const uint32_t clip = natives::RangeTableLookup(anim_record, clip_id);
  StoreVec3(out, kPoseZero, kPoseZero, kPoseZero);
  if (clip == 0) return;
  const QueryEvalRecord record(object);
  const RootPose p1 = RootPoseAt(clip, record.address(), time1);
  const RootPose p2 = RootPoseAt(clip, record.address(), time2);
  const math::Vec4f r = math::QuatProduct(math::QuatConjugate(math::Load(p1.rotation)), math::Load(p2.rotation));
  math::Quat turn;
  math::Store(turn, r);
  math::Vec3& angles = GuestRef<math::Vec3>(out);
  math::QuatToEulerAngles(&turn, &angles.x, &angles.y, &angles.z);
}
TARN_GUEST_FUNCTION(AnimClipRootTurn);

}  // namespace tarn::characters
