// The sample title's interface: one markup page (a screen of a caption and two buttons) and the
// font its caption draws with, both interface entries of the sample archive, and the texture of the
// font's one page. The font is the system's sans-serif font rasterised at kSampleGlyphHeight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/interface_font/interface_font_writer.h"

namespace tarn::tools {

// Both are entries of the interface's page type, which its streams read whole.
inline constexpr uint16_t kSampleInterfaceEntryType = 0x34ED;
inline constexpr uint32_t kSampleInterfacePageNumber = 3073;  // the page of the name "page3073"
inline constexpr uint32_t kSampleInterfaceFontId = 3074;
inline constexpr char kSampleInterfaceCaption[] = "TARN";
inline constexpr uint32_t kSampleInterfaceScreenId = 1;
inline constexpr uint32_t kSampleInterfaceCaptionId = 10;
inline constexpr uint32_t kSampleInterfaceFirstButtonId = 11;
inline constexpr uint32_t kSampleInterfaceSecondButtonId = 12;
// The caption's rectangle at its first key.
inline constexpr int16_t kSampleCaptionLeft = 40, kSampleCaptionTop = 40;
inline constexpr int16_t kSampleCaptionRight = 240, kSampleCaptionBottom = 80;
// Its colour: red, green, blue.
inline constexpr uint8_t kSampleCaptionColour[3] = {224, 192, 128};
// The font's pixel height (its design size, the caption's font size: a texel a pixel) and codes.
inline constexpr uint8_t kSampleGlyphHeight = 22;
inline constexpr uint16_t kSampleFirstGlyphCode = ' ', kSampleLastGlyphCode = '~';
// The texture entry of the font's page.
inline constexpr uint32_t kSampleInterfaceFontPageId = 0x00006381;

// The page's markup; page_texture is the font's page (the texture entry's id).
std::string SampleInterfacePage(uint32_t page_texture);
// The font rasterised once (the printable ASCII codes, one page of coverage bytes); throws
// std::runtime_error when the system's font cannot be read.
const FontFileDesc& SampleInterfaceFontDesc();
// Its font file.
std::vector<uint8_t> SampleInterfaceFont();
// Its page as the texture's texels: 16_16_16_16, every byte of a texel the coverage, so that the
// text draw's texture times colour gives the colour where the glyph covers and clear around it.
std::vector<uint8_t> SampleInterfaceFontPageTexels();

}  // namespace tarn::tools
