// The sample title's interface: one markup page (a screen of a caption and two buttons) and the
// font its caption draws with, both interface entries of the sample archive. The font's one page is
// the sample texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Every glyph of the font: 8 x 8, advancing 9.
inline constexpr uint8_t kSampleGlyphSize = 8;
inline constexpr uint8_t kSampleGlyphAdvance = 9;

// The page's markup; page_texture is the font's page (the texture entry's id).
std::string SampleInterfacePage(uint32_t page_texture);
// The font file: the capitals A to Z, one 64 x 32 page of their pixels.
std::vector<uint8_t> SampleInterfaceFont();

}  // namespace tarn::tools
