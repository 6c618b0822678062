// What the game layer calls of the sound engine's first API group; the entries whose engine work
// is not built yet record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Under mutex A: the engine object whose handle the word at handle_address holds ramps to level
// over seconds along curve; the call is also recorded as (address, level bits, time bits) for
// the game layer's tests.
void SoundObjectRampAt(uint32_t handle_address, float level, float seconds, uint32_t curve);
void SoundEngineObjectFree(uint32_t handle);
void SoundEngineApiAUpdate();
// Hands the requested global state to the manager; no lock of its own.
void SoundGlobalStateApply(uint32_t state);

}  // namespace tarn::sound
