// The manager layer's start and stop, which the engine's start-up and shutdown call: the slot
// table emptied, the engine manager started with its default distance model, the playlist and
// sequence lists made and emptied; and the manager's per-frame entry. Other names are listed in
// docs/.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_manager_services.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundManagerStarted = 1;

extern bridge::PlacedGuestGlobal<SoundParamRecord> g_sound_manager_default_model;

// The engine's fixed output format.
inline constexpr uint32_t kSoundMgrOutputBits = 16;
inline constexpr uint32_t kSoundMgrOutputChannels = 2;
inline constexpr uint32_t kSoundMgrOutputRate = 48000;

// Empties the listener list and creates the manager's output objects in the fixed format, arg
// being the device's parameter record (SoundOutputParams): 1 when the creation answered 0, else 0.
int32_t SoundMgrOutputStart(uint32_t arg);
// The manager takes the model as its default.
void SoundMgrSetDefaultModel(const SoundParamRecord& model);
// The start status (1 = started), also kept in the settings block with its started flag.
// config is the device's parameter record.
int32_t SoundMgrStart(uint32_t config);
// 0. Shuts the engine manager down only when its start succeeded; the started flag stays.
int32_t SoundMgrStop();
// The manager's per-frame entry, run at the end of every instance pass under mutex A.
void SoundManagerUpdate();
// The forwarders of the playlist list's callbacks to the manager.
void SoundMgrForwardCallbackA(uint32_t word);
void SoundMgrForwardCallbackB(uint32_t word);
// The API's forwarders to the manager's entries, arguments and results unchanged: a listener's
// state from the instance pass, the notification of every playing voice, a device query.
void SoundMgrForwardB(uint32_t listener, uint32_t description);
void SoundMgrForwardC(uint32_t a, uint32_t b, uint32_t c);
uint32_t SoundMgrForwardD(uint32_t word);

}  // namespace tarn::sound
