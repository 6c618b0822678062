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

// Under mutex A: when the core has a listener, the block's level becomes the distance level of
// the block's position and its pan that position's pan (pan flag set).
void SoundPlacementApply(uint32_t block);

}  // namespace tarn::sound
