// The package banks as a whole (the engine's data mode 1): the reload, which takes every loaded
// bank out while keeping its memory and reads it again from the package files into that memory,
// and the shutdown. Both run under lock A.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Only while the secondary package is used; the current groups are loaded again afterwards.
// Failures are reported by the steps and the reload goes on.
void SoundMode1Reload();
// Unloads the level bank, then the global bank, drops the directories and the companion map and
// leaves the bank system uninitialised. 1 when both banks were unloaded cleanly.
uint32_t SoundMode1Shutdown();

}  // namespace tarn::sound
