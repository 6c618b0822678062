/*
 * Manages bitmap fonts in guest memory: a two-level map from 16-bit character codes to glyph
 * indices, the glyph records that give advances, and a paged variant that also owns pixel pages
 * and their sizes. Measuring text goes from character to map to glyph record, and a character
 * without a usable record counts as width 0. Constructors run from base to paged font and set the
 * owned pointers to 0, while destructors free in the opposite order. The class tables have to be
 * filled before their operations are called through a font.
 */
#include "game/ui/element_font.h"

#include <algorithm>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_font_table{"ui.element_font_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_paged_font_table{"ui.element_paged_font_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;
// Both line values until a file gives them: the framework's default scalar, the value a new node
// starts at.
constexpr float kLineValueDefault = kElementNodeDefaultClock;

ElementPagedFont& Paged(uint32_t font) { return GuestRef<ElementPagedFont>(font); }
// The map is embedded in the font, so this address is valid only as long as the font is.
uint32_t MapOf(uint32_t font) { return font + uint32_t(offsetof(ElementBitmapFont, char_map)); }
// Relies on the page pointers standing at the start of the map, four bytes each.
be<uint32_t>& MapPage(uint32_t map, uint32_t page) { return GuestRef<be<uint32_t>>(map + 4 * page); }

}  // namespace

void ElementFontTablesStaticInit() {
  *g_element_font_table = {};
  g_element_font_table->slots[kFontSlotDelete] = TARN_GUEST_ADDRESS(ElementFontDeletingDtor);
  g_element_font_table->slots[kFontSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptVisitorI);
  *g_element_paged_font_table = {};
  // The paged table is filled from empty and inherits nothing from the base table, so shared
  // operations such as accept are entered again.
  g_element_paged_font_table->slots[kFontSlotDelete] = TARN_GUEST_ADDRESS(ElementPagedFontDeletingDtor);
  g_element_paged_font_table->slots[kFontSlotGlyphAdvance] = TARN_GUEST_ADDRESS(ElementFontGlyphAdvance);
  g_element_paged_font_table->slots[kFontSlotTextAdvance] = TARN_GUEST_ADDRESS(ElementFontTextAdvance);
  g_element_paged_font_table->slots[kFontSlotUsesSizeScaling] = TARN_GUEST_ADDRESS(ElementPagedFontUsesSizeScaling);
  g_element_paged_font_table->slots[kFontSlotLoad] = TARN_GUEST_ADDRESS(ElementNamedEntryAcquire);
  g_element_paged_font_table->slots[kFontSlotLoadPages] = TARN_GUEST_ADDRESS(ElementFontLoadPages);
  g_element_paged_font_table->slots[kFontSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptVisitorI);
}
TARN_GUEST_FUNCTION(ElementFontTablesStaticInit);

// Code 0x263A reads entry 0x3A of page 0x26; bits above the low 16 are ignored. A page that was
// never allocated gives glyph 0, not the map's default glyph.
uint16_t CharMapGet(uint32_t map, uint32_t code) {
  const uint32_t page = MapPage(map, (code >> 8) & 0xFF);
  if (page == 0) return 0;
  return GuestRef<be<uint16_t>>(page + 2 * (code & 0xFF));
}

void CharMapAllocPage(uint32_t map, uint32_t high_byte) {
  be<uint32_t>& slot = MapPage(map, high_byte & 0xFF);
  // An existing page is kept, so its earlier mappings survive.
  if (slot != 0u) return;
  const uint32_t page = MallocThunk(2 * kCharMapPageEntries);
  if (page == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "Character map {:08X}: no room for page {}; its codes stay unmapped", map,
                   high_byte & 0xFF);
    return;
  }
  // The default is copied in when the page is made; changing it later does not alter pages that
  // already exist.
  const uint16_t fill = GuestRef<ElementCharMap>(map).default_glyph;
  for (uint32_t i = 0; i < kCharMapPageEntries; ++i) GuestRef<be<uint16_t>>(page + 2 * i) = fill;
  slot = page;
}

