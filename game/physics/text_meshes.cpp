/*
 * Lays a 16-bit text out word by word and fills a mesh resource with its glyph quads. The rebuild
 * settles the text, the scale and the box size, then passes WrappedLayOut as a callback to the
 * fill, which receives the cursor to work on. Each turn finds and measures a word from the
 * cursor's scan, places it (opening a line or cutting the word if needed) and emits it, which
 * moves scan on. Emitting also steps the scale in the shared text mesh state, so the line height
 * used in placing depends on the glyphs emitted before.
 */
#include "game/physics/text_meshes.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/resources/texture.h"
#include "game/render/text_mesh_state.h"
#include "orvix/memory/memory.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using orvix::be;
using render::GlyphEntry;
using render::TextLayoutCursor;
using render::TextMeshState;

constexpr uint32_t kPageBytes = 0x1000;
constexpr char16_t kSpace = u' ';
constexpr char16_t kBreakStart = u'\\';
constexpr char16_t kBreakLetter = u'n';
constexpr char16_t kHighByte = 0xFF00;

TextMeshState& State(uint32_t state) { return GuestRef<TextMeshState>(state); }

// Only the low byte picks the glyph, so the index stays within the table: code 0x0141 gives glyph
// 0x41.
uint32_t GlyphByCode(uint32_t font, uint32_t code) {
  return font + uint32_t(offsetof(render::FontResource, glyphs)) + (code & 0xFF) * uint32_t(sizeof(GlyphEntry));
}

// What is drawn for a character: the fallback glyph (right after the 256) for a non-zero high byte.
uint32_t GlyphToDraw(uint32_t font, char16_t c) {
  if ((c & kHighByte) != 0) return font + uint32_t(offsetof(render::FontResource, glyphs)) + render::kFontGlyphs * uint32_t(sizeof(GlyphEntry));
  return GlyphByCode(font, c);
}

// A font without a texture gives 0, which makes the line height 0 and lets Text3dPlaceWord stop at
// the first new line it would open.
float TextureHeight(uint32_t font) {
  const uint32_t texture = render::FontTexture(font);
  return texture != 0 ? float(uint16_t(GuestRef<render::TextureRecord>(texture).height)) : 0.0f;
}

// The line height of the 'A' glyph before any scale, in texels.
float BaseHeight(uint32_t font) {
  // The v values are fractions of the texture: 0.125 to 0.25 on a texture 256 texels high is a
  // line of 32.
  const GlyphEntry& a = GuestRef<GlyphEntry>(GlyphByCode(font, render::kLineHeightGlyph));
  return (a.v_bottom - a.v_top) * TextureHeight(font);
}

bool IsEscapeBreak(std::u16string_view text, size_t p, uint8_t escape) {
  // The escape byte compares as a signed byte: one above 0x7F matches no character.
  return int32_t(text[p]) == int32_t(int8_t(escape)) && p + 1 < text.size() && text[p + 1] == kBreakLetter;
}

// Built on the stack of WrappedTextMeshRebuild and holding only a view of the text, so it is valid
// no longer than that call.
struct WrappedLayout {
  uint32_t state;
  std::u16string_view text;
};

// For a break the emit step returns at once and the next turn goes on behind it: the next-word
// step has already moved scan past the break.
void WrappedLayOut(void* context, TextLayoutCursor& cursor, float width, float height) {
  const WrappedLayout& w = *static_cast<const WrappedLayout*>(context);
  while (Text3dNextWord(w.state, cursor, w.text)) {
    if (!Text3dPlaceWord(w.state, cursor, w.text, width, height)) break;
    Text3dEmitWord(w.state, cursor, w.text, width, height);
  }
}

}  // namespace

