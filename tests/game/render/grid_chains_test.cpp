// The grid pass's chains over the device record's render textures: the reduction to one texel
// (its passes by used size), the eight filter passes, the layer atlas, the grid mesh with its
// strip, and the binding of targets by kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/render/device_record.h"
#include "game/render/grid_filter_chain.h"
#include "game/render/grid_mesh.h"
#include "game/render/gpu_buffer.h"
#include "game/render/texture_reduce_chain.h"
#include "orvix/console/gpu_resources.h"
#include "tests/game/render/grid_pass_fixture.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;

class ReduceChainTest : public GridPassTest {
 protected:
  void SetUp() override {
    GridPassTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be tested
    // here before the record is used.
    if (HasFatalFailure()) return;
    // A first target of a power-of-two width, so that its fractions come back to whole texels.
    At<TextureRecord>(At<RenderTexture>(Record().render_textures_a[0]).texture).width = 128;
    source_ = Layer(512, 512);
  }
  uint32_t source_ = 0;
};

TEST_F(ReduceChainTest, TheUsedSizeDecidesThePasses) {
  struct Case {
    uint32_t width, height;  // used texels of the source; twelve of them make one after the first passes
    // Stages 3 and 14 open each list and 10 closes it. Stage 4 cuts both axes to a third. Stage 15
    // works on one axis: it halves while more than twelve texels are left and then averages the
    // rest to one, so 40 takes three passes (20, 10, 1) and 25 takes two (12, 1).
    std::vector<uint32_t> stages;
  } cases[] = {
      {160, 160, {3, 14, 15, 15, 10}},             // 12 x 12: the averages at once
      {496, 496, {3, 14, 4, 4, 15, 15, 10}},       // 40 x 40: 13 x 13, then 4 x 4
      {172, 496, {3, 14, 4, 15, 15, 15, 10}},      // 13 x 40: once, then 4 x 13
      {496, 160, {3, 14, 15, 15, 15, 15, 10}},     // 40 x 12: no thirds; 40, 20, 10 to one column
      {316, 160, {3, 14, 15, 15, 15, 10}},         // 25 x 12: halved to 12, then 12 taps
      {28, 28, {3, 14, 10}},                       // 1 x 1
      {28, 160, {3, 14, 15, 10}},                  // 1 x 12: no horizontal reduction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Draws().clear();
    // The used size is passed as a fraction of the 512-texel source. Dividing by a power of two is
    // exact, so 160 / 512 gives back 160. The sizes in the table are the whole twelfths less one:
    // 160 / 12 = 13 gives 12, and 496 / 12 = 41 gives 40.
    TextureReduceChain(record_, source_, Rect(0, 0, c.width / 512.0f, c.height / 512.0f));
    EXPECT_EQ(Stages(), c.stages);
  }
}

