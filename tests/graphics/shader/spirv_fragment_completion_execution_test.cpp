// Pixel-shader completion on the host render-target path, drawn on the software Vulkan device:
// the alpha test, alpha to coverage on one-, two- and four-sample targets, and the colour
// outputs' exponent bias, premultiplication and gamma. Pixel i of a draw outputs float constant
// i as its colour (a0 takes the pixel's x).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Modification = SpirvShaderTranslator::Modification;
using SystemFlag = SpirvShaderTranslator::SystemFlag;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<uint32_t> ConstantColourProgram() {
  return MicrocodeBuilder()
      .Exec({ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(1, 0), Reg(0, "xx")),
             ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0).Rel(), Const(0).Rel()}))},
            {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

Modification ConstantColourModification() {
  Modification modification;
  modification.pixel.param_gen_enable = true;
  modification.pixel.param_gen_interpolator = 0;
  return modification;
}

VulkanHarness::Resources ColourResources(const std::vector<Vec>& colours) {
  VulkanHarness::Resources resources;
  resources.float_constants_pixel.assign(256 * 4, 0.0f);
  for (size_t i = 0; i < colours.size(); ++i) {
    for (uint32_t k = 0; k < 4; ++k) resources.float_constants_pixel[i * 4 + k] = colours[i][k];
  }
  return resources;
}

uint32_t AlphaTestFlags(uint32_t function) {
  return (function << SystemFlag::alpha_test_function_shift);
}

TEST(SpirvFragmentCompletionTest, AlphaTestFunctions) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const float kAlphas[] = {0.25f, 0.5f, 0.75f, kNaN};
  constexpr float kReference = 0.5f;
  struct Case {
    uint32_t function;
    std::array<bool, 4> passes;  // for each alpha above
  };
  const Case kCases[] = {
      {0, {false, false, false, false}},  // never
      {1, {true, false, false, false}},   // less
      {2, {false, true, false, false}},   // equal
      {3, {true, true, false, false}},    // less or equal
      {4, {false, false, true, false}},   // greater
      {5, {true, false, true, true}},     // not equal: NaN passes
      {6, {false, true, true, false}},    // greater or equal
      {7, {true, true, true, true}},      // always, NaN too
  };
  std::vector<Vec> colours;
  for (float alpha : kAlphas) colours.push_back({1.0f, 1.0f, 1.0f, alpha});
  for (const Case& c : kCases) {
    VulkanHarness::Resources resources = ColourResources(colours);
    resources.system_constants.flags = AlphaTestFlags(c.function);
    resources.system_constants.alpha_test_reference = kReference;
    std::string error;
    std::vector<Vec> row =
        orvix::test::DrawTranslatedPixelShaderRow(ConstantColourProgram(), ConstantColourModification().value,
                                                  harness->features(), resources, 4, error);
    ASSERT_EQ(row.size(), 4u) << error;
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(row[i][0], c.passes[i] ? 1.0f : 0.0f) << "function " << c.function << ", alpha " << kAlphas[i];
    }
  }
}

