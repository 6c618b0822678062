// What the manager gives the multi-track nodes: a track's mix record from its parameters, the
// word tables registered under mix-table ids, and whether a description plays its tracks apart.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Fills the SoundMixRecord at mix_out from the SoundTrackParams record: the pitch and level as
// they are, the pan mode from mode (0 in place of 2 when bit 0 of the flags is set) and the pan
// byte as the position's first byte.
void SoundTrackMixCompute(uint32_t params, uint32_t mix_out, uint32_t mode, uint32_t description);
// The {values, count} pair of the word table registered under id, or 0. The manager registers no
// tables yet: the least form answers 0 (the call is recorded).
uint32_t SoundIdTableFind(uint32_t id);
// 1 for a type-6 description with a track entry whose separate-output word is non-zero, else 0.
uint32_t SoundDescHasSeparateTracks(uint32_t description);

}  // namespace tarn::sound
