// The engine's pixel-format ids (2 to 40) and the console format codes the graphics library takes.
// The two maps are not inverses: ids 9/10 and 11/12 share a code, 13, 25 and 29 have none, and a
// format's tiled and linear codes both name its id.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kNoFormatCode = 0xFFFFFFFF;
inline constexpr uint32_t kFirstPixelFormatId = 2;
inline constexpr uint32_t kLastPixelFormatId = 40;
inline constexpr uint32_t kPixelFormatPaletted = 13;  // 8-bit indices, expanded to id 5 on upload

// The console code of an engine id; kNoFormatCode for ids outside 2 to 40 and those without one.
// The second argument is not read.
uint32_t ToD3DFormat(uint32_t id, uint32_t unused = 0);
// The engine id of a console code; 0 for codes it does not know.
uint32_t FromD3DFormat(uint32_t code);

// A console code's low six bits: the GPU's texture format number.
inline constexpr uint32_t kGpuFormatNumberMask = 0x3F;
// Bits per texel of the GPU texture format that the console code names.
uint32_t FormatBitsPerTexel(uint32_t code);

}  // namespace tarn::render

namespace tarn::render {

// Bytes a texture of that description occupies: each level's sizes aligned by the format's layout
// class, times its bits per texel, in whole 4 KiB pages (kept within 30 bits); the next level
// (half of each size) is added while both sizes are at least 32. Sizes are 16-bit, levels 8-bit.
uint32_t TextureByteSize(uint32_t size1, uint32_t size2, uint32_t levels, uint32_t id);

}  // namespace tarn::render
