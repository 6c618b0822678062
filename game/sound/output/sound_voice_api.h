// The voice API: the manager's way to the playing voices of the voice layer. Each entry point
// finds the voice in the list under mutex B and hands it to one voice operation; play creates
// voices and instances, and idle voices are purged.
#pragma once

#include <cstdint>

#include "game/sound/output/sound_voice_list.h"

namespace tarn::sound {

inline constexpr int32_t kSoundOutVoicePlayFailed = -1;

// The voice's answer, or the first special time without one.
float SoundOutVoiceQueryFloat(uint32_t list, uint32_t key);
void SoundOutVoiceCallA(uint32_t list, uint32_t key);
void SoundOutVoiceCallB(uint32_t list, uint32_t key);
// 1 when a voice answers to the key and takes the value; else 0 (reported).
uint32_t SoundOutVoiceSetValue(uint32_t list, uint32_t key, uint32_t value);
// The voice's key operation, then the voice destroyed when that left it idle.
void SoundOutVoiceRemove(uint32_t list, uint32_t key);
// The voice's answer, after which idle voices are purged; 0 for key 0 or without a voice.
uint32_t SoundOutVoiceCallC(uint32_t list, uint32_t key, uint32_t argument);
uint32_t SoundOutVoiceCallD(uint32_t list, uint32_t key, uint32_t a, uint32_t b, uint32_t c);
// A new instance of the node on the id's voice (made when there is none or it was stopped):
// the instance, or kSoundOutVoicePlayFailed.
int32_t SoundOutVoicePlay(uint32_t list, uint32_t id, uint32_t node, uint32_t c, uint32_t d, uint32_t e,
                          uint32_t f);
// Every idle voice unlinked, destroyed and freed.
void SoundOutVoicePurgeIdle(uint32_t list);
// No lock: the callers keep other threads off the list.
void SoundOutVoiceListInit(uint32_t list);
// Every node freed and the list emptied; the voices are not touched.
void SoundOutVoiceListFree(uint32_t list);

}  // namespace tarn::sound
