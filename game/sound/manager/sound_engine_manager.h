// The engine's one manager: its start-up, which brings the output device, the voice manager and
// the two output objects up and registers with the device, the reset of its callback table, the
// device's context and the refresh of the voice manager's outputs. Start-up and refresh take
// lock B; the reset and the context are called with it held.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundContextFailureCategory = 8;

// The voice budget the manager gives its scheduler: the weight that voiced requests may hold.
inline constexpr int32_t kSoundMgrVoiceBudget = 96;

// 0, or -1 (also when already started). config is the caller's start configuration of at least
// four words; config and arg go on to the device's creation. The scheduler starts with one slot
// of the whole budget.
int32_t SoundEngineManagerStart(uint32_t manager, uint32_t config, uint32_t arg);
void SoundEngineManagerResetCallbacks(uint32_t manager);
// Stops the output thread (bounded), then under lock B, when started: shuts the scheduler and the
// stand-in's voices down, unregisters at the device, releases both output objects and the device, empties the device
// slot and clears started.
void SoundEngineManagerShutdown(uint32_t manager);
// The device's context, or 0 when there is no device or it has none (reported).
uint32_t SoundOutputDeviceContext();
// 1 when the scheduler took the device's outputs as its slots (none queued, the budget kept) and
// the device confirmed them, else 0.
uint32_t SoundEngineManagerRefreshOutputs(uint32_t manager);

// Speaker modes 1 and 3 are kept (result 1); any other gives mode 1 (result 0).
uint32_t SoundMgrSetSpeakerMode(uint32_t manager, uint32_t mode);
uint32_t SoundMgrGetSpeakerModeAux(uint32_t manager);

// Each under lock B and only while started (otherwise nothing, or the result given): the voice
// manager's and the device's update; the device's listener operations; its set and query (0); the
// output layer's two setting words.
inline constexpr uint32_t kSoundListenerNotAdded = 0xFFFFFFFF;
void SoundEngineManagerUpdate(uint32_t manager);
// The listener, or kSoundListenerNotAdded.
uint32_t SoundMgrListenerAdded(uint32_t manager, uint32_t description, uint32_t listener);
// The second word is not passed on.
void SoundMgrListenerUpdated(uint32_t manager, uint32_t unused, uint32_t description);
void SoundMgrListenerRemoved(uint32_t manager);
void SoundMgrDeviceSet(uint32_t manager, uint32_t word);
uint32_t SoundMgrDeviceQuery(uint32_t manager, uint32_t word);
void SoundMgrSetOutputWordA(uint32_t manager, uint32_t word);
void SoundMgrSetOutputWordB(uint32_t manager, uint32_t word);
// Under lock B while started: the device's speaker mode taken again, as the start takes it.
void SoundMgrDeviceForwardCall(uint32_t manager);

}  // namespace tarn::sound
