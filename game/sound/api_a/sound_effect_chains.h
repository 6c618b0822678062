// API group A's effect chain entries: under mutex A, the manager's chain build and release.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The engine's manager singleton: its placed record.
uint32_t SoundManagerInstance();
// The low 8 bits of count name the items of the array at items; the chain's record goes to the
// word at out (0 after a failure). 0, or 0x80004005 (also without the engine's locks).
uint32_t SoundEngineEffectChainCreate(uint32_t count, uint32_t items, uint32_t out);
uint32_t SoundEngineEffectChainFree(uint32_t record);

}  // namespace tarn::sound
