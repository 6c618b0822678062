// The collector step of the scene renderer: the record marked once and every heap pointer and
// heap array it holds relocated, and the blocks it owns marked.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Marks the renderer once and walks its fields; a renderer marked already, or one outside the
// game heap, is not walked again (what it holds stays where it is).
void SceneRendererMark(uint32_t renderer);

}  // namespace tarn::scene
