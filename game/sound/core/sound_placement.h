// The plain 3D placement of the output stand-in: a source's distance level and pan against the
// primary listener, written into an instance's parameter block, from which the mixer takes its
// gain and pan. Degenerate geometry (coincident points, zero or parallel axes, values that are
// not finite) places the source in the centre at full level: never NaN.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Sources nearer than this are heard at full level; beyond it the level falls 6 dB per doubling.
inline constexpr float kSoundPlacementReference = 1.0f;

struct SoundPlacement {
  int32_t level;  // 16.16 decibels, 0 down to -0x600000
  uint8_t pan;    // 0 left, 64 centre, 128 right
};

// The listener at position faces front with top up; its right is top x front.
SoundPlacement SoundPlacementCompute(const float source[3], const float position[3], const float front[3],
                                     const float top[3]);

// Under mutex A: when the owner has a position callback (its callbacks +0, asked with the key)
// and the core has a listener, the block's level becomes the source's distance level and its pan
// the source's pan (pan flag set).
void SoundPlacementApply(int32_t key, int32_t owner, uint32_t block);

}  // namespace tarn::sound
