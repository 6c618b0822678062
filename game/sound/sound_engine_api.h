// What the game layer calls of the sound engine's first API group.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Under mutex A: the engine object whose handle the word at handle_address holds ramps to level
// over seconds along curve.
void SoundObjectRampAt(uint32_t handle_address, float level, float seconds, uint32_t curve);
// Under mutex A: the handle's object (its timer and items) is released and its entry leaves the
// handle map; a handle that is not there changes nothing.
void SoundEngineObjectFree(uint32_t handle);
// Hands the requested global state to the manager; no lock of its own.
void SoundGlobalStateApply(uint32_t state);

}  // namespace tarn::sound