// The resolved red of a white pixel is the share of host samples that alpha to coverage kept.
TEST(SpirvFragmentCompletionTest, AlphaToCoverageOnMultisampledTargets) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  struct Case {
    const char* name;
    uint32_t guest_samples_code;  // msaa_samples of the flags: 0 one, 1 two, 2 four
    uint32_t host_samples;
    bool msaa_2x;
    uint32_t alpha_to_mask;  // the dither of pixels (x, 0) is bits 2 * (x & 1) and up
    std::vector<float> alphas;
    std::vector<float> coverage;
  };
  // 0xF0 enables the test with a dither of 0 for the pixels of row 0.
  const Case kCases[] = {
      {"one sample", 0, 1, false, 0xF0, {0.0f, 0.5f, 0.75f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
      {"one sample with a dither of 3 on odd pixels", 0, 1, false, 0xFC, {0.5f, 0.5f, 0.2f, 0.25f},
       {0.0f, 1.0f, 0.0f, 1.0f}},
      {"four samples", 2, 4, false, 0xF0, {0.1f, 0.3f, 0.6f, 0.8f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {"two samples on a two-sample host", 1, 2, true, 0xF0, {0.25f, 0.6f, 1.0f}, {0.0f, 0.5f, 1.0f}},
      {"two samples rendered as four", 1, 4, false, 0xF0, {0.25f, 0.6f, 1.0f}, {0.0f, 0.25f, 0.5f}},
      {"disabled", 2, 4, false, 0, {0.0f, 0.3f}, {1.0f, 1.0f}},
  };
  for (const Case& c : kCases) {
    if (!(harness->color_sample_counts() & c.host_samples)) {
      // The software device draws one or four samples; a two-sample host is left to devices that have one.
      std::cout << c.name << ": the device has no " << c.host_samples << "-sample targets\n";
      continue;
    }
    std::vector<Vec> colours;
    for (float alpha : c.alphas) colours.push_back({1.0f, 1.0f, 1.0f, alpha});
    VulkanHarness::Resources resources = ColourResources(colours);
    resources.system_constants.flags |= c.guest_samples_code << SystemFlag::msaa_samples_shift;
    resources.system_constants.alpha_to_mask = c.alpha_to_mask;
    auto width = uint32_t(colours.size());
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(
        ConstantColourProgram(), ConstantColourModification().value, harness->features(), resources, width,
        {.samples = c.host_samples}, c.msaa_2x, error);
    ASSERT_EQ(row.size(), width) << c.name << ": " << error;
    for (uint32_t i = 0; i < width; ++i) {
      EXPECT_FLOAT_EQ(row[i][0], c.coverage[i]) << c.name << ", alpha " << c.alphas[i];
    }
  }
}

TEST(SpirvFragmentCompletionTest, ColourBiasPremultiplicationAndGamma) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  constexpr uint32_t kSourceAlpha = 6;
  struct Case {
    const char* name;
    float exp_bias;
    uint32_t rgb_premultiply, alpha_premultiply;
    bool gamma;
    Vec colour;
    Vec expected;
  };
  const Case kCases[] = {
      {"as written", 1.0f, 0, 0, false, {0.25f, 0.5f, 2.0f, 0.5f}, {0.25f, 0.5f, 2.0f, 0.5f}},
      {"exponent bias", 4.0f, 0, 0, false, {0.25f, 0.5f, 2.0f, 0.5f}, {1.0f, 2.0f, 8.0f, 2.0f}},
      {"colour times alpha", 1.0f, kSourceAlpha, 0, false, {0.25f, 0.5f, 2.0f, 0.5f}, {0.125f, 0.25f, 1.0f, 0.5f}},
      {"alpha times alpha", 1.0f, 0, kSourceAlpha, false, {0.25f, 0.5f, 2.0f, 0.5f}, {0.25f, 0.5f, 2.0f, 0.25f}},
      // Linear 128/1023 is gamma 96/255; values past 1.0 saturate; alpha keeps its value.
      {"gamma", 1.0f, 0, 0, true, {0.0f, 128.0f / 1023.0f, 2.0f, 0.75f}, {0.0f, 96.0f / 255.0f, 1.0f, 0.75f}},
  };
  for (const Case& c : kCases) {
    VulkanHarness::Resources resources = ColourResources({c.colour});
    resources.system_constants.color_exp_bias[0] = c.exp_bias;
    if (c.gamma) resources.system_constants.flags |= 1u << SystemFlag::convert_color_to_gamma_shift;
    Modification modification = ConstantColourModification();
    modification.pixel.rt0_rgb_premultiply = c.rgb_premultiply;
    modification.pixel.rt0_alpha_premultiply = c.alpha_premultiply;
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(ConstantColourProgram(), modification.value,
                                                                     harness->features(), resources, 1, error);
    ASSERT_EQ(row.size(), 1u) << c.name << ": " << error;
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(row[0][k], c.expected[k]) << c.name << ", component " << k;
  }
}

// Depth that the shader writes reaches the host's depth target through the guest's 20e4 format,
// truncated or rounded to nearest even, in the host's depth range [0, 0.5].
TEST(SpirvFragmentCompletionTest, DepthThroughTheGuestFloat24Format) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  using DepthStencilMode = Modification::DepthStencilMode;
  // 20e4 steps are 2^-21 apart in [0.5, 1).
  constexpr float kStep = 0x1p-21f;
  const float kDepths[] = {0.5f, 0.5f + 0.75f * kStep, 0.5f + 0.5f * kStep, 0.5f + 1.5f * kStep, 1.0f, 2.0f};
  struct Case {
    const char* name;
    DepthStencilMode mode;
    std::array<float, 6> expected;
  };
  const Case kCases[] = {
      {"plain", DepthStencilMode::kPlain, {kDepths[0], kDepths[1], kDepths[2], kDepths[3], 1.0f, 1.0f}},
      {"truncated", DepthStencilMode::kFloat24Truncate,
       {0.25f, 0.25f, 0.25f, 0.25f + kStep / 2, 0.5f, 0.5f}},
      {"rounded to nearest even", DepthStencilMode::kFloat24Round,
       {0.25f, 0.25f + kStep / 2, 0.25f, 0.25f + kStep, 0.5f, 0.5f}},
  };
  std::vector<uint32_t> words =
      MicrocodeBuilder()
          .Exec({ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(1, 0), Reg(0, "xx")),
                 ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0).Rel(), Const(0).Rel()})),
                 ConstantsRelativeToA0(
                     VectorAlu(AluVectorOpcode::kMax, Export(61, 0b0001), {Const(0).Rel(), Const(0).Rel()}))},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build();
  std::vector<Vec> colours;
  for (float depth : kDepths) colours.push_back({depth, 0.0f, 0.0f, 1.0f});
  auto width = uint32_t(colours.size());
  for (const Case& c : kCases) {
    Modification modification = ConstantColourModification();
    modification.pixel.depth_stencil_mode = c.mode;
    std::vector<float> depth;
    std::string error;
    std::vector<Vec> row =
        orvix::test::DrawTranslatedPixelShaderRow(words, modification.value, harness->features(),
                                                  ColourResources(colours), width, {.depth = &depth}, false, error);
    ASSERT_EQ(row.size(), width) << c.name << ": " << error;
    ASSERT_EQ(depth.size(), width) << c.name;
    for (uint32_t i = 0; i < width; ++i) {
      EXPECT_EQ(depth[i], c.expected[i]) << c.name << ", depth " << kDepths[i];
    }
  }
}

