/*
 * Checks how immediate-mode draws end up as pixels, first in the scissor conversion of the drawer
 * base class and then in the software drawer. The software tests draw into an 8 by 8 image and
 * read single pixels back, so the expected colours can be worked out by hand. A draw goes through
 * Begin, BeginDrawBatch, Draw, EndDrawBatch and End in this order, with the batch supplying
 * vertices and indices and the draw selecting a range of them. The image keeps its contents
 * between draws, which the blending and texture tests use to put one quad over another.
 */
#include "orvix/ui/software_immediate_drawer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/ui/support/test_graphics_system.h"

namespace orvix::ui {
namespace {

// Copying the bytes fixes their order in memory as red, green, blue, alpha on any machine, the
// same order Pixel reads. Building the value with shifts would depend on the byte order.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// A pixel takes four bytes, so column x starts x * 4 bytes into the row. Nothing is checked here;
// the caller has to stay inside the image.
std::array<uint8_t, 4> Pixel(const RawImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.Row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A drawer that exposes the base's scissor conversion.
class ScissorProbe final : public ImmediateDrawer {
 public:
  std::unique_ptr<ImmediateTexture> CreateTexture(uint32_t, uint32_t, ImmediateTextureFilter, bool,
                                                  const uint8_t*) override {
    return nullptr;
  }
  void BeginDrawBatch(const ImmediateDrawBatch&) override {}
  void Draw(const ImmediateDraw&) override {}
  void EndDrawBatch() override {}
  using ImmediateDrawer::ScissorToRenderTarget;
};

// The last four numbers are the expected rectangle in target pixels and are read only for a case
// that is visible.
struct ScissorCase {
  const char* name;
  bool scissor;
  float left, top, width, height;
  bool visible;
  uint32_t x, y, w, h;
};

// The target is twice the coordinate space in both directions. "Partly outside" spans -10 to 20
// and -10 to 10; it is cut to 0 to 20 and 0 to 10 and then doubled to 40 by 20, so the size
// shrinks along with the moved corner. "Past the right edge" keeps 10 units each way, which gives
// 20 by 20 at 180, 80.
TEST(ImmediateDrawer, ScissorsScaleToTheTargetAndClip) {
  test::TestPresenter presenter(std::make_shared<test::CallLog>(), [](bool, bool) {});
  UIDrawContext context(presenter, 200, 100);  // twice the coordinate space
  ScissorProbe probe;
  // Sets the coordinate space of 100 by 50 that the conversion scales from, so it has to come
  // before the first conversion.
  probe.Begin(context, 100, 50);
  const ScissorCase cases[] = {
      {"no scissor: the whole target", false, 0, 0, 0, 0, true, 0, 0, 200, 100},
      {"inside", true, 10, 5, 20, 10, true, 20, 10, 40, 20},
      {"partly outside", true, -10, -10, 30, 20, true, 0, 0, 40, 20},
      {"past the right edge", true, 90, 40, 50, 50, true, 180, 80, 20, 20},
      {"wholly outside", true, 120, 0, 10, 10, false, 0, 0, 0, 0},
      {"empty", true, 10, 10, 0, 5, false, 0, 0, 0, 0},
      {"not a number", true, std::nanf(""), 0, 10, 10, false, 0, 0, 0, 0},
  };
  for (const ScissorCase& c : cases) {
    ImmediateDraw draw;
    draw.scissor = c.scissor;
    draw.scissor_left = c.left;
    draw.scissor_top = c.top;
    draw.scissor_width = c.width;
    draw.scissor_height = c.height;
    uint32_t x = 0, y = 0, w = 0, h = 0;
    // A rectangle that is empty, outside or not a number must be reported as not visible. The
    // expected numbers mean nothing in that case, so the comparison below is skipped.
    ASSERT_EQ(probe.ScissorToRenderTarget(draw, x, y, w, h), c.visible) << c.name;
    if (!c.visible) continue;
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
  }
  probe.End();
}

class SoftwareDrawerTest : public ::testing::Test {
 protected:
  // The tests read untouched pixels as four zero bytes and so rely on the freshly sized image
  // being all zero.
  void SetUp() override { target_.Resize(8, 8); }

  // Draws one quad as two triangles that share the diagonal from (x0, y0) to (x1, y1). The
  // coordinate space has the size of the target, so one unit is one pixel. The texture coordinates
  // run from 0 to 1 across the quad.
  void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, ImmediateTexture* texture = nullptr,
                const ImmediateDraw* base = nullptr) {
    const ImmediateVertex vertices[4] = {
        {x0, y0, 0, 0, color}, {x1, y0, 1, 0, color}, {x1, y1, 1, 1, color}, {x0, y1, 0, 1, color}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    SoftwareUIDrawContext context(presenter_, target_);
    drawer_.Begin(context, 8, 8);
    drawer_.BeginDrawBatch({vertices, 4, indices, 6});
    // A given base supplies the other fields, such as the scissor; its count and texture are
    // overwritten below.
    ImmediateDraw draw = base ? *base : ImmediateDraw{};
    draw.count = 6;
    draw.texture = texture;
    drawer_.Draw(draw);
    drawer_.EndDrawBatch();
    drawer_.End();
  }

  test::TestPresenter presenter_{std::make_shared<test::CallLog>(), [](bool, bool) {}};
  SoftwareImmediateDrawer drawer_;
  RawImage target_;
};

TEST_F(SoftwareDrawerTest, AnOpaqueQuadCoversExactlyItsPixels) {
  DrawQuad(2, 2, 6, 6, Rgba(255, 0, 0, 255));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // The right and bottom edges are exclusive: a quad from 2 to 6 fills columns and rows 2 to
      // 5, which makes 16 pixels.
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(Pixel(target_, x, y), (inside ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{}))
          << x << "," << y;
    }
  }
}

TEST_F(SoftwareDrawerTest, HalfTransparentQuadsBlendOnceAlongTheirSharedEdge) {
  DrawQuad(0, 0, 8, 8, Rgba(0, 0, 0, 255));
  DrawQuad(0, 0, 8, 8, Rgba(255, 255, 255, 128));
  // This pixel lies away from the shared diagonal and is blended once: white at 128/255 over black
  // gives about 128. A diagonal pixel drawn by both triangles would come out near 192, so each of
  // them must equal this one.
  const std::array<uint8_t, 4> expected = Pixel(target_, 0, 7);
  EXPECT_NEAR(expected[0], 128, 1);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Pixel(target_, i, i), expected) << "diagonal pixel " << i;
}

