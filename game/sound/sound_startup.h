// What the application's start-up, shutdown and root walk call of the sound front end and of the
// game layer beside it. Until the sound engine's start-up is part of the program, these do the
// least their callers rely on and record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Starts the sound engine and loads the world's sound data; description is the world's sound
// description record, 0 when the world has none.
void SoundFrontEndStartup(uint32_t manager, uint32_t description);
// One step of loading the pending sound data: the stand-in finishes the load in progress.
void SoundDataLoad(uint32_t manager, uint32_t reserved);
// The counterpart of the engine start-up.
void EngineTeardown();
// The collector's walk of the game layer's globals: the current world, the sound manager, the
// driven objects' slot table and the path request queue with the agents and areas it holds.
void GameRelocateRoots();

}  // namespace tarn::sound
