/*
 * Turns character codes into glyph quads, sorted by texture page into the interface's batches, and
 * flushes them. TextDraw gathers scale, offset, style and depth into a RunFrame, describes one
 * batch per usable page, then moves a pen along the codes. For each glyph GlyphDraw finds the page
 * in the glyph's own data and fills that batch, and the optional line along the run goes last into
 * batch 0. Font data is checked through FontView, so a bad glyph number or page skips that glyph
 * and not the run.
 */
#include "game/ui/text_draw.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_record.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

// Two bits give pages 0 to 3, one for each batch.
inline constexpr uint32_t kPageBits = 0x3;

// What one run reads of its font, checked against the font's own counts.
struct FontView {
  const InterfaceFont& font;
  uint32_t font_address;
  uint32_t pages;  // usable pages: held, and within the four batches

  // Two steps: the character map turns the code into a glyph number, and the number is checked
  // against the glyph count before it becomes an address. Null means there is no such glyph or no
  // glyph table, and callers must test for it.
  const GlyphRecord* Glyph(uint16_t code) const {
    const uint32_t number = CharMapGet(font_address + uint32_t(offsetof(ElementBitmapFont, char_map)), code);
    if (font.font.bitmap.glyphs == 0 || number >= font.font.bitmap.glyph_count) return nullptr;
    return &GuestRef<GlyphRecord>(font.font.bitmap.glyphs + number * uint32_t(sizeof(GlyphRecord)));
  }
  uint32_t Page(uint32_t i) const { return GuestRef<be<uint32_t>>(font.page_textures + 4 * i); }
};

// The whole part of u_min carries the page: 2.25 truncates to 2 and gives page 2, while 5.5 gives
// 5 & 3 = 1. GlyphQuadWrite still passes u_min on with its whole part.
uint32_t GlyphPage(const GlyphRecord& g) { return uint32_t(math::VectorTruncateToInt32Saturated(g.u_min)) & kPageBits; }

// The pen, the mapping to pixels and what every vertex of the run shares.
struct RunFrame {
  float sx, sy, ox, oy;
  // The screen height, from which y is subtracted to flip the axis: with 720, a y of 100 becomes
  // 620 before scale and offset.
  float mirror;
  float size;
  // Already scaled to pixels, so it is added after the mapping.
  float slant;
  // Kept beside z16 because RunLineDraw converts the depth with a different routine.
  float z;
  int16_t z16;
  uint32_t colour;
};

// Writes the quad of the glyph box [left, right] x [top, bottom] (interface units) at out.
void GlyphQuadWrite(uint32_t out, const RunFrame& f, const GlyphRecord& g, float left, float right, float top,
                    float bottom) {
  const float xl = left * f.sx + f.ox, xr = right * f.sx + f.ox;
  const int16_t yt = InterfaceToInt16(top * f.sy + f.oy), yb = InterfaceToInt16(bottom * f.sy + f.oy);
  const int16_t u0 = InterfaceToInt16(g.u_min * kInterfaceCoordToInt), v0 = InterfaceToInt16(g.v_min * kInterfaceCoordToInt);
  const int16_t u1 = InterfaceToInt16(g.u_max * kInterfaceCoordToInt), v1 = InterfaceToInt16(g.v_max * kInterfaceCoordToInt);
  InterfaceVertex* v = &GuestRef<InterfaceVertex>(out);
  // The corners run top left, bottom left, bottom right, top right. Only the two top ones take the
  // slant, which leans the glyph while its foot stays in place.
  v[0] = InterfaceVertexMake(InterfaceToInt16(xl + f.slant), yt, f.z16, f.colour, u0, v0);
  v[1] = InterfaceVertexMake(InterfaceToInt16(xl), yb, f.z16, f.colour, u0, v1);
  v[2] = InterfaceVertexMake(InterfaceToInt16(xr), yb, f.z16, f.colour, u1, v1);
  v[3] = InterfaceVertexMake(InterfaceToInt16(xr + f.slant), yt, f.z16, f.colour, u1, v0);
}

