// The root track of a clip sampled into a root transform, and the root's movement between two
// transforms added into a root-motion accumulator.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The channel ids of a node track set that the root sample reads.
enum class NodeChannelId : uint32_t {
  kPosition = 0x00000011,
  kEulerAngles = 0x00000012,
  kRotation = 0x00000016,
  kPositionX = 0x36C4C167,
  kPositionY = 0x41C3F1F1,
  kPositionZ = 0xD8CAA04B,
  kFirstAngle = 0x718ECAAE,
  kSecondAngle = 0x0689FA38,
  kThirdAngle = 0x9F80AB82,
};

// Samples root track (an AnimTrack) with the key cursors of cursor (its AnimTrackCursor) at time
// into the RootTransform at out: translation from the position channels (0 where none), rotation
// from the rotation channel, else from the angles when there are any, else the identity.
void ClipRootSample(uint32_t track, uint32_t cursor, uint32_t out, float time);
// accumulator (a RootTransform) gains the movement from root_start to root_now: the translation
// difference, and conj(start rotation) × now rotation composed onto its rotation, renormalised.
void ClipRootDelta(uint32_t accumulator, uint32_t root_start, uint32_t root_now);

}  // namespace tarn::characters
