// The processing engine's start and shutdown entries of the API group, and the bounded wait for
// its worker.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The engine, 0 while none runs.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_proc_engine;

inline constexpr uint32_t kSoundProcShutdownWaitMs = 25000;

// When no engine runs: the API group's section, then under it the engine and its worker. 1 when
// it made the engine; 0 when one runs already or a block cannot be had (nothing kept then).
uint32_t PathProcessorInit();
// Clears the sources, asks the worker to stop and waits for it (bounded), then frees the engine
// and the section. A worker that does not end in the wait keeps both (logged): they are not freed
// under it.
void PathProcessorShutdown();
// Waits for the thread of the handle word: 0 with the handle closed and the word cleared, or -1
// with both kept when the wait ran out.
int32_t SoundThreadWait(uint32_t handle_word, uint32_t milliseconds);

}  // namespace tarn::sound
