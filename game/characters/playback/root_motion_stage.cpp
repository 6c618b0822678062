#include "game/characters/playback/root_motion_stage.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/root_velocity.h"
#include "game/core/guest_ref.h"
#include "game/math/quat_interp.h"
#include "game/objects/creation/blend_accumulators.h"
#include "game/objects/game_object.h"
#include "game/physics/body_queries.h"

namespace tarn::characters {

using core::GuestRef;
using objects::GameObject;

namespace {

// AnimRecord::motion_mode of speed matching; every other value stores root motion.
constexpr uint8_t kMotionSpeedMatching = 1;
// AnimRecord::skeleton_flags bits 7-6: the root blend mode.
constexpr uint32_t kRootBlendShift = 6;
constexpr uint32_t kRootBlendMask = 0x3;
// The largest factor speed matching scales the rate by.
constexpr float kSpeedRatioLimit = 3.0f;

bool AtLeast(float magnitude, float threshold) {
  return std::bit_cast<uint32_t>(std::fabs(magnitude)) >= std::bit_cast<uint32_t>(threshold);
}

float Length(const math::Vec3& v) {
  const float x = v.x, y = v.y, z = v.z;
  return std::sqrt(x * x + y * y + z * z);
}

// A motion node continues the character's last root motion: its velocity, and the rotation of one
// step at its rotation rate.
void MotionNodeSample(const AnimRecord& r, AnimRootMotionSample& s) {
  s.translation = r.root_velocity;
  const math::Vec3& v = r.root_rotation_rate;
  const float l = Length(v);
  if (!AtLeast(l, kPassSmallThreshold)) {
    s.rotation = {kAnimK0, kAnimK0, kAnimK0, kAnimK1};
    return;
  }
  const math::Vec3 axis = {float(v.x) / l, float(v.y) / l, float(v.z) / l};
  math::Quat q;
  math::QuatFromAxisAngle(&q, &axis, l * kRotationStepScale);
  s.rotation = q;
}

// Takes the sample of entry position i into *sample; false when the position contributes nothing.
bool PositionSample(uint32_t playback_record, uint32_t work, uint8_t i, uint32_t sample) {
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  uint8_t kind_byte = 0;
  const uint16_t node = AnimEntryUsableNode(w.entry, i, &kind_byte);
  if (node == kAnimNone) return false;  // an index the pool does not hold
  const uint8_t kind = AnimKindOf(kind_byte);
  if (kind == kAnimMotionNode) {
    MotionNodeSample(GuestRef<AnimRecord>(w.anim_record), GuestRef<AnimRootMotionSample>(sample));
    return true;
  }
  if (kind != kAnimClipNode) return false;
  const AnimPlaybackRecord& p = GuestRef<AnimPlaybackRecord>(playback_record);
  if (i >= p.node_states.count || p.node_states.data == 0) return false;
  const AnimNodeState& s = GuestRef<AnimNodeState>(p.node_states.data + uint32_t(i) * uint32_t(sizeof(AnimNodeState)));
  if (s.clip_id == kNoClipId) return false;
  const float duration = s.length_scale >= kAnimK0 ? float(s.duration) : -float(s.duration);
  AnimRootVelocitySample(w.root_cursor, work, s.clip_id, sample, s.phase, duration);
  return true;
}

// Scales the work record's rate so that the blended root velocity keeps pace with the motion of
// the character's physics body; nothing without a body that may be asked.
void MatchSpeed(uint32_t work, const math::Vec3& t) {
  AnimPassWork& w = GuestRef<AnimPassWork>(work);
  const float x = t.x, y = t.y, z = t.z;
  const float q = x * x + y * y + z * z;
  if (!(q > kPassSmallThreshold)) return;
  const uint32_t character = w.character;
  const GameObject& g = GuestRef<GameObject>(character);
  const uint32_t linked = g.physics;
  if ((g.type & objects::ObjectTypeBits::kPhysicsRep) == 0 || linked == 0) return;
  if (GuestRef<objects::LinkedRecordHead>(linked).busy != 0) return;
  bridge::GuestStackFrame frame;
  const auto motion = frame.Local<math::Vec3>();
  physics::ObjectVirtualStateQuery(linked, motion.address(), character);
  const float dot = float(motion->x) * x + float(motion->y) * y + float(motion->z) * z;
  const float ratio = std::min(std::fabs(dot) / q, kSpeedRatioLimit);
  w.rate = float(w.rate) * ratio;
}

// Rows 0 to 2 of the character's transform; a position-only transform has none, and its local
// frame is the world's.
bool TransformRows(const GameObject& g, math::Vec3 rows[3]) {
  if ((g.type & objects::ObjectTypeBits::kFullTransform) == 0 || g.transform == 0) return false;
  const math::Matrix44& m = GuestRef<math::Matrix44>(g.transform);
  for (int r = 0; r < 3; ++r) rows[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
  return true;
}

math::Vec3 ToWorld(const math::Vec3 rows[3], float x, float y, float z) {
  math::Vec3 out;
  out.x = x * float(rows[0].x) + y * float(rows[1].x) + z * float(rows[2].x);
  out.y = x * float(rows[0].y) + y * float(rows[1].y) + z * float(rows[2].y);
  out.z = x * float(rows[0].z) + y * float(rows[1].z) + z * float(rows[2].z);
  return out;
}

}  // namespace

void AnimStageRootMotion(uint32_t playback_record, uint32_t work) {
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  if (w.entry == 0 || w.anim_record == 0 || w.character == 0) return;
  const AnimRecord& r = GuestRef<AnimRecord>(w.anim_record);
  const uint32_t mode = (uint32_t(r.skeleton_flags) >> kRootBlendShift) & kRootBlendMask;

  bridge::GuestStackFrame frame;
  const auto acc = frame.Local<AnimRootMotionSample>();
  const auto sample = frame.Local<AnimRootMotionSample>();
  const auto length_sum = frame.Local<be<float>>();
  acc->rotation = {kAnimK0, kAnimK0, kAnimK0, kAnimK1};
  *length_sum = kAnimK0;

  // The pass holds entries to its node slots; a stage run on its own is held to them too.
  const uint32_t positions = std::min<uint32_t>(GuestRef<AnimEntry>(w.entry).node_list.count, kPassNodeSlots);
  for (uint32_t i = 0; i < positions; ++i) {
    const float weight = w.node_slots[i].weight_mask.floats[kFloatRefA];
    if (!AtLeast(weight, kPassSmallThreshold)) continue;
    if (!PositionSample(playback_record, work, uint8_t(i), sample.address())) continue;
    // A mode that selects no blend function (3) blends nothing.
    objects::BlendAccumulate(mode, acc.address(), sample.address(), length_sum.address(), weight);
  }

  math::Vec3 t = acc->translation;
  if (mode != objects::kBlendAddLinear && float(*length_sum) > kAnimK0) {
    const float l = Length(t);
    if (l > kAnimK0) {
      const float k = float(*length_sum) / l;
      t = {float(t.x) * k, float(t.y) * k, float(t.z) * k};
    }
  }
  if (r.motion_mode == kMotionSpeedMatching) {
    MatchSpeed(work, t);
    return;
  }

  const math::Vec4f q = math::Load(acc->rotation);
  const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  auto axis = frame.Local<math::Vec3>();
  float angle = kAnimK0;
  if (AtLeast(n, kRootLengthThreshold)) {
    const float len = std::sqrt(n);
    angle = QuatAxisAngleOf({q[0] / len, q[1] / len, q[2] / len, q[3] / len}, axis.get()) * len;
  }
  const float rate = w.rate;
  const auto translation = frame.Local<math::Vec3>();
  *translation = {float(t.x) * rate, float(t.y) * rate, float(t.z) * rate};
  AnimRootMotionStore(w.anim_record, w.character, translation.address(), axis.address(),
                      angle * rate * kRotationRateScale);
}
TARN_GUEST_FUNCTION(AnimStageRootMotion);

void AnimRootMotionStore(uint32_t anim_record, uint32_t character, uint32_t translation, uint32_t axis,
                         float angle_rate) {
  const math::Vec3& t = GuestRef<math::Vec3>(translation);
  const math::Vec3& a = GuestRef<math::Vec3>(axis);
  const float ax = a.x, ay = a.y, az = a.z;
  math::Vec3 rv = {kAnimK0, kAnimK0, kAnimK0};
  if (AtLeast(ax * ax + ay * ay + az * az, kPassSmallThreshold)) {
    rv = {ax * angle_rate, ay * angle_rate, az * angle_rate};
  }
  AnimRecord& r = GuestRef<AnimRecord>(anim_record);
  math::Vec3 rows[3];
  if (!TransformRows(GuestRef<GameObject>(character), rows)) {
    r.root_velocity = t;
    r.root_rotation_rate = rv;
    return;
  }
  r.root_velocity = ToWorld(rows, t.x, t.y, t.z);
  r.root_rotation_rate = ToWorld(rows, rv.x, rv.y, rv.z);
}
TARN_GUEST_FUNCTION(AnimRootMotionStore);

}  // namespace tarn::characters
