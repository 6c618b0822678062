// What the game layer calls of the sound engine's first API group; until the engine's objects are
// part of the program these record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Ramps the engine object whose handle the word at slot holds; recorded as (slot, level bits,
// time bits).
void SoundObjectRampAt(uint32_t slot, float level, float time, uint32_t reserved);
void SoundEngineObjectFree(uint32_t handle);
void SoundEngineApiAUpdate();

}  // namespace tarn::sound
