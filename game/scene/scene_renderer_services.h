// What the render core needs of the scene renderer and the mesh code before they are built: the
// renderer's element lists made, and their collector steps. Each records its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

void RendererListsCreate(uint32_t renderer);
void GcMarkMeshGlobals();

}  // namespace tarn::scene