std::u16string TextRead16(uint32_t text) {
  std::u16string out;
  if (text == 0) return out;
  for (uint32_t at = text; out.size() <= render::kTextMaxCharacters; at += 2) {
    // A character may straddle a page: both of its bytes are checked.
    if ((at == text || at % kPageBytes == 0 || (at + 1) % kPageBytes == 0) && !core::GuestReadable(at, 2)) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "TextRead16: text at {:08X} is not readable at {:08X}", text, at);
      break;
    }
    const char16_t c = char16_t(uint16_t(GuestRef<be<uint16_t>>(at)));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The layout's outcome is not reported: a set comes back even when there was no font or the text
// was too long.
uint32_t WrappedTextMeshBuild(uint32_t state, std::u16string_view text, float width, float height) {
  uint32_t mesh = 0;
  const uint32_t set = render::TextMeshSetCreate(&mesh);
  if (set != 0) WrappedTextMeshRebuild(state, mesh, text, width, height);
  return set;
}

void WrappedTextMeshRebuild(uint32_t state, uint32_t mesh, std::u16string_view text, float width, float height) {
  // The default text has to be put in first, since the length, the measured size and the layout
  // all have to belong to the same text.
  text = render::TextOrDefault(text);
  const uint32_t length = uint32_t(text.size());
  // The order of the tests matters: the state is read only when it is not 0, and the texture is
  // looked up only for a font that is not 0.
  const bool font = state != 0 && State(state).font != 0 && render::FontTexture(State(state).font) != 0;
  if (font) {
    render::TextScaleSetUp(state, length);
    if (width == 0.0f) width = render::TextMeasureWidth(state, text);
    if (height == 0.0f) height = render::TextMeasureHeight(state, text);
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "WrappedTextMeshRebuild: no current font with a texture{}",
                             state == 0 ? " (no text mesh state)" : "");
  }
  if (length > render::kTextMaxCharacters) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "WrappedTextMeshRebuild: a text of more than {} characters has no buffers",
                             render::kTextMaxCharacters);
  }
  WrappedLayout layout{state, text};
  // Reached after both errors above as well, as they only log. The fill gets the full length, so
  // the mesh is still handled for a text that has no buffers.
  render::TextMeshFillLaidOut(state, mesh, length, width, height, WrappedLayOut, &layout);
}

// Measures without moving scan, except at a break. With advances of 4 for a space and 10 for a
// letter, " ab" from scan 0 gives word_start 1, word_end 3, word_width 24 and word_width_bare 20.
bool Text3dNextWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text) {
  const uint32_t font = State(state).font;
  if (font == 0) return false;
  const size_t length = std::min<size_t>(cursor.length, text.size());
  size_t i = cursor.scan;
  if (i >= length) return false;
  float lead = 0.0f;
  for (; i < length && text[i] == kSpace; ++i) lead += render::GlyphAdvance(state, GlyphByCode(font, kSpace));
  // Only spaces were left; a text of one space still emits it.
  if (i == length && i != 1) return false;
  cursor.word_start = uint16_t(i);
  cursor.line_break = 0;
  // The break is consumed here, scan going past its two characters, because the emit step does not
  // advance for it. word_end keeps its old value, which Text3dEmitWord does not read while
  // line_break is set.
  if (i < length && text[i] == kBreakStart && i + 1 < length && text[i + 1] == kBreakLetter) {
    cursor.word_width = 0.0f;
    cursor.line_break = 1;
    cursor.word_start = uint16_t(i + 2);
    cursor.scan = uint16_t(i + 2);
    cursor.word_width_bare = 0.0f;
    return true;
  }
  const uint8_t escape = State(state).escape;
  float width = 0.0f;
  for (; i < length && text[i] != kSpace && !IsEscapeBreak(text, i, escape); ++i) {
    width += render::GlyphAdvance(state, GlyphByCode(font, text[i]));
  }
  cursor.word_end = uint16_t(i);
  cursor.word_width = width + lead;
  cursor.word_width_bare = width;
  return true;
}

