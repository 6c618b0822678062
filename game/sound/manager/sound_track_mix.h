// What the manager gives the sound nodes besides their output parameters (sound_output_params.h):
// the word tables registered under mix-table ids and a description's channel count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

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
