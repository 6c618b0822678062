// An instance's parameters evaluated into its parameter block from its action, its owner's
// levels, links and callbacks, and the voice data that the owner's callbacks give its voice.
// Callers hold mutex A; the owner's callbacks run with it held.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundOwnerFlagCount = 32;
// The owner flag query's results (one word per flag, then a word that is always 0).
inline constexpr bridge::GuestGlobal<be<uint32_t>[kSoundOwnerFlagCount + 1]> g_sound_owner_flags{0x8264E590};
// Room for the voice data that the owner's voice-data callbacks write.
inline constexpr uint32_t kSoundVoiceDataBytes = 256;

void SoundInstanceEvaluate(uint32_t instance, uint32_t block);
// The spatial part of a play-parameter block from the instance's provider (owner): position,
// velocity, pan, flags and one {listener, enabled} entry per core listener, level 0; the point
// (the event id) is the object's attachment point, -1 for the object itself, and with the key
// -1 there is no object. An object's record is completed by its provider's parameter records
// before the entries. The caller presets +40 and +1876 on.
void SoundInstanceParamsEvaluate(int32_t event_id, int32_t key, int32_t owner, uint32_t block);
// The owner's flags for the action's query masks (+88 into the table, +92 into the action's
// +128 bits).
void SoundOwnerFlagQuery(int32_t key, int32_t owner, uint32_t action_slot);
// 1 when the owner's voice-data callback (+88, +92) was called with the buffer, else 0.
uint32_t SoundOwnerVoiceData88(uint32_t instance, uint32_t buffer);
uint32_t SoundOwnerVoiceData92(uint32_t instance, uint32_t buffer);
// The manager's answer for the leaf's voice by its kind; 0 when nothing ran.
uint32_t SoundInstanceVoiceRefresh(uint32_t instance, uint32_t a, uint32_t b);

}  // namespace tarn::sound
