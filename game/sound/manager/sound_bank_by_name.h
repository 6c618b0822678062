// Whole banks of the package files by name: a load brings in the bank's section of each package
// in use into the two halves of the slot its directory entry names, then its resident group, and
// registers it with the companion map; the unloads take them out again. The caller holds lock A.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The engine's own bank; loading it leaves the level bank's sounds playing.
inline constexpr char kSoundFixedBankName[] = "Global";

// name is a guest text. The kept headers (0 for a fresh load) and their section sizes come from
// a keeping unload, index 0 the primary package's half. A load that fails before the bank is in
// its slot leaves the slot empty and drops the package directories.
uint32_t SoundBankLoadByName(uint32_t name, uint32_t keptHeader0, uint32_t oldSize0, uint32_t keptHeader1,
                             uint32_t oldSize1);
// keep non-zero leaves the halves their headers and blocks for a reload. The slot's loaded flag
// and name are left to the callers.
uint32_t SoundBankUnloadByName(uint32_t name, uint32_t keep);
uint32_t SoundLevelBankUnload(uint32_t keep);
// The level bank unloaded and detached from the companion map.
uint32_t SoundLevelBankRelease();
// Refused while a level bank is loaded.
uint32_t SoundGlobalBankUnload(uint32_t keep);

// The guest address of a slot's name.
uint32_t SoundBankSlotNameAddress(uint32_t globalSlot);

}  // namespace tarn::sound
