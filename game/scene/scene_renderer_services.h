// What the render core needs of the scene renderer before it is built: its element lists made.
// Records its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

void RendererListsCreate(uint32_t renderer);

}  // namespace tarn::scene
