#include "tools/data_archive/sample_interface.h"

#include <cstdio>
#include <stdexcept>

#include "tools/interface_font/font_raster.h"

namespace tarn::tools {

namespace {

// A version whose entries carry their kind, values and name, and whose controls name their
// neighbours by id.
constexpr char kPageVersion[] = "2.5";
constexpr int16_t kFontVersion = 120;  // the pixels in the file, no option bytes
constexpr size_t kTexelBytes = 8;      // 16_16_16_16

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

// A button: its one key's rectangle and its neighbours above and below (0: none).
std::string Button(uint32_t id, int16_t top, uint32_t up, uint32_t down) {
  return Format("<button><Id>%u</Id><Records><Record><Key>0</Key><Colour>255 255 255 255</Colour>"
                "<Left>40</Left><Right>240</Right><Top>%d</Top><Bottom>%d</Bottom></Record></Records>"
                "<Neighbours><Up>%u</Up><Down>%u</Down></Neighbours></button>",
                id, top, top + 30, up, down);
}

}  // namespace

std::string SampleInterfacePage(uint32_t page_texture) {
  std::string page = "<Page><Name>title</Name><Version>";
  page += kPageVersion;
  page += "</Version><Size>640 480</Size><Entries>";
  page += Format("<font><Int>%u</Int><Int>%u</Int><Name>Body</Name></font>", kSampleInterfaceFontId, page_texture);
  page += "</Entries><Nodes><Count>1</Count>";
  page += Format("<container><Id>%u</Id><Nodes><Count>3</Count>", kSampleInterfaceScreenId);
  // A markup colour lists its word's bytes from the lowest: blue, green, red, alpha.
  page += Format("<caption><Id>%u</Id><Records><Record><Key>0</Key><Colour>%u %u %u 255</Colour>"
                 "<Left>%d</Left><Right>%d</Right><Top>%d</Top><Bottom>%d</Bottom><FontSize>%u</FontSize>"
                 "</Record></Records><Font>Body</Font><Text>%s</Text></caption>",
                 kSampleInterfaceCaptionId, unsigned(kSampleCaptionColour[2]), unsigned(kSampleCaptionColour[1]),
                 unsigned(kSampleCaptionColour[0]), kSampleCaptionLeft, kSampleCaptionRight, kSampleCaptionTop,
                 kSampleCaptionBottom, unsigned(kSampleGlyphHeight), kSampleInterfaceCaption);
  page += Button(kSampleInterfaceFirstButtonId, 100, 0, kSampleInterfaceSecondButtonId);
  page += Button(kSampleInterfaceSecondButtonId, 140, kSampleInterfaceFirstButtonId, 0);
  page += "</Nodes></container></Nodes></Page>";
  return page;
}

const FontFileDesc& SampleInterfaceFontDesc() {
  static const FontFileDesc font = [] {
    std::string error;
    std::optional<FontFileDesc> f = RasteriseFont({.name = "Body",
                                                   .version = kFontVersion,
                                                   .pixel_height = kSampleGlyphHeight,
                                                   .first_code = kSampleFirstGlyphCode,
                                                   .last_code = kSampleLastGlyphCode},
                                                  error);
    if (!f) throw std::runtime_error("the sample title's font: " + error);
    return *std::move(f);
  }();
  return font;
}

std::vector<uint8_t> SampleInterfaceFont() { return WriteFontFile(SampleInterfaceFontDesc()); }

std::vector<uint8_t> SampleInterfaceFontPageTexels() {
  const std::vector<uint8_t>& coverage = SampleInterfaceFontDesc().pages.at(0).pixels;
  std::vector<uint8_t> texels;
  texels.reserve(coverage.size() * kTexelBytes);
  for (const uint8_t c : coverage) texels.insert(texels.end(), kTexelBytes, c);
  return texels;
}

}  // namespace tarn::tools
