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

// The game side's entries of the package banks, each under lock A.
// The start-up's: the global bank loaded once the primary package's directory is; 1 when it is
// in its slot.
uint32_t SoundGlobalBankStart();
// The sound manager's package table taking in (unload 0) or letting go of a package name: a level
// bank the primary directory names loads (replacing the level bank loaded before) or unloads; 1
// when it did. The global bank is the start-up's and the shutdown's: its name changes nothing. 0
// for a name that is no bank, which leaves the banks as they are.
uint32_t SoundPackageBankRequest(uint32_t name, uint32_t unload);

// The guest address of a slot's name.
uint32_t SoundBankSlotNameAddress(uint32_t globalSlot);

}  // namespace tarn::sound
