// The manager's check of whether a sound node may be played by a voice that is not handed out
// (the voice API's refuse value). Until the device's context check exists every node passes: 0.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 0: the node may be handed a usable voice. Recorded.
uint32_t SoundMgrNodeCheck(uint32_t node, uint32_t context);

}  // namespace tarn::sound
