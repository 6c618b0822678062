// The grid render pass and its set-up passes: the region mapping, the downsample and the blur chain,
// the ramp texture and strip, the one-time clear, and the whole pass: its choice of targets, the
// grid stage, the states and bindings it puts back, and its short exit.
#include "game/render/grid_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/render/device_record.h"
#include "game/render/downsample_passes.h"
#include "game/render/ramp_passes.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/map_view_draw.h"
#include "orvix/console/gpu_resources.h"
#include "tests/game/render/grid_pass_fixture.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;
// Serves as a fade that is not above zero: comparisons with it are false.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(RegionMapTest, TheDrawnAndTheResultRectanglesComeFromTheirOwnForms) {
  struct Case {
    RegionSizes sizes;
    std::array<float, 4> region;
    // The first case by numbers: left is (448 - 426) / 2 = 11 and top is (256 - 240) / 2 = 8. The
    // drawn rectangle is one texel short each way, 425 x 239, while the result keeps 426 x 240. In
    // the second case the left edge is (400 - 426) / 2 = -13, which clamps to 0, and the drawn
    // right edge, -13 + 425 = 412 of 400, clamps to 1.
    std::array<float, 4> target, result;
  } cases[] = {
      // 1280 x 720 into 448 x 256: a third of 1280 (426) centred; NOT trunc(-426.7) = 425 drawn.
      {{1280, 720, 448, 256}, {0, 0, 1, 1}, {11 / 448.0f, 8 / 256.0f, 11 / 448.0f + 425 / 448.0f, 8 / 256.0f + 239 / 256.0f},
       {11 / 448.0f, 8 / 256.0f, 11 / 448.0f + 426 / 448.0f, 8 / 256.0f + 240 / 256.0f}},
      // A reduced width past the target: the left edge and both right edges clamp.
      {{1280, 720, 400, 256}, {0, 0, 1, 1}, {0.0f, 8 / 256.0f, 1.0f, 8 / 256.0f + 239 / 256.0f},
       {0.0f, 8 / 256.0f, 1.0f, 8 / 256.0f + 240 / 256.0f}},
      // Half of a 300 x 300 source into 103 x 103: wt - cw = 3.
      {{300, 300, 103, 103}, {0, 0, 0.5f, 0.5f}, {1 / 103.0f, 1 / 103.0f, 1 / 103.0f + 49 / 103.0f, 1 / 103.0f + 49 / 103.0f},
       {1 / 103.0f, 1 / 103.0f, 1 / 103.0f + 50 / 103.0f, 1 / 103.0f + 50 / 103.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizes.ws << " into " << c.sizes.wt);
    const RegionDraw d = RegionMapDraw(c.sizes, c.region);
    const std::array<float, 4> r = RegionMapResult(c.sizes, c.region);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(d.target[i], c.target[i]) << i;
      EXPECT_FLOAT_EQ(r[i], c.result[i]) << i;
    }
  }
}

TEST(RegionMapTest, AnOffsetBelowZeroRoundsDownAndIsClamped) {
  // cw = 103, wt = 100: (100 - 103) >> 1 = -2.
  const RegionSizes s{309, 309, 100, 100};
  // The shift rounds -1.5 down to -2, where a division that truncates would give -1. The drawn
  // right edge, (-2 + 102) / 100 = 1, tells the two apart.
  const RegionDraw d = RegionMapDraw(s, {0, 0, 1, 1});
  EXPECT_EQ(d.target[0], kLowConst);
  EXPECT_FLOAT_EQ(d.target[2], -2 / 100.0f + 102 / 100.0f);  // NOT trunc(-103) = 102, from the unclamped left
  // The source rectangle starts a texel in and spans three target texels each.
  EXPECT_FLOAT_EQ(d.source[0], 1 / 309.0f);
  // 102 drawn texels at three source texels each make 306, so the right edge lies at 307 of 309.
  EXPECT_FLOAT_EQ(d.source[2], 1 / 309.0f + 306 / 309.0f);
}

