// Guest draws leave pixels: frames through the whole plug-in path (PM4 in the ring, the command
// processor, the translated shaders, the render-target cache, a resolve into the front buffer and
// the swap), with the stand-in running the translated shaders through Vulkan. Each pixel of the
// presented front buffer is judged against an independent rendering: the colour that glslang's own
// SPIR-V of the same HLSL pixel program gives on the software Vulkan device, placed, blended and
// depth- or stencil-tested as the scene's state asks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/system.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/presenter.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"
#include "tests/support/hlsl_judge.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/vulkan_harness.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {
namespace {

using xenos::BlendFactor;
using xenos::RenderCompareFunction;
using xenos::StencilOp;
using Colour = std::array<float, 4>;
using Rgba8 = std::array<int, 4>;

constexpr const char* kPixelProgram = "float4 colour : register(c0);\nfloat4 main() : COLOR { return colour; }\n";
constexpr uint32_t kSceneVertices = 0x00204000;  // one 0x100-byte block of six vertices per draw
constexpr uint32_t kPixelConstant0 = reg::kAluConstantsBase + 256 * 4;
constexpr uint32_t kDepthBaseTile = 8;  // past the colour target's four rows of tiles
constexpr Rgba8 kClear = {0xC0, 0x80, 0x40, 0xFF};  // frame::kClearColor, R first

uint32_t BlendControl(BlendFactor source, BlendFactor destination) {
  // Colour and alpha alike: source x s + destination x d, the add operation.
  const uint32_t half = uint32_t(source) | uint32_t(destination) << 8;
  return half | (uint32_t(BlendFactor::kOne) | uint32_t(BlendFactor::kZero) << 8) << 16;
}

struct SceneDraw {
  float left, right;      // in clip space; the draw spans the target's height
  bool triangle = false;  // the lower-left half of the span (its slanted edge is not judged)
  float z = 0.0f;
  Colour colour;
  uint32_t blend = frame::kBlendOneZero;
  reg::RB_DEPTHCONTROL depth_control{};
  reg::RB_STENCILREFMASK stencil{};
};

// What the pixel at (x, y) must be, from glslang's colour of each draw (as 8-bit unorm).
using Expectation = std::function<Rgba8(uint32_t x, uint32_t y, const std::vector<Rgba8>& drawn)>;

struct Scene {
  const char* name;
  std::vector<SceneDraw> draws;
  bool depth_target;  // a 24-bit depth, 8-bit stencil target cleared to 0 with the colour
  Expectation expected;
  int tolerance;  // per 8-bit channel
};

// Pixel columns [first, end) of a span in clip space.
bool InSpan(uint32_t x, float left, float right) {
  return float(x) >= (left + 1.0f) * frame::kWidth / 2 && float(x) < (right + 1.0f) * frame::kWidth / 2;
}

reg::RB_DEPTHCONTROL DepthGreater(bool write) {
  reg::RB_DEPTHCONTROL d{};
  d.z_enable = true;
  d.z_write_enable = write;
  d.zfunc = RenderCompareFunction::kGreater;
  return d;
}

reg::RB_DEPTHCONTROL Stencil(RenderCompareFunction function, StencilOp pass) {
  reg::RB_DEPTHCONTROL d{};
  d.stencil_enable = true;
  d.stencilfunc = d.stencilfunc_bf = function;
  d.stencilzpass = d.stencilzpass_bf = pass;
  return d;
}

reg::RB_STENCILREFMASK StencilReference(uint32_t reference) {
  reg::RB_STENCILREFMASK s{};
  s.stencilref = reference;
  s.stencilmask = 0xFF;
  s.stencilwritemask = 0xFF;
  return s;
}

const Colour kRed{1.0f, 0.0f, 0.0f, 1.0f};
const Colour kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const Colour kHalfBlue{0.2f, 0.4f, 1.0f, 0.5f};

std::vector<Scene> Scenes() {
  return {
      {"Clear", {}, false, [](uint32_t, uint32_t, const std::vector<Rgba8>&) { return kClear; }, 0},
      {"FlatTriangle",
       {{-1.0f, 0.0f, true, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f}}},
       false,
       [](uint32_t x, uint32_t y, const std::vector<Rgba8>& drawn) {
         // Corners (0, 64), (32, 64) and (0, 0) in pixels: covered left of x = y / 2.
         return float(x) + 0.5f < (float(y) + 0.5f) / 2 ? drawn[0] : kClear;
       },
       1},
      {"SourceAlphaBlending",
       {{-1.0f, 0.0f, false, 0.0f, kHalfBlue, BlendControl(BlendFactor::kSrcAlpha, BlendFactor::kOneMinusSrcAlpha)}},
       false,
       [](uint32_t x, uint32_t, const std::vector<Rgba8>& drawn) {
         if (!InSpan(x, -1.0f, 0.0f)) return kClear;
         const float a = float(drawn[0][3]) / 255;
         Rgba8 out;
         for (int c = 0; c < 3; ++c) out[c] = int(std::lround(float(drawn[0][c]) * a + float(kClear[c]) * (1 - a)));
         out[3] = 0xFF;  // the presenter's capture is opaque
         return out;
       },
       1},
      {"DepthGreaterKeepsTheNearerDraw",
       {{-1.0f, 0.5f, false, 0.75f, kRed, frame::kBlendOneZero, DepthGreater(true)},
        {-0.5f, 1.0f, false, 0.25f, kGreen, frame::kBlendOneZero, DepthGreater(true)}},
       true,
       [](uint32_t x, uint32_t, const std::vector<Rgba8>& drawn) { return InSpan(x, -1.0f, 0.5f) ? drawn[0] : drawn[1]; },
       1},
      {"StencilEqualDrawsOnlyWhereTheFirstDrawMarked",
       {{-1.0f, 0.5f, false, 0.0f, kRed, frame::kBlendOneZero,
         Stencil(RenderCompareFunction::kAlways, StencilOp::kReplace), StencilReference(1)},
        {-0.5f, 1.0f, false, 0.0f, kGreen, frame::kBlendOneZero, Stencil(RenderCompareFunction::kEqual, StencilOp::kKeep),
         StencilReference(1)}},
       true,
       [](uint32_t x, uint32_t, const std::vector<Rgba8>& drawn) {
         if (InSpan(x, -0.5f, 0.5f)) return drawn[1];
         return InSpan(x, -1.0f, -0.5f) ? drawn[0] : kClear;
       },
       1},
  };
}

