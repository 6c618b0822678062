#include "game/characters/playback/clip_root_sample.h"

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/float_util.h"
#include "game/math/quat.h"
#include "game/render/effects/particle_system.h"

namespace tarn::characters {

using core::GuestRef;

void ClipRootSample(uint32_t track, uint32_t cursor, uint32_t out, float time) {
  core::LeastFormCallRecord("ClipRootSample", track, cursor, out);
  RootTransform& root = GuestRef<RootTransform>(out);
  math::Vec3 position{kPoseZero, kPoseZero, kPoseZero};
  math::Vec3 angles{kPoseZero, kPoseZero, kPoseZero};
  math::Quat rotation{kPoseZero, kPoseZero, kPoseZero, kPoseUnit};
  bool orientation_seen = false;
  bool rotation_sampled = false;
  const AnimTrack& t = GuestRef<AnimTrack>(track);
  const AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  // A cursor made for fewer channels has no key cursor for the rest.
  const uint32_t channels = t.channel_count < c.capacity ? t.channel_count : c.capacity;
  for (uint32_t j = 0; j < channels; ++j) {
    const AnimChannel& channel = t.channels[j];
    const uint32_t curve = channel.curve;
    if (curve == 0) continue;
    const uint16_t key = c.key_cursors[j];
    switch (TransformChannelId(uint32_t(channel.id))) {
      case TransformChannelId::kRotation:
        CurveSampleC(curve, key, time, &rotation);
        orientation_seen = rotation_sampled = true;
        break;
      case TransformChannelId::kTranslation: CurveSampleB(curve, key, time, &position); break;
      case TransformChannelId::kAngles:
        CurveSampleB(curve, key, time, &angles);
        orientation_seen = true;
        break;
      case TransformChannelId::kTranslationX: position.x = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kTranslationY: position.y = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kTranslationZ: position.z = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kAngleX:
        angles.x = CurveSampleA(curve, key, time);
        orientation_seen = true;
        break;
      case TransformChannelId::kAngleY:
        angles.y = CurveSampleA(curve, key, time);
        orientation_seen = true;
        break;
      case TransformChannelId::kAngleZ:
        angles.z = CurveSampleA(curve, key, time);
        orientation_seen = true;
        break;
      default: break;  // scale, weight and switch channels do not move the root
    }
  }
  if (orientation_seen && !rotation_sampled) {
    math::Store(rotation, render::EulerAnglesToQuat(angles.x, angles.y, angles.z));
  }
  root.translation = position;
  root.rotation = rotation;
}

void ClipRootDelta(uint32_t accumulator, uint32_t root_start, uint32_t root_now) {
  core::LeastFormCallRecord("ClipRootDelta", accumulator, root_start, root_now);
  RootTransform& acc = GuestRef<RootTransform>(accumulator);
  const RootTransform& start = GuestRef<RootTransform>(root_start);
  const RootTransform& now = GuestRef<RootTransform>(root_now);
  acc.translation.x = acc.translation.x + (now.translation.x - start.translation.x);
  acc.translation.y = acc.translation.y + (now.translation.y - start.translation.y);
  acc.translation.z = acc.translation.z + (now.translation.z - start.translation.z);
  const math::Vec4f turn = math::QuatProduct(math::QuatConjugate(math::Load(start.rotation)), math::Load(now.rotation));
  const math::Vec4f r = math::QuatProduct(math::Load(acc.rotation), turn);
  const float s = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  if (s == 0.0f) {
    math::Store(acc.rotation, {0.0f, 0.0f, 0.0f, 0.0f});
    return;
  }
  const float g = math::ReciprocalSqrtRefined(s);
  math::Store(acc.rotation, {r[0] * g, r[1] * g, r[2] * g, r[3] * g});
}

}  // namespace tarn::characters
