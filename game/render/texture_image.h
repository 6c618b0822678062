// Texture images: the levels of a created texture filled from a block of image data, stored raw or
// as one zlib stream, with 8-bit paletted images expanded to 32-bit colours.
#pragma once

#include <cstdint>

namespace tarn::render {

// Uploads every level of the record's texture from the length bytes at source (an image of the
// engine format). Raw data is the levels one after the other (after the dropped top level when
// the record says it was dropped); compressed data is a little-endian stream size and one zlib
// stream of that. Data that ends early or does not inflate stops the upload there (logged);
// nothing is read outside the block.
void TextureImageLoad(uint32_t record, uint32_t source, uint32_t format, uint32_t length);

// 1 when the record's image data is compressed.
uint32_t TextureIsCompressed(uint32_t record);

}  // namespace tarn::render