// glslang's colour for the pixel program with c0 = colour, drawn on the software device.
::testing::AssertionResult GlslangColour(const Colour& colour, Rgba8* out) {
  orvix::test::VulkanHarness* harness = orvix::test::VulkanHarness::Get();
  if (!harness) return ::testing::AssertionFailure() << orvix::test::VulkanHarness::unavailable_reason();
  using Translator = SpirvShaderTranslator;
  const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel,
                                        Translator::kDescriptorSetTexturesPixel, 0, 32};
  console::ShaderCompileError error;
  const std::vector<uint32_t> spirv = console::HlslToSpirv(kPixelProgram, "main", console::kGpuShaderTypePixel, layout, error);
  if (spirv.empty()) return ::testing::AssertionFailure() << "glslang: " << error.text;
  orvix::test::VulkanHarness::Resources resources;
  resources.float_constants_pixel.assign(256 * 4, 0.0f);
  std::memcpy(resources.float_constants_pixel.data(), colour.data(), sizeof(colour));
  std::vector<float> pixels;
  std::string draw_error;
  if (!harness->Draw(orvix::test::PassThroughVertexShader(),
                     orvix::test::ToBytes(std::vector<unsigned int>(spirv.begin(), spirv.end())), 3, resources, 1, 1,
                     pixels, draw_error)) {
    return ::testing::AssertionFailure() << "glslang's side: " << draw_error;
  }
  for (int c = 0; c < 4; ++c) (*out)[c] = int(std::lround(std::clamp(pixels[c], 0.0f, 1.0f) * 255));
  return ::testing::AssertionSuccess();
}

orvix::metal::GuestDrawCounts DrawCounts() {
  MTL::Device* device = MTL::CreateSystemDefaultDevice();
  const orvix::metal::GuestDrawCounts counts = orvix::metal::GuestDrawCountsOf(device);
  device->release();
  return counts;
}

