// The collector's mark of a texture record.
#pragma once

#include <cstdint>

namespace tarn::render {

// The collector's mark of a texture record (TextureRecord): the block once; the texture field is a
// heap block (relocated) only when the texture has its own memory.
void GcMarkBlock(uint32_t texture);

}  // namespace tarn::render
