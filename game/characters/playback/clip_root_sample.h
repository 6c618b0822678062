// The root track of a clip sampled into a root transform, and the root's movement between two
// transforms added into a root-motion accumulator.
#pragma once

#include <cstdint>

#include "game/characters/transform_sampling.h"  // the channel ids it reads

namespace tarn::characters {

// Samples root track (an AnimTrack) with the key cursors of cursor (its AnimTrackCursor) at time
// into the RootTransform at out: translation from the translation channels (0 where none), rotation
// from the rotation channel, else from the angles when there are any, else the identity.
void ClipRootSample(uint32_t track, uint32_t cursor, uint32_t out, float time);
// accumulator (a RootTransform) gains the movement from root_start to root_now: the translation
// difference, and conj(start rotation) × now rotation composed onto its rotation, renormalised.
void ClipRootDelta(uint32_t accumulator, uint32_t root_start, uint32_t root_now);

}  // namespace tarn::characters