// The plug-in from its own entry point over fresh guest memory, as the runtime loads it.
class GuestDrawFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_async_ = graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = graphics::cvars::metal_shader_disk_cache.get();
    graphics::cvars::async_shader_compilation.set(false);
    graphics::cvars::metal_shader_disk_cache.set(false);
    if (!DrawCounts().vulkan) GTEST_SKIP() << "no Vulkan device: guest draws are recorded only";
    ASSERT_TRUE(gpu_.CreateGuest());
    const system::GpuPluginDescriptor descriptor{sizeof(system::GpuPluginDescriptor), 0, "metal"};
    auto* graphics = dynamic_cast<GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor));
    ASSERT_NE(graphics, nullptr);
    ASSERT_TRUE(gpu_.Start(std::unique_ptr<GraphicsSystem>(graphics)));
  }
  void TearDown() override {
    gpu_.Stop();
    graphics::cvars::async_shader_compilation.set(saved_async_);
    graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
  }

  ui::RawImage Presented() {
    ui::RawImage image;
    ui::Presenter* presenter = gpu_.graphics().presenter();
    EXPECT_NE(presenter, nullptr);
    if (presenter) {
      EXPECT_TRUE(presenter->CaptureGuestOutput(image));
    }
    EXPECT_EQ(image.width, frame::kWidth);
    EXPECT_EQ(image.height, frame::kHeight);
    return image;
  }

  bool saved_async_ = true;
  bool saved_disk_cache_ = true;
  frame::PluginGpu gpu_;
};

