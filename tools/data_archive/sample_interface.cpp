#include "tools/data_archive/sample_interface.h"

#include <cstdio>

#include "tools/interface_font/interface_font_writer.h"

namespace tarn::tools {

namespace {

// A version whose entries carry their kind, values and name, and whose controls name their
// neighbours by id.
constexpr char kPageVersion[] = "2.5";
constexpr uint16_t kFontPageWidth = 64, kFontPageHeight = 32;
constexpr int16_t kFontVersion = 120;  // the pixels in the file, no option bytes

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
  page += Format("<caption><Id>%u</Id><Records><Record><Key>0</Key><Colour>224 192 128 255</Colour>"
                 "<Left>%d</Left><Right>%d</Right><Top>%d</Top><Bottom>%d</Bottom><FontSize>8</FontSize>"
                 "</Record></Records><Font>Body</Font><Text>%s</Text></caption>",
                 kSampleInterfaceCaptionId, kSampleCaptionLeft, kSampleCaptionRight, kSampleCaptionTop,
                 kSampleCaptionBottom, kSampleInterfaceCaption);
  page += Button(kSampleInterfaceFirstButtonId, 100, 0, kSampleInterfaceSecondButtonId);
  page += Button(kSampleInterfaceSecondButtonId, 140, kSampleInterfaceFirstButtonId, 0);
  page += "</Nodes></container></Nodes></Page>";
  return page;
}

std::vector<uint8_t> SampleInterfaceFont() {
  FontFileDesc f;
  f.version = kFontVersion;
  f.name = "Body";
  f.design_size = kSampleGlyphSize;
  const uint32_t per_row = kFontPageWidth / kSampleGlyphSize;
  for (uint16_t c = 'A'; c <= 'Z'; ++c) {
    const uint32_t i = c - 'A';
    const float u = float(i % per_row * kSampleGlyphSize) / kFontPageWidth;
    const float v = float(i / per_row * kSampleGlyphSize) / kFontPageHeight;
    f.map[c] = uint16_t(f.glyphs.size());
    f.glyphs.push_back({.code = c,
                        .width = kSampleGlyphSize,
                        .height = kSampleGlyphSize,
                        .left_bearing = 0,
                        .top = int8_t(kSampleGlyphSize),
                        .advance = kSampleGlyphAdvance,
                        .u_min = u,
                        .v_min = v,
                        .u_max = u + float(kSampleGlyphSize) / kFontPageWidth,
                        .v_max = v + float(kSampleGlyphSize) / kFontPageHeight});
  }
  f.pages.push_back({kFontPageWidth, kFontPageHeight, std::vector<uint8_t>(size_t(kFontPageWidth) * kFontPageHeight, 0xFF)});
  return WriteFontFile(f);
}

}  // namespace tarn::tools