class DownsampleTest : public GridPassTest {};

TEST_F(DownsampleTest, TheDownsampleClearsDrawsWithFifteenRegistersAndReturnsTheResultForm) {
  const uint32_t source = Layer(1280, 720);
  // The result starts at values no mapping yields, so a pass that fails to write it is noticed.
  const uint32_t region = Rect(0, 0, 1, 1), result = Rect(9, 9, 9, 9);
  auto& shadow = Device().constants[console::kGpuPixelConstantFirst + 15];
  // The pass sends registers 0 to 14. A pattern in the next register shows whether it sends one
  // too many.
  shadow[0] = 0x12345678;
  ASSERT_EQ(DownsamplePass(record_, source, region, result), 1u);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].stage, 7u);
  EXPECT_EQ(uint32_t(shadow[0]), 0x12345678u);  // register 15 not sent
  // Tap offsets are in fractions of the source: the first tap lies one texel of 1280 to the left.
  EXPECT_EQ(float(Draws()[0].pixel[0].v[0]), -1.0f / 1280.0f);
  EXPECT_EQ(float(Draws()[0].pixel[9].v[0]), 0.0f);
  const TextureRecord& b = At<TextureRecord>(At<RenderTexture>(Record().render_textures_b[0]).texture);
  const RegionSizes sizes{1280, 720, b.width, b.height};
  const RegionDraw d = RegionMapDraw(sizes, {0, 0, 1, 1});
  // The caller receives the result form, not the drawn one. The two differ by a texel at the right
  // and bottom edges, so using d here would miss a mix-up.
  const std::array<float, 4> r = RegionMapResult(sizes, {0, 0, 1, 1});
  const FloatRect& out = At<FloatRect>(result);
  EXPECT_EQ(float(out.x1), r[2]);
  EXPECT_EQ(float(out.y1), r[3]);
  // The quad is drawn over the draw form, scaled to the target's texture.
  const TextureSize size = TextureLevelSize(b.texture);
  // Vertices are in texels and the mapping in fractions, so the target's width scales one to the
  // other.
  EXPECT_FLOAT_EQ(float(Draws()[0].v[3].x), d.target[2] * float(size.width));
  EXPECT_FLOAT_EQ(float(Draws()[0].v[0].s0), d.source[0]);
  const std::vector<core::StepOrderEntry> resolves = Calls("RenderTextureResolve");
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_EQ(resolves[0].words[0], uint32_t(At<RenderTexture>(Record().render_textures_b[0]).texture));
}

TEST_F(DownsampleTest, OnlyFullSizeSourcesRunTheHistoryComposite) {
  struct Case {
    uint32_t width, height;
    // The composite runs at a width of exactly 1280 and a height of 720 or more: 736 passes, 704
    // does not, and the larger 1920 x 1080 is refused for its width.
    bool history;
  } cases[] = {{1280, 720, true}, {1280, 736, true}, {1280, 704, false}, {1920, 1080, false}, {640, 720, false}};
  const uint32_t history = At<RenderTexture>(Record().render_textures_a[2]).texture;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Draws().clear();
    calls_.clear();
    const uint32_t source = Layer(c.width, c.height);
    const uint32_t blur = Rect(7, 7, 7, 7);
    ASSERT_EQ(BlurChainPass(record_, grid_view_, source, Rect(0, 0, 1, 1), blur), 1u);
    // Stage 18 is the downsample here and the two 8s are the blurs; 22 follows them for a
    // full-size source.
    const std::vector<uint32_t> stages = c.history ? std::vector<uint32_t>{18, 8, 8, 22} : std::vector<uint32_t>{18, 8, 8};
    EXPECT_EQ(Stages(), stages);
    const std::vector<core::StepOrderEntry> resolves = Calls("RenderTextureResolve");
    ASSERT_FALSE(resolves.empty());
    // The last resolve ends in the history texture just when the composite ran, so its contents
    // survive sources of other sizes.
    EXPECT_EQ(resolves.back().words[0] == history, c.history);
    EXPECT_NE(float(At<FloatRect>(blur).x1), 7.0f);  // the blurred rectangle replaced what it held
  }
}

