// The frame's draw under the fixed map camera: the map view, the map rectangles, the scene
// entries, the draw-list flush, the odd effect lists and the interface overlay.
#pragma once

#include <cstdint>

namespace tarn::scene {

void SceneDrawPass(uint32_t renderer);

}  // namespace tarn::scene
