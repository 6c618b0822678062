// Text drawing: a run of 16-bit character codes in an interface font, one quad per glyph (two when
// bold) into the batch of the glyph's texture page, so that a run costs at most one draw per page;
// every batch is flushed before the routine returns. Glyph numbers and pages come from the font's
// data: a glyph past the glyph table, or on a page the font does not hold, is not drawn, and a font
// without pages draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct TextStyle {
  orvix::be<float> size;     // multiplies every glyph metric
  orvix::be<uint32_t> colour;  // ARGB of every vertex, unchanged
  orvix::be<float> letter_spacing;  // added to the pen after every glyph
  uint8_t flags;  // TextStyleFlags
  uint8_t padding13[3];
};
static_assert(offsetof(TextStyle, letter_spacing) == 8 && offsetof(TextStyle, flags) == 12);
static_assert(sizeof(TextStyle) == 16);

struct TextStyleFlags {
  static constexpr uint8_t kBold = 0x80;
  static constexpr uint8_t kSlant = 0x40;
  static constexpr uint8_t kRunLine = 0x20;
};

inline constexpr uint16_t kSpaceCode = 32;
// The game data's values: the slant's share of a space's advance, the bold copy's extra width.
inline constexpr float kTextSlantFactor = 0.25f;  // k5
inline constexpr float kTextBoldRight = 1.5f;     // k6
// The pixel shader of pages whose texture has this type (usage) byte.
inline constexpr uint8_t kTextTextureTypeAlpha = 14;
inline constexpr uint8_t kTextAlphaPixelShader = 2;
inline constexpr uint8_t kTextPixelShader = 0;
inline constexpr int16_t kTextBlendValue1 = 6;
inline constexpr int16_t kTextBlendValue2 = 7;

// Draws count codes (big-endian u16 at codes) of font from the pen (x, y) in the style; spacing is
// added to the pen after every space. The sixth argument is not read. Nothing without the render
// device record.
void TextDraw(uint32_t font, uint32_t codes, int32_t x, int32_t y, uint32_t style, uint32_t unused, int32_t count,
              float spacing);

}  // namespace tarn::ui