bool Text3dPlaceWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height) {
  const TextMeshState& s = State(state);
  const uint32_t font = s.font;
  if (font == 0) return false;
  const float line_height = BaseHeight(font) * s.scale * render::kTextHeightFactor;
  // The leading spaces count here: in a width of 100 at x 60, a word of 30 behind a space of 10
  // still fits.
  if (cursor.x + cursor.word_width <= width + render::kTextFitTolerance && cursor.line_break == 0) return true;
  // A vertical scale ramped to 0 or below would open lines for ever.
  if (!(line_height > 0.0f)) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "Text3dPlaceWord: a line height of {} stops the layout at {}", line_height,
                            uint16_t(cursor.scan));
    return false;
  }
  // Tested before the cursor changes, so a full box leaves it as it was. With lines of 20 in a
  // height of 50, y may go from 20 to 40 but not on to 60.
  if (cursor.y + line_height > height + render::kTextFitTolerance) return false;
  // The finished line is aligned before x and line move on, as the call learns of the line only
  // through the state and the cursor.
  render::TextLineAlign(state, cursor, width);
  cursor.y = cursor.y + line_height;
  cursor.x = 0.0f;
  // Drops the leading spaces, so that a wrapped word starts at the line's left edge. After a break
  // scan already equals word_start.
  cursor.scan = cursor.word_start;
  cursor.line = uint8_t(cursor.line + 1);
  if (cursor.line_break != 0) return true;
  // A width above 0 makes the loop below read at least one character, which keeps p - 1 from
  // falling below the word's start.
  if (cursor.word_width_bare > width + render::kTextFitTolerance && width > 0.0f) {
    // Cut before the character whose advance reaches the width, but keep one: a word cut to
    // nothing would never be passed.
    const uint32_t start = cursor.word_start;
    const uint32_t end = std::min<uint32_t>(cursor.word_end, uint32_t(text.size()));
    uint32_t p = start;
    float sum = 0.0f;
    while (p < end && sum < width) sum += render::GlyphAdvance(state, GlyphToDraw(font, text[p++]));
    // With advances of 10 and a width of 25, "abcd" sums to 30 at the third letter and keeps two;
    // with a width of 5 it keeps one. The rest is found as the next word, since emitting leaves
    // scan at the cut.
    if (sum >= width) cursor.word_end = uint16_t(std::max(p - 1, std::min(start + 1, end)));
  }
  return true;
}

void Text3dEmitWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height) {
  TextMeshState& s = State(state);
  const uint32_t font = s.font;
  if (cursor.line_break != 0 || font == 0) return;
  const float base = BaseHeight(font);
  const float line_offset = float(cursor.line) * base * s.scale * render::kTextHeightFactor;
  const float reference = s.ramp_start;
  const uint32_t end = std::min<uint32_t>(cursor.word_end, uint32_t(text.size()));
  float x = cursor.x;
  for (uint32_t p = cursor.scan; p < end; ++p) {
    const float v = s.scale;
    float y = line_offset;
    if (s.ramp_mode == render::TextRampMode::kBottoms) {
      // A glyph whose scale has grown past ramp_start is shifted by the height it gained: with
      // base times factor 20, a scale of 1.5 against 1 moves y by 10. The centred mode takes only
      // kTextHalfFactor of that.
      y = line_offset - render::kTextHeightFactor * base * (v - reference);
    } else if (s.ramp_mode == render::TextRampMode::kCentred) {
      y = line_offset - render::kTextHalfFactor * render::kTextHeightFactor * base * (v - reference);
    }
    render::TextEmitGlyphQuad(state, cursor, GlyphToDraw(font, text[p]), x, y, width * render::kTextHalfFactor,
                              height * render::kTextHalfFactor);
    // Stepped after the quad, so it takes effect from the next character on. Leading spaces of a
    // word that stays on its line are emitted and step it too; those dropped by a wrap do not.
    s.scale = s.scale + s.scale_step;
  }
  cursor.scan = uint16_t(std::max<uint32_t>(cursor.scan, end));
}

}  // namespace tarn::physics
