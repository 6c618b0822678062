// The core's thin entries for the front end (channel open and object ramps) and the per-frame
// instance pass, which delivers the listeners' queued events once mutex A is released.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// 1 while an instance pass runs.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_processing{0x8264E678};

// Under mutex A: an event posted with a new id; that id, or -1 when nothing was started.
int32_t SoundEngineChannelOpen(int32_t key, int32_t owner, uint32_t action_slot, uint32_t word, float seconds,
                               uint32_t curve, uint32_t word10);
// The same for an emitter's voice: the posting's voice word is the caller's, its word10 4095.
int32_t SoundEngineChannelOpenB(int32_t key, int32_t owner, uint32_t action_slot, uint32_t word, uint32_t voice_word,
                                float seconds, uint32_t curve);
// Under mutex A: the object's level to the target over seconds along curve (at once for zero).
void SoundObjectRamp(int32_t handle, float level, float seconds, uint32_t curve);
void SoundInstancesProcess();

}  // namespace tarn::sound
