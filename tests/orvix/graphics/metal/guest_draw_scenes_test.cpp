// Guest draws leave pixels: frames through the whole plug-in path (PM4 in the ring, the command
// processor, the translated shaders, the render-target cache, a resolve into the front buffer and
// the swap), with the stand-in running the translated shaders through Vulkan. The presented front
// buffer is judged against an independent rendering of the same scene on the software Vulkan
// device: the same vertices, glslang's own SPIR-V of the same HLSL vertex and pixel programs, and
// the same blend, depth and stencil state, into an 8-bit target of the same size.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <bit>
#include <memory>
#include <string>
#include <utility>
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

constexpr const char* kVertexProgram = "float4 main(float4 position : POSITION) : POSITION { return position; }\n";
constexpr const char* kPixelProgram = "float4 colour : register(c0);\nfloat4 main() : COLOR { return colour; }\n";
// glslang's side reads the same vertices from guest memory by vertex id, four floats each.
constexpr const char* kReferenceVertexEntry =
    "#undef main\nByteAddressBuffer scene_memory : register(t0);\n"
    "float4 main(uint id : SV_VertexID) : SV_Position { return program_main(asfloat(scene_memory.Load4(id * 16))); }\n";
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

struct Scene {
  const char* name;
  std::vector<SceneDraw> draws;
  bool depth_target;  // a 24-bit depth, 8-bit stencil target cleared to 0 with the colour
  int tolerance;      // per 8-bit channel, for every pixel: both sides rasterise on one device
  // A multisampled target is resolved with the average of its samples. There is no 2x case: the
  // software device draws with 1 or 4 samples only, so it has no 2x rendering to judge by.
  xenos::MsaaSamples msaa = xenos::MsaaSamples::k1X;
  // The console's alpha-red-green-blue front buffer: its fetch takes red from the third channel,
  // so the resolve into it exchanges red and blue, and the picture is the same.
  bool argb_front_buffer = false;
};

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

constexpr uint32_t kArgbSwizzle = 0x60A;  // Z, Y, X, W

const Colour kRed{1.0f, 0.0f, 0.0f, 1.0f};
const Colour kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const Colour kHalfBlue{0.2f, 0.4f, 1.0f, 0.5f};

std::vector<Scene> Scenes() {
  return {
      {"Clear", {}, false, 0},
      {"FlatTriangle", {{-1.0f, 0.0f, true, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f}}}, false, 1},
      {"SourceAlphaBlending",
       {{-1.0f, 0.0f, false, 0.0f, kHalfBlue, BlendControl(BlendFactor::kSrcAlpha, BlendFactor::kOneMinusSrcAlpha)}},
       false, 1},
      {"DepthGreaterKeepsTheNearerDraw",
       {{-1.0f, 0.5f, false, 0.75f, kRed, frame::kBlendOneZero, DepthGreater(true)},
        {-0.5f, 1.0f, false, 0.25f, kGreen, frame::kBlendOneZero, DepthGreater(true)}},
       true, 1},
      {"StencilEqualDrawsOnlyWhereTheFirstDrawMarked",
       {{-1.0f, 0.5f, false, 0.0f, kRed, frame::kBlendOneZero,
         Stencil(RenderCompareFunction::kAlways, StencilOp::kReplace), StencilReference(1)},
        {-0.5f, 1.0f, false, 0.0f, kGreen, frame::kBlendOneZero, Stencil(RenderCompareFunction::kEqual, StencilOp::kKeep),
         StencilReference(1)}},
       true, 1},
      // Its slanted edge is where the samples of a pixel differ, and the resolve averages them.
      {"FlatTriangleIn4xMsaaResolved",
       {{-1.0f, 0.0f, true, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f}}},
       false,
       2,  // the two sides may round an average of four samples apart
       xenos::MsaaSamples::k4X},
      // A pixel program's red and the clear's red-first word stay red on the screen.
      {"RedDrawnAndClearedIntoAnArgbFrontBuffer",
       {{-1.0f, 0.0f, false, 0.0f, kRed}},
       false,
       1,
       xenos::MsaaSamples::k1X,
       true},
  };
}