// The synthetic frame (with the index range its draws need): its two quads sample a red and a
// green texture, and show as the left and right half of the presented frame.
TEST_F(GuestDrawFrameTest, TheTexturedQuadsOfTheSyntheticFrameArePresented) {
  const orvix::metal::GuestDrawCounts before = DrawCounts();
  frame::WriteFrameData(gpu_.memory());
  pm4::Pm4Writer w;
  w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
  w.Words(frame::Build().words());
  ASSERT_TRUE(gpu_.Play(w)) << "the command thread did not finish the frame";
  ASSERT_TRUE(gpu_.WaitForGpuIdle());
  const orvix::metal::GuestDrawCounts after = DrawCounts();
  EXPECT_EQ(after.run - before.run, 2u);
  EXPECT_EQ(after.refused, before.refused);
  const ui::RawImage image = Presented();
  ASSERT_FALSE(HasFailure());
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t expected = x < frame::kWidth / 2 ? frame::kTexel0 : frame::kTexel1;
      uint32_t rgba;
      std::memcpy(&rgba, image.data.data() + y * image.stride + x * 4, sizeof(rgba));
      if (rgba != expected && wrong++ < 4) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << rgba << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

class GuestDrawSceneTest : public GuestDrawFrameTest, public ::testing::WithParamInterface<Scene> {
 protected:
  void WriteVertices(uint32_t address, const SceneDraw& d) {
    const float l = d.left, r = d.right;
    const float quad[6][2] = {{l, -1}, {r, -1}, {l, 1}, {r, -1}, {r, 1}, {l, 1}};
    const float triangle[3][2] = {{l, -1}, {r, -1}, {l, 1}};
    for (uint32_t v = 0; v < (d.triangle ? 3u : 6u); ++v) {
      const float* xy = d.triangle ? triangle[v] : quad[v];
      const float vertex[4] = {xy[0], xy[1], d.z, 1.0f};
      for (uint32_t c = 0; c < 4; ++c) {
        frame::StoreBeWord(gpu_.memory().TranslatePhysical(address + (v * 4 + c) * 4), frame::FloatBits(vertex[c]));
      }
    }
  }

  pm4::Pm4Writer Build(const Scene& scene, const std::vector<uint32_t>& pixel_program) {
    pm4::Pm4Writer w;
    w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
    frame::TargetState(w);
    if (scene.depth_target) {
      reg::RB_DEPTH_INFO depth{};
      depth.depth_base = kDepthBaseTile;
      w.SetRegister(reg::RB_DEPTH_INFO::kRegisterIndex, depth.value);
    }
    // The clear: a resolve that clears colour (and depth and stencil to 0) after its copy.
    frame::Resolve(w, frame::kClearCopy, true);
    if (scene.depth_target) {
      reg::RB_COPY_CONTROL control{};
      control.color_clear_enable = true;
      control.depth_clear_enable = true;
      w.SetRegister(reg::RB_COPY_CONTROL::kRegisterIndex, control.value)
          .SetRegister(reg::RB_DEPTH_CLEAR, 0)
          .DrawAuto(xenos::PrimitiveType::kRectangleList, 3);
    }
    reg::RB_MODECONTROL draw_mode{};
    draw_mode.edram_mode = uint32_t(xenos::ModeControl::kColorDepth);
    w.SetRegister(reg::RB_MODECONTROL::kRegisterIndex, draw_mode.value);
    frame::LoadShader(w, xenos::ShaderType::kVertex, frame::VertexShader());
    frame::LoadShader(w, xenos::ShaderType::kPixel, pixel_program);
    for (size_t i = 0; i < scene.draws.size(); ++i) {
      const SceneDraw& d = scene.draws[i];
      const uint32_t vertices = kSceneVertices + uint32_t(i) * 0x100;
      WriteVertices(vertices, d);
      std::vector<uint32_t> colour(4);
      for (int c = 0; c < 4; ++c) colour[c] = frame::FloatBits(d.colour[c]);
      w.Type0(kPixelConstant0, colour)
          .SetRegister(frame::kRbBlendControl0, d.blend)
          .SetRegister(reg::RB_DEPTHCONTROL::kRegisterIndex, d.depth_control.value)
          .SetRegister(reg::RB_STENCILREFMASK::kRegisterIndex, d.stencil.value)
          .SetRegister(reg::RB_STENCILREFMASK::kBackFaceRegisterIndex, d.stencil.value)
          .Type0(frame::VertexFetchRegister(frame::kVertexFetchConstant),
                 frame::VertexFetchWords(vertices, (d.triangle ? 3 : 6) * 4))
          .DrawAuto(xenos::PrimitiveType::kTriangleList, d.triangle ? 3 : 6);
    }
    frame::Resolve(w, frame::kFrontBuffer, false);
    w.Type0(frame::FetchRegister(frame::kSwapTextureSlot), frame::FetchWords(frame::FrontBufferTexture()))
        .Swap(frame::kFrontBuffer, frame::kWidth, frame::kHeight);
    return w;
  }
};

TEST_P(GuestDrawSceneTest, ThePresentedFrontBufferMatchesGlslangsRendering) {
  const Scene& scene = GetParam();
  const console::ShaderCompileResult compiled = console::CompileHlsl(kPixelProgram, "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(compiled.error) << compiled.error->text;
  const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);
  std::vector<Rgba8> drawn(scene.draws.size());
  for (size_t i = 0; i < scene.draws.size(); ++i) ASSERT_TRUE(GlslangColour(scene.draws[i].colour, &drawn[i]));

  frame::WriteFrameData(gpu_.memory());
  ASSERT_TRUE(gpu_.Play(Build(scene, code.words))) << "the command thread did not finish the frame";
  ASSERT_TRUE(gpu_.WaitForGpuIdle());

  const ui::RawImage image = Presented();
  ASSERT_FALSE(HasFailure());
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      // A slanted edge: pixels whose centre lies within a pixel of it may go either way.
      if (!scene.draws.empty() && scene.draws[0].triangle && std::abs((float(x) + 0.5f) - (float(y) + 0.5f) / 2) < 1.0f) {
        continue;
      }
      const Rgba8 want = scene.expected(x, y, drawn);
      const uint8_t* got = image.data.data() + y * image.stride + x * 4;
      bool close = true;
      for (int c = 0; c < 4; ++c) close = close && std::abs(int(got[c]) - want[c]) <= scene.tolerance;
      if (!close && wrong++ < 4) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2])
                      << " " << int(got[3]) << ", not " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels off by more than " << scene.tolerance;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GuestDrawSceneTest, ::testing::ValuesIn(Scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvix::graphics::metal::test
