// What the screen passes share: the Gaussian kernels, the 3 x 3 neighbourhood, the used area a
// resolve copies, and the textured quad with its vertices and the states it leaves.
#include "game/render/screen_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <vector>

#include "game/render/device_state.h"
#include "game/render/grid_pass_records.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/grid_pass_fixture.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;
using orvix::be;

constexpr uint32_t kLinearArgb = 0x18280086;

// Weights take a whole four-component register per tap, while the offsets below are single floats
// packed together.
struct Weights {
  ShaderConstant w[kKernelTaps];
};
struct Offsets {
  be<float> o[kKernelTaps];
};

// Build() puts a kernel into two fresh zeroed blocks, and O() and W() read whichever kernel was
// built last.
class ScreenPassTest : public RenderDeviceTest {
 protected:
  void Build(float sigma, float weight_scale, float offset_scale, int64_t texels) {
    offsets_ = Zeroed(sizeof(Offsets));
    weights_ = Zeroed(sizeof(Weights));
    ASSERT_EQ(GaussianKernelBuild(sigma, weight_scale, offset_scale, record_, texels, offsets_, weights_), 1u);
  }
  float O(uint32_t i) { return At<Offsets>(offsets_).o[i]; }
  const ShaderConstant& W(uint32_t i) { return At<Weights>(weights_).w[i]; }
  uint32_t offsets_ = 0, weights_ = 0;
};

