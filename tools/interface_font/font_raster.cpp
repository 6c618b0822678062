/*
 * Draws a range of character codes from a TrueType font onto a single page and returns it as a
 * font file description. The file's table directory is checked before stb_truetype sees the bytes.
 * A first pass measures each glyph and gives it a place in rows, which settles the page's height.
 * Only then is the page allocated, and a second pass draws each glyph at its place and adds its
 * record and its entry in the code map. A refusal at any step sets the error text and returns
 * nothing.
 */
#include "tools/interface_font/font_raster.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC  // the program's other users of the header keep their own copy
#include <stb/stb_truetype.h>

namespace tarn::tools {

namespace {

constexpr int kGap = 2;          // clear texels between two glyphs and around the page
constexpr int kMaxPageRows = 1024;  // the font file's largest page

// x0 and y0 are the box's corner relative to the pen on the baseline, in pixels with y downwards,
// so a glyph above the baseline has a negative y0.
struct PlacedGlyph {
  int code, x0, y0, width, height, advance;
  int x = 0, y = 0;  // its place on the page
};

bool Fits8(int v, int low, int high) { return v >= low && v <= high; }

// The caller must make sure that at + 3 lies inside b.
uint32_t Be32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A TrueType file whose table directory and tables lie inside it: the rasteriser reads the tables
// where the directory says, without bounds of its own.
bool TablesInside(const std::vector<unsigned char>& ttf) {
  // A directory entry is a tag, a checksum, an offset and a length of four bytes each, hence the +
  // 8 and + 12 below.
  constexpr size_t kHeader = 12, kEntry = 16;
  if (ttf.size() < kHeader) return false;
  const uint32_t version = Be32(ttf, 0);
  if (version != 0x00010000u && version != 0x74727565u /* "true" */) return false;
  const size_t tables = size_t(ttf[4]) << 8 | ttf[5];
  if (kHeader + tables * kEntry > ttf.size()) return false;
  for (size_t i = 0; i < tables; ++i) {
    // The sum is taken in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a length of 0x20 would
    // wrap to 0x10 and pass.
    const uint64_t offset = Be32(ttf, kHeader + i * kEntry + 8), length = Be32(ttf, kHeader + i * kEntry + 12);
    if (offset + length > ttf.size()) return false;
  }
  return true;
}

// 122 gives 128, 128 stays 128, and anything below 2 gives 1.
int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

std::optional<FontFileDesc> RasteriseFont(const FontRasterDesc& desc, std::string& error) {
  std::ifstream in(desc.ttf_path, std::ios::binary);
  const std::vector<unsigned char> ttf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  stbtt_fontinfo info;
  // The order matters: TablesInside must refuse the bytes before stb_truetype follows any offset
  // in them. A file that cannot be opened leaves ttf empty and is refused here too.
  if (!TablesInside(ttf) || stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)) == 0) {
    error = "cannot read the TrueType font " + desc.ttf_path;
    return std::nullopt;
  }
  if (desc.last_code < desc.first_code || desc.pixel_height == 0) {
    error = "an empty code range or pixel height";
    return std::nullopt;
  }
  const float scale = stbtt_ScaleForPixelHeight(&info, float(desc.pixel_height));

