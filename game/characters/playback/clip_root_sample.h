// One node track set sampled into a node sample (a RootTransform: position, rotation), and the
// movement between two node samples added onto a root transform (the root-difference accumulator).
#pragma once

#include <cstdint>

#include "game/characters/transform_sampling.h"  // the channel ids it reads
#include "game/math/types.h"

namespace tarn::characters {

// What the channels of one node track set gave: position, the three Euler angles and the rotation
// (0 where no channel wrote), and whether an angle or rotation channel, or a rotation channel, was
// sampled. The two callers make the rotation differently from them.
struct NodeChannels {
  math::Vec3f position{0.0f, 0.0f, 0.0f};
  math::Vec3f angles{0.0f, 0.0f, 0.0f};
  math::Vec4f rotation{0.0f, 0.0f, 0.0f, 1.0f};
  bool orientation_seen = false;
  bool rotation_sampled = false;
};
// Samples the channels of track (an AnimTrack) with the key cursors of cursor (its
// AnimTrackCursor) at time, by the channel ids of TransformChannelId; others are skipped.
NodeChannels NodeChannelsSample(uint32_t track, uint32_t cursor, float time);

// Samples track (an AnimTrack) with the key cursors of cursor (its AnimTrackCursor) at time into
// the RootTransform at out: position from the position channels (0 where none), rotation from the
// rotation channel, else from the angles when an angle channel was sampled, else the identity.
void AnimNodeTracksSample(uint32_t track, uint32_t cursor, float time, uint32_t out);
// base (a RootTransform) gains the movement from reference to pose: the position difference, and
// conj(reference rotation) × pose rotation composed onto its rotation, renormalised (a zero-length
// product gives the zero quaternion).
void AnimPoseAddDifference(uint32_t base, uint32_t reference, uint32_t pose);

}  // namespace tarn::characters
