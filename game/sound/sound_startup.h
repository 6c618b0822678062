// What the application's start-up, shutdown and root walk call of the sound front end and of the
// game layer beside it. Until the sound engine's start-up is part of the program, these do the
// least their callers rely on and record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Starts the sound engine and loads the world's sound data; description is the world's sound
// description record, 0 when the world has none. Starts the sound loader thread and chooses the
// language folder.
void SoundFrontEndStartup(uint32_t manager, uint32_t description);
// The counterpart of the engine start-up; ends the sound loader thread (bounded).
void EngineTeardown();
// The collector's walk of the game layer's globals: the current world, the sound manager, the
// driven objects' slot table and the path request queue with the agents and areas it holds.
void GameRelocateRoots();

}  // namespace tarn::sound
