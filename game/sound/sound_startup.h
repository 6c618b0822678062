// What the application's start-up, shutdown and root walk call of the sound front end and of the
// game layer beside it; each records its call. Other names are listed in docs/.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundStartupPathBytes = 256;
// The data root's fixed parts: the port's mount, then the configuration's root or the default.
inline constexpr char kSoundRootPrefix[] = "game:\\";
inline constexpr char kSoundDefaultRoot[] = "sound\\";
inline constexpr char kSoundDefaultFolder[] = "game";
static_assert(sizeof(kSoundDefaultFolder) == 5);

// The front end's late start-up: mutes set, package names cleared, the engine and group B
// started, the data root and the sound folder chosen from the configuration (0, or one past its
// limits: the defaults), the language folder chosen, the folder checked and the project loaded
// from it (in the package banks mode with its global bank), the listener, the effect chain, the
// configuration applied, group B's class and the host table registered, the default state applied; 1 when the front end is ready (started byte 1), 0
// otherwise: the enable byte is 0 after a failed engine start and stays 1 after a missing folder
// or project. A configuration whose texts do not fit the paths is refused (logged).
uint32_t SoundFrontEndStartup(uint32_t manager, uint32_t configuration);
// Group B's class for the front end's emitters, made from SoundClassBCallbacks with an empty
// marker routine; its object goes into the manager and the ready word becomes 1. Under the sound
// lock; the late start-up calls it while group B is present.
void SoundClassBRegister(uint32_t manager);
// Hands group B the host table once (the ambient layer's configuration: no client, the listener
// and emitter queries, a new bus object as its owner word); the host interface registered byte
// becomes 1 when group B accepts it. Under the sound lock.
void SoundHostRegister(uint32_t manager);
// The application shutdown's release of the engine-wide managers that engine start-up made: the
// save manager (its delete slot), then the sound manager (SoundManagerDestroy clears its global).
// The sound loader thread runs on; the game's main ends it as the process ends.
void EngineTeardown();
// The collector's walk of the game layer's globals: the current world, the driven objects' slot
// table, the path request queue with the agents and areas it holds, the save manager, the sound
// manager with its lists and records, and the listener record.
void GameRelocateRoots();

}  // namespace tarn::sound
