// What the manager gives the multi-track nodes: a track's mix record from its parameters, the
// word tables registered under mix-table ids, and whether a description plays its tracks apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// Fills the SoundMixRecord at mix_out from the SoundTrackParams record: the pitch and level as
// they are, the pan mode from mode (0 in place of 2 when bit 0 of the flags is set) and the pan
// byte as the position's first byte.
void SoundTrackMixCompute(uint32_t params, uint32_t mix_out, uint32_t mode, uint32_t description);
// A word table registered under an id.
struct SoundIdWordTable {
  orvix::be<uint32_t> values;  // count 32-bit words
  orvix::be<uint32_t> count;
};
static_assert(offsetof(SoundIdWordTable, count) == 4 && sizeof(SoundIdWordTable) == 8);

// The {values, count} pair of the word table registered under id, or 0. The manager registers no
// tables yet: the least form answers 0 (the call is recorded).
uint32_t SoundIdTableFind(uint32_t id);
// The channel count of a description's data: for type 6 the most channels among its track
// entries; 0 for null and for the types that do not carry one here.
uint32_t SoundDescriptionChannels(uint32_t description);
// 1 for a type-6 description with a track entry whose separate-output word is non-zero, else 0.
uint32_t SoundDescHasSeparateTracks(uint32_t description);

}  // namespace tarn::sound
