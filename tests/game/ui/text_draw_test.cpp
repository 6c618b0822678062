// Text drawing over a pass without a device (the batches count and advance, nothing is bound):
// the glyph box, its bold copy and slant as vertex words, one batch per page, the run line, and
// the font data that is not drawn (glyphs past the table, pages past the count, no pages).
#include "game/ui/text_draw.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {
namespace {

using orvix::be;
using Vertex = std::array<int32_t, 6>;  // x, y, z, u, v, colour
using Quad = std::array<Vertex, 4>;

constexpr int16_t kMirror = 480;
constexpr float kCurrentDepth = 0.25f;  // z = (1 - 0.25) x 0.5 = 0.375, 12,288 as 16 bits
constexpr int32_t kZ16 = 12288;
constexpr uint32_t kColour = 0x80FF4020;
constexpr uint16_t kCodeA = 'A', kCodeB = 'B', kCodeOnPage1 = 'P', kCodePastTable = 'X', kCodeOnPage3 = 'Q';

class TextDrawTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    *render::g_device_record_pointer = Zeroed(sizeof(render::DeviceRecord));  // no device: nothing bound
    draw_state_ = Zeroed(sizeof(ElementDrawState));
    *g_element_draw_state = draw_state_;
    S().screen_height = kMirror;
    S().value = kCurrentDepth;
    S().state_depth = 1;
    S().modes[0] = 0x105u;  // not the current level
    S().modes[1] = 0x01u;   // blend byte 1; below 2, so the current depth counts
    S().dirty = 1;
    buffer_ = Zeroed(kInterfaceBufferBytes);
    BeginPass();
    MakeFont();
    style_ = Zeroed(sizeof(TextStyle));
    Style() = {2.0f, kColour, 0.0f, 0, {}};
  }
  void TearDown() override {
    *render::g_device_record_pointer = 0;
    *g_element_draw_state = 0;
    ElementTreeTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t b = core::NewLockedZeroed(size);
    EXPECT_NE(b, 0u);
    return b;
  }
  ElementDrawState& S() { return At<ElementDrawState>(draw_state_); }
  InterfaceDrawState& R() { return *g_interface_draw_state; }
  TextStyle& Style() { return At<TextStyle>(style_); }
  InterfaceFont& Font() { return At<InterfaceFont>(font_); }

  // The pass's batches as InterfaceDrawBegin leaves them, over the test's buffer; 1:1 mapping
  // offset by (10, 5).
  void BeginPass() {
    InterfaceDrawState& r = R();
    r = {};
    for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
      r.write_pointers[k] = buffer_ + kInterfaceBatchRegions[k].first_vertex * uint32_t(sizeof(InterfaceVertex));
      r.start_vertices[k] = kInterfaceBatchRegions[k].first_vertex;
      r.descriptors[k].vertex_shader = kInterfaceResetVertexShader;
    }
    r.scale_x = 1.0f;
    r.scale_y = 1.0f;
    r.offset_x = 10.0f;
    r.offset_y = 5.0f;
  }
  // Glyphs: 0 'A' and 1 'B' on page 0, 2 a space, 3 'P' on page 1, 4 'Q' on page 3; 'X' maps to 9,
  // past the table. Three pages.
  void MakeFont() {
    font_ = Zeroed(sizeof(InterfaceFont));
    struct G {
      uint8_t w, h;
      int8_t lb, top;
      uint8_t advance;
      float u0, v0, u1, v1;
    };
    const G glyphs[] = {{8, 10, 1, 9, 9, 0.25f, 0.5f, 0.375f, 0.75f},
                        {6, 6, 0, 6, 7, 0.5f, 0.0f, 0.5625f, 0.0625f},
                        {0, 0, 0, 0, 8, 0.0f, 0.0f, 0.0f, 0.0f},
                        {4, 4, 0, 4, 5, 1.5f, 0.0f, 1.625f, 0.125f},
                        {4, 4, 0, 4, 5, 3.5f, 0.0f, 3.625f, 0.125f}};
    const uint32_t table = Zeroed(sizeof(glyphs) / sizeof(G) * uint32_t(sizeof(GlyphRecord)));
    for (uint32_t i = 0; i < std::size(glyphs); ++i) {
      GlyphRecord& g = At<GlyphRecord>(table + i * uint32_t(sizeof(GlyphRecord)));
      const G& s = glyphs[i];
      g.width = s.w;
      g.height = s.h;
      g.left_bearing = s.lb;
      g.top = s.top;
      g.advance = s.advance;
      g.u_min = s.u0;
      g.v_min = s.v0;
      g.u_max = s.u1;
      g.v_max = s.v1;
    }
    const uint32_t map = font_ + uint32_t(offsetof(ElementBitmapFont, char_map));
    const uint32_t page0 = Zeroed(2 * kCharMapPageEntries);
    At<be<uint32_t>>(map) = page0;
    for (const auto& [code, glyph] : std::initializer_list<std::pair<uint16_t, uint16_t>>{
             {kCodeA, 0}, {kCodeB, 1}, {kSpaceCode, 2}, {kCodeOnPage1, 3}, {kCodeOnPage3, 4}, {kCodePastTable, 9}}) {
      At<be<uint16_t>>(page0 + 2 * code) = glyph;
    }
    pages_ = Zeroed(4 * 3);
    for (uint32_t p = 0; p < 3; ++p) {
      textures_[p] = Zeroed(sizeof(render::TextureRecord));
      At<be<uint32_t>>(pages_ + 4 * p) = textures_[p];
    }
    InterfaceFont& f = Font();
    f.font.bitmap.glyphs = table;
    f.font.bitmap.glyph_count = uint16_t(std::size(glyphs));
    f.font.bitmap.line_position = 4.0f;
    f.font.bitmap.line_thickness = 1.0f;
    f.font.page_count = 3;
    f.page_textures = pages_;
  }
  uint32_t Codes(const std::vector<uint16_t>& codes) {
    const uint32_t c = Zeroed(uint32_t(2 * codes.size() + 2));
    for (size_t i = 0; i < codes.size(); ++i) At<be<uint16_t>>(c + uint32_t(2 * i)) = codes[i];
    return c;
  }
  void Draw(const std::vector<uint16_t>& codes, int32_t x = 100, int32_t y = 50, float spacing = 0.0f) {
    TextDraw(font_, Codes(codes), x, y, style_, 0, int32_t(codes.size()), spacing);
  }
  // Quads drawn so far in batch k (the flushes move its start on).
  uint32_t DrawnQuads(uint32_t k) {
    return (R().start_vertices[k] - kInterfaceBatchRegions[k].first_vertex) / kInterfaceQuadVertices;
  }
  Quad QuadAt(uint32_t k, uint32_t i) {
    Quad q;
    for (uint32_t v = 0; v < 4; ++v) {
      const InterfaceVertex& iv = At<InterfaceVertex>(
          buffer_ + (kInterfaceBatchRegions[k].first_vertex + 4 * i + v) * uint32_t(sizeof(InterfaceVertex)));
      EXPECT_EQ(iv.w, 1);
      q[v] = {iv.x, iv.y, iv.z, iv.u, iv.v, int32_t(iv.colour.get())};
    }
    return q;
  }
  static Quad Box(int32_t xl, int32_t xr, int32_t yt, int32_t yb, int32_t q, std::array<int32_t, 4> uv) {
    const int32_t c = int32_t(kColour);
    return {Vertex{xl + q, yt, kZ16, uv[0], uv[1], c}, Vertex{xl, yb, kZ16, uv[0], uv[3], c},
            Vertex{xr, yb, kZ16, uv[2], uv[3], c}, Vertex{xr + q, yt, kZ16, uv[2], uv[1], c}};
  }

  uint32_t draw_state_ = 0, buffer_ = 0, font_ = 0, style_ = 0, pages_ = 0;
  uint32_t textures_[3] = {};
};

