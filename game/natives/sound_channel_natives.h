// The sound channel natives: bus and channel levels, a channel's level set or changed for a time,
// stop, pause and resume of one channel, of every channel but one or of everything, stop and play
// test by handle, the current object's sounds stopped or ramped, and a channel's effect sends
// switched. Most hand the script's
// arguments to the sound front end, which takes the sound lock; the readers hold it themselves.
// A bus index past the manager's buses or a channel past its channel count answers the zero
// level (or 0) and forwards nothing; so does a missing manager.
#pragma once

#include <cstdint>

namespace tarn::natives {

float NativeGetSoundBusLevel(uint32_t bus);
float NativeGetSoundChannelLevel(uint32_t channel);
void NativeSetSoundChannelLevel(uint32_t channel, float level, float time, uint32_t flags);
// The change returns after a (hold) over b; flags serves both the change and its return.
void NativeSetSoundChannelLevelTimed(uint32_t channel, float level, float time, uint32_t flags, float a, float b);
void NativeStopSoundChannel(uint32_t channel, float fade, uint32_t flags);
void NativePauseSoundChannel(uint32_t channel, float fade, uint32_t flags);
void NativeResumeSoundChannel(uint32_t channel, float fade, uint32_t flags);
// Every channel but except (a signed number: one outside 0 to 255 leaves none out).
void NativeStopOtherSoundChannels(int32_t except, float fade, uint32_t flags);
void NativePauseOtherSoundChannels(int32_t except, float fade, uint32_t flags);
void NativeResumeOtherSoundChannels(int32_t except, float fade, uint32_t flags);
void NativePauseAllSound(float fade, uint32_t flags);
void NativeResumeAllSound(float fade, uint32_t flags);
void NativeStopSound(uint32_t sound, float fade, uint32_t flags);
// 1 while sound is on and the engine still has the instance; 0 for handle -1.
uint32_t NativeIsSoundPlaying(uint32_t sound);
// Nothing without a current object.
void NativeStopObjectSounds(float fade, uint32_t flags);
// These two pass the current object even when there is none (0).
void NativeRampObjectSoundLevel(float level, float time, uint32_t flags);
float NativeGetObjectSoundLevel();
// The channel is a whole word here: 0x100 is no channel 0.
void NativeClearSoundChannelSends(uint32_t channel);
void NativeSetSoundChannelSend(uint32_t channel, uint32_t on, float level);
void NativeSetSoundChannelSendPair(uint32_t channel, uint32_t on, uint32_t word, float a, float b, float c);

}  // namespace tarn::natives
