// Writes the stored forms of fonts (type 0x19D4) and parts objects (type 0x4CD8) as their handlers
// read them: bytes little-endian, ids in the block's word table.
//   FontDesc font;
//   font.material = 0x300;
//   font.glyphs['A'] = {0.0f, 0.25f, 0.0f, 0.125f};
//   MaterialStream s = WriteFont(font);
//   archive.Add(0x200, kFontTypeCode, s.words, s.bytes);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kFontTypeCode = 0x19D4;
inline constexpr uint16_t kPartsObjectTypeCode = 0x4CD8;

struct GlyphDesc {
  float v_top = 0.0f;
  float v_bottom = 0.0f;
  float u_left = 0.0f;
  float u_right = 0.0f;
};

struct FontDesc {
  uint32_t material = kNoStreamId;
  std::array<uint32_t, 4> header{};
  std::array<GlyphDesc, 256> glyphs{};
};

// A font of 256 glyphs; glyphs_written below 256 cuts the block after that many (damaged data).
MaterialStream WriteFont(const FontDesc& font, uint32_t glyphs_written = 256);

// A font whose glyph cells are the cells of a grid of columns x rows over the texture, character c
// in cell c (left to right, top to bottom).
FontDesc GridFont(uint32_t material, uint32_t columns, uint32_t rows);

struct RenderPartDesc {
  uint32_t kind = 0;
  uint32_t id = 0;
  std::array<float, 9> vectors{};  // offset, direction, third
  std::vector<uint32_t> ids{};     // kind data from the word table (a kind-1 definition id, a trail's resource id)
  std::vector<uint8_t> bytes{};    // kind data read after the vectors (a stored trail emitter)
};

struct PartsObjectDesc {
  uint16_t flags = 0;
  std::vector<RenderPartDesc> parts;
  int count = -1;  // the stored part count; -1: the number of parts
};

// One stored part, as the parts object's reader takes it part by part.
MaterialStream WritePart(const RenderPartDesc& part);
MaterialStream WritePartsObject(const PartsObjectDesc& object);

}  // namespace tarn::tools