bool CharMapSet(uint32_t map, uint32_t code, uint16_t value, uint8_t make_default) {
  // The default is set before the page is allocated, so a new page is filled with it. On an empty
  // map, setting code 0x41 to glyph 7 as default makes every other code of page 0 give 7 as well.
  // The new default stays even if the allocation then fails.
  if (make_default != 0) GuestRef<ElementCharMap>(map).default_glyph = value;
  const uint32_t k = (code >> 8) & 0xFF;
  CharMapAllocPage(map, k);
  const uint32_t page = MapPage(map, k);
  if (page == 0) return false;
  GuestRef<be<uint16_t>>(page + 2 * (code & 0xFF)) = value;
  return true;
}

void ElementFontSetMetrics(uint32_t font, uint32_t height, uint32_t bytes) {
  ElementFont& f = GuestRef<ElementFont>(font);
  // The sum is kept in 8 bits: height 20 with bytes 2 and 3 holding 2 and 3 gives 25, while a sum
  // of 258 is stored as 2.
  f.design_size = uint8_t(height + GuestRef<uint8_t>(bytes + 2) + GuestRef<uint8_t>(bytes + 3));
  for (uint32_t i = 0; i < kFontOptionBytes; ++i) f.options[i] = GuestRef<uint8_t>(bytes + i);
}

// Overwrites the page pointers without freeing them, so it suits a new map only; a used one goes
// through ElementCharMapFreePages.
void ElementCharMapInit(uint32_t map) {
  ElementCharMap& m = GuestRef<ElementCharMap>(map);
  for (be<uint32_t>& p : m.pages) p = 0u;
  m.default_glyph = uint16_t(0);
}

void ElementCharMapFreePages(uint32_t map) {
  for (uint32_t p = 0; p < kCharMapPages; ++p) {
    be<uint32_t>& page = MapPage(map, p);
    if (page != 0u) orvix::console::GuestOperatorDelete(page);
    // With the pointers cleared, the map can be freed again or refilled, and until then lookups
    // give glyph 0.
    page = 0u;
  }
}

uint32_t ElementFontGlyphAdvance(uint32_t font, uint32_t ch) {
  const ElementBitmapFont& f = GuestRef<ElementBitmapFont>(font);
  const uint16_t g = CharMapGet(MapOf(font), ch);
  // Guards the record read: an index past the glyph count, or a font with no glyphs loaded,
  // measures 0.
  if (g >= f.glyph_count || f.glyphs == 0u) return 0;
  return GuestRef<GlyphRecord>(f.glyphs + uint32_t(g) * uint32_t(sizeof(GlyphRecord))).advance;
}
TARN_GUEST_FUNCTION(ElementFontGlyphAdvance);

uint32_t ElementFontTextAdvance(uint32_t font, uint32_t text) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kFontTextAdvanceMax; ++i) {
    const uint16_t ch = GuestRef<be<uint16_t>>(text + 2 * i);
    // Any code below 32 ends the text, so a line break or tab stops the sum just as the terminator
    // does. Advances of 5 and 7 followed by a line break give 12.
    if (ch < 32) break;
    sum += ElementFontGlyphAdvance(font, ch);
  }
  return sum;
}
TARN_GUEST_FUNCTION(ElementFontTextAdvance);

uint32_t ElementPagedFontUsesSizeScaling(uint32_t) { return 1; }
TARN_GUEST_FUNCTION(ElementPagedFontUsesSizeScaling);


