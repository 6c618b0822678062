// The playback code's services: the parameter record of one slot of a playback (the request with
// its per-slot overrides and the slot's own distance model), the release of a voice part's route
// handles, and the per-key word lists of the engine's object list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundParamsMarkedSlots = 1u << 1;  // set by the fill for marked-slot nodes
// A key word list grows to at most this many words; a larger position is refused.
inline constexpr int32_t kSoundKeyWordsLimit = 1 << 16;

// A key's word list.
struct SoundKeyWordList {
  be<uint32_t> data;  // heap words, or 0
  be<int32_t> count;
};
static_assert(sizeof(SoundKeyWordList) == 8);

// dst = src with slot's overrides applied for node (the first argument is not read). Override
// counts past the record's tables are held to them (logged).
void SoundParamBlockFill(uint32_t ignored, uint32_t src, uint32_t node, uint32_t slot, uint32_t dst);
// Releases the handles of the voice part's routes until one release fails; every handle is reset.
// 1 when no release failed.
uint32_t SoundPlaybackRoutesRelease(uint32_t manager, uint32_t voice_part);
// Under lock B, when started: empties the list (its data is not freed).
void SoundEngineManagerKeyWordsInit(uint32_t manager, uint32_t list);
// Stores value at position index of key's word list (the manager is not read); nothing when the key
// has no list or index is negative.
void SoundKeyWordsAdd(uint32_t manager, uint32_t value, int32_t index, uint32_t key);
// The store itself: the list grows to index + 1 words, new ones 0. A position at or past
// kSoundKeyWordsLimit, or a list that cannot grow, leaves the list as it was (logged).
void SoundKeyWordListStore(uint32_t list, uint32_t value, int32_t index);

}  // namespace tarn::sound