// The glyph's quad (and its bold copy) into its page's batch; nothing when the page is not the
// font's or the batch has no room left.
void GlyphDraw(uint32_t state, const RunFrame& f, const GlyphRecord& g, uint32_t pages, bool bold, float pen_x,
               float pen_y) {
  const uint32_t page = GlyphPage(g);
  if (page >= pages) return;
  const uint32_t n = bold ? 2 : 1;
  // Room for both quads is asked for at once, so a bold glyph is drawn whole or not at all. The
  // quads are counted by InterfaceBatchQuadsAdded only after they have been written.
  const uint32_t out = InterfaceBatchQuadsAt(state, page, n);
  if (out == 0) return;
  const float lb = float(g.left_bearing), top = float(g.top);
  // The box is widened by kInterfaceHalf glyph units on each side, before the size is applied.
  const float left = pen_x + f.size * (lb - kInterfaceHalf);
  const float right = pen_x + f.size * (lb + float(g.width) + kInterfaceHalf);
  const float box_top = f.mirror - (pen_y + f.size * (top + kInterfaceHalf));
  const float box_bottom = f.mirror - (pen_y + f.size * (top - float(g.height) - kInterfaceHalf));
  GlyphQuadWrite(out, f, g, left, right, box_top, box_bottom);
  if (bold) {
    // The bold copy starts one full margin pair further right than the first quad and ends at
    // kTextBoldRight past the width. With a bearing of 1 and a width of 8 its right edge lies at
    // 10.5 glyph units times the size.
    const float bold_left = pen_x + f.size * (lb + kInterfaceHalf);
    const float bold_right = pen_x + f.size * (lb + float(g.width) + kTextBoldRight);
    GlyphQuadWrite(out + kInterfaceQuadBytes, f, g, bold_left, bold_right, box_top, box_bottom);
  }
  InterfaceBatchQuadsAdded(state, page, n);
}

// The line along the run from the first glyph's left edge to the pen, centred at the font's line
// position: one untextured-coordinate quad in batch 0.
void RunLineDraw(uint32_t state, const RunFrame& f, const FontView& font, InterfaceBatchDesc desc, float start_x,
                 float first_bearing, float pen_x, float pen_y) {
  // desc is a copy, so the change of shaders stays within the line; blend and the other values
  // remain those of the glyph batches.
  desc.vertex_shader = kInterfaceOverlayVertexShader;
  desc.pixel_shader = kInterfaceOverlayPixelShader;
  InterfaceBatchUseDesc(state, 0, desc);
  const uint32_t out = InterfaceBatchQuadsAt(state, 0, 1);
  if (out == 0) return;
  const float h = kInterfaceHalf;
  const float xl = (start_x + f.size * first_bearing) * f.sx - h;
  const float xr = pen_x * f.sx - h;
  const float t = h * font.font.font.bitmap.line_thickness;
  const float position = font.font.font.bitmap.line_position;
  const float e1 = (f.mirror - (pen_y + f.size * (position - t))) * f.sy - h;
  float e2 = (f.mirror - (pen_y + f.size * (position + t))) * f.sy - h;
  // Sets a least distance between the two edges, so that a thin line at a small scale does not
  // collapse to nothing.
  if (e2 - e1 < kInterfaceDepthBase) e2 = e1 + kInterfaceDepthBase;
  const int16_t z = InterfaceToLow16(f.z * kInterfaceDepthToInt);
  const float xs[] = {xl, xl, xr, xr}, ys[] = {e1, e2, e2, e1};
  InterfaceVertex* v = &GuestRef<InterfaceVertex>(out);
  for (uint32_t i = 0; i < kInterfaceQuadVertices; ++i) {
    // The texture coordinates are not written: the line's pixel shader reads none.
    v[i].x = InterfaceToLow16(xs[i] + f.ox);
    v[i].y = InterfaceToLow16(ys[i] + f.oy);
    v[i].z = z;
    v[i].w = int16_t{1};
    v[i].colour = f.colour;
  }
  InterfaceBatchQuadsAdded(state, 0, 1);
}

}  // namespace

