// The sound front end's step of every game frame: state record timers, delayed channel returns,
// the release of instances the engine has finished, due voices, the engine's own frame calls, the
// master level ramp and a requested global state, all in one pass under the sound lock.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The shortest master ramp: a shorter time is raised to it.
inline constexpr float kSoundRampMinTime = 0.01f;
// Clock units that must pass after a global state change before the next one applies.
inline constexpr float kSoundStateSettleDelay = 0.1f;

// Counts every call of the step, also while the manager is disabled.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_frame_counter;

// The step; the manager is the global's (the argument is not read). Bound to the emitter job's
// front-end step, whose second word it does not read either.
void SoundFrameProcess(uint32_t manager, uint32_t unused = 0);

}  // namespace tarn::sound
