// The text-mesh builder's state: the current text style (font, advance mode, spacing, scale and its
// ramp), the table that picks a font for a key, the saved style blocks and the cache of buffer
// pairs that text meshes are written into; and the fonts it draws with. One state, made by
// EngineInit and reached through g_text_mesh_state. The state holds one counted reference to its
// current font.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/types/buffer_slots.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;

inline constexpr int32_t kNoFontId = -1;
inline constexpr uint32_t kTextStylePairs = 8;
inline constexpr uint32_t kSavedTextStyles = 16;
inline constexpr uint32_t kFontGlyphs = 256;
// The glyph whose height is a font's line height.
inline constexpr uint8_t kLineHeightGlyph = 'A';
inline constexpr uint8_t kDefaultTextEscape = '\\';
// A state's glyph scale until a build sets one.
inline constexpr float kDefaultTextScale = 1.0f;

struct TextStylePair {
  be<int32_t> key;
  be<int32_t> font_id;
};
static_assert(sizeof(TextStylePair) == 8);

struct TextStyleBlock {
  be<int32_t> default_font_id;  // kNoFontId: none
  TextStylePair pairs[kTextStylePairs];  // a free pair holds kNoFontId in both words
};
static_assert(offsetof(TextStyleBlock, pairs) == 4 && sizeof(TextStyleBlock) == 68);

// How GlyphAdvance measures a glyph.
struct TextAdvanceMode {
  static constexpr uint32_t kMultiply = 0;
  static constexpr uint32_t kWidthPlusSpacing = 1;
  static constexpr uint32_t kMultiplyCentred = 2;  // the glyph sits centred in its advance
};
// How the scale ramps across a text.
struct TextRampMode {
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kBottoms = 1;  // glyph bottoms level
  static constexpr uint8_t kCentred = 2;
  static constexpr uint8_t kTops = 3;  // glyph tops level
};

struct TextMeshState {
  uint8_t escape;  // followed by 'n', breaks the line
  uint8_t padding1[3];
  be<uint32_t> font;         // FontResource (one reference) or 0
  be<uint32_t> second_font;  // kept alive by the collector; nothing here sets it
  uint8_t padding12[4];
  be<uint32_t> advance_mode;  // TextAdvanceMode; 3 and above advance by 0
  be<float> spacing;
  be<float> scale;       // the current glyph scale, rewritten by every build
  be<float> scale_step;  // per emitted glyph
  be<float> ramp_max;    // the larger of the ramp's start and end
  be<uint16_t> stamp;    // written into a buffer slot's claim when a build takes it
  uint8_t ramp_mode;     // TextRampMode
  uint8_t padding39;
  be<float> ramp_start;
  be<float> ramp_end;
  TextStyleBlock style;
  TextStyleBlock saved[kSavedTextStyles];
  be<uint32_t> saved_count;  // the saved blocks in use
  core::ShortArray slots;    // types::BufferSlot: the cached buffer pairs
};
static_assert(offsetof(TextMeshState, font) == 4 && offsetof(TextMeshState, second_font) == 8);
static_assert(offsetof(TextMeshState, advance_mode) == 16 && offsetof(TextMeshState, spacing) == 20);
static_assert(offsetof(TextMeshState, scale) == 24 && offsetof(TextMeshState, scale_step) == 28);
static_assert(offsetof(TextMeshState, ramp_max) == 32 && offsetof(TextMeshState, stamp) == 36);
static_assert(offsetof(TextMeshState, ramp_mode) == 38 && offsetof(TextMeshState, ramp_start) == 40);
static_assert(offsetof(TextMeshState, ramp_end) == 44 && offsetof(TextMeshState, style) == 48);
static_assert(offsetof(TextMeshState, saved) == 116 && offsetof(TextMeshState, saved_count) == 1204);
static_assert(offsetof(TextMeshState, slots) == 1208 && sizeof(TextMeshState) == 1216);
// The buffer slots see the state as their owner.
static_assert(offsetof(TextMeshState, stamp) == offsetof(types::BufferSlotOwner, stamp));
static_assert(offsetof(TextMeshState, slots) == offsetof(types::BufferSlotOwner, slots));
static_assert(sizeof(TextMeshState) == sizeof(types::BufferSlotOwner));

// A glyph's cell in the font texture, in texture coordinates.
struct GlyphEntry {
  be<float> v_top;
  be<float> v_bottom;
  be<float> u_left;
  be<float> u_right;
};
static_assert(sizeof(GlyphEntry) == 16);

struct FontResource {
  be<uint16_t> ref_count;  // 0 from the loader
  uint8_t padding2[2];
  GlyphEntry glyphs[kFontGlyphs];  // by character code
  be<uint32_t> header[4];          // the font block's header words
  be<uint32_t> material;           // FontMaterial (one reference) or 0
};
static_assert(offsetof(FontResource, glyphs) == 4 && offsetof(FontResource, header) == 4100);
static_assert(offsetof(FontResource, glyphs) + sizeof(GlyphEntry) * kLineHeightGlyph == 1044);
static_assert(offsetof(FontResource, material) == 4116 && sizeof(FontResource) == 4120);

// The fields of a font's material that the text builder reads: the holder of the font texture.
struct FontMaterial {
  uint8_t head[72];
  be<uint32_t> texture_holder;  // types::TextureHolder of the font's TextureRecord, or 0
};
static_assert(offsetof(FontMaterial, texture_holder) == 72);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_text_mesh_state;  // TextMeshState

// A new state in its initial style, or 0 (logged) when the heap has no room.
uint32_t TextMeshStateCreate();
// Ends a state: its font is released, its buffer slots given back and the record freed.
void TextMeshStateDestroy(uint32_t state);
// Makes the font registered under font_id current (kNoFontId releases the current font). An id
// the object directory does not hold, or whose entry has no object, changes nothing. True when
// the id named a font, which is now current.
bool TextMeshSetFont(uint32_t state, int32_t font_id);
// Applies the font id that the current style block gives key: the first pair of that key with a
// font, else the block's default; a default of kNoFontId leaves the font as it is.
void TextMeshSelectFont(uint32_t state, int32_t key);
// The world's font table (a default font id and eight {key, font id} pairs) as the current style
// block, or every id of the block back to kNoFontId (no table); nothing without a state.
void TextMeshStyleSet(const TextStyleBlock& table);
void TextMeshStyleClear();
// Drops one reference of a font; the last one releases its material, takes it out of the object
// directory and frees it.
void RefCounted16ReleaseG(uint32_t font);

// The font's texture record through its material, or 0 when it has no material or texture.
uint32_t FontTexture(uint32_t font);

// Collector steps.
void GcMarkTextMeshState(uint32_t state);
void GcMarkTextStyleFonts(uint32_t block);
void GcMarkTextBufferSlots(uint32_t array);
void GcMarkFont(uint32_t font);

}  // namespace tarn::render
