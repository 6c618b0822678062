// Routines of the engine start-up and of the world's life that the game entry calls and whose
// subsystems land separately. Declared here once, as their own interfaces give them.
#pragma once

#include <cstdint>

namespace tarn::app {

// Creates the engine managers: the sound manager, the job system with its workers, the per-frame
// jobs and the load handlers of the world kinds.
void EngineStartup();
// The world's frame function; the controller argument is not read (the global one is used).
void GameFrame(uint32_t controller);
// Destroys a world whose reference count reached 0; table is a zeroed TimeStampTable.
void WorldDestroy(uint32_t world, uint32_t table, uint8_t final);
// Releases what the controller holds and frees it; the argument is not read.
void WorldControllerDestroy(uint32_t controller);
// The collector's walk of the world controller and the worlds it holds.
void WorldControllerGcRoots(uint32_t controller);

// Fields of the full controller record that the start-up and the run loop use.
// The start-up's placeholder: zero-filled, with its first, third to fifth and ninth words -1 and
// keyedTablesPresent 1.
void WorldControllerPlaceholderInit(uint32_t controller);
uint8_t WorldControllerSwitchRequested(uint32_t controller);  // switchRequested (+301)
uint32_t WorldControllerStartWorldId(uint32_t controller);    // startWorldId (+8)
uint32_t WorldControllerOptionWord(uint32_t controller);      // the sixth word (+20)
uint32_t WorldControllerSoundDescription(uint32_t controller);  // +328, the world's sound description
void WorldControllerTablesFlagClear(uint32_t controller);     // keyedTablesPresent (+321) = 0

}  // namespace tarn::app

namespace tarn::objects {

// The game layer's per-frame update; record is a zeroed TimeStampTable.
void GameFrameUpdate(uint32_t world, uint32_t record, uint32_t mode);

}  // namespace tarn::objects
