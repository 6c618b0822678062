// Connecting a bound sound's playback object: each element's stream goes either into the
// manager's mixer (non-zero key) or onto a platform voice of the output device (key 0), and the
// scheduler's voice creation callback that does this for a bound sound or asks the output layer
// for a plain platform voice. A sound's record is SoundPlayback, its binding SoundPlaybackVoice
// and an element SoundSlotRoute {key, handle} (sound_playback.h). All under lock B.
#pragma once

#include <cstdint>

namespace tarn::sound {

// One settings block per key-0 element, in element order.
inline constexpr uint32_t kSoundMgrSettingsBlockBytes = 1892;
// A platform voice the device could not make.
inline constexpr uint32_t kSoundMgrNoPlatformVoice = 0xFFFF;

// Connects every element of the binding: 1 (also for no elements), or 0 at the first failure,
// the handles stored so far left for the undo. Refused before any source is asked for when the
// binding needs settings and has none, or has more key-0 elements than settings blocks.
uint32_t SoundMgrBindingConnect(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority);
// With a playback object: connects it and marks the binding ready (1), or undoes the binding (0).
uint32_t SoundMgrBindingAcquire(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority);
// The scheduler's ops entry 0: the sound itself once its binding is acquired, else -1; a sound
// without binding gets the output layer's platform voice for the request (or -1).
uint32_t SoundMgrOpsCreate(uint32_t sound, uint32_t description, uint32_t settings, uint32_t priority,
                           uint32_t may_virtualise, uint32_t params);

}  // namespace tarn::sound
