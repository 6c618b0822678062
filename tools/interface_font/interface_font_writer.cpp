/*
 * Serialises a font desc in one forward pass, the version number deciding which fields are present
 * and whether the glyph and page counts are stored or fixed. FontBytes breaks each number down to
 * single bytes, low byte first, so the file does not depend on the host's byte order. The page
 * image is built apart from it, as a header with the pixels behind.
 */
#include "tools/interface_font/interface_font_writer.h"

#include <cstring>

namespace tarn::tools {

namespace {

class FontBytes {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // n bytes of the text, zero-filled past its end.
  void Fixed(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) U8(i < s.size() ? uint8_t(s[i]) : 0);
  }
  // Moves the buffer out, so it is the last call on a writer.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr int kMappedVersion = 111;
constexpr int kPagedVersion = 130;
constexpr int kOptionsVersion = 140;
constexpr size_t kLegacyGlyphs = 224;

}  // namespace

std::vector<uint8_t> WriteFontFile(const FontFileDesc& f) {
  FontBytes out;
  // The default signature has 10 characters, so the eleventh byte is a zero.
  out.Fixed(f.signature, 11);
  out.U16(uint16_t(f.version));
  out.U16(f.marker);
  out.Fixed(f.name, 64);
  out.U8(f.design_size);
  if (f.version >= kOptionsVersion) {
    for (uint8_t b : f.options) out.U8(b);
  }
  out.U32(0);
  const bool mapped = f.version >= kMappedVersion;
  // Old files store no glyph count: a shorter list is filled up with zero glyphs and a longer one
  // is cut at 224.
  const size_t glyphs = mapped ? f.glyphs.size() : kLegacyGlyphs;
  if (mapped) out.U16(uint16_t(glyphs));
  for (size_t i = 0; i < glyphs; ++i) {
    const FontGlyphDesc g = i < f.glyphs.size() ? f.glyphs[i] : FontGlyphDesc{};
    out.U16(g.code);
    out.U8(g.width);
    out.U8(g.height);
    out.U8(uint8_t(g.left_bearing));
    out.U8(uint8_t(g.top));
    out.U8(g.advance);
    out.Float(g.u_min);
    out.Float(g.v_min);
    out.Float(g.u_max);
    out.Float(g.v_max);
  }
  if (mapped) {
    for (uint32_t page = 0; page < 256; ++page) {
      // The map is sorted, so the first code at or after the page's start tells whether the page
      // holds one. For 0x0141 page 1 looks from 256, finds 321, and 321 / 256 is 1: present.
      const auto first = f.map.lower_bound(uint16_t(page * 256));
      const bool present = first != f.map.end() && first->first / 256 == page;
      out.U8(present ? 1 : 0);
      if (!present) continue;
      for (uint32_t e = 0; e < 256; ++e) {
        const auto it = f.map.find(uint16_t(page * 256 + e));
        // A code missing from a present page gets 0, the same value as a code mapped to glyph 0.
        out.U16(it != f.map.end() ? it->second : 0);
      }
    }
  }
  out.Float(f.line_position);
  out.Float(f.line_thickness);
  const size_t pages = mapped ? f.pages.size() : 1;
  if (mapped) out.U8(uint8_t(pages));
  for (size_t i = 0; i < pages; ++i) {
    const FontPageDesc p = i < f.pages.size() ? f.pages[i] : FontPageDesc{};
    out.U16(p.width);
    out.U16(p.height);
  }
  if (f.version >= kPagedVersion) {
    out.Fixed(f.pixel_format, 10);
  } else {
    for (size_t i = 0; i < pages; ++i) {
      const FontPageDesc p = i < f.pages.size() ? f.pages[i] : FontPageDesc{};
      const size_t n = size_t(p.width) * p.height;
      // Exactly width x height bytes go out, whatever the vector holds, so the data agrees with
      // the sizes written above.
      for (size_t k = 0; k < n; ++k) out.U8(k < p.pixels.size() ? p.pixels[k] : 0);
    }
  }
  return out.take();
}

std::vector<uint8_t> WritePageImage(const PageImageDesc& p) {
  std::vector<uint8_t> b = {p.id_length, 0, p.image_type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            uint8_t(p.width >> 8), uint8_t(p.width), uint8_t(p.height >> 8), uint8_t(p.height),
                            p.bits, 0};
  b.insert(b.end(), p.pixels.begin(), p.pixels.end());
  return b;
}

}  // namespace tarn::tools
