// The render resources' readers of stored data by type code, as the render core registers them
// before the resource code reads those types: each refuses its entry (logged) and makes nothing.
// Textures (0x50E1) are read by TextureLoadFromStream, fonts (0x19D4) by FontLoadFromStream and
// parts objects (0x4CD8) by PartsObjectLoadFromStream.
#pragma once

#include <cstdint>

namespace tarn::render {

uint32_t ResourceReader4D04(uint32_t index);

}  // namespace tarn::render