TEST_F(DownsampleTest, TheBlursTakeAWidthAndPutTheOffsetOnTheirAxis) {
  const uint32_t source = Layer(1280, 720);
  ASSERT_EQ(BlurChainPass(record_, grid_view_, source, Rect(0, 0, 1, 1), Rect(0, 0, 0, 0)), 1u);
  ASSERT_GE(Draws().size(), 3u);
  const BlurParams& p = *g_blur_params;
  // The vertical blur also scales its offsets by a texture's width, not its height. The two blurs
  // use different filter targets, so their kernels are computed apart.
  const uint16_t a_width = At<TextureRecord>(At<RenderTexture>(Record().render_textures_b[3]).texture).width;
  const GaussianTaps k = GaussianTapsCompute(p.sigma, p.weight_scale, p.offset_scale, a_width);
  const uint16_t b_width = At<TextureRecord>(At<RenderTexture>(Record().render_textures_b[0]).texture).width;
  const GaussianTaps kb = GaussianTapsCompute(p.sigma, p.weight_scale, p.offset_scale, b_width);
  const PassDraw& vertical = Draws()[1];
  const PassDraw& horizontal = Draws()[2];
  // Component 1 is the vertical axis and component 0 the horizontal one. The axis that a blur does
  // not use must hold kLowConst, or the taps would run diagonally.
  EXPECT_EQ(float(vertical.pixel[1].v[1]), k.offsets[1]);
  EXPECT_EQ(float(vertical.pixel[1].v[0]), kLowConst);
  EXPECT_EQ(float(horizontal.pixel[1].v[0]), kb.offsets[1]);
  EXPECT_EQ(float(horizontal.pixel[1].v[1]), kLowConst);
  // Register 15 and the sixteenth weight are LowConst, never what follows the kernel.
  EXPECT_EQ(float(vertical.pixel[15].v[1]), kLowConst);
  // The fifteen taps take registers 0 to 14 for offsets and 16 to 30 for weights, which leaves 15
  // and 31 as the spare ends.
  EXPECT_EQ(float(vertical.pixel[31].v[0]), kLowConst);
  EXPECT_EQ(float(vertical.pixel[16].v[0]), k.weights[0]);
}

TEST_F(GridPassTest, TheRampRepeatsOneGradientOverItsSixteenRows) {
  const uint32_t texture = Texture(kRampWidth, kRampHeight);
  ColourKeyTable& keys = *g_colour_key_table;
  // Keys 0 to 6 lie 36 texels apart, so key 1 is at texel 36 and key 6 at 216. The last stretch to
  // key 7 takes the 40 texels that remain of 256.
  keys.keys[0] = {10, 20, 30};
  keys.keys[1] = {300, -5, 30};  // clamped to 255 and 0
  keys.keys[6] = {0, 0, 0};
  keys.keys[7] = {200, 40, 80};
  RampTextureFill(0, texture);
  const uint32_t locked = Zeroed(sizeof(console::GpuLockedRect));
  ASSERT_EQ(console::GpuTextureLockRect(texture, 0, locked, 0, 0), console::kGpuOk);
  const console::GpuLockedRect& l = At<console::GpuLockedRect>(locked);
  // Rows are found by the locked pitch, which may be wider than the texels in a row.
  auto texel = [&](uint32_t x, uint32_t y) { return &At<uint8_t>(l.bits + y * l.pitch + x * 4); };
  // A texel starts with 255, and the key's three channels follow in their own order.
  EXPECT_EQ(texel(0, 0)[0], 255);
  EXPECT_EQ(texel(0, 0)[1], 10);
  EXPECT_EQ(texel(0, 0)[2], 20);
  EXPECT_EQ(texel(0, 0)[3], 30);
  EXPECT_EQ(texel(36, 0)[1], 255);  // key 1 clamped
  EXPECT_EQ(texel(36, 0)[2], 0);
  // The last column: key 6 plus 39/40 of the way to key 7.
  EXPECT_EQ(texel(255, 0)[1], uint8_t(200.0f * 39 / 40));
  // Key 7 itself is never reached: texel 255 is 39 steps past key 6, so 80 becomes 78 and 200
  // becomes 195.
  EXPECT_EQ(texel(255, 0)[3], uint8_t(80.0f * 39 / 40));
  // Compares the texels of a row and not its full pitch, since bytes beyond them are not the
  // ramp's.
  for (uint32_t y = 1; y < kRampHeight; ++y) EXPECT_EQ(std::memcmp(texel(0, y), texel(0, 0), kRampWidth * 4), 0) << y;
  console::GpuTextureUnlockRect(texture, 0);
}

