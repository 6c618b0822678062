// The manager's check of whether a sound node may be played by a voice that is not handed out
// (the voice API's refuse value). The output stand-in has no context check of its own (the
// console device's slots 13 and 16), so every node passes.
#pragma once

#include <cstdint>

namespace tarn::sound {

// A caller may rely on 0: the node may be handed a usable voice.
uint32_t SoundMgrNodeCheck(uint32_t node, uint32_t context);

}  // namespace tarn::sound
