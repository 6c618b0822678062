// The manager layer's start and stop, which the engine's start-up and shutdown call: the slot
// table emptied, the engine manager started, the playlist and sequence lists made and emptied;
// and the manager's per-frame entry. Other names are listed in docs/.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundManagerStarted = 1;

// The start status (1 = started), also kept in the settings block with its started flag.
int32_t SoundMgrStart(uint32_t config);
// 0. Shuts the engine manager down only when its start succeeded.
int32_t SoundMgrStop();
void SoundManagerUpdate();

}  // namespace tarn::sound
