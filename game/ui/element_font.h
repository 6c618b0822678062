// The element framework's fonts: the font base (its name and option bytes), the bitmap font (glyph
// records, the embedded character map and the two line values) and the paged font (the page sizes
// and, during a load, the pixel pages). Fonts are read from font files through the data source's
// file source and the root's stream reader; files of version 130 and later name a pixel format and
// take their pixels from one page image per page.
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

// The character map: 256 pointers to pages of 256 big-endian 16-bit glyph numbers, then the glyph
// that fills a new page.
inline constexpr uint32_t kCharMapPages = 256;
inline constexpr uint32_t kCharMapPageEntries = 256;
struct ElementCharMap {
  orvix::be<uint32_t> pages[kCharMapPages];  // 0 = missing
  orvix::be<uint16_t> default_glyph;
  uint8_t padding[2];
};
static_assert(offsetof(ElementCharMap, default_glyph) == 1024 && sizeof(ElementCharMap) == 1028);

inline constexpr uint32_t kFontNameBytes = 64;
inline constexpr uint32_t kFontOptionBytes = 4;
struct ElementFont {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> reserved;
  char name[kFontNameBytes];  // zero-terminated
  uint8_t design_size;        // the text element relates its text size to it
  uint8_t options[kFontOptionBytes];
  uint8_t padding77[3];
  orvix::be<uint32_t> font_word;  // a page's vertical alignment for the font; 0 after construction
};
static_assert(offsetof(ElementFont, name) == 8 && offsetof(ElementFont, design_size) == 72);
static_assert(offsetof(ElementFont, font_word) == 80 && sizeof(ElementFont) == 84);

struct ElementBitmapFont {
  ElementFont base;
  orvix::be<uint16_t> glyph_count;
  uint8_t padding82[2];
  orvix::be<uint32_t> glyphs;  // glyph_count GlyphRecords (MallocThunk); 0 = none
  ElementCharMap char_map;
  orvix::be<float> line_position;   // the file's first line value: the run line's centre above the pen
  orvix::be<float> line_thickness;  // the second: its thickness, font units
};
static_assert(offsetof(ElementBitmapFont, glyph_count) == 84 && offsetof(ElementBitmapFont, glyphs) == 88);
static_assert(offsetof(ElementBitmapFont, char_map) == 92 && offsetof(ElementBitmapFont, line_position) == 1120);
static_assert(sizeof(ElementBitmapFont) == 1128);

struct ElementPagedFont {
  ElementBitmapFont bitmap;
  orvix::be<uint32_t> pixel_format;  // index in the name table's category 16; -1 unknown
  orvix::be<uint32_t> page_widths;   // page_count u16 (MallocThunk); 0 = none
  orvix::be<uint32_t> page_heights;
  uint8_t page_count;
  uint8_t padding1137[3];
  orvix::be<uint32_t> pixel_pages;  // page_count pointers to width x height bytes; only during a load
};
static_assert(offsetof(ElementPagedFont, pixel_format) == 1128 && offsetof(ElementPagedFont, page_count) == 1140);
static_assert(offsetof(ElementPagedFont, pixel_pages) == 1144 && sizeof(ElementPagedFont) == 1148);

// The font file's fixed texts and bounds.
inline constexpr char kFontFileSignature[] = "ELFONTFILE";  // with its zero, the 11 bytes read
inline constexpr uint32_t kFontSignatureBytes = 11;
inline constexpr char kFontFileSuffix[] = ".fnt";
// A font named by number opens the stream of that id: the interface streams read it back.
inline constexpr char kFontNumberFormat[] = "game:\\interface\\page%d";
// A page image's name: the folder, the font's name and the page index.
inline constexpr char kFontPageNameFormat[] = "%s%s_%d.tga";
inline constexpr uint32_t kFontPageSizeMax = 1024;
inline constexpr uint32_t kFontMarkerByte = 0xAB;
inline constexpr int32_t kFontVersionMin = 110;
inline constexpr int32_t kFontVersionMax = 141;
inline constexpr int32_t kFontVersionPlainMax = 140;  // the most a file without marker may be
inline constexpr int32_t kFontVersionMapped = 111;    // from here: glyph count, map and page count stored
inline constexpr int32_t kFontVersionPaged = 130;     // from here: page images instead of pixels
inline constexpr int32_t kFontVersionOptions = 140;   // from here: the four option bytes
inline constexpr uint32_t kFontLegacyGlyphs = 224;    // codes 32 to 255
inline constexpr uint32_t kFontPixelFormatBytes = 10;
// The largest page image a page may take: the page bound squared.
inline constexpr uint64_t kFontPagePixelsMax = uint64_t(kFontPageSizeMax) * kFontPageSizeMax;

