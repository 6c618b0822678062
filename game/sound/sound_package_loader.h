// The sound package loader: a loader thread that keeps the asynchronous file reader moving, the
// main thread's budgeted advance of the package table (unloads before loads, lower slots first),
// and the choice of the sound data's language folder with its fallbacks.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundLanguageNameBytes = 260;
inline constexpr uint32_t kSoundLanguagePathBytes = 256;
// Game clock seconds that a main-thread SoundDataLoad may spend: well inside a frame.
inline constexpr float kSoundDataLoadBudget = 0.004f;
// Passes of one main-thread SoundDataLoad at most, however slow the clock.
inline constexpr uint32_t kSoundDataLoadPassLimit = 256;
inline constexpr uint32_t kSoundLoaderPassMs = 5;
inline constexpr uint32_t kSoundLoaderStopWaitMs = 2000;
inline constexpr uint32_t kSoundLoaderPriority = 1;
inline constexpr uint32_t kSoundLoaderProcessor = 3;

// The chosen language folder's name, empty until one was chosen; under the sound lock.
extern bridge::PlacedGuestGlobal<char[kSoundLanguageNameBytes]> g_sound_language_name;
// The loader lock, held around each loader pass, is the collector's third worker lock: blocks do
// not move under a pass. No routine takes it under the sound lock.
inline constexpr uint32_t kSoundLoaderLockIndex = 2;  // GcWorkerLocks: system messages, save data, sound loader

// Starts the loader thread unless it runs: suspended, priority 1, hardware thread 3, resumed.
void SoundLoaderStart();
// Asks the loader thread to end and waits for it, at most kSoundLoaderStopWaitMs; true when it
// has ended or none ran.
bool SoundLoaderStop();
// The loader passes run since the process started.
uint64_t SoundLoaderPasses();
// The thread's routine: a pass every kSoundLoaderPassMs until SoundLoaderStop.
uint32_t SoundLoaderThread(uint32_t unused);

// One step of the manager in the global (the argument is not read) once it has started: the
// loader thread's pass (from_thread 1) and a call with no request in flight service the reader
// once; a main-thread call with a request in flight advances the package table until the request
// is done and none waits, or the budget is spent.
void SoundDataLoad(uint32_t manager, uint8_t from_thread);

// The language name buffer, a language folder chosen first when it is empty: the console
// language's, else language 1's, else the first of 2 to 9 that exists, else language 1's all the
// same.
uint32_t SoundLocalizedLoad(uint32_t manager);
// Copies name (refused, logged, when it does not fit the buffer) into the language buffer; with
// flag non-zero the engine reloads its language data.
void SoundLanguageSet(uint32_t manager, uint32_t name, uint8_t flag);
// 1 when the engine's data root followed by name is a folder; 0 otherwise, and for a path that
// does not fit kSoundLanguagePathBytes (logged).
uint32_t SoundLanguageFolderExists(uint32_t name);

}  // namespace tarn::sound