// Clip-space corners of a draw, z and w included, in the order both sides draw them.
std::vector<std::array<float, 4>> Vertices(const SceneDraw& d) {
  const float l = d.left, r = d.right;
  if (d.triangle) return {{l, -1, d.z, 1}, {r, -1, d.z, 1}, {l, 1, d.z, 1}};
  return {{l, -1, d.z, 1}, {r, -1, d.z, 1}, {l, 1, d.z, 1}, {r, -1, d.z, 1}, {r, 1, d.z, 1}, {l, 1, d.z, 1}};
}

VkBlendFactor VulkanBlendFactor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::kZero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::kOne: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::kSrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::kOneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    default: break;
  }
  ADD_FAILURE() << "no reference for blend factor " << uint32_t(factor);
  return VK_BLEND_FACTOR_ZERO;
}

// The register state of a draw as Vulkan's: the reference takes nothing from the stand-in.
orvix::test::VulkanHarness::SceneDraw ReferenceDraw(const SceneDraw& d, uint32_t first_vertex) {
  orvix::test::VulkanHarness::SceneDraw out;
  out.first_vertex = first_vertex;
  out.vertex_count = uint32_t(Vertices(d).size());
  out.float_constants_pixel.assign(256 * 4, 0.0f);
  std::memcpy(out.float_constants_pixel.data(), d.colour.data(), sizeof(d.colour));
  reg::RB_BLENDCONTROL blend{};
  blend.value = d.blend;
  out.blend.blendEnable = d.blend != frame::kBlendOneZero;
  out.blend.srcColorBlendFactor = VulkanBlendFactor(blend.color_srcblend);
  out.blend.dstColorBlendFactor = VulkanBlendFactor(blend.color_destblend);
  out.blend.srcAlphaBlendFactor = VulkanBlendFactor(blend.alpha_srcblend);
  out.blend.dstAlphaBlendFactor = VulkanBlendFactor(blend.alpha_destblend);
  out.blend.colorBlendOp = out.blend.alphaBlendOp = VK_BLEND_OP_ADD;
  out.blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  const reg::RB_DEPTHCONTROL& z = d.depth_control;
  // The compare functions and stencil operations are listed in the same order on both.
  out.depth_stencil.depthTestEnable = z.z_enable;
  out.depth_stencil.depthWriteEnable = z.z_enable && z.z_write_enable;
  out.depth_stencil.depthCompareOp = VkCompareOp(uint32_t(z.zfunc.value()));
  out.depth_stencil.stencilTestEnable = z.stencil_enable;
  VkStencilOpState stencil{};
  stencil.failOp = VkStencilOp(uint32_t(z.stencilfail.value()));
  stencil.passOp = VkStencilOp(uint32_t(z.stencilzpass.value()));
  stencil.depthFailOp = VkStencilOp(uint32_t(z.stencilzfail.value()));
  stencil.compareOp = VkCompareOp(uint32_t(z.stencilfunc.value()));
  stencil.compareMask = d.stencil.stencilmask;
  stencil.writeMask = d.stencil.stencilwritemask;
  stencil.reference = d.stencil.stencilref;
  out.depth_stencil.front = out.depth_stencil.back = stencil;
  return out;
}

