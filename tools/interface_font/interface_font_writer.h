// Writes the interface framework's font files and font page images as its loader reads them: the
// font file's numbers least significant byte first (the game's stream), the page image's 18-byte
// header with its 16-bit fields most significant byte first. Files of version 130 and later name a
// pixel format and leave the pixels to one page image per page; earlier ones carry them.
//   FontFileDesc f;
//   f.glyphs.push_back({.code = 'A', .width = 8, .height = 10, .advance = 9});
//   f.map['A'] = 0;
//   f.pages.push_back({16, 16, {}});
//   std::vector<uint8_t> font = WriteFontFile(f);
//   std::vector<uint8_t> page0 = WritePageImage({16, 16, 3, 8, std::vector<uint8_t>(256, 0xFF)});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr char kFontFileSignatureText[] = "ELFONTFILE";

struct FontGlyphDesc {
  uint16_t code = 0;
  uint8_t width = 0;
  uint8_t height = 0;
  int8_t left_bearing = 0;
  int8_t top = 0;
  uint8_t advance = 0;
  float u_min = 0, v_min = 0, u_max = 0, v_max = 0;
};

struct FontPageDesc {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> pixels;  // width x height, written only below version 130
};

struct FontFileDesc {
  std::string signature = kFontFileSignatureText;
  int16_t version = 140;
  uint16_t marker = 0;
  std::string name = "font";
  uint8_t design_size = 16;
  uint8_t options[4] = {0, 0, 0, 0};
  std::vector<FontGlyphDesc> glyphs;      // below version 111 exactly 224 are written
  std::map<uint16_t, uint16_t> map;       // code -> glyph number; the pages that hold a code are written
  float line_position = 4.0f, line_thickness = 1.0f;
  std::vector<FontPageDesc> pages;        // below version 111 exactly one is written
  std::string pixel_format = "A8";        // version 130 and later
};

std::vector<uint8_t> WriteFontFile(const FontFileDesc& f);

struct PageImageDesc {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t image_type = 3;  // 3 grey scale, 2 true colour
  uint8_t bits = 8;        // 8 or 32
  std::vector<uint8_t> pixels;  // width x height x bits / 8, as stored
  uint8_t id_length = 0;
};

std::vector<uint8_t> WritePageImage(const PageImageDesc& p);

}  // namespace tarn::tools
