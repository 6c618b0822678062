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

namespace tarn::sound {

// The engine voice block that the voice routines take first.
uint32_t SoundVoiceBlockGet();
// The voice record's state word (+4): 0 while the voice can be asked for its values.
uint32_t SoundVoiceStateWord(uint32_t voice);
// A value of an output-layer voice of kind 1, 2 or 3 (0, 1, 2 here): the unset marker, which
// is all the output layer gives.
float SoundVoiceOutputValue0(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice);
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice);

}  // namespace tarn::sound
