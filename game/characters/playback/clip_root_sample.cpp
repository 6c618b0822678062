/*
 * Samples the curves of one node track set into a position and a rotation, and adds the change
 * between two such results to a running transform. NodeChannelsSample gathers the raw channel
 * values and two flags; AnimNodeTracksSample uses the flags to choose where the rotation comes
 * from, while AnimClipRootSample calls the same gatherer and applies its own rule.
 * AnimPoseAddDifference reads no curves and needs transforms that are already filled. Nothing is
 * kept here between calls.
 */
#include "game/characters/playback/clip_root_sample.h"

#include "bridge/guest_function.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/curve_samplers.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/quat.h"
#include "game/render/effects/particle_system.h"

namespace tarn::characters {

using core::GuestRef;

// Channels are taken in list order and write straight into the result, so where two of them set
// the same component the later one wins.
NodeChannels NodeChannelsSample(uint32_t track, uint32_t cursor, float time) {
  NodeChannels s;
  math::Vec3 sampled{kPoseZero, kPoseZero, kPoseZero};
  math::Quat rotation{kPoseZero, kPoseZero, kPoseZero, kPoseUnit};
  const AnimTrack& t = GuestRef<AnimTrack>(track);
  const AnimTrackCursor& c = GuestRef<AnimTrackCursor>(cursor);
  // A cursor made for fewer channels has no key cursor for the rest.
  const uint32_t channels = t.channel_count < c.capacity ? t.channel_count : c.capacity;
  for (uint32_t j = 0; j < channels; ++j) {
    const AnimChannel& channel = t.channels[j];
    const uint32_t curve = channel.curve;
    // A channel without a curve leaves its default and raises no flag, so an empty rotation
    // channel does not keep sampled angles from giving the rotation.
    if (curve == 0) continue;
    const uint16_t key = c.key_cursors[j];
    switch (TransformChannelId(uint32_t(channel.id))) {
      case TransformChannelId::kRotation:
        CurveSampleC(curve, key, time, &rotation);
        s.rotation = math::Load(rotation);
        s.orientation_seen = s.rotation_sampled = true;
        break;
      case TransformChannelId::kTranslation:
        CurveSampleB(curve, key, time, &sampled);
        s.position = math::Load(sampled);
        break;
      case TransformChannelId::kAngles:
        CurveSampleB(curve, key, time, &sampled);
        s.angles = math::Load(sampled);
        s.orientation_seen = true;
        break;
      case TransformChannelId::kTranslationX: s.position.x = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kTranslationY: s.position.y = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kTranslationZ: s.position.z = CurveSampleA(curve, key, time); break;
      case TransformChannelId::kAngleX:
        s.angles.x = CurveSampleA(curve, key, time);
        s.orientation_seen = true;
        break;
      case TransformChannelId::kAngleY:
        s.angles.y = CurveSampleA(curve, key, time);
        s.orientation_seen = true;
        break;
      case TransformChannelId::kAngleZ:
        s.angles.z = CurveSampleA(curve, key, time);
        s.orientation_seen = true;
        break;
      default: break;  // scale, weight and switch channels do not move a node
    }
  }
  return s;
}

void AnimNodeTracksSample(uint32_t track, uint32_t cursor, float time, uint32_t out) {
  const NodeChannels s = NodeChannelsSample(track, cursor, time);
  RootTransform& root = GuestRef<RootTransform>(out);
  math::Store(root.translation, s.position);
  // Position channels alone leave the identity; angles without a rotation channel give the rotation.
  if (s.orientation_seen && !s.rotation_sampled) {
    math::Store(root.rotation, render::EulerAnglesToQuat(s.angles.x, s.angles.y, s.angles.z));
  } else {
    // Also reached when no orientation channel was sampled; s.rotation then still holds its
    // initial (0, 0, 0, 1).
    math::Store(root.rotation, s.rotation);
  }
}
TARN_GUEST_FUNCTION(AnimNodeTracksSample);

void AnimPoseAddDifference(uint32_t base, uint32_t reference, uint32_t pose) {
  RootTransform& acc = GuestRef<RootTransform>(base);
  const RootTransform& start = GuestRef<RootTransform>(reference);
  const RootTransform& now = GuestRef<RootTransform>(pose);
  // The difference is added along the axes as they are, not turned by the rotation in base: x of
  // 10 with reference 2 and pose 5 becomes 13.
  acc.translation.x = acc.translation.x + (now.translation.x - start.translation.x);
  acc.translation.y = acc.translation.y + (now.translation.y - start.translation.y);
  acc.translation.z = acc.translation.z + (now.translation.z - start.translation.z);
  // For unit rotations this is the turn that leads from start to now, and the identity when they
  // are equal. If base holds the same rotation as reference, the product below gives the pose
  // rotation.
  const math::Vec4f turn = math::QuatProduct(math::QuatConjugate(math::Load(start.rotation)), math::Load(now.rotation));
  const math::Vec4f r = math::QuatProduct(math::Load(acc.rotation), turn);
  const float s = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
  // The zero test comes first because the reciprocal square root has no finite value at 0.
  // Otherwise a squared length of 4 gives a factor of about 0.5, which keeps repeated additions
  // from drifting off unit length.
  if (s == 0.0f) {
    math::Store(acc.rotation, {0.0f, 0.0f, 0.0f, 0.0f});
    return;
  }
  const float g = math::ReciprocalSqrtRefined(s);
  math::Store(acc.rotation, {r[0] * g, r[1] * g, r[2] * g, r[3] * g});
}
TARN_GUEST_FUNCTION(AnimPoseAddDifference);

}  // namespace tarn::characters