// The font class slots in their order. A font is a resource of its page (its count word and name
// where a resource has them): 1 is its Load and 7 the read of its record, as for every resource;
// the text element draws through 2 to 5.
enum ElementFontSlot : uint32_t {
  kFontSlotDelete = 0,
  kFontSlotLoad = 1,  // the paged font's ElementNamedEntryAcquire
  kFontSlotDrawRun = 2,  // the interface font's TextDraw
  kFontSlotGlyphAdvance = 3,
  kFontSlotTextAdvance = 4,
  kFontSlotUsesSizeScaling = 5,
  kFontSlotUploadPages = 6,
  kFontSlotAccept = 7,  // ElementAcceptVisitorI: the reader's paged-font operation
  kFontSlotLoadPages = 8,
  kFontSlotCount = 9,
};
static_assert(kFontSlotLoad == 1 && kFontSlotAccept == 7, "a font's Load and record read are a resource's");

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_font_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_paged_font_table;
void ElementFontTablesStaticInit();

// The map's operations; only the low 16 bits of a code count (its high byte is the page).
// CharMapGet: entry (code mod 256) of page (code / 256), 0 for a missing page whatever the
// default. CharMapAllocPage: makes the page of the high byte, filled with the default, when it is
// missing; an allocation that fails leaves it missing (logged). CharMapSet: make_default first
// makes the value the default (so a page this call creates is filled with it), then stores the
// value, making its page; false, with nothing stored, when the page could not be had.
uint16_t CharMapGet(uint32_t map, uint32_t code);
void CharMapAllocPage(uint32_t map, uint32_t high_byte);
bool CharMapSet(uint32_t map, uint32_t code, uint16_t value, uint8_t make_default);
void ElementCharMapInit(uint32_t map);
// Frees every present page and clears its pointer.
void ElementCharMapFreePages(uint32_t map);

// The font's line height (its design size byte) = height + b2 + b3, low 8 bits; its four option
// bytes = the four bytes at bytes.
void ElementFontSetMetrics(uint32_t font, uint32_t height, uint32_t bytes);

// The bitmap font's GlyphAdvance: the advance of the glyph the map gives ch, 0 for a glyph number
// at or past the glyph count. TextAdvance: the sum over the text up to its first character below
// 32 (the text is a guest u16 string, bounded by kFontTextAdvanceMax characters).
uint32_t ElementFontGlyphAdvance(uint32_t font, uint32_t ch);
uint32_t ElementFontTextAdvance(uint32_t font, uint32_t text);
inline constexpr uint32_t kFontTextAdvanceMax = 1u << 20;
// The paged font measures its text at the size asked for.
uint32_t ElementPagedFontUsesSizeScaling(uint32_t font);

// Copies the text into the name, cut to 63 characters and its zero.
void ElementFontSetName(uint32_t font, uint32_t text);
// The font with a character map (ElementBitmapFont): the font base (ElementCtorB: reserved word,
// first name byte and option bytes 0), its own class, no glyphs, an empty map, both line values at
// their default.
uint32_t ElementFontCtor(uint32_t font);
// Its own class, the glyph array and the map's pages freed, the scripted base's class back.
void ElementFontDtor(uint32_t font);
uint32_t ElementFontDeletingDtor(uint32_t font, uint32_t flags);
uint32_t ElementPagedFontCtor(uint32_t font);
void ElementPagedFontFreePixels(uint32_t font);
void ElementPagedFontDtor(uint32_t font);
uint32_t ElementPagedFontDeletingDtor(uint32_t font, uint32_t flags);

// The paged font's Load: reads the font file (folder + file name + suffix, or the first number
// printed), its page images for version 130 and later, hands the pages to the font's UploadPages
// and frees the pixels. False on any failure.
uint32_t ElementNamedEntryAcquire(uint32_t font, uint32_t folder, uint32_t file_name, uint32_t page_argument,
                                  uint32_t number_count, uint32_t numbers, uint32_t font_name);
// Reads one font file from an open input file; the file's version is stored at version (s16).
bool ElementFontRead(uint32_t font, uint32_t file, uint32_t version);
// The paged font's LoadPages: the page images for pixel formats 0 and 1, false for any other.
uint32_t ElementFontLoadPages(uint32_t font, uint32_t folder, uint32_t page_argument, uint32_t number_count,
                              uint32_t numbers, uint32_t font_name);
bool ElementFontReadPageImages(uint32_t font, uint32_t folder);

}  // namespace tarn::ui
