// A font of fixed advances for the text element's tests: every character advances by the font's
// one advance, except the characters below 128 given an advance of their own; its line height (the
// design size) and whether it scales with the text size are set by the test. It records every run
// it is asked to draw, and whether the owner's text lock was held then; the line modifier records
// its calls the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/ui/element_font.h"

namespace tarn::test {

struct FixedFont {
  ui::ElementFont base;
  orvix::be<uint32_t> advance;  // of every character without its own
  orvix::be<uint32_t> scaled;   // its answer to UsesSizeScaling
  uint8_t own[128];             // 0: the font's advance
};
static_assert(offsetof(FixedFont, advance) == 84 && sizeof(FixedFont) == 220);

struct FixedFontRun {
  std::u16string text;
  int32_t x, y;
  uint32_t colour;
  float scale, letter_spacing, extra;
  uint8_t flags;
  bool locked;  // the owner's text lock held by the drawing thread
};
extern std::vector<FixedFontRun> g_fixed_font_runs;

struct LineModifierCall {
  uint32_t slot;
  uint32_t style;
  bool locked;
};
extern std::vector<LineModifierCall> g_line_modifier_calls;
// A line modifier (its three operations recorded) in the game heap; 0 when the heap has no room.
uint32_t RecordingLineModifierCreate();
void RecordingLineModifierDestroy(uint32_t modifier);

// A new font in the game heap (its class table too): advance for every character, line height,
// not scaled. 0 when the heap has no room.
uint32_t FixedFontCreate(uint32_t advance, uint8_t line_height);
void FixedFontDestroy(uint32_t font);

}  // namespace tarn::test
