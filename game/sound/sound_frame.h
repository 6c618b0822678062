// The sound side of a world load, switch or reset, and of the engine shutdown: everything the
// manager started silenced and its bookkeeping dropped.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Stops group B's emitters, the listed sounds and every channel's instances, frees the channel and
// source records and the voices, and zeroes the category play counts; under the sound lock, while
// the manager is enabled and started. Nothing for manager 0.
void SoundStopAll(uint32_t manager);
// SoundStopAll, then state 0 requested of the default state record, the state slots released,
// the delayed parameter records freed, fresh listeners, the effect chain created once per enable
// period and the key-value and typed value lists emptied. Reads the manager global.
void SoundFrameUpdate();

}  // namespace tarn::sound
