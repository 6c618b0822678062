// Script pause and resume of sound: one channel's instances, or everything the manager plays
// (both engine groups, group B's class object and the engine's listed sounds). A fade time above
// the zero constant fades along mode, else the change is at once. The engine counts pauses per
// instance, so an instance plays again only when each pause has had its resume.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The first argument is not read (the manager is the global's); the channel index is checked.
void SoundChannelPause(uint32_t manager, uint8_t channel, float fade_time, uint32_t mode);
void SoundChannelResume(uint32_t manager, uint8_t channel, float fade_time, uint32_t mode);
// Once until the next SoundResumeAll (the manager's all-paused byte).
void SoundPauseAll(uint32_t manager, uint32_t mode, float fade_time);
// Only after a SoundPauseAll.
void SoundResumeAll(uint32_t manager, uint32_t mode, float fade_time);

}  // namespace tarn::sound