TEST_F(SoftwareDrawerTest, TexturesModulateTheVertexColour) {
  // Row by row the texels are red, green, blue and white. Stretched over 8 by 8 pixels each covers
  // a 4 by 4 block, so pixel (6, 1) falls into the green one.
  const uint8_t texels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::unique_ptr<ImmediateTexture> texture =
      drawer_.CreateTexture(2, 2, ImmediateTextureFilter::kNearest, false, texels);
  ASSERT_TRUE(texture);
  DrawQuad(0, 0, 8, 8, Rgba(255, 255, 255, 255), texture.get());
  EXPECT_EQ(Pixel(target_, 1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(target_, 6, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(target_, 1, 6), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  DrawQuad(0, 0, 8, 8, Rgba(255, 0, 255, 255), texture.get());
  // This block has the white texel, so the vertex colour comes through unchanged. The quad is
  // opaque and replaces what the first one left.
  EXPECT_EQ(Pixel(target_, 6, 6), (std::array<uint8_t, 4>{255, 0, 255, 255}));
}

TEST_F(SoftwareDrawerTest, TheScissorClipsTheDraw) {
  ImmediateDraw draw;
  draw.scissor = true;
  draw.scissor_left = 4;
  draw.scissor_top = 0;
  draw.scissor_width = 4;
  draw.scissor_height = 8;
  DrawQuad(0, 0, 8, 8, Rgba(0, 255, 0, 255), nullptr, &draw);
  // The scissor starts at column 4, so column 3 stays untouched and column 4 is the first one
  // drawn.
  EXPECT_EQ(Pixel(target_, 3, 3), (std::array<uint8_t, 4>{}));
  EXPECT_EQ(Pixel(target_, 4, 3), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(SoftwareDrawerTest, ElementsOutsideTheBatchDrawNothing) {
  const ImmediateVertex vertices[3] = {
      {0, 0, 0, 0, Rgba(255, 255, 255, 255)}, {8, 0, 0, 0, Rgba(255, 255, 255, 255)},
      {0, 8, 0, 0, Rgba(255, 255, 255, 255)}};
  // The batch has three vertices, so index 9 has nothing to refer to.
  const uint16_t indices[6] = {0, 1, 2, 0, 1, 9};  // the second triangle names vertex 9
  SoftwareUIDrawContext context(presenter_, target_);
  drawer_.Begin(context, 8, 8);
  drawer_.BeginDrawBatch({vertices, 3, indices, 6});
  ImmediateDraw second;
  second.count = 3;
  second.index_offset = 3;
  drawer_.Draw(second);
  ImmediateDraw past_the_end;
  past_the_end.count = 6;
  // The range 3 to 8 is asked for, but the batch has just six indices, 0 to 5.
  past_the_end.index_offset = 3;  // runs past the indices
  drawer_.Draw(past_the_end);
  drawer_.EndDrawBatch();
  drawer_.End();
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(target_, x, y), (std::array<uint8_t, 4>{})) << x << "," << y;
  }
}

TEST_F(SoftwareDrawerTest, ADrawWithoutIndicesTakesVerticesFromItsBaseVertex) {
  const uint32_t white = Rgba(255, 255, 255, 255);
  // The first four vertices share one point, so a draw that ignored the base vertex would give a
  // triangle without area and leave pixel (1, 1) empty. From vertex 3 on they form the upper left
  // half of the target, which includes (1, 1) but not (7, 7).
  const ImmediateVertex vertices[6] = {{0, 0, 0, 0, white}, {0, 0, 0, 0, white}, {0, 0, 0, 0, white},
                                       {0, 0, 0, 0, white}, {8, 0, 0, 0, white}, {0, 8, 0, 0, white}};
  SoftwareUIDrawContext context(presenter_, target_);
  drawer_.Begin(context, 8, 8);
  drawer_.BeginDrawBatch({vertices, 6, nullptr, 0});
  ImmediateDraw draw;
  draw.count = 3;
  draw.base_vertex = 3;
  drawer_.Draw(draw);
  drawer_.EndDrawBatch();
  drawer_.End();
  EXPECT_EQ(Pixel(target_, 1, 1), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(target_, 7, 7), (std::array<uint8_t, 4>{}));
}

}  // namespace
}  // namespace orvix::ui