// glslang's rendering of the scene on the software device, 4 bytes a pixel.
::testing::AssertionResult ReferenceRendering(const Scene& scene, std::vector<uint8_t>* pixels) {
  orvix::test::VulkanHarness* harness = orvix::test::VulkanHarness::Get();
  if (!harness) return ::testing::AssertionFailure() << orvix::test::VulkanHarness::unavailable_reason();
  using Translator = SpirvShaderTranslator;
  console::ShaderCompileError error;
  const std::string vertex_text = std::string("#define main program_main\n") + kVertexProgram + kReferenceVertexEntry;
  const std::vector<uint32_t> vertex_spirv =
      console::HlslToSpirv(vertex_text, "main", console::kGpuShaderTypeVertex,
                           {1, Translator::kConstantBufferFloatVertex, 0, 0, 0}, error);
  if (vertex_spirv.empty()) return ::testing::AssertionFailure() << "glslang: " << error.text << "\n" << vertex_text;
  const std::vector<uint32_t> pixel_spirv =
      console::HlslToSpirv(kPixelProgram, "main", console::kGpuShaderTypePixel,
                           {1, Translator::kConstantBufferFloatPixel, Translator::kDescriptorSetTexturesPixel, 0, 32},
                           error);
  if (pixel_spirv.empty()) return ::testing::AssertionFailure() << "glslang: " << error.text;
  orvix::test::VulkanHarness::Scene reference;
  reference.vertex_shader = orvix::test::ToBytes(std::vector<unsigned int>(vertex_spirv.begin(), vertex_spirv.end()));
  reference.pixel_shader = orvix::test::ToBytes(std::vector<unsigned int>(pixel_spirv.begin(), pixel_spirv.end()));
  reference.samples = scene.msaa == xenos::MsaaSamples::k4X ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
  reference.width = frame::kWidth;
  reference.height = frame::kHeight;
  for (int c = 0; c < 4; ++c) reference.clear_colour[c] = float(kClear[c]) / 255;
  for (const SceneDraw& d : scene.draws) {
    const uint32_t first = uint32_t(reference.shared_memory.size() / 4);
    for (const std::array<float, 4>& vertex : Vertices(d)) {
      for (float f : vertex) reference.shared_memory.push_back(std::bit_cast<uint32_t>(f));
    }
    reference.draws.push_back(ReferenceDraw(d, first));
  }
  if (reference.shared_memory.empty()) reference.shared_memory.resize(4);
  std::string draw_error;
  if (!harness->DrawScene(reference, *pixels, draw_error)) {
    return ::testing::AssertionFailure() << "glslang's side: " << draw_error;
  }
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
    // The stand-in on the reference's device, so that both split a slanted edge alike.
    saved_device_ = graphics::cvars::metal_vulkan_device.get();
    if (orvix::test::VulkanHarness* harness = orvix::test::VulkanHarness::Get()) {
      graphics::cvars::metal_vulkan_device.set(harness->device_name());
      orvix::metal::SetVulkanDeviceName(harness->device_name());
    }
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
    graphics::cvars::metal_vulkan_device.set(saved_device_);
    orvix::metal::SetVulkanDeviceName(saved_device_);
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

  // Plays the synthetic frame with its quads' vertices at quad0 and quad1 (and the index range its
  // draws need): both draws run, and the presented frame is their picture, of the texels given.
  void PresentsTheSyntheticFrame(uint32_t quad0, uint32_t quad1, uint32_t left = frame::kTexel0,
                                 uint32_t right = frame::kTexel1, xenos::MsaaSamples msaa = xenos::MsaaSamples::k1X,
                                 uint32_t texture0_signs = 0) {
    pm4::Pm4Writer w;
    w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
    w.Words(frame::Build(1, quad0, quad1, msaa, texture0_signs).words());
    const orvix::metal::GuestDrawCounts before = DrawCounts();
    ASSERT_TRUE(gpu_.Play(w)) << "the command thread did not finish the frame";
    ASSERT_TRUE(gpu_.WaitForGpuIdle());
    const orvix::metal::GuestDrawCounts after = DrawCounts();
    EXPECT_EQ(after.run - before.run, 2u);
    EXPECT_EQ(after.refused, before.refused);
    const ui::RawImage image = Presented();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(WrongHalves(image, left, right), 0u);
  }

  // The synthetic frame's picture: its left half and right half of the texels given; the wrong
  // pixels, the first few reported.
  static uint32_t WrongHalves(const ui::RawImage& image, uint32_t left, uint32_t right) {
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t expected = x < frame::kWidth / 2 ? left : right;
        uint32_t rgba;
        std::memcpy(&rgba, image.data.data() + y * image.stride + x * 4, sizeof(rgba));
        if (rgba != expected && wrong++ < 4) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << rgba << " not " << expected;
        }
      }
    }
    return wrong;
  }

  bool saved_async_ = true;
  bool saved_disk_cache_ = true;
  std::string saved_device_;
  frame::PluginGpu gpu_;
};

