// The front end's effect chain: its two effects' types registered with the engine, then one
// chain of the two (the four-parameter effect as item 0, the one-parameter effect as item 1),
// made once while the manager is enabled; and the two source classes through which positional
// sounds of the channels that ask for them play. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The six callbacks the engine copies into a source class record (its slots +4 to +27).
struct SoundSourceCallbacks {
  orvix::be<uint32_t> relative_position;
  orvix::be<uint32_t> velocity;
  orvix::be<uint32_t> empty;
  orvix::be<uint32_t> byte_param;
  orvix::be<uint32_t> word_param;
  orvix::be<uint32_t> zero;
};
static_assert(offsetof(SoundSourceCallbacks, word_param) == 16 && sizeof(SoundSourceCallbacks) == 24);

inline constexpr uint8_t kSoundEffectAItem = 0;
inline constexpr uint8_t kSoundEffectBItem = 1;

// 1 when this call made the chain; 0 when the manager is disabled, the chain exists, or a type or
// the chain could not be had (the chain word is then 0 and a later call tries again).
uint32_t SoundEffectChainCreate(uint32_t manager);
// Makes source classes A and B over the bus object argument (both class arguments take it); class
// B asks for its relative positions under the sound lock. Each call makes two new classes and
// overwrites the manager's two class words; a class the engine could not make stays -1.
void SoundSourceClassesCreate(uint32_t manager, uint32_t argument);

}  // namespace tarn::sound