// Glyph A at pen (100, 50), size 2, mapped by (+10, +5): left 100 + 2(1 - h) = 101, right
// 100 + 2(1 + 8 + h) = 119, top 480 - (50 + 2(9 + h)) = 411, bottom 480 - (50 + 2(9 - 10 - h)) = 433.
constexpr std::array<int32_t, 4> kUvA = {256, 512, 384, 768};

TEST_F(TextDrawTest, AGlyphsQuadWithBoldAndSlantAsTheirVertexWords) {
  const struct {
    const char* name;
    uint8_t flags;
    std::vector<Quad> quads;
  } cases[] = {
      {"plain", 0, {Box(111, 129, 416, 438, 0, kUvA)}},
      // The slant moves the top edge right by the space's advance x size x k5 = 8 x 2 x 0.25.
      {"slant", TextStyleFlags::kSlant, {Box(111, 129, 416, 438, 4, kUvA)}},
      // The bold copy: left 100 + 2(1 + h), right 100 + 2(1 + 8 + k6).
      {"bold", TextStyleFlags::kBold, {Box(111, 129, 416, 438, 0, kUvA), Box(113, 131, 416, 438, 0, kUvA)}},
      {"bold and slant",
       TextStyleFlags::kBold | TextStyleFlags::kSlant,
       {Box(111, 129, 416, 438, 4, kUvA), Box(113, 131, 416, 438, 4, kUvA)}},
  };
  for (const auto& c : cases) {
    BeginPass();
    Style().flags = c.flags;
    Draw({kCodeA});
    ASSERT_EQ(DrawnQuads(0), c.quads.size()) << c.name;
    for (uint32_t i = 0; i < c.quads.size(); ++i) EXPECT_EQ(QuadAt(0, i), c.quads[i]) << c.name << " quad " << i;
    for (uint32_t k = 1; k < kInterfaceBatchCount; ++k) EXPECT_EQ(DrawnQuads(k), 0u) << c.name;
  }
}