// The synthetic frame (with the index range its draws need): its two quads sample a red and a
// green texture, and show as the left and right half of the presented frame.
TEST_F(GuestDrawFrameTest, TheTexturedQuadsOfTheSyntheticFrameArePresented) {
  frame::WriteFrameData(gpu_.memory());
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1);
}

// One pixel shader draws a texture whose red reads signed and one without signed components, each
// through the translation its fetch constant asks for: red 0x7F is 1 signed, so the left quad is
// opaque red, and the right one stays green; then the left texture reads unsigned, 127/255.
TEST_F(GuestDrawFrameTest, ASignedTextureReadsSignedBesideAnUnsignedOneOfTheSameShader) {
  frame::WriteFrameData(gpu_.memory());
  constexpr uint32_t kRed7F = 0xFF00007Fu;
  for (uint32_t i = 0; i < frame::kTextureSize * frame::kTextureSize; ++i) {
    frame::StoreBeWord(gpu_.memory().TranslatePhysical(frame::kTexture0 + i * 4), kRed7F);
  }
  constexpr uint32_t kRedSigned = uint32_t(texture_util::kTextureSignSigned);
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1, frame::kTexel0, frame::kTexel1, xenos::MsaaSamples::k1X,
                            kRedSigned);
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1, kRed7F, frame::kTexel1);
}

// The draws' textures go to the device once and stay there until the guest writes their memory:
// a second frame copies none and makes no descriptor pool or sampler, and sets only for the bindings
// its pipelines use; after a store to one texture's memory the next frame copies again what the
// texture cache reloaded (it reloads both draws' textures) and shows the new texels.
TEST_F(GuestDrawFrameTest, SampledTexturesStayOnTheDeviceUntilTheGuestWritesTheirMemory) {
  frame::WriteFrameData(gpu_.memory());
  const orvix::metal::GuestDrawCounts start = DrawCounts();
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1);
  const orvix::metal::GuestDrawCounts first = DrawCounts();
  const uint64_t bound = first.textures_uploaded - start.textures_uploaded;
  EXPECT_GE(bound, 2u);
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1);
  const orvix::metal::GuestDrawCounts second = DrawCounts();
  EXPECT_EQ(second.textures_uploaded, first.textures_uploaded);
  EXPECT_EQ(second.descriptor_pools, first.descriptor_pools);
  EXPECT_EQ(second.samplers_made, first.samplers_made);
  // Two draws, each with fewer sets than its layout's eight.
  EXPECT_GT(second.descriptor_sets - first.descriptor_sets, 0u);
  EXPECT_LT(second.descriptor_sets - first.descriptor_sets, 2u * 8u);

  constexpr uint32_t kBlue = 0xFFFF0000u;
  for (uint32_t i = 0; i < frame::kTextureSize * frame::kTextureSize; ++i) {
    frame::StoreBeWord(gpu_.memory().TranslatePhysical(frame::kTexture0 + i * 4), kBlue);
  }
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1, kBlue, frame::kTexel1);
  const uint64_t again = DrawCounts().textures_uploaded - second.textures_uploaded;
  EXPECT_GE(again, 1u);
  EXPECT_LE(again, bound);
}