  // Each glyph's box and advance, then the rows: left to right, a new row where one is full.
  std::vector<PlacedGlyph> glyphs;
  int pen_x = kGap, pen_y = kGap, row_height = 0;
  for (int code = desc.first_code; code <= desc.last_code; ++code) {
    // Index 0 is the font's missing-glyph shape, so a code without a glyph ends the run instead of
    // drawing that shape.
    if (stbtt_FindGlyphIndex(&info, code) == 0) {
      error = "the font has no glyph for code " + std::to_string(code);
      return std::nullopt;
    }
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointHMetrics(&info, code, &advance, &bearing);
    stbtt_GetCodepointBitmapBox(&info, code, scale, scale, &x0, &y0, &x1, &y1);
    PlacedGlyph g{code, x0, y0, x1 - x0, y1 - y0, int(std::lround(float(advance) * scale))};
    // These limits are those of the record's 8-bit fields, so the casts in the second pass lose
    // nothing. The top is tested as -y0 because the record counts it upwards.
    if (!Fits8(g.width, 0, 255) || !Fits8(g.height, 0, 255) || !Fits8(g.x0, -128, 127) || !Fits8(-g.y0, -128, 127) ||
        !Fits8(g.advance, 0, 255)) {
      error = "glyph " + std::to_string(code) + " does not fit a glyph record at this height";
      return std::nullopt;
    }
    // On a page 64 wide with the pen at 50, a glyph 14 wide needs 50 + 14 + 2 = 66, so it moves to
    // x = 2 below the tallest glyph of the row.
    if (pen_x + g.width + kGap > desc.page_width) pen_x = kGap, pen_y += row_height + kGap, row_height = 0;
    // Still true only if the glyph does not fit a fresh row either; on a page 64 wide the widest
    // that fits is 60.
    if (pen_x + g.width + kGap > desc.page_width) {
      error = "glyph " + std::to_string(code) + " is wider than the page";
      return std::nullopt;
    }
    g.x = pen_x, g.y = pen_y;
    pen_x += g.width + kGap;
    row_height = std::max(row_height, g.height);
    glyphs.push_back(g);
  }
  // pen_y is the top of the last row, so that row's height and the gap below it are still to be
  // added: 100 + 20 + 2 = 122 gives 128 rows.
  const int rows = PowerOfTwoAtLeast(pen_y + row_height + kGap);
  if (rows > kMaxPageRows) {
    error = "the glyphs need more than " + std::to_string(kMaxPageRows) + " rows";
    return std::nullopt;
  }

  FontFileDesc f;
  f.version = desc.version;
  f.name = desc.name;
  f.design_size = desc.pixel_height;
  FontPageDesc page{desc.page_width, uint16_t(rows), std::vector<uint8_t>(size_t(desc.page_width) * size_t(rows), 0)};
  const float w = float(page.width), h = float(page.height);
  for (const PlacedGlyph& g : glyphs) {
    // A glyph such as the space has an empty box: there is nothing to draw, but it still needs its
    // record for the advance.
    if (g.width > 0 && g.height > 0) {
      stbtt_MakeCodepointBitmap(&info, &page.pixels[size_t(g.y) * page.width + size_t(g.x)], g.width, g.height,
                                page.width, scale, scale, g.code);
    }
    // The index is taken before the glyph is appended, so it is the place the record is about to
    // get.
    f.map[uint16_t(g.code)] = uint16_t(f.glyphs.size());
    // The texture box reaches half a texel past the glyph on each side, into the clear gap: x = 2
    // and width 10 on a page 64 wide give 1.5/64 to 12.5/64.
    f.glyphs.push_back({.code = uint16_t(g.code),
                        .width = uint8_t(g.width),
                        .height = uint8_t(g.height),
                        .left_bearing = int8_t(g.x0),
                        .top = int8_t(-g.y0),
                        .advance = uint8_t(g.advance),
                        .u_min = (float(g.x) - 0.5f) / w,
                        .v_min = (float(g.y) - 0.5f) / h,
                        .u_max = (float(g.x + g.width) + 0.5f) / w,
                        .v_max = (float(g.y + g.height) + 0.5f) / h});
  }
  // The underline a little below the baseline, a twelfth of the height thick.
  f.line_position = -float(desc.pixel_height) / 10.0f;
  // A height below 12 would give less than one pixel, so 1 is the least: 6 gives 1 and 24 gives 2.
  f.line_thickness = std::max(1.0f, float(desc.pixel_height) / 12.0f);
  f.pages.push_back(std::move(page));
  return f;
}

}  // namespace tarn::tools
