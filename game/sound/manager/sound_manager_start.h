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

// Starts the engine manager (config as SoundEngineManagerStart takes it) and empties the listener
// list: 1 when the manager started, else 0.
int32_t SoundEngineManagerInit(uint32_t config);
// The manager takes the model as its default.
void SoundMgrSetDefaultModel(const SoundParamRecord& model);
// The start status (1 = started), also kept in the settings block with its started flag.
int32_t SoundMgrStart(uint32_t config);
// 0. Shuts the engine manager down only when its start succeeded; the started flag stays.
int32_t SoundMgrStop();
void SoundManagerUpdate();
// The forwarders of the playlist list's callbacks to the manager.
void SoundMgrForwardCallbackA(uint32_t word);
void SoundMgrForwardCallbackB(uint32_t word);

}  // namespace tarn::sound