// The frame's render targets keep their device images from frame to frame: after the first frame
// no attachment image or memory is made, and each frame is still presented as drawn.
TEST_F(GuestDrawFrameTest, RenderTargetsKeepTheirDeviceImagesFromFrameToFrame) {
  frame::WriteFrameData(gpu_.memory());
  const orvix::metal::GuestDrawCounts start = DrawCounts();
  PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1);
  const orvix::metal::GuestDrawCounts first = DrawCounts();
  EXPECT_GT(first.attachment_images, start.attachment_images);
  for (int frame = 0; frame < 3; ++frame) PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1);
  const orvix::metal::GuestDrawCounts later = DrawCounts();
  EXPECT_EQ(later.attachment_images, first.attachment_images);
  EXPECT_EQ(later.attachment_allocations, first.attachment_allocations);
}

// A frame's clears and EDRAM dumps move no render target back to the device whole: after the first
// frame the host's reads of the targets (the dumps) leave the device's copies current, and the
// resolves' clears of a target the device keeps apart from the host's texels (a multisampled one)
// run there as fills of the cleared regions, while each frame is still presented as drawn.
TEST_F(GuestDrawFrameTest, ClearsAndDumpsOfTargetsTheDeviceKeepsCopyNoTargetBackWhole) {
  frame::WriteFrameData(gpu_.memory());
  for (xenos::MsaaSamples msaa : {xenos::MsaaSamples::k1X, xenos::MsaaSamples::k2X, xenos::MsaaSamples::k4X}) {
    SCOPED_TRACE(uint32_t(msaa));
    PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1, frame::kTexel0, frame::kTexel1, msaa);
    const orvix::metal::GuestDrawCounts first = DrawCounts();
    for (int frame = 0; frame < 3; ++frame) {
      PresentsTheSyntheticFrame(frame::kQuad0, frame::kQuad1, frame::kTexel0, frame::kTexel1, msaa);
    }
    const orvix::metal::GuestDrawCounts later = DrawCounts();
    EXPECT_EQ(later.target_uploads, first.target_uploads);
    if (msaa != xenos::MsaaSamples::k1X) {
      EXPECT_EQ(later.target_region_fills - first.target_region_fills, 3u);
    }
  }
}

// Guest memory is longer than the software device reaches through one descriptor (128 MiB): the
// same frame with its quads' vertices far past that, one at 160 MiB and one at 448 MiB, in the last
// range, is presented alike.
TEST_F(GuestDrawFrameTest, QuadsWhoseVerticesLiePastTheDevicesRangeLimitArePresented) {
  constexpr uint32_t kFarQuad0 = 0x0A000000, kFarQuad1 = 0x1C000000;
  for (uint32_t address : {kFarQuad0, kFarQuad1}) {
    ASSERT_TRUE(gpu_.memory().Commit(memory::kFirstPhysicalView + address, 0x1000));
  }
  frame::WriteFrameData(gpu_.memory());
  for (auto [from, to] : {std::pair{frame::kQuad0, kFarQuad0}, std::pair{frame::kQuad1, kFarQuad1}}) {
    std::memcpy(gpu_.memory().TranslatePhysical(to), gpu_.memory().TranslatePhysical(from), 0x1000);
    std::memset(gpu_.memory().TranslatePhysical(from), 0, 0x1000);
  }
  PresentsTheSyntheticFrame(kFarQuad0, kFarQuad1);
}

orvix::test::CompiledHlslCode Compiled(const char* text, uint32_t type) {
  const console::ShaderCompileResult compiled = console::CompileHlsl(text, "main", type);
  EXPECT_FALSE(compiled.error) << compiled.error->text;
  return compiled.error ? orvix::test::CompiledHlslCode{} : orvix::test::ReadCompiledHlsl(compiled.code);
}

