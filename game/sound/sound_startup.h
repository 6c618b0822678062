// What the application's start-up, shutdown and root walk call of the sound front end and of the
// game layer beside it; each records its call. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundConfigTextBytes = 128;
inline constexpr uint32_t kSoundStartupPathBytes = 256;
inline constexpr uint8_t kSoundConfigFolderTexts = 0x02;  // flag bit 1: the two texts below hold data
// The data root's fixed parts: the port's mount, then the configuration's root or the default.
inline constexpr char kSoundRootPrefix[] = "game:\\";
inline constexpr char kSoundDefaultRoot[] = "sound\\";
inline constexpr char kSoundDefaultFolder[] = "game";
static_assert(sizeof(kSoundDefaultFolder) == 5);

// The start of the sound configuration record that the start-up reads: its flags and its two
// folder texts (the rest is the configuration's apply).
struct SoundConfigHead {
  uint8_t reserved0[2];
  uint8_t flags;
  char data_root[kSoundConfigTextBytes];
  char sound_folder[kSoundConfigTextBytes];
};
static_assert(offsetof(SoundConfigHead, data_root) == 3 && offsetof(SoundConfigHead, sound_folder) == 131);

// The front end's late start-up: mutes set, package names cleared, the engine started, the data
// root and the sound folder chosen from the configuration (0: the defaults), the language folder
// chosen, the folder checked and the project loaded from it, the effect chain made, the default
// state applied; 1 when the front end is ready (started byte 1), 0 otherwise: the enable byte is 0
// after a failed engine start and stays 1 after a missing folder or project. A configuration whose
// texts do not fit the paths is refused (logged). Starts the sound loader thread first.
uint32_t SoundFrontEndStartup(uint32_t manager, uint32_t configuration);
// The counterpart of the engine start-up; ends the sound loader thread (bounded).
void EngineTeardown();
// The collector's walk of the game layer's globals: the current world, the sound manager, the
// driven objects' slot table and the path request queue with the agents and areas it holds.
void GameRelocateRoots();

}  // namespace tarn::sound