TEST_F(GridPassTest, TheStripSpansItsFiveStopsWithTheViewsColours) {
  const uint32_t view = View(1280, 720);
  ViewRecord& v = At<ViewRecord>(view);
  // Ramp 1 stays at zero, so a mix-up of the three colour ramps would show in c1.
  for (uint32_t i = 0; i < kRampStops; ++i) {
    v.ramps[0][i] = float(i);
    v.ramps[2][i] = 0.5f;
  }
  const uint32_t at = Zeroed(2 * kRampStops * sizeof(StripVertex));
  RampStripVerticesWrite(at, view);
  // The last stop is kRampEnd itself, not a fourth step added to the start.
  const float xs[5] = {kLowConst, kLowConst + kRampStep, kLowConst + 2 * kRampStep, kLowConst + 3 * kRampStep, kRampEnd};
  for (uint32_t i = 0; i < kRampStops; ++i) {
    // Vertices alternate top and bottom: stop i has its top at 2i and its bottom at 2i + 1, which
    // is the order a triangle strip needs.
    const StripVertex& top = At<StripVertex>(at + 2 * i * sizeof(StripVertex));
    const StripVertex& bottom = At<StripVertex>(at + (2 * i + 1) * sizeof(StripVertex));
    EXPECT_EQ(float(top.x), xs[i]);
    EXPECT_EQ(float(bottom.x), xs[i]);
    EXPECT_EQ(float(top.y), kLowConst);
    EXPECT_EQ(float(bottom.y), kRampStep);
    EXPECT_EQ(float(top.c0), kRampColourScale * float(i));
    EXPECT_EQ(float(top.c1), 0.0f);
    EXPECT_EQ(float(bottom.c2), kRampColourScale * 0.5f);
  }
}

TEST_F(GridPassTest, TheClearSkipsAMissingRenderTextureAndStillSetsItsByte) {
  DeviceRecord& r = Record();
  // Kept so that the record leaves the test with the texture that SetUp put there.
  const uint32_t kept = r.render_textures_a[1];
  r.render_textures_a[1] = 0;  // render texture 232
  RenderTexturesClear(record_);
  // The byte is set even though one texture was skipped, so a missing texture does not keep the
  // clear pending.
  EXPECT_EQ(r.render_textures_cleared, 1);
  EXPECT_EQ(Calls("RenderTextureResolve").size(), 5u);
  r.render_textures_a[1] = kept;
}

