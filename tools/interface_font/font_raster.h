// Makes an interface font from a TrueType font of the system: each code of a range rasterised at
// one pixel height into one page of coverage bytes (0 to 255), its glyph record and map entry beside.
//   FontRasterDesc d{.ttf_path = kSystemSansFont, .pixel_height = 20, .first_code = ' ', .last_code = '~'};
//   std::optional<FontFileDesc> font = RasteriseFont(d, error);  // font->pages[0].pixels: the coverage
// The glyph boxes are packed in rows with clear texels between them and around the page, and
// each glyph's texture rectangle takes half a texel of that border on every side: the text draw
// widens a glyph's box by half a unit on each side, so at the design size a texel stays a pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/interface_font/interface_font_writer.h"

namespace tarn::tools {

// The sans-serif font the project installs (fonts-dejavu-core).
inline constexpr char kSystemSansFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct FontRasterDesc {
  std::string ttf_path = kSystemSansFont;
  std::string name = "font";
  int16_t version = 120;        // the pixels in the file
  uint8_t pixel_height = 16;    // ascent to descent, in pixels: the font's design size
  uint16_t first_code = ' ';
  uint16_t last_code = '~';
  uint16_t page_width = 256;    // the page's height is the rows' need, a power of two
};

// The font, or nothing with the reason in error (a missing or unreadable file, a code the font
// lacks, glyphs that do not fit the page's width or 1024 rows, a glyph past the record's 8 bits).
std::optional<FontFileDesc> RasteriseFont(const FontRasterDesc& desc, std::string& error);

}  // namespace tarn::tools
