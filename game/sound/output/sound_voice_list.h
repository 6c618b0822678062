// The output layer's list of playing voices and the services that walk it or act on one listed
// voice, each under mutex B (the voice operations they call run with it held).
#pragma once

#include <cstdint>

#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

// {head, tail, count} of 12-byte nodes {next, previous, voice}; the list owns its voices.
using SoundOutVoiceList = SoundList;

// The answer of SoundOutVoiceListFindUsable for a listed voice that may not be handed out.
inline constexpr uint32_t kSoundOutVoiceUnusable = 0xFFFFFFFFu;
inline constexpr uint32_t kSoundOutVoiceNoId = 0xFFFFFFFFu;

// The first voice (from the head) that answers to the key, or 0.
uint32_t SoundOutVoiceListFind(uint32_t list, uint32_t key);
// The first voice with the id: the voice, kSoundOutVoiceUnusable when refuse is non-zero or the
// voice may not be handed out, 0 when none has it (always for kSoundOutVoiceNoId).
uint32_t SoundOutVoiceListFindUsable(uint32_t list, uint32_t id, uint32_t refuse);
void SoundOutVoiceListUpdateAll(uint32_t list);
// Each does nothing but take and release mutex B for a voice of 0.
void SoundOutVoiceListStop(uint32_t voice);
void SoundOutVoiceListRelease(uint32_t voice);

}  // namespace tarn::sound