// Slot 0 is the centre, slots 1 to 7 lie on the positive side and slots 8 to 14 repeat them with
// negated offsets, 15 taps in all.
TEST_F(ScreenPassTest, TheKernelMirrorsItsSevenTapsAndScalesOnlyTheOffCentreWeights) {
  struct Case {
    float sigma, weight_scale, offset_scale;
    int64_t texels;
  } cases[] = {{2.0f, 1.0f, 1.0f, 64}, {1.5f, 0.0f, 1.0f, 64}, {3.0f, 0.5f, 2.0f, 720}, {0.75f, 2.0f, 1.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    Build(c.sigma, c.weight_scale, c.offset_scale, c.texels);
    const float centre = 1.0f / std::sqrt(kKernelNormConst * c.sigma * c.sigma);
    EXPECT_EQ(O(0), kLowConst);
    EXPECT_FLOAT_EQ(float(W(0).v[0]), centre);  // the centre is never scaled
    // One tap moves by offset_scale texels: the third case steps by 2 / 720, and with a single
    // texel the offsets are simply 1 to 7.
    const float step = c.offset_scale / float(c.texels);
    for (uint32_t i = 1; i <= 7; ++i) {
      EXPECT_FLOAT_EQ(O(i), float(i) * step);
      // For sigma 2 the second tap gets exp(-4 / 8), about 0.61 of the centre weight.
      const float e = std::exp(-float(i * i) / (2.0f * c.sigma * c.sigma));
      // An absolute tolerance is used because far taps almost vanish: for sigma 0.75 the seventh
      // has a factor of exp(-43.6), where a relative comparison would test nothing but rounding.
      EXPECT_NEAR(float(W(i).v[0]), centre * e * c.weight_scale, 1e-6f);
      EXPECT_EQ(O(7 + i), -O(i));
      // Compares all four components bit for bit, so the mirrored weight has to be a copy and not
      // merely close.
      EXPECT_EQ(std::memcmp(&W(7 + i), &W(i), sizeof(ShaderConstant)), 0);
    }
    for (uint32_t i = 0; i < kKernelTaps; ++i) {
      EXPECT_EQ(W(i).v[0], W(i).v[1]);
      EXPECT_EQ(W(i).v[0], W(i).v[2]);
      EXPECT_EQ(float(W(i).v[3]), kHighConst);
    }
    // With a scale of 0 only the centre is left, and the others must be exactly zero, which the
    // tolerance above would not prove.
    if (c.weight_scale == 0.0f) {
      for (uint32_t i = 1; i < kKernelTaps; ++i) EXPECT_EQ(float(W(i).v[0]), 0.0f);
    }
  }
}

// Offsets are i * scale / texels: the first tap goes from 0.01 to 0.02 when the scale doubles, and
// to 0.005 with 200 texels.
TEST_F(ScreenPassTest, OffsetsDoubleWithTheirScaleAndHalveWithTheTexelCount) {
  Build(2.0f, 1.0f, 1.0f, 100);
  std::array<float, kKernelTaps> base;
  // The values are copied out because the next Build() replaces the block that O() reads.
  for (uint32_t i = 0; i < kKernelTaps; ++i) base[i] = O(i);
  Build(2.0f, 1.0f, 2.0f, 100);
  // Starts at 1 because the centre offset is a constant that follows neither the scale nor the
  // texel count.
  for (uint32_t i = 1; i < kKernelTaps; ++i) EXPECT_FLOAT_EQ(O(i), 2.0f * base[i]);
  Build(2.0f, 1.0f, 1.0f, 200);
  for (uint32_t i = 1; i < kKernelTaps; ++i) EXPECT_FLOAT_EQ(O(i), 0.5f * base[i]);
}

TEST_F(ScreenPassTest, AFilterKernelHasSixteenTapsOfWhichTheLastIsEmpty) {
  const uint32_t weights = Zeroed(16 * 4), offsets = Zeroed(sizeof(PassRegisters));
  // Filled with 99 so that the constant found in slot 15 at the end must have been written by the
  // call.
  for (uint32_t i = 0; i < 16; ++i) At<be<float>>(weights + 4 * i) = 99.0f;
  BlurKernelCompute(record_, 64, weights, offsets, 2.0f, 1.0f, 1.0f);
  const GaussianTaps t = GaussianTapsCompute(2.0f, 1.0f, 1.0f, 64);
  const PassRegisters& o = At<PassRegisters>(offsets);
  for (uint32_t i = 0; i < kKernelTaps; ++i) {
    EXPECT_EQ(float(At<be<float>>(weights + 4 * i)), t.weights[i]);
    EXPECT_EQ(float(o.r[i].v[0]), t.offsets[i]);
    EXPECT_EQ(float(o.r[i].v[1]), kLowConst);
  }
  EXPECT_EQ(float(At<be<float>>(weights + 4 * 15)), kLowConst);
  EXPECT_EQ(float(o.r[15].v[0]), kLowConst);
}

TEST_F(ScreenPassTest, TheNeighbourhoodFillsNineRegistersAndLeavesTheirLastTwoComponents) {
  EXPECT_EQ(TexelOffsets3x3(0, 4, 2, 0), 0u);
  const uint32_t out = Zeroed(sizeof(PassRegisters));
  PassRegisters& regs = At<PassRegisters>(out);
  // The 7s show which components the call leaves alone: the last two of each of the nine
  // registers, and the whole tenth register.
  for (ShaderConstant& r : regs.r) r = {7, 7, 7, 7};
  ASSERT_EQ(TexelOffsets3x3(0, 4, 2, out), 1u);
  // A 4 x 2 target has texel steps of 1/4 and 1/2. Registers run row by row: number 5 is column 2,
  // row 1, which gives (0.25, 0).
  const float xs[3] = {-0.25f, 0.0f, 0.25f}, ys[3] = {-0.5f, 0.0f, 0.5f};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(float(regs.r[i].v[0]), xs[i % 3]) << i;
    EXPECT_EQ(float(regs.r[i].v[1]), ys[i / 3]) << i;
    EXPECT_EQ(float(regs.r[i].v[2]), 7.0f);
    EXPECT_EQ(float(regs.r[i].v[3]), 7.0f);
  }
  EXPECT_EQ(float(regs.r[9].v[0]), 7.0f);
}

// An edge is scaled to pixels, widened by 32, rounded up and capped at the target size: 0.5 * 720
// + 32 = 392, while 0.9 * 100 + 32 = 122 is cut to 100. Low values are not raised, so -1 gives -64
// + 32 = -32. In the last case 0x7FFFFFFF + 32 wraps to 0x8000001F and rounds up to 0x80000020,
// which is negative and so stays under the cap.
TEST(UsedAreaTest, TheUsedAreaIsWidenedAlignedAndKeptInsideTheTarget) {
  struct Case {
    int32_t width, height;
    float x1, y1;
    int32_t right, bottom;
  } cases[] = {{1280, 720, 0.5f, 0.5f, 672, 392},
               {1280, 720, 1.0f, 1.0f, 1280, 720},
               {1280, 720, 0.0f, 0.0f, 32, 32},
               {100, 60, 0.9f, 0.9f, 100, 60},
               {64, 64, -1.0f, 0.25f, -32, 48},
               {64, 64, 1e30f, 0.25f, int32_t(0x80000020), 48}};  // a saturated edge wraps
  for (const Case& c : cases) {
    const UsedEdges e = UsedAreaEdges(c.width, c.height, c.x1, c.y1);
    EXPECT_EQ(e.right, c.right) << c.x1;
    EXPECT_EQ(e.bottom, c.bottom) << c.y1;
  }
}

