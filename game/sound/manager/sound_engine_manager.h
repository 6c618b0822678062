// The engine's one manager (SoundMgrSingleton): the creation of its output objects on the output
// device, which brings the device, the scheduler, the converter and the mixer up, and their stop;
// the reset of its defaults and callback table; and the manager's methods that hand one call to the
// device. Creation, stop and the methods take lock B; the reset is called with it held.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The voice budget the manager gives its scheduler: the weight that voiced requests may hold.
inline constexpr int32_t kSoundMgrVoiceBudget = 96;
// The manager's stream settings at its output start: as many streams opening at once as the
// reader has file records, and an interval word of 0 (the reader's default buffering, 2 s).
inline constexpr uint32_t kSoundMgrStreamLimit = 4;
inline constexpr uint32_t kSoundMgrStreamInterval = 0;

// 0, or -1 (also when already started, then with nothing changed). format is the device's
// creation format record, arg its parameter record (SoundOutputParams). Makes the device when the
// device slot is empty, then the scheduler with the whole budget, the converter (the device's one
// source) and the mixer (the converter's source) in the device's format; on a failure everything
// made is released and the device stopped.
int32_t SoundMgrOutputCreate(uint32_t manager, uint32_t format, uint32_t arg);
void SoundEngineManagerResetCallbacks(uint32_t manager);
// Under lock B, when started: shuts the scheduler (and the stand-in's voices) down, takes the
// converter off the device, releases the mixer and the converter, stops the device, empties the
// device slot and clears started. A stop of a manager not started changes nothing.
void SoundMgrOutputStop(uint32_t manager);

// Speaker modes 1 and 3 are kept (result 1); any other gives mode 1 (result 0).
uint32_t SoundMgrSetSpeakerMode(uint32_t manager, uint32_t mode);
uint32_t SoundMgrGetSpeakerModeAux(uint32_t manager);

// Each under lock B and only while started (otherwise nothing, or the result given): the
// scheduler's pass and the device's update; the device's listener; the output layer's two
// setting words.
inline constexpr uint32_t kSoundListenerNotAdded = 0xFFFFFFFF;
void SoundEngineManagerUpdate(uint32_t manager);
// The listener, or kSoundListenerNotAdded. description is the engine's listener object.
uint32_t SoundMgrListenerAdded(uint32_t manager, uint32_t description, uint32_t listener);
// The second word is not passed on.
void SoundMgrListenerUpdated(uint32_t manager, uint32_t unused, uint32_t description);
// The device's listener goes back to the default one.
void SoundMgrListenerRemoved(uint32_t manager);
void SoundMgrSetOutputWordA(uint32_t manager, uint32_t word);
void SoundMgrSetOutputWordB(uint32_t manager, uint32_t word);
// Under lock B while started: the device's speaker mode taken again, as the creation takes it.
void SoundMgrDeviceForwardCall(uint32_t manager);

}  // namespace tarn::sound