class RenderGridPassTest : public GridPassTest {
 protected:
  void SetUp() override {
    GridPassTest::SetUp();
    // Without the base set-up there is no device to make layers on.
    if (HasFatalFailure()) return;
    source_ = Layer(1280, 720);
    // The output and alternate layers are made with targets because the pass resolves into them;
    // the source is only read.
    output_ = Layer(1280, 720, true);
    alternate_ = Layer(1280, 720, true);
    // A renderer whose map view draws, so that the grid stage's map draw shows in its counter.
    renderer_ = Zeroed(sizeof(SceneRenderer));
    At<SceneRenderer>(renderer_).scene_flags = scene::kMapViewSceneFlag;
    At<SceneRenderer>(renderer_).camera_aux = Zeroed(sizeof(ViewRecord));
    *g_renderer = renderer_;
  }
  void TearDown() override {
    *g_renderer = 0;
    GridPassTest::TearDown();
  }
  // Whether the map view drew (its run ends by clearing the counter).
  bool MapViewDrawn() const { return *scene::g_map_draw_counter == 0u; }
  // Empties the logs and sets the map draw counter to 1, so the checks after a run speak of that
  // run alone. A counter of 0 afterwards then means that the map view ran.
  void Run(uint32_t view, uint32_t output, uint32_t alternate) {
    Draws().clear();
    calls_.clear();
    Binds().clear();
    *scene::g_map_draw_counter = 1;
    RenderGridPass(record_, view, grid_view_, source_, output, alternate);
  }
  // The composite's draw: the one with a composite shader pair.
  const PassDraw* Composite() const {
    // The four pairs are 11, plus 12 when the fade is above zero, plus 6 in the alternate mode: 17
    // is the mode alone and 29 both. The pointer leads into the draw list and goes stale at the
    // next Run.
    for (const PassDraw& d : Draws()) {
      if (d.stage == 11 || d.stage == 17 || d.stage == 23 || d.stage == 29) return &d;
    }
    return nullptr;
  }
  uint32_t source_ = 0, output_ = 0, alternate_ = 0, renderer_ = 0;
};

TEST_F(RenderGridPassTest, TheCompositeTargetFollowsSizeFlagOutputAndAlternateLayer) {
  // The render textures are called by their byte offset in the device record, four bytes a slot:
  // slot 1 is 232 and slot 3 is 240.
  const uint32_t rt240 = At<RenderTexture>(Record().render_textures_a[3]).texture;
  // Names the destination of the first resolve after the composite. kNothing means that the
  // composite went straight to the screen.
  enum Finish { kLayerOutput, kLayerAlternate, kRenderTexture240, kNothing };
  struct Case {
    const char* name;
    bool full, flag;
    bool output, alternate;
    // The alternate layer needs a full-size view, the flag off and a fade above zero; then it wins
    // over the output. Otherwise the output is taken if there is one. With neither, a full view
    // without the flag uses render texture 240 and the rest go to the screen.
    float fade;
    uint32_t pair;
    // The grid stage runs when the composite ended in a texture and the flag is off.
    bool grid_stage;
    Finish finish;
  } cases[] = {
      {"full, output", true, false, true, false, 1.0f, 23, true, kLayerOutput},
      {"full, alternate", true, false, false, true, 1.0f, 23, true, kLayerAlternate},
      {"full, output and alternate", true, false, true, true, 1.0f, 23, true, kLayerAlternate},
      {"full, render texture 240", true, false, false, false, 0.0f, 11, true, kRenderTexture240},
      {"full, alternate without fade", true, false, false, true, kNan, 11, true, kRenderTexture240},
      {"small, output", false, false, true, true, 1.0f, 23, true, kLayerOutput},
      {"small, screen", false, false, false, true, 1.0f, 23, false, kNothing},
      {"full, flag, output", true, true, true, true, 1.0f, 29, false, kLayerOutput},
      {"small, flag, screen", false, true, false, false, 0.0f, 17, false, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t view = c.full ? View(1280, 720) : View(640, 480);
    At<ViewRecord>(view).fade = c.fade;
    *g_alt_render_mode_flag = c.flag ? 1 : 0;
    Run(view, c.output ? output_ : 0, c.alternate ? alternate_ : 0);
    const PassDraw* composite = Composite();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->stage, c.pair);
    // Resolves of the earlier blur and reduction passes are left out by starting at the
    // composite's own place in the log.
    const std::vector<core::StepOrderEntry> after = Calls("RenderTextureResolve", composite->calls_before);
    EXPECT_EQ(MapViewDrawn(), c.grid_stage);
    const uint32_t expected = c.finish == kLayerOutput      ? output_
                              : c.finish == kLayerAlternate ? alternate_
                              : c.finish == kRenderTexture240 ? rt240
                                                              : 0;
    if (c.finish == kNothing) {
      EXPECT_TRUE(after.empty());
    } else {
      ASSERT_FALSE(after.empty());
      EXPECT_EQ(after[0].words[0], expected);
    }
    // The grid is the last thing drawn when its stage runs.
    const bool grid_drawn = !Draws().empty() && Draws().back().grid;
    EXPECT_EQ(grid_drawn, c.grid_stage);
  }
}