// Four draws of 4,095 vertices of covering triangles into 1280x720 cost the software device more
// than one submission may carry (three of them fill one), so they run in bounded submissions, each
// drawn and counted once, and the ordinary frame after them is presented whole. A submission's cost
// is counted in pixels, not time, and the device's fill rate differs some eightfold between the
// machines this ran on: a full submission takes 0.3 s on the faster and 2 s on the slower idle,
// over 3 s there under a parallel test run, so the fence bound set here, below the default, keeps
// room above that.
TEST_F(GuestDrawFrameTest, AHeavyFrameRunsInBoundedSubmissionsAndTheNextFrameIsPresented) {
  constexpr uint32_t kWidth = 1280, kHeight = 720, kVertices = 4095, kDraws = 4;
  struct FenceBound {
    FenceBound() { orvix::metal::SetGuestDrawFenceBound(std::chrono::seconds(8)); }
    ~FenceBound() { orvix::metal::SetGuestDrawFenceBound(std::chrono::seconds(10)); }
  } fence_bound;
  constexpr uint32_t kHeavyVertices = 0x00600000;  // 1 MiB of four-float vertices
  const orvix::test::CompiledHlslCode vertex = Compiled(kVertexProgram, console::kGpuShaderTypeVertex);
  const orvix::test::CompiledHlslCode pixel = Compiled(kPixelProgram, console::kGpuShaderTypePixel);
  ASSERT_FALSE(HasFailure());
  const float covering[3][4] = {{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}};
  for (uint32_t v = 0; v < kVertices; ++v) {
    for (uint32_t c = 0; c < 4; ++c) {
      frame::StoreBeWord(gpu_.memory().TranslatePhysical(kHeavyVertices + (v * 4 + c) * 4),
                         frame::FloatBits(covering[v % 3][c]));
    }
  }
  pm4::Pm4Writer w;
  w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
  frame::TargetState(w);
  reg::RB_SURFACE_INFO surface{};
  surface.surface_pitch = kWidth;
  reg::PA_SC_WINDOW_SCISSOR_BR window{};
  window.br_x = kWidth;
  window.br_y = kHeight;
  reg::PA_SC_SCREEN_SCISSOR_BR screen{};
  screen.br_x = kWidth;
  screen.br_y = kHeight;
  reg::RB_MODECONTROL draw_mode{};
  draw_mode.edram_mode = uint32_t(xenos::ModeControl::kColorDepth);
  const std::vector<uint32_t> colour = {frame::FloatBits(0.25f), frame::FloatBits(0.5f), frame::FloatBits(0.75f),
                                        frame::FloatBits(1.0f)};
  w.SetRegister(reg::RB_SURFACE_INFO::kRegisterIndex, surface.value)
      .SetRegister(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value)
      .SetRegister(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value)
      .SetRegister(reg::PA_CL_VPORT_XSCALE, frame::FloatBits(kWidth / 2.0f))
      .SetRegister(reg::PA_CL_VPORT_XOFFSET, frame::FloatBits(kWidth / 2.0f))
      .SetRegister(reg::PA_CL_VPORT_YSCALE, frame::FloatBits(-(kHeight / 2.0f)))
      .SetRegister(reg::PA_CL_VPORT_YOFFSET, frame::FloatBits(kHeight / 2.0f))
      .SetRegister(reg::RB_MODECONTROL::kRegisterIndex, draw_mode.value);
  frame::LoadShader(w, xenos::ShaderType::kVertex, vertex.words);
  frame::LoadShader(w, xenos::ShaderType::kPixel, pixel.words);
  w.Type0(kPixelConstant0, colour)
      .Type0(frame::VertexFetchRegister(frame::kVertexFetchConstant), frame::VertexFetchWords(kHeavyVertices, kVertices * 4));
  for (uint32_t d = 0; d < kDraws; ++d) w.DrawAuto(xenos::PrimitiveType::kTriangleList, kVertices);

  const orvix::metal::GuestDrawCounts before = DrawCounts();
  ASSERT_TRUE(gpu_.Play(w)) << "the command thread did not finish the heavy frame";
  ASSERT_TRUE(gpu_.WaitForGpuIdle());
  const orvix::metal::GuestDrawCounts heavy = DrawCounts();
  EXPECT_EQ(heavy.run - before.run, kDraws);
  EXPECT_EQ(heavy.refused, before.refused);
  EXPECT_EQ(heavy.lost, before.lost);
  EXPECT_TRUE(heavy.vulkan);

  frame::WriteFrameData(gpu_.memory());
  pm4::Pm4Writer next;
  next.Words(frame::Build().words());
  ASSERT_TRUE(gpu_.Play(next)) << "the command thread did not finish the next frame";
  ASSERT_TRUE(gpu_.WaitForGpuIdle());
  EXPECT_EQ(DrawCounts().run - heavy.run, 2u);
  const ui::RawImage image = Presented();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(WrongHalves(image, frame::kTexel0, frame::kTexel1), 0u);
}

