// The core's instance list routines of API group A: linking a new instance beside its key and
// owner siblings, finding an idle single-voice instance, reading its voice's value, the
// fade-allowed word of actions and the core listener's state from the listener queries. Callers
// hold mutex A.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Links the instance behind the first listed one of its key and owner, else at the tail.
uint32_t SoundInstanceLink(uint32_t instance);
uint32_t SoundInstanceFindIdle(int32_t key, int32_t owner, int32_t voice_kind);
float SoundInstanceVoiceValue(uint32_t instance);
uint32_t SoundActionFadeable(uint32_t action);
// Fills the 48-byte state {position, velocity, front, top} through the four listener queries;
// a zero front becomes (scale, 0, 0) and a zero top (0, scale, 0).
void SoundCoreListenerQuery(uint32_t value, uint32_t state);

}  // namespace tarn::sound