TEST_F(RenderGridPassTest, WithoutRenderTexture240AFullViewDrawsStraightToTheScreen) {
  DeviceRecord& r = Record();
  const uint32_t kept = r.render_textures_a[3];
  r.render_textures_a[3] = 0;
  Run(View(1280, 720), 0, 0);
  // Put back before the checks, since a failing ASSERT returns at once and would leave the slot
  // empty.
  r.render_textures_a[3] = kept;
  ASSERT_NE(Composite(), nullptr);
  // With no texture to hold the composite the grid stage is skipped, as for a small view drawn to
  // the screen.
  EXPECT_FALSE(MapViewDrawn());
  EXPECT_TRUE(Calls("RenderTextureResolve", Composite()->calls_before).empty());
}

TEST_F(RenderGridPassTest, ThePassPutsItsStatesAndTargetsBack) {
  const uint32_t parameters = Zeroed(sizeof(console::GpuSurfaceParameters));
  const uint32_t colour = console::GpuCreateSurface(1280, 720, 0x28280186, 0, parameters);
  ASSERT_NE(colour, 0u);
  console::GpuSetRenderTargetEntry(device_, 0, colour);
  const uint32_t states[] = {308, 40, 56, 328};
  // Each state gets a value of its own, so two states restored in each other's place would show.
  for (uint32_t i = 0; i < 4; ++i) StateValues()[states[i] / 4] = 20 + i;
  // State 60 is not among the restored ones: the pass must leave it at 0 whatever it held.
  StateValues()[60 / 4] = 9;
  Run(View(1280, 720), output_, 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(StateValues()[states[i] / 4], 20 + i) << states[i];
  EXPECT_EQ(StateValues()[60 / 4], 0u);
  EXPECT_EQ(StateValues()[312 / 4], 0u);
  for (uint32_t n = 0; n <= 6; ++n) {
    // No binding has this value, so a sampler that the pass never touched fails the check as well
    // as one left bound.
    uint32_t last = 0xFFFFFFFF;
    for (const TextureBind& b : Binds()) {
      if (b.sampler == n) last = b.texture;
    }
    EXPECT_EQ(last, 0u) << "sampler " << n;
  }
  const uint32_t bound = console::GpuGetRenderTarget(device_, 0);
  EXPECT_EQ(bound, colour);
  if (bound != 0) console::GpuResourceDecRef(bound);
  // The pass is handed a grid view and must leave it as the current one.
  EXPECT_EQ(*g_current_grid_view, grid_view_);
  EXPECT_EQ(Record().render_textures_cleared, 1);
  EXPECT_EQ(Record().ramp_texture_filled, 1);
  console::GpuSetRenderTargetEntry(device_, 0, 0);
  console::GpuResourceDecRef(colour);
}

TEST_F(RenderGridPassTest, TheScrollAdvancesUnlessHeld) {
  const float before = g_grid_effect_params->grid_vertex_9.v[0];
  const float step = g_grid_effect_params->scroll_step;
  Run(View(1280, 720), output_, 0);
  // The step is added once in a run, and the parameters keep the sum for the next one.
  EXPECT_EQ(float(g_grid_effect_params->grid_vertex_9.v[0]), before + step);
  *g_grid_scroll_hold = 1;
  Run(View(1280, 720), output_, 0);
  // With the hold set the offset stays where the first run left it, yet the grid is still drawn.
  EXPECT_EQ(float(g_grid_effect_params->grid_vertex_9.v[0]), before + step);
  ASSERT_TRUE(Draws().back().grid);
  EXPECT_EQ(Draws().back().stage, 25u);
}

TEST_F(RenderGridPassTest, TheRegionWrapsAt16BitsAndTheGridBlursAreNormalised) {
  ViewRecord& g = At<ViewRecord>(grid_view_);
  // 65000 + 600 = 65600, less 65536 is 64; adding half of the width, 500, gives 564. A sum kept in
  // 32 bits would sample far outside the 1280-texel source.
  g.left = 65000;
  g.width = 1000;
  g.x_fraction = 0.6f;      // 65000 + 600 wraps to 64
  g.width_fraction = 0.5f;  // and the right edge to 564
  Run(View(1280, 720), output_, 0);
  const PassDraw* composite = Composite();
  ASSERT_NE(composite, nullptr);
  EXPECT_FLOAT_EQ(float(composite->v[0].s0), 64 / 1280.0f);
  EXPECT_FLOAT_EQ(float(composite->v[1].s0), 564 / 1280.0f);
  uint32_t blurs = 0;
  for (const PassDraw& d : Draws()) {
    // Stage 8 is used by the earlier blur chain too. Only a stage 8 draw with more logged calls
    // than the composite comes after it and belongs to the grid.
    if (d.stage != 28 && !(d.stage == 8 && d.calls_before > composite->calls_before)) continue;
    ++blurs;
    float sum = 0;
    // The weights are summed from register 16 on; a sum other than 1 would brighten or darken the
    // image with each blur.
    for (uint32_t i = 0; i < kKernelTaps; ++i) sum += float(d.pixel[16 + i].v[0]);
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // Registers 16 and 30 hold the first and last of the fifteen taps, which must stay equal after
    // scaling.
    EXPECT_EQ(float(d.pixel[16].v[3]), float(d.pixel[30].v[3]));  // the fourth components scaled alike
  }
  // Guards the loop itself: without a matching draw none of its checks would have run.
  EXPECT_EQ(blurs, 2u);
}

TEST_F(RenderGridPassTest, TheRenderTexturesAreMadeAgainOnlyForALargerLayer) {
  TextureRecord& reduction = At<TextureRecord>(At<RenderTexture>(Record().render_textures_a[0]).texture);
  // The first reduction target is a twelfth of the layer's width, rounded down, but keeps the full
  // height. These values match a 1280 x 720 layer.
  reduction.width = 1280 / 12;
  reduction.height = 720;
  struct Case {
    uint32_t width, height;
    bool again;
  } cases[] = {{1280, 720, false}, {1283, 720, false}, {1284, 720, true}};  // 106, 106, 107 twelfths
  // A target made again is a new record of the new layer's size; a kept one keeps the sizes set here.
  const auto first = [&]() -> const TextureRecord& {
    // Looked up through the device record each time, because after a remake the reference taken at
    // the start no longer names the current record.
    return At<TextureRecord>(At<RenderTexture>(Record().render_textures_a[0]).texture);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    source_ = Layer(c.width, c.height);
    Run(View(1280, 720), 0, 0);
    // The case that makes the targets again stands last, since it replaces the record whose width
    // the others rely on.
    EXPECT_EQ(first().width != 106u, c.again) << first().width;
  }
  // A taller layer than the first reduction target makes them again too.
  At<TextureRecord>(At<RenderTexture>(Record().render_textures_a[0]).texture).height = 700;
  // The width already suits the 1284-texel layer of the last case, so only the height can ask for
  // new targets.
  source_ = Layer(1280, 720);
  Run(View(1280, 720), 0, 0);
  EXPECT_NE(uint32_t(first().height), 700u);
}

TEST_F(RenderGridPassTest, TheAlternateModeWritesItsNoiseAndVectorsIntoTheShadow) {
  *g_alt_render_mode_flag = 1;
  GridEffectParams& p = *g_grid_effect_params;
  p.alternate_a = {1, 2, 3, 4};
  p.alternate_b = {5, 6, 7, 8};
  p.noise_w = 0.75f;
  // The small view has fade 0 and no output layer, which selects the alternate pair without fade.
  Run(View(640, 480), 0, 0);
  const PassDraw* composite = Composite();
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->stage, 17u);
  EXPECT_EQ(float(composite->pixel[0].v[2]), types::kNoiseConstZ);
  // Register 0 mixes sources: the third component is a constant, the fourth comes from noise_w,
  // and the first changes from run to run, so only its range of 0 to 1 can be checked.
  EXPECT_EQ(float(composite->pixel[0].v[3]), 0.75f);
  EXPECT_GE(float(composite->pixel[0].v[0]), 0.0f);
  EXPECT_LE(float(composite->pixel[0].v[0]), 1.0f);
  // The two vectors go to registers 16 and 17, in that order.
  EXPECT_EQ(float(composite->pixel[16].v[1]), 2.0f);
  EXPECT_EQ(float(composite->pixel[17].v[3]), 8.0f);
  // The ramp texture replaces render texture 244 on sampler 3.
  bool ramp_on_three = false;
  for (const TextureBind& b : Binds()) ramp_on_three |= b == TextureBind{3, Record().ramp_texture};
  EXPECT_TRUE(ramp_on_three);
}

