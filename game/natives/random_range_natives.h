// The natives that draw a random float or integer from a range with the game's one shared
// generator (core::kGameRandomSeed, stepped once per call).
#pragma once

#include <cstdint>

#include "game/core/game_random.h"

namespace tarn::natives {

// Maps a generator state onto [0, 1).
inline constexpr float kRandomScale = 1.0f / float(core::kGameRandomModulus);

// min + (max - min)·state·kRandomScale, a fused last step: in [min, max), in (max, min] when min
// lies above max.
float NativeRandomFloatRange(float min, float max);
// The same over the integers as floats, truncated toward zero with saturation.
int32_t NativeRandomIntRange(int32_t min, int32_t max);

}  // namespace tarn::natives
