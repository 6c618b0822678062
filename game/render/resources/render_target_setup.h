// Binding a texture's own render target where the render-target stack is not used (six-face and
// layer textures).
#pragma once

#include <cstdint>

namespace tarn::render {

// Least form: binds the texture record's description (colour and depth surfaces, then its
// viewport) without pushing it; the call is recorded. Nothing for a record without a description.
void SetupRenderTarget(uint32_t texture, uint8_t flag);

}  // namespace tarn::render