void TextDraw(uint32_t font, uint32_t codes, int32_t x, int32_t y, uint32_t style, uint32_t, int32_t count,
              float spacing) {
  if (*render::g_device_record_pointer == 0) return;
  const uint32_t draw_state = *g_element_draw_state;
  if (draw_state == 0) return;
  const InterfaceFont& f = GuestRef<InterfaceFont>(font);
  // The count is cut to the number of batches and is 0 without a page table, so the later Page(i)
  // reads stay within the table. A font with six pages uses four.
  const FontView view{f, font, f.page_textures != 0 ? std::min<uint32_t>(f.font.page_count, kInterfaceBatchCount) : 0u};
  if (view.pages == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "TextDraw: font {:08X} holds no pages; nothing drawn", font);
    return;
  }
  const uint32_t state = g_interface_draw_state.address();
  const InterfaceDrawState& r = *g_interface_draw_state;
  ElementDrawState& s = GuestRef<ElementDrawState>(draw_state);
  const TextStyle& st = GuestRef<TextStyle>(style);

  // The early returns above leave the mode as it was. From here it is 0 until the flush, after
  // which kElementModeAfterText replaces it.
  s.current_mode = 0;
  const uint8_t blend = uint8_t(ElementDrawStateTypeWord(s));
  if (s.dirty != 0) s.dirty = 0;
  const float z = ElementDrawStateDepth(s);

  RunFrame frame{r.scale_x, r.scale_y, r.offset_x, r.offset_y, float(s.screen_height.get()), st.size, 0.0f, z,
                 InterfaceToInt16(z * kInterfaceDepthToInt), st.colour};
  const uint8_t flags = st.flags;
  const GlyphRecord* space = view.Glyph(kSpaceCode);
  const float slant_advance = space != nullptr ? float(space->advance) : 0.0f;
  // The lean is a quarter of the space's scaled advance: an advance of 8 at size 2 gives 8 x 2 x
  // 0.25 = 4 units, then times the x scale. A font without a space glyph does not lean.
  frame.slant = (flags & TextStyleFlags::kSlant) != 0 ? float(slant_advance * frame.size) * kTextSlantFactor * frame.sx
                                                        : kInterfaceZero * frame.sx;

  // Pending overlay quads go out before any of this run's glyphs are queued.
  if (r.overlay_quad_count != 0) OverlayDraw(state);

  const uint32_t page0 = view.Page(0);
  InterfaceBatchDesc desc{};
  desc.vertex_shader = kInterfaceQuadVertexShader;
  // Page 0's texture alone decides the shader, and the other pages share it.
  desc.pixel_shader = page0 != 0 && GuestRef<render::TextureRecord>(page0).usage == kTextTextureTypeAlpha
                          ? kTextAlphaPixelShader
                          : kTextPixelShader;
  desc.blend = blend;
  desc.mode = 0;
  desc.blend_value_1 = kTextBlendValue1;
  desc.blend_value_2 = kTextBlendValue2;
  desc.sampler_value_1 = int16_t{0};
  desc.sampler_value_2 = int16_t{0};
  // Batch i takes page i, the numbering GlyphDraw relies on when it uses the page as the batch
  // number.
  for (uint32_t i = 0; i < view.pages; ++i) {
    desc.texture = view.Page(i);
    InterfaceBatchUseDesc(state, i, desc);
  }

  const bool bold = (flags & TextStyleFlags::kBold) != 0;
  float pen_x = float(x);
  const float pen_y = float(y);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t code = GuestRef<be<uint16_t>>(codes + 2 * uint32_t(i));
    const GlyphRecord* g = view.Glyph(code);
    if (g == nullptr) continue;  // a glyph number past the table: no glyph, no advance
    GlyphDraw(state, frame, *g, view.pages, bold, pen_x, pen_y);
    // Only the advance is scaled by the size. With advance 10, size 2 and letter spacing 1 the pen
    // moves 21, and a space with spacing 3 moves it 24. The pen moves even when GlyphDraw drew
    // nothing.
    pen_x = pen_x + (float(g->advance) * frame.size + st.letter_spacing);
    if (code == kSpaceCode) pen_x = pen_x + spacing;
  }

  if ((flags & TextStyleFlags::kRunLine) != 0) {
    const GlyphRecord* first = view.Glyph(GuestRef<be<uint16_t>>(codes));
    const float bearing = first != nullptr ? float(first->left_bearing) : 0.0f;
    // Uses the pen as the loop left it, so the line also covers the letter spacing after the last
    // glyph.
    RunLineDraw(state, frame, view, desc, float(x), bearing, pen_x, pen_y);
  }
  InterfaceBatchFlushAll(state);
  s.current_mode = kElementModeAfterText;
}
TARN_GUEST_FUNCTION(TextDraw);

}  // namespace tarn::ui
