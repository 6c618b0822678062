// The level a 3D sound has at a distance: full level up to the model's full-level distance, the
// roll-off beyond it, and a linear fade (in amplitude) to silence between the fade start and end.
#pragma once

#include <cstdint>

#include "game/sound/manager/sound_manager_services.h"

namespace tarn::sound {

// The model's words, in engine distance units (16.16): -1 leaves a field out, -2 takes the
// default model's field.
inline constexpr uint32_t kSoundModelFull = 0;
inline constexpr uint32_t kSoundModelClamp = 1;
inline constexpr uint32_t kSoundModelFadeStart = 2;
inline constexpr uint32_t kSoundModelFadeEnd = 3;

// The roll-off level of a distance in engine units: the level of the unit distance over it;
// -96 dB (reported) below 1.
int32_t SoundDistanceToLevel(int32_t units);
// The 16.16 dB level at distance (float, engine units times the level scale) for a model, or the
// default model when model is null.
int32_t SoundDistanceLevel(float distance, const SoundParamRecord* model);

}  // namespace tarn::sound