TEST_F(TextDrawTest, EachPageHasItsBatchAndDescriptorAndEveryBatchIsFlushed) {
  At<render::TextureRecord>(textures_[0]).usage = kTextTextureTypeAlpha;
  Draw({kCodeOnPage1, kCodeOnPage1, kCodeOnPage1});
  EXPECT_EQ(DrawnQuads(0), 0u);
  EXPECT_EQ(DrawnQuads(1), 3u) << "a run on page 1 fills only batch 1";
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) EXPECT_EQ(R().quad_counts[k], 0u) << "every batch flushed";
  for (uint32_t p = 0; p < 3; ++p) {
    const InterfaceBatchDesc& d = R().descriptors[p];
    EXPECT_EQ(d.texture, textures_[p]);
    EXPECT_EQ(d.vertex_shader, kInterfaceQuadVertexShader);
    EXPECT_EQ(d.pixel_shader, kTextAlphaPixelShader) << "page 0's texture type chooses it for every page";
    EXPECT_EQ(d.blend, 1u) << "the type word's low byte at the current level";
    EXPECT_EQ(d.blend_value_1, kTextBlendValue1);
    EXPECT_EQ(d.blend_value_2, kTextBlendValue2);
  }
  EXPECT_EQ(R().descriptors[3].vertex_shader, kInterfaceResetVertexShader) << "the fourth batch is not the font's";
  EXPECT_EQ(S().current_mode, kElementModeAfterText);
  EXPECT_EQ(S().dirty, 0u);

  // Page 1's glyph: the pen moved by its advance 5 x 2 between the three.
  EXPECT_EQ(QuadAt(1, 1)[0][0] - QuadAt(1, 0)[0][0], 10);
  EXPECT_EQ(QuadAt(1, 0)[0][3], 1536) << "the page number stays in u";
}

TEST_F(TextDrawTest, SpacesAddTheSpacingArgumentAndLetterSpacingFollowsEveryGlyph) {
  Style().letter_spacing = 1.5f;
  Draw({kSpaceCode, kSpaceCode, kSpaceCode, kCodeA}, 100, 50, 4.0f);
  ASSERT_EQ(DrawnQuads(0), 4u) << "a space is drawn like any glyph";
  // Three times (8 x 2 + 1.5 + 4) = 64.5: A's left edge 164.5 + 2(1 - h) = 165.5, +10.
  EXPECT_EQ(QuadAt(0, 3)[1][0], 175);
}

