// What the batch draw needs of the scene passes before they are built: the pass's pixel constants
// and the renderer's constant mode. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

// 1 when the pass has a reference record to set constants from, else 0.
uint8_t ScenePassSetPsConstants(uint32_t reference, uint8_t set_flags);
// Stores mode (0 to 3) as the renderer's constant mode.
void RendererSetConstantMode(uint32_t renderer, uint8_t mode);

}  // namespace tarn::scene