TEST_F(ReduceChainTest, TwelveTexelsAreAveragedWithTwelveEqualWeights) {
  TextureReduceChain(record_, source_, Rect(0, 0, 316 / 512.0f, 160 / 512.0f));  // 25 x 12
  const std::vector<PassDraw>& d = Draws();
  // 25 x 12 takes stages 3 and 14, a halving from 25 to 12 columns, a twelve-tap average across,
  // another one down, and stage 10. The halving is therefore draw 2 and the first average draw 3.
  ASSERT_EQ(d.size(), 6u);
  const PassDraw& halving = d[2];
  // Tap weights start at register 16 and tap offsets at register 0. The halving has two weights,
  // and the 0 in register 18 shows that no third tap counts.
  EXPECT_EQ(float(halving.pixel[16].v[0]), kReduceHalvingWeight);
  EXPECT_EQ(float(halving.pixel[17].v[0]), kReduceHalvingWeight);
  EXPECT_EQ(float(halving.pixel[18].v[0]), 0.0f);
  EXPECT_FLOAT_EQ(float(halving.pixel[1].v[0]), 1.0f / 128.0f);  // one texel of the 128-wide target
  const PassDraw& average = d[3];
  for (uint32_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(float(average.pixel[16 + i].v[0]), 1.0f / 12.0f) << i;
  // A thirteenth weight other than 0 would lift the sum of the weights above one.
  EXPECT_EQ(float(average.pixel[16 + 12].v[0]), 0.0f);
  // The first pass's twelve taps.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(float(d[0].pixel[i].v[0]), kReduceTaps[i]);
  // The last pass samples the persistent target's own texture and unbinds both samplers after it.
  const uint32_t persistent = RenderTextureTexture(GridViewRenderTexture());
  // The indices below count back from the end of the list, so a short list has to stop the test
  // first.
  ASSERT_GE(Binds().size(), 4u);
  const size_t n = Binds().size();
  EXPECT_EQ(Binds()[n - 3], (TextureBind{1, persistent}));
  EXPECT_EQ(Binds()[n - 2], (TextureBind{0, 0}));
  EXPECT_EQ(Binds()[n - 1], (TextureBind{1, 0}));
}

TEST_F(ReduceChainTest, WithoutItsTargetsTheChainDrawsNothing) {
  *g_current_grid_view = 0;
  // The persistent target is found through the current grid view. With that at zero the chain must
  // give up before its first pass, not at its last.
  TextureReduceChain(record_, source_, Rect(0, 0, 0.5f, 0.5f));
  EXPECT_TRUE(Draws().empty());
}

TEST_F(GridPassTest, TheFilterChainRunsEightPassesAndEndsInItsThirdTarget) {
  const DeviceRecord& r = Record();
  const uint32_t t[4] = {r.render_textures_b[0], r.render_textures_b[1], r.render_textures_b[2], r.render_textures_b[3]};
  // Resolves are logged by texture record, so a filter target's index is turned into the address
  // of its record.
  auto record_of = [&](uint32_t i) { return uint32_t(At<RenderTexture>(t[i]).texture); };
  ASSERT_EQ(GridFilterChain(record_, 0, Rect(0, 0, 0.5f, 0.5f)), 1u);
  EXPECT_EQ(Stages(), (std::vector<uint32_t>{16, 8, 8, 8, 8, 8, 8, 9}));
  const std::vector<core::StepOrderEntry> resolves = Calls("RenderTextureResolve");
  ASSERT_EQ(resolves.size(), 8u);
  // Indices into t, counted from 0: the final 2 is the third target.
  const uint32_t destinations[8] = {2, 3, 1, 0, 1, 0, 1, 2};
  // The second word of a logged resolve is its clear flag, set for the first five passes and not
  // for the last three.
  const uint32_t clears[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(resolves[i].words[0], record_of(destinations[i])) << i;
    EXPECT_EQ(resolves[i].words[1], clears[i]) << i;
  }
  // The kernel weights go to the first register components, the offsets to registers 16 on.
  const GaussianTaps k = GaussianTapsCompute(kFilterKernelTable[0].sigma, kFilterKernelTable[0].weight_scale,
                                             kFilterKernelTable[0].offset_scale, At<TextureRecord>(record_of(0)).width);
  EXPECT_EQ(float(Draws()[0].pixel[0].v[0]), k.weights[0]);
  // The taps are computed for the width of filter target 0, although the first pass resolves into
  // target 2.
  EXPECT_EQ(float(Draws()[0].pixel[16 + 1].v[0]), k.offsets[1]);
  // Filter target 4 on sampler 2 in the last three passes only, unbound after each.
  const uint32_t fourth = RenderTextureTexture(t[3]);
  // Each matching binding adds one, so the unbinds on sampler 2, whose texture is 0, do not count.
  uint32_t on_two = 0;
  for (const TextureBind& b : Binds()) on_two += b == TextureBind{2, fourth};
  EXPECT_EQ(on_two, 3u);
}

TEST_F(GridPassTest, TheAtlasDrawsTheLayersAboveTheThresholdIntoTheirCells) {
  const uint32_t parameters = Zeroed(sizeof(console::GpuSurfaceParameters));
  // At 300 x 300 each of the nine cells is exactly 100 x 100 texels.
  const uint32_t surface = console::GpuCreateSurface(300, 300, 0x28280186, 0, parameters);
  ASSERT_NE(surface, 0u);
  console::GpuSetRenderTargetEntry(device_, 0, surface);
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  // Layers 1, 3 and 5 must be skipped: a weight equal to the threshold is not above it, -1 is
  // below it, and a comparison with NaN is false.
  const float weights[9] = {0.5f, kAtlasLayerThreshold, 0.25f, -1.0f, 1.0f, kNan, 0.75f, 0.1f, 2.0f};
  const uint32_t layers = Zeroed(9 * sizeof(AtlasLayer));
  for (uint32_t i = 0; i < 9; ++i) At<AtlasLayer>(layers + i * sizeof(AtlasLayer)).weight = weights[i];
  // Preset to a value the atlas does not write, so the 1 found afterwards comes from the draw.
  StateValues()[308 / 4] = 5;
  GridLayerAtlasDraw(record_, layers);
  struct Drawn {
    uint32_t layer;
    // The cells run clockwise round the rim from the top left, and layer 8 takes the centre. A
    // skipped layer leaves its cell empty: layer 2 stays at x = 200 although layer 1 was not
    // drawn.
    float x, y;
  } drawn[] = {{0, 0, 0}, {2, 200, 0}, {4, 200, 200}, {6, 0, 200}, {7, 0, 100}, {8, 100, 100}};
  ASSERT_EQ(Draws().size(), std::size(drawn));
  for (size_t i = 0; i < std::size(drawn); ++i) {
    SCOPED_TRACE(drawn[i].layer);
    EXPECT_EQ(Draws()[i].stage, 20u);
    EXPECT_EQ(float(Draws()[i].pixel[0].v[0]), weights[drawn[i].layer]);
    EXPECT_NEAR(float(Draws()[i].v[0].x), drawn[i].x, 1e-3);
    EXPECT_NEAR(float(Draws()[i].v[0].y), drawn[i].y, 1e-3);
    // Vertex 3 lies on the right edge of the cell, one cell width from the left edge.
    EXPECT_NEAR(float(Draws()[i].v[3].x), drawn[i].x + 100, 1e-3);
  }
  // State numbers are byte offsets into an array of words, hence the division by 4.
  EXPECT_EQ(StateValues()[308 / 4], 1u);
  EXPECT_EQ(StateValues()[40 / 4], 0u);
  EXPECT_EQ(StateValues()[56 / 4], 0u);
  // The surface leaves the device's slot before the test drops its own reference.
  console::GpuSetRenderTargetEntry(device_, 0, 0);
  console::GpuResourceDecRef(surface);
}

TEST_F(GridPassTest, WithNoLayerAboveTheThresholdTheAtlasOnlySetsItsStates) {
  // Zeroed layers have weight 0, which does not pass the threshold.
  const uint32_t layers = Zeroed(9 * sizeof(AtlasLayer));
  StateCalls().clear();
  GridLayerAtlasDraw(record_, layers);
  EXPECT_TRUE(Draws().empty());
  std::vector<uint32_t> states;
  // State and value are packed into one number, so a single comparison checks both and their order
  // as well. This holds for values below 256.
  for (const StateCall& c : StateCalls()) states.push_back(c.state << 8 | c.value);
  // State 308 goes to 0 and back to 1 even though nothing is drawn between.
  EXPECT_EQ(states, (std::vector<uint32_t>{40 << 8, 308 << 8, 56 << 8, 308 << 8 | 1}));
}

class GridMeshTest : public GridPassTest {
 protected:
  // GridMeshBuild keeps the buffers it finds in these globals. Left set, they would hand the next
  // test the buffers of this one.
  void TearDown() override {
    *g_grid_vertex_buffer = 0;
    *g_grid_index_buffer = 0;
    GridPassTest::TearDown();
  }
};

TEST_F(GridMeshTest, TheStripRunsRowByRowWithItsJoiningPairs) {
  *g_grid_vertex_buffer = 0;
  *g_grid_index_buffer = 0;
  GridMeshBuild();
  const uint32_t vertices = *g_grid_vertex_buffer, indices = *g_grid_index_buffer;
  ASSERT_NE(vertices, 0u);
  ASSERT_NE(indices, 0u);
  EXPECT_EQ(At<GpuBufferRecord>(vertices).ref_count, 1);
  EXPECT_EQ(At<GpuBufferRecord>(indices).ref_count, 1);
  EXPECT_EQ(*g_grid_vertex_count, kGridVertexCount);
  EXPECT_EQ(*g_grid_index_count, kGridIndexCount);
  const uint32_t at = console::GpuIndexBufferLock(At<GpuBufferRecord>(indices).resource, 0, 0, 0);
  ASSERT_NE(at, 0u);
  auto index = [&](uint32_t i) { return uint32_t(At<orvix::be<uint16_t>>(at + 2 * i)); };
  // Rows hold 33 vertices, so the strip alternates between vertex n and vertex n + 33 below it.
  const uint32_t head[] = {0, 33, 1, 34, 2, 35};
  for (uint32_t i = 0; i < std::size(head); ++i) EXPECT_EQ(index(i), head[i]);
  // One row takes 66 indices, 0 to 65. The pair after it repeats the row's last vertex, 65, and
  // the next row's first, 33, which makes triangles without area between the rows. Each later row
  // thus starts 68 indices on.
  EXPECT_EQ(index(64), 32u);
  EXPECT_EQ(index(65), 65u);
  EXPECT_EQ(index(66), 65u);  // the joining pair
  EXPECT_EQ(index(67), 33u);
  EXPECT_EQ(index(68), 33u);
  EXPECT_EQ(index(69), 66u);
  // Sixteen rows of 66 indices and fifteen joining pairs make 1086, so 1085 is the last index. It
  // names vertex 17 * 33 - 1 = 560, and the one before it names 527, one row higher.
  EXPECT_EQ(index(1084), 527u);
  EXPECT_EQ(index(1085), 560u);
  console::GpuIndexBufferUnlock(At<GpuBufferRecord>(indices).resource);
  const uint32_t v = console::GpuVertexBufferLock(At<GpuBufferRecord>(vertices).resource, 0, 0, 0);
  ASSERT_NE(v, 0u);
  // The last vertex is column 32 of row 16, the far corner of the mesh.
  const GridVertex& last = At<GridVertex>(v + (kGridVertexCount - 1) * sizeof(GridVertex));
  EXPECT_EQ(int16_t(At<GridVertex>(v).x), 0);
  EXPECT_EQ(int16_t(last.x), int16_t(32 * kGridStepX));
  EXPECT_EQ(int16_t(last.y), int16_t(16 * kGridStepY));
  EXPECT_EQ(int16_t(last.u), int16_t(kGridTextureScale));
  console::GpuVertexBufferUnlock(At<GpuBufferRecord>(vertices).resource);

  GridMeshBuild();  // built once
  EXPECT_EQ(*g_grid_vertex_buffer, vertices);
  EXPECT_EQ(*g_grid_index_buffer, indices);
}

TEST_F(GridMeshTest, TheDrawIsOneStripAndResetsItsStatesWithOneCallFor312) {
  GridMeshBuild();
  // Cleared after the build, so that the list holds only what the draw itself sets.
  StateCalls().clear();
  GridMeshDraw(record_, 0);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_TRUE(Draws()[0].grid);
  std::vector<uint32_t> states;
  for (const StateCall& c : StateCalls()) states.push_back(c.state << 8 | c.value);
  // The whole list is compared, so a second call for state 312, or a reset in another order, would
  // fail.
  EXPECT_EQ(states, (std::vector<uint32_t>{60 << 8, 312 << 8, 96 << 8, 40 << 8 | 1, 308 << 8 | 1}));
}

TEST_F(GridPassTest, ATargetIsBoundByItsKind) {
  const uint32_t binding = Zeroed(sizeof(TargetSpec));
  const uint32_t parameters = Zeroed(sizeof(console::GpuSurfaceParameters));
  const uint32_t surface = console::GpuCreateSurface(64, 64, 0x28280186, 0, parameters);
  ASSERT_NE(surface, 0u);
  At<TargetSpec>(binding) = {TargetSpec::kSurfaces, 0, 0, surface, 0};
  RenderTargetBindByKind(binding);
  uint32_t bound = console::GpuGetRenderTarget(device_, 0);
  EXPECT_EQ(bound, surface);
  // GpuGetRenderTarget hands out a reference of its own, which is given back here.
  if (bound != 0) console::GpuResourceDecRef(bound);
  At<TargetSpec>(binding) = {4, 0, 0, 0, 0};
  // The slot is emptied first, so a zero afterwards shows that kind 4 bound nothing.
  console::GpuSetRenderTargetEntry(device_, 0, 0);
  RenderTargetBindByKind(binding);
  bound = console::GpuGetRenderTarget(device_, 0);
  EXPECT_EQ(bound, 0u);
  const uint32_t count = Record().render_target_count;
  At<TargetSpec>(binding) = {TargetSpec::kRenderTexture, Record().render_textures_a[4], 0, 0, 0};
  RenderTargetBindByKind(binding);
  EXPECT_EQ(Record().render_target_count, count + 1);  // pushed on the stack
  // Drops the reference that came with the surface's creation; the one from the query is already
  // gone.
  console::GpuResourceDecRef(surface);
}

}  // namespace
}  // namespace tarn::render::test