TEST_F(TextDrawTest, FontDataThatNamesNoGlyphOrNoPageIsNotDrawn) {
  orvix::test::LogCapture log;
  Draw({kCodePastTable, kCodeOnPage3, kCodeA, 0x1234});
  EXPECT_EQ(DrawnQuads(0), 2u) << "'X' is past the table, 'Q' on page 3 of three; A, and 0x1234 (no map page) as glyph 0";
  EXPECT_EQ(DrawnQuads(3), 0u);
  // 'X' has no record and does not move the pen; 'Q' does (5 x 2): A's left edge 110 + 1, +10.
  EXPECT_EQ(QuadAt(0, 0)[1][0], 121) << "A after Q's advance";
  EXPECT_EQ(QuadAt(0, 1)[1][0], 139) << "glyph 0 after A's 9 x 2";

  BeginPass();
  const uint32_t mode_before = uint32_t(S().current_mode = 7);
  Font().font.page_count = 0;
  Draw({kCodeA});
  EXPECT_EQ(DrawnQuads(0), 0u) << "a font without pages draws nothing";
  EXPECT_EQ(uint32_t(S().current_mode), mode_before);
  EXPECT_EQ(log.Count("holds no pages"), 1u);

  Font().font.page_count = 3;
  *render::g_device_record_pointer = 0;
  Draw({kCodeA});
  EXPECT_EQ(DrawnQuads(0), 0u) << "no render device record: nothing at all";
  EXPECT_EQ(uint32_t(S().current_mode), mode_before);
}

TEST_F(TextDrawTest, TheRunLineSpansTheRunInBatchZeroWithTheOverlaysShaders) {
  Style().flags = TextStyleFlags::kRunLine;
  Draw({kCodeA, kCodeOnPage1});
  EXPECT_EQ(DrawnQuads(0), 2u) << "A, then the line";
  EXPECT_EQ(DrawnQuads(1), 1u);
  const InterfaceBatchDesc& d = R().descriptors[0];
  EXPECT_EQ(d.vertex_shader, kInterfaceOverlayVertexShader);
  EXPECT_EQ(d.pixel_shader, kInterfaceOverlayPixelShader);
  EXPECT_EQ(d.texture, textures_[2]) << "the last page's texture";
  // Ends: (100 + 2 x 1) - h = 101.5 and the pen after A and P, (100 + 18 + 10) - h = 127.5; edges
  // e1 = (480 - (50 + 2(4 - 0.5))) - h = 422.5, e2 = 480 - (50 + 2(4.5)) - h = 420.5, below e1 + k3,
  // so e2 = 423.5. Plus the offsets, cut toward zero.
  const InterfaceVertex* v = &At<InterfaceVertex>(buffer_ + 4 * uint32_t(sizeof(InterfaceVertex)));
  const int32_t expected[4][2] = {{111, 427}, {111, 428}, {137, 428}, {137, 427}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_EQ(v[i].z, kZ16);
    EXPECT_EQ(v[i].colour, kColour);
  }

  BeginPass();
  TextDraw(font_, Codes({kCodeA}), 100, 50, style_, 0, 0, 0.0f);
  EXPECT_EQ(DrawnQuads(0), 1u) << "a count of 0 still draws the line from the first code's bearing";
}

TEST_F(TextDrawTest, ABatchAtItsRoomLeavesOutTheGlyphsThatWouldNotFit) {
  const uint32_t room = kInterfaceBatchRegions[0].room_quads;
  std::vector<uint16_t> codes(room + 2, kCodeA);
  orvix::test::LogCapture log;
  Draw(codes);
  EXPECT_EQ(DrawnQuads(0), room) << "nothing is written past the batch's region";
  EXPECT_GE(log.Count("no room"), 1u);
}

}  // namespace
}  // namespace tarn::ui
