// A font of fixed advances for the text element's tests: every character advances by the font's
// one advance, except the characters below 128 given an advance of their own; its line height (the
// design size) and whether it scales with the text size are set by the test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/ui/element_font.h"

namespace tarn::test {

struct FixedFont {
  ui::ElementFont base;
  orvix::be<uint32_t> advance;  // of every character without its own
  orvix::be<uint32_t> scaled;   // its answer to UsesSizeScaling
  uint8_t own[128];             // 0: the font's advance
};
static_assert(offsetof(FixedFont, advance) == 80 && sizeof(FixedFont) == 216);

// A new font in the game heap (its class table too): advance for every character, line height,
// not scaled. 0 when the heap has no room.
uint32_t FixedFontCreate(uint32_t advance, uint8_t line_height);
void FixedFontDestroy(uint32_t font);

}  // namespace tarn::test