using TexturedQuadTest = GridPassTest;

TEST_F(TexturedQuadTest, TheCornersFollowTheStripOrderAndTheSecondCoordinatesTheirFallback) {
  const uint32_t texture = console::GpuCreateTexture(64, 32, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  const uint32_t position = Rect(0.0f, 0.0f, 1.0f, 0.5f), c0 = Rect(0.1f, 0.2f, 0.3f, 0.4f);
  const uint32_t c1 = Rect(0.5f, 0.6f, 0.7f, 0.8f), fallback = Rect(0.9f, 0.9f, 1.0f, 1.0f);
  // The two states start at 5, so the zeros checked at the end come from the draws. The indices
  // are byte offsets divided by 4.
  StateValues()[60 / 4] = 5;
  StateValues()[312 / 4] = 5;
  // The three draws take the second coordinates from c1, then from the fallback when c1 is 0, then
  // from neither, where zeros are expected.
  TexturedQuadDraw(record_, texture, position, c0, c1, fallback, 0);
  TexturedQuadDraw(record_, texture, position, c0, 0, fallback, 0);
  TexturedQuadDraw(record_, texture, position, c0, 0, 0, 0);
  ASSERT_EQ(Draws().size(), 3u);
  EXPECT_EQ(Draws().size(), 3u);
  // Corners run top left, top right, bottom left, bottom right. The rectangle is in fractions of
  // the 64 x 32 texture, so its lower edge of 0.5 lands at 16.
  const float xs[4] = {0, 64, 0, 64}, ys[4] = {0, 0, 16, 16};
  const float s0[4] = {0.1f, 0.3f, 0.1f, 0.3f}, t0[4] = {0.2f, 0.2f, 0.4f, 0.4f};
  for (uint32_t k = 0; k < 4; ++k) {
    const PassQuadVertex& v = Draws()[0].v[k];
    EXPECT_EQ(float(v.x), xs[k]);
    EXPECT_EQ(float(v.y), ys[k]);
    EXPECT_EQ(float(v.z), kQuadDepthConst);
    EXPECT_EQ(float(v.w), kHighConst);
    EXPECT_EQ(float(v.s0), s0[k]);
    EXPECT_EQ(float(v.t0), t0[k]);
    // Bit 0 of the corner number picks the right edge and bit 1 the lower one.
    EXPECT_EQ(float(v.s1), (k & 1) ? 0.7f : 0.5f);
    EXPECT_EQ(float(v.t1), (k & 2) ? 0.8f : 0.6f);
    EXPECT_EQ(float(Draws()[1].v[k].s1), (k & 1) ? 1.0f : 0.9f);
    EXPECT_EQ(uint32_t(std::bit_cast<uint32_t>(float(Draws()[2].v[k].s1))), 0u);  // nothing left unwritten
    EXPECT_EQ(uint32_t(std::bit_cast<uint32_t>(float(Draws()[2].v[k].t1))), 0u);
  }
  EXPECT_EQ(StateValues()[60 / 4], 0u);
  EXPECT_EQ(StateValues()[312 / 4], 0u);
}

TEST_F(TexturedQuadTest, WithoutATextureTheQuadIsScaledToRenderTargetZero) {
  const uint32_t parameters = Zeroed(sizeof(console::GpuSurfaceParameters));
  const uint32_t surface = console::GpuCreateSurface(320, 200, 0x28280186, 0, parameters);
  ASSERT_NE(surface, 0u);
  console::GpuSetRenderTargetEntry(device_, 0, surface);
  const uint32_t whole = Rect(0, 0, 1, 1);
  TexturedQuadDraw(record_, 0, whole, whole, 0, 0, 0);
  ASSERT_EQ(Draws().size(), 1u);
  // Corner 3 is the far corner of the full rectangle, so it shows the size used for scaling
  // directly: 1 * 320 and 1 * 200.
  EXPECT_EQ(float(Draws()[0].v[3].x), 320.0f);
  EXPECT_EQ(float(Draws()[0].v[3].y), 200.0f);
  // The slot is emptied before the reference is dropped, so the device does not go on naming a
  // surface this test has given up.
  console::GpuSetRenderTargetEntry(device_, 0, 0);
  console::GpuResourceDecRef(surface);
}

}  // namespace
}  // namespace tarn::render::test
