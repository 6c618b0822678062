// The front end's effect chain: its two effects' types registered with the engine, then one
// chain of the two (the four-parameter effect as item 0, the one-parameter effect as item 1),
// made once while the manager is enabled. Other names are listed in docs/.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint8_t kSoundEffectAItem = 0;
inline constexpr uint8_t kSoundEffectBItem = 1;

// 1 when this call made the chain; 0 when the manager is disabled, the chain exists, or a type or
// the chain could not be had (the chain word is then 0 and a later call tries again).
uint32_t SoundEffectChainCreate(uint32_t manager);

}  // namespace tarn::sound
