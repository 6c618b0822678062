// Writes the seeds of the interface font fuzz target into the folder given: a version-140 font with
// an 8-bit page image, one with a 32-bit page image, and an old font that carries its pixels.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/interface_font/interface_font_writer.h"

namespace {

using namespace tarn::tools;

FontFileDesc Font(int16_t version) {
  FontFileDesc f;
  f.version = version;
  if (version > 140) f.marker = 0xAB00;  // past 140 only with the marker
  f.name = "S";
  f.glyphs = {{'A', 2, 2, 0, 2, 3, 0, 0, 0.5f, 0.5f}, {'B', 2, 2, 0, 2, 3, 0.5f, 0, 1, 0.5f}};
  f.map = {{'A', 0}, {'B', 1}, {0x0141, 1}};
  f.pages = {{4, 2, std::vector<uint8_t>(8, 0x7F)}};
  return f;
}

// The seed's layout: the font file's length (u16, little-endian), the file, the page image.
std::vector<uint8_t> Seed(const std::vector<uint8_t>& font, const std::vector<uint8_t>& page) {
  std::vector<uint8_t> s = {uint8_t(font.size()), uint8_t(font.size() >> 8)};
  s.insert(s.end(), font.begin(), font.end());
  s.insert(s.end(), page.begin(), page.end());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_interface_font_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"grey_page", Seed(WriteFontFile(Font(140)), WritePageImage({4, 2, 3, 8, std::vector<uint8_t>(8, 0x40)}))},
      {"colour_page", Seed(WriteFontFile(Font(141)), WritePageImage({4, 2, 2, 32, std::vector<uint8_t>(32, 0x80)}))},
      {"old_pixels", Seed(WriteFontFile(Font(120)), {})},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