// The depth-only pixel shader is its depth epilogue alone: in the 20e4 modes the host depth of a
// triangle (2^-23 above 0.25, three quarters of a 20e4 step in the guest's range) goes through the
// guest's format like the depth of any other pixel shader.
TEST(SpirvFragmentCompletionTest, DepthOnlyShaderTakesDepthThroughTheGuestFloat24Format) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  using DepthStencilMode = Modification::DepthStencilMode;
  constexpr float kStep = 0x1p-21f;
  constexpr float kHostDepth = 0.25f + 0.375f * kStep;
  const struct {
    const char* name;
    DepthStencilMode mode;
    float expected;
  } kCases[] = {
      {"plain", DepthStencilMode::kPlain, kHostDepth},
      {"truncated", DepthStencilMode::kFloat24Truncate, 0.25f},
      {"rounded to nearest even", DepthStencilMode::kFloat24Round, 0.25f + kStep / 2},
  };
  // The vertex stage: positions from guest memory at fetch constant 0.
  std::vector<uint32_t> words =
      MicrocodeBuilder()
          .Exec({VertexFetch({.dest = 1, .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = 4}),
                 VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build();
  SpirvShader vertex_shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
  StringBuffer listing;
  vertex_shader.AnalyzeUcode(listing);
  SpirvShaderTranslator vertex_translator(harness->features(), false, false, false, 1, 1);
  Shader::Translation& vertex_translation = *vertex_shader.GetOrCreateTranslation(Modification().value);
  ASSERT_TRUE(vertex_translator.TranslateAnalyzedShader(vertex_translation));
  VulkanHarness::Resources resources;
  const Vec positions[] = {{-1, -1, kHostDepth, 1}, {3, -1, kHostDepth, 1}, {-1, 3, kHostDepth, 1}};
  for (uint32_t v = 0; v < 3; ++v) {
    for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[v * 4 + k] = std::bit_cast<uint32_t>(positions[v][k]);
  }
  resources.fetch_constants.assign(192, 0);
  resources.fetch_constants[0] = 3;
  resources.fetch_constants[1] = 12 << 2;
  resources.system_constants.vertex_index_max = 0xFFFFFF;
  for (float& scale : resources.system_constants.ndc_scale) scale = 1.0f;
  for (const auto& c : kCases) {
    SpirvShaderTranslator translator(harness->features(), false, false, false, 1, 1);
    std::vector<uint8_t> depth_only = translator.CreateDepthOnlyFragmentShader(c.mode);
    ASSERT_TRUE(orvix::test::IsValidSpirv(depth_only)) << c.name;
    std::vector<float> pixels, depth;
    std::string error;
    ASSERT_TRUE(harness->Draw(vertex_translation.translated_binary(), depth_only, 3, resources, 1, 1,
                              {.depth = &depth}, pixels, error))
        << c.name << ": " << error;
    ASSERT_EQ(depth.size(), 1u) << c.name;
    EXPECT_EQ(depth[0], c.expected) << c.name << ": " << std::hexfloat << depth[0] << " instead of " << c.expected;
  }
}

}  // namespace
}  // namespace orvix::graphics
