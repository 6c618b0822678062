// What the manager gives the sound nodes: a track's mix record from an instance's parameters and
// the manager's pan mode word, the word tables registered under mix-table ids, a description's
// channel count and whether it plays its tracks apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// Pitch, level and pan position from the parameters (the output layer's settings block) into the
// SoundMixRecord at mix_out, with the manager's pan mode: mode 0 for a type-1 description of two
// or more channels, and 0 in place of 2 when bit 0 of the parameters' flags is set; the pan byte
// is the position's first byte.
void SoundTrackMixCompute(uint32_t params, uint32_t mix_out, uint32_t mode, uint32_t description);
// A word table registered under an id.
struct SoundIdWordTable {
  orvix::be<uint32_t> values;  // count 32-bit words
  orvix::be<uint32_t> count;
};
static_assert(offsetof(SoundIdWordTable, count) == 4 && sizeof(SoundIdWordTable) == 8);

// The {values, count} pair of the word table registered under id, or 0. Nothing registers word
// tables under ids, so every id answers 0: a caller may rely on 0 meaning no table.
uint32_t SoundIdTableFind(uint32_t id);
// The channel count of a description: types 1 and 9 carry it; a type-6 description's is the most
// channels among its track entries; 0 for other types and for none.
uint32_t SoundDescriptionChannels(uint32_t description);

}  // namespace tarn::sound
