// The element framework's bitmap font as the game's font and text drawing read it, in its least
// form: glyph records (with their count, so that a glyph number from the font data is checked
// against the table), the two-level character map, the run line's position and thickness, the page
// count and the data buffer that holds the font's tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// A glyph in font units; the pen is at its baseline and heights grow upward.
struct GlyphRecord {
  orvix::be<uint16_t> code;
  uint8_t width;
  uint8_t height;
  int8_t left_bearing;  // the left edge relative to the pen
  int8_t top;           // the top edge above the pen
  uint8_t advance;      // how far the pen moves after the glyph
  uint8_t padding7;
  orvix::be<float> u_min;  // its integer part's low two bits select the texture page
  orvix::be<float> v_min;
  orvix::be<float> u_max;
  orvix::be<float> v_max;
};
static_assert(offsetof(GlyphRecord, width) == 2 && offsetof(GlyphRecord, left_bearing) == 4);
static_assert(offsetof(GlyphRecord, advance) == 6 && offsetof(GlyphRecord, u_min) == 8);
static_assert(offsetof(GlyphRecord, v_max) == 20 && sizeof(GlyphRecord) == 24);

// The character map: 256 pointers to pages of 256 big-endian 16-bit glyph numbers.
inline constexpr uint32_t kCharMapPages = 256;
inline constexpr uint32_t kCharMapPageEntries = 256;

struct ElementFont {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> glyphs;       // GlyphRecord array
  orvix::be<uint32_t> glyph_count;  // records in glyphs
  orvix::be<uint32_t> char_map;     // kCharMapPages page pointers; 0 = none
  orvix::be<float> line_position;   // the run line's centre above the pen, font units
  orvix::be<float> line_thickness;
  uint8_t page_count;  // texture pages
  uint8_t padding25[3];
  orvix::be<uint32_t> data;  // GuestMalloc block holding the tables; 0 = none
};
static_assert(offsetof(ElementFont, char_map) == 12 && offsetof(ElementFont, line_position) == 16);
static_assert(offsetof(ElementFont, page_count) == 24 && offsetof(ElementFont, data) == 28);
static_assert(sizeof(ElementFont) == 32);

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_font_table;

// The glyph number of code: entry (code mod 256) of page (code / 256), 0 when that page or the
// map is missing.
uint16_t CharMapLookup(uint32_t map, uint16_t code);

// The framework's font: no tables, no pages (records its call).
void ElementFontCtor(uint32_t font);
// Gives the data buffer back and leaves the framework's table (records its call).
void ElementFontDtor(uint32_t font);

}  // namespace tarn::ui
