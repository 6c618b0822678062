// The grid pass's reduction of a rendered picture to one texel: 12-tap reductions along each axis,
// 3 x 3 reductions while both sides exceed 12 texels, averages down to one column and one row, and
// a last pass that folds the texel into the persistent one-texel target of the grid view.
#pragma once

#include <cstdint>

namespace tarn::render {

// Reduces the part used (a FloatRect of texture coordinates) of the source texture record through
// render textures 228 and 232 into the RenderTexture of CurrentGridView's GPU resource. Without
// either reduction target, the grid view's target or their texture records nothing is drawn (logged).
void TextureReduceChain(uint32_t device_record, uint32_t source, uint32_t used);

}  // namespace tarn::render
