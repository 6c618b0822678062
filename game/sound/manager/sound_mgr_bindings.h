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
// Hands a key-0 element's platform voice (the device's stream, handle) a settings block; element
// is the element's address.
void SoundMgrPlatformVoiceSettings(uint32_t handle, uint32_t settings, uint32_t element);
// The scheduler's ops entry 0: the sound itself once its binding is acquired, else -1; a sound
// without binding gets the output layer's platform voice for the request (or -1).
uint32_t SoundMgrOpsCreate(uint32_t sound, uint32_t description, uint32_t settings, uint32_t priority,
                           uint32_t may_virtualise, uint32_t params);

// Builds the binding's playback object for the node held in the slot from one settings template
// per element (templates of key-0 elements get their defaults written): the formats and a private
// copy of the templates, then the object by kind (0 node voice, 1 stream player). 1, or 0 with
// both arrays freed.
uint32_t SoundMgrBindingBuild(uint32_t state, uint32_t binding, uint32_t node_slot, uint32_t templates);
// Kind 0: the output layer's voice for the node; kind 1: the multi-stream player for a type-6 node
// with active entries, else the intro-and-loop player. 1 with the object stored, or 0 with none
// (an object the creation left is deleted).
uint32_t SoundMgrNodeVoiceCreate(uint32_t state, uint32_t binding, uint32_t node_slot, uint32_t formats,
                                 uint32_t settings);
uint32_t SoundMgrStreamVoiceCreate(uint32_t state, uint32_t binding, uint32_t node_slot, uint32_t formats,
                                   uint32_t settings);
// Bits per sample, channels and rate of the node into the three words at out.
void SoundMgrNodeFormat(uint32_t node, uint32_t out);

}  // namespace tarn::sound
