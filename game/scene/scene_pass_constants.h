// What the batch draw needs of the renderer before it is built: its constant mode.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Stores mode (0 to 3) as the renderer's constant mode.
void RendererSetConstantMode(uint32_t renderer, uint8_t mode);

}  // namespace tarn::scene
