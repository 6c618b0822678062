// Least forms of the manager's voice routines that the instance walks and releases call. Each
// records its call; the pause and resume forms also mark the voice node's paused word.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Releases a voice node (voice kind 0).
void SoundVoiceNodeRelease(uint32_t voice);
// Releases an output-layer voice (voice kinds 1 to 3) of the voice block.
void SoundVoiceOutputRelease(uint32_t block, uint32_t voice);

}  // namespace tarn::sound

namespace tarn::sound {

// A random 16.16 value from 0 to scale: the runtime's random number as a fraction of 32767.
uint32_t SoundRandomScaled(uint32_t scale);

}  // namespace tarn::sound
