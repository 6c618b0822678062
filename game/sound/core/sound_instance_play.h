// The play actions: a leaf instance made for an action record, its start fade, its parameter
// block and its voice, from the manager or by the voice kind. Callers hold mutex A.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_voice_group_counter{0x8264E648};

// 1 when the action ran: the output slot holds the new leaf, or 0 when its voice kind reused a
// playing voice; 0 without a sound, at the instance limit or without a voice (the leaf released).
// unread is the dispatcher's pass-through word in r7, which a play does not use.
uint32_t SoundActionPlay(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t unread,
                         float seconds, uint32_t curve, uint32_t word, int32_t voice_kind, uint32_t ready_block,
                         uint32_t out_slot, uint32_t flag);
// The voice of the leaf in slot by kind 1 to 5: a handle, -1 when none could be made, 0 for
// kinds 4 and 5, which release the leaf and clear the slot.
uint32_t SoundInstanceVoiceStart(uint32_t slot, uint32_t block, int32_t kind, uint32_t items);

}  // namespace tarn::sound