TEST_F(RenderGridPassTest, WithoutASourceTextureOnlyTheSavedStateComesBack) {
  At<TextureRecord>(source_).texture = 0;
  const uint32_t states[] = {308, 40, 56, 328};
  // Non-zero values show that the early exit restores what was saved and does not merely reset it.
  for (uint32_t i = 0; i < 4; ++i) StateValues()[states[i] / 4] = 30 + i;
  StateValues()[60 / 4] = 9;
  StateValues()[312 / 4] = 9;
  Run(View(1280, 720), output_, 0);
  EXPECT_TRUE(Draws().empty());
  // The exit comes before any texture is bound, so there is nothing to unbind either.
  EXPECT_TRUE(Binds().empty());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(StateValues()[states[i] / 4], 30 + i);
  // A full run leaves states 60 and 312 at 0. Here they keep their 9, because the short exit does
  // not reach those resets.
  EXPECT_EQ(StateValues()[60 / 4], 9u);
  EXPECT_EQ(StateValues()[312 / 4], 9u);
}

TEST_F(RenderGridPassTest, ATintBelowLowMovesIntoTheSecondConstant) {
  struct Case {
    float tint;
    // A tint above kLowConst is added to kHighConst in the first constant. Below it the first
    // constant stays at kHighConst and the second takes the magnitude: -0.25 becomes 0.25. At
    // kLowConst itself neither moves.
    float c0x, c1x;
  } cases[] = {{0.5f, kHighConst + 0.5f, kLowConst}, {kLowConst, kHighConst, kLowConst}, {-0.25f, kHighConst, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint);
    const uint32_t view = View(640, 480);
    At<ViewRecord>(view).tint = c.tint;
    At<ViewRecord>(view).fade = 2.0f;
    Run(view, 0, 0);
    const PassDraw* composite = Composite();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(float(composite->pixel[0].v[0]), c.c0x);
    EXPECT_EQ(float(composite->pixel[1].v[0]), c.c1x);
    EXPECT_EQ(float(composite->pixel[1].v[2]), c.c1x);
    // The fade is scaled by 0.9 and not clamped: 2 gives 1.8.
    EXPECT_FLOAT_EQ(float(composite->pixel[1].v[3]), 2.0f * 0.9f);
  }
}

}  // namespace
}  // namespace tarn::render::test