class GuestDrawSceneTest : public GuestDrawFrameTest, public ::testing::WithParamInterface<Scene> {
 protected:
  void WriteVertices(uint32_t address, const SceneDraw& d) {
    const std::vector<std::array<float, 4>> vertices = Vertices(d);
    for (uint32_t v = 0; v < vertices.size(); ++v) {
      for (uint32_t c = 0; c < 4; ++c) {
        frame::StoreBeWord(gpu_.memory().TranslatePhysical(address + (v * 4 + c) * 4), frame::FloatBits(vertices[v][c]));
      }
    }
  }

  pm4::Pm4Writer Build(const Scene& scene, const std::vector<uint32_t>& vertex_program,
                       const std::vector<uint32_t>& pixel_program) {
    pm4::Pm4Writer w;
    w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
    frame::TargetState(w);
    reg::RB_SURFACE_INFO surface{};
    surface.surface_pitch = frame::kWidth;
    surface.msaa_samples = scene.msaa;
    w.SetRegister(reg::RB_SURFACE_INFO::kRegisterIndex, surface.value);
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
    frame::LoadShader(w, xenos::ShaderType::kVertex, vertex_program);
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
    frame::Resolve(w, frame::kFrontBuffer, false,
                   scene.msaa == xenos::MsaaSamples::k1X ? xenos::CopySampleSelect::k0 : xenos::CopySampleSelect::k0123,
                   scene.argb_front_buffer);
    orvix::test::TextureFetchBuilder front = frame::FrontBufferTexture();
    if (scene.argb_front_buffer) front.swizzle = kArgbSwizzle;
    w.Type0(frame::FetchRegister(frame::kSwapTextureSlot), frame::FetchWords(front))
        .Swap(frame::kFrontBuffer, frame::kWidth, frame::kHeight);
    return w;
  }
};

TEST_P(GuestDrawSceneTest, ThePresentedFrontBufferMatchesGlslangsRendering) {
  const Scene& scene = GetParam();
  const orvix::test::CompiledHlslCode vertex = Compiled(kVertexProgram, console::kGpuShaderTypeVertex);
  const orvix::test::CompiledHlslCode pixel = Compiled(kPixelProgram, console::kGpuShaderTypePixel);
  ASSERT_FALSE(HasFailure());
  std::vector<uint8_t> reference;
  ASSERT_TRUE(ReferenceRendering(scene, &reference));

  const orvix::metal::GuestDrawCounts before = DrawCounts();
  frame::WriteFrameData(gpu_.memory());
  ASSERT_TRUE(gpu_.Play(Build(scene, vertex.words, pixel.words))) << "the command thread did not finish the frame";
  ASSERT_TRUE(gpu_.WaitForGpuIdle());
  const orvix::metal::GuestDrawCounts after = DrawCounts();
  EXPECT_EQ(after.run - before.run, scene.draws.size());
  EXPECT_EQ(after.refused, before.refused);

  const ui::RawImage image = Presented();
  ASSERT_FALSE(HasFailure());
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* got = image.data.data() + y * image.stride + x * 4;
      const uint8_t* want = reference.data() + (y * frame::kWidth + x) * 4;
      // The presenter's capture is opaque: colour only.
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(int(got[c]) - int(want[c])) <= scene.tolerance;
      if (!close && wrong++ < 4) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2])
                      << ", not " << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels off by more than " << scene.tolerance;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GuestDrawSceneTest, ::testing::ValuesIn(Scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvix::graphics::metal::test
