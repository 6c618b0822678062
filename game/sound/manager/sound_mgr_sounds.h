// Operations on an existing sound (SoundPlayback, sound_playback.h) and its playback object that
// the scheduler reaches through the manager's ops table.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The scheduler's ops entry 5, under lock B: a bound sound's playback object's play position, or
// the no-value marker when it has none; any other sound's platform voice position.
float SoundMgrOpsQueryFloat(uint32_t voice, uint32_t sound);

}  // namespace tarn::sound
