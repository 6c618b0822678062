// What the render core needs of the scene renderer and the mesh code before they are built: their
// collector steps. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Marks the renderer once (when it is a game-heap block) and relocates the render record it draws
// from.
void GcMarkRenderer(uint32_t renderer);
void GcMarkMeshGlobals();

}  // namespace tarn::scene
