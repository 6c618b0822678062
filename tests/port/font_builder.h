// Small TrueType fonts for the dialog font's tests: the seven tables the rasteriser reads, a
// character map of 'A' onwards to glyph 1 onwards, and glyphs written from the parts below.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "orvix/memory/byte_order.h"

namespace tarn::test {

class BigEndianText {
 public:
  template <typename T>
  BigEndianText& Put(T value) {
    char raw[sizeof(T)];
    orvix::store_be<T>(raw, value);
    bytes_.append(raw, sizeof(T));
    return *this;
  }
  BigEndianText& Append(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline constexpr uint16_t kFirstMappedCharacter = 'A';

// A triangle of three points on the curve, each coordinate a 16-bit delta.
inline std::string TriangleGlyph() {
  BigEndianText glyph;
  glyph.Put<int16_t>(1).Put<int16_t>(0).Put<int16_t>(0).Put<int16_t>(500).Put<int16_t>(700);
  glyph.Put<uint16_t>(2).Put<uint16_t>(0);  // last point of the contour, no instructions
  glyph.Put<uint8_t>(1).Put<uint8_t>(1).Put<uint8_t>(1);
  glyph.Put<int16_t>(0).Put<int16_t>(500).Put<int16_t>(-250);
  glyph.Put<int16_t>(0).Put<int16_t>(0).Put<int16_t>(700);
  return glyph.bytes();
}

// A composite of `parts`, each placed by a 16-bit offset; `last_flags` replaces the flags of the
// last record (the others say that more follow).
inline constexpr uint16_t kArgumentsInWords = 0x0001;
inline constexpr uint16_t kOffsetsInWords = kArgumentsInWords | 0x0002;
inline constexpr uint16_t kMoreComponents = 0x0020;
inline std::string CompositeGlyph(const std::vector<uint16_t>& parts, uint16_t last_flags = kOffsetsInWords) {
  BigEndianText glyph;
  glyph.Put<int16_t>(-1).Put<int16_t>(0).Put<int16_t>(0).Put<int16_t>(500).Put<int16_t>(700);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    glyph.Put<uint16_t>(last ? last_flags : kOffsetsInWords | kMoreComponents).Put<uint16_t>(parts[i]);
    glyph.Put<int16_t>(int16_t(i * 10)).Put<int16_t>(0);
  }
  return glyph.bytes();
}

// The font's bytes, with the glyph index in the long format: one offset per glyph and one past the
// last, the glyphs' own unless `glyph_offsets` is given.
inline std::string BuildFont(const std::vector<std::string>& glyphs, std::vector<uint32_t> glyph_offsets = {}) {
  const auto count = uint16_t(glyphs.size());
  std::string glyf;
  const bool own_offsets = glyph_offsets.empty();
  for (const std::string& glyph : glyphs) {
    if (own_offsets) glyph_offsets.push_back(uint32_t(glyf.size()));
    glyf += glyph;
  }
  if (own_offsets) glyph_offsets.push_back(uint32_t(glyf.size()));

  BigEndianText cmap;  // one Unicode subtable of format 4: a segment from 'A', and the closing one
  cmap.Put<uint16_t>(0).Put<uint16_t>(1).Put<uint16_t>(3).Put<uint16_t>(1).Put<uint32_t>(12);
  cmap.Put<uint16_t>(4).Put<uint16_t>(32).Put<uint16_t>(0).Put<uint16_t>(4);
  cmap.Put<uint16_t>(4).Put<uint16_t>(1).Put<uint16_t>(0);
  cmap.Put<uint16_t>(uint16_t(kFirstMappedCharacter + count - 2)).Put<uint16_t>(0xFFFF).Put<uint16_t>(0);
  cmap.Put<uint16_t>(kFirstMappedCharacter).Put<uint16_t>(0xFFFF);
  cmap.Put<uint16_t>(uint16_t(1 - kFirstMappedCharacter)).Put<uint16_t>(1);
  cmap.Put<uint16_t>(0).Put<uint16_t>(0);

  BigEndianText head;
  head.Put<uint32_t>(0x00010000).Put<uint32_t>(0).Put<uint32_t>(0).Put<uint32_t>(0x5F0F3CF5);
  head.Put<uint16_t>(0).Put<uint16_t>(1000).Append(std::string(16, '\0'));  // flags, units per em, dates
  head.Put<int16_t>(0).Put<int16_t>(-200).Put<int16_t>(600).Put<int16_t>(800);
  head.Put<uint16_t>(0).Put<uint16_t>(8).Put<int16_t>(2).Put<int16_t>(1).Put<int16_t>(0);

  BigEndianText hhea;
  hhea.Put<uint32_t>(0x00010000).Put<int16_t>(800).Put<int16_t>(-200).Put<int16_t>(0).Put<uint16_t>(600);
  hhea.Append(std::string(22, '\0')).Put<uint16_t>(count);

  BigEndianText hmtx, loca, maxp;
  for (uint16_t i = 0; i < count; ++i) hmtx.Put<uint16_t>(600).Put<int16_t>(0);
  for (uint32_t offset : glyph_offsets) loca.Put<uint32_t>(offset);
  maxp.Put<uint32_t>(0x00005000).Put<uint16_t>(count);

  const std::pair<const char*, std::string> tables[] = {
      {"cmap", cmap.bytes()}, {"glyf", glyf},          {"head", head.bytes()}, {"hhea", hhea.bytes()},
      {"hmtx", hmtx.bytes()}, {"loca", loca.bytes()}, {"maxp", maxp.bytes()},
  };
  constexpr uint16_t kTables = std::size(tables);
  BigEndianText font;
  font.Put<uint32_t>(0x00010000).Put<uint16_t>(kTables).Put<uint16_t>(64).Put<uint16_t>(2).Put<uint16_t>(48);
  std::string data;
  uint32_t offset = 12 + 16 * kTables;
  for (const auto& [tag, bytes] : tables) {
    font.Append(std::string(tag, 4)).Put<uint32_t>(0).Put<uint32_t>(offset).Put<uint32_t>(uint32_t(bytes.size()));
    std::string padded = bytes;
    padded.resize((bytes.size() + 3) & ~size_t(3), '\0');
    data += padded;
    offset += uint32_t(padded.size());
  }
  return font.Append(data).bytes();
}

}  // namespace tarn::test
