// What the render core's shutdown needs of the sound front end before its playback shutdown is
// built: the manager's global playback parameters set and its playback stopped. Each records its
// call.
#pragma once

#include <cstdint>

namespace tarn::sound {

void SoundManagerGlobalsSet(uint32_t manager, float value, uint32_t unused);
void SoundManagerStop(uint32_t manager);

}  // namespace tarn::sound