void ElementFontSetName(uint32_t font, uint32_t text) {
  ElementFont& f = GuestRef<ElementFont>(font);
  uint32_t n = 0;
  // Stops one byte short of the field to leave room for the terminator.
  while (n + 1 < kFontNameBytes && GuestRef<char>(text + n) != '\0') {
    f.name[n] = GuestRef<char>(text + n);
    ++n;
  }
  // A name that fills the field exactly, terminator included, is not reported; only one with
  // characters left over is.
  if (n + 1 == kFontNameBytes && GuestRef<char>(text + n) != '\0') {
    ORVIX_LOG_WARN(core::CoreLog(), "Font name at {:08X} is cut to {} characters", text, kFontNameBytes - 1);
  }
  f.name[n] = '\0';
}

uint32_t ElementFontCtor(uint32_t font) {
  // The element base is constructed first, so the class table stored below is the one that
  // remains.
  ElementCtorB(font);
  ElementBitmapFont& f = GuestRef<ElementBitmapFont>(font);
  f.base.class_table = g_element_font_table.address();
  f.base.font_word = 0u;
  f.glyph_count = uint16_t(0);
  f.glyphs = 0u;
  ElementCharMapInit(MapOf(font));
  f.line_position = kLineValueDefault;
  f.line_thickness = kLineValueDefault;
  return font;
}

void ElementFontDtor(uint32_t font) {
  ElementBitmapFont& f = GuestRef<ElementBitmapFont>(font);
  // Puts the base font's table back, since the paged part may already be gone and its operations
  // must no longer be reached.
  f.base.class_table = g_element_font_table.address();
  if (f.glyphs != 0u) orvix::console::GuestOperatorDelete(f.glyphs);
  f.glyphs = 0u;
  f.glyph_count = uint16_t(0);
  ElementCharMapFreePages(MapOf(font));
  // The element base goes last, after everything the font owns has been freed.
  ElementBaseInit(font);
}

uint32_t ElementFontDeletingDtor(uint32_t font, uint32_t flags) {
  ElementFontDtor(font);
  if ((flags & kFreeFlag) != 0) orvix::console::GuestFree(font);
  return font;
}
TARN_GUEST_FUNCTION(ElementFontDeletingDtor);

uint32_t ElementPagedFontCtor(uint32_t font) {
  ElementFontCtor(font);
  ElementPagedFont& f = Paged(font);
  // Replaces the table that the base font's constructor stored, so this must follow that call.
  f.bitmap.base.class_table = g_element_paged_font_table.address();
  f.pixel_format = 1u;
  f.page_widths = 0u;
  f.page_heights = 0u;
  f.page_count = 0;
  f.pixel_pages = 0u;
  return font;
}

void ElementPagedFontFreePixels(uint32_t font) {
  const uint32_t pages = Paged(font).pixel_pages;
  if (pages == 0) return;
  // The page count must still match the pointer array here, as it is the only bound on the loop.
  // Pages that are 0 are skipped.
  for (uint32_t k = 0; k < Paged(font).page_count; ++k) {
    if (const uint32_t page = GuestRef<be<uint32_t>>(pages + 4 * k); page != 0) orvix::console::GuestOperatorDelete(page);
  }
  // The array goes after its pages, because their addresses are read from it.
  orvix::console::GuestOperatorDelete(pages);
  Paged(font).pixel_pages = 0u;
}

void ElementPagedFontDtor(uint32_t font) {
  // Pixels, widths and heights belong to the paged font alone, so they are freed before the base
  // destructor takes the glyphs and the map.
  ElementPagedFontFreePixels(font);
  ElementPagedFont& f = Paged(font);
  if (f.page_widths != 0u) orvix::console::GuestOperatorDelete(f.page_widths);
  if (f.page_heights != 0u) orvix::console::GuestOperatorDelete(f.page_heights);
  f.page_widths = 0u;
  f.page_heights = 0u;
  ElementFontDtor(font);
}

uint32_t ElementPagedFontDeletingDtor(uint32_t font, uint32_t flags) {
  ElementPagedFontDtor(font);
  if ((flags & kFreeFlag) != 0) orvix::console::GuestFree(font);
  return font;
}
TARN_GUEST_FUNCTION(ElementPagedFontDeletingDtor);

}  // namespace tarn::ui
