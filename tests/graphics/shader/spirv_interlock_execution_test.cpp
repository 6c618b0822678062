// The render back end of interlock pixel shaders, drawn on the software Vulkan device without the
// interlock (the covering triangle's fragments never overlap) and compared with the C++
// reference: the embedded memory addresses of samples, colour encodings, depth and stencil, and
// blending. Pixel i of a row outputs float constant i as its colour (a0 takes the pixel's x);
// depth-writing programs take constant 64 + i as depth.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/edram_reference.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::VulkanHarness;
using Modification = SpirvShaderTranslator::Modification;
using SystemFlag = SpirvShaderTranslator::SystemFlag;
using SystemConstants = SpirvShaderTranslator::SystemConstants;
namespace edram = orvix::test::edram;
using edram::Color;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// Colours fill float constants from 0 and the second value of each pixel starts here, so a row can
// have at most 64 pixels before its colours run into its depths. The killing program reads the
// same constants as kill values.
constexpr uint32_t kDepthConstants = 64;
// Each half holds a source factor of one and zero everywhere else. With this word the expected
// result is the shader's colour itself, and the old word takes no part.
constexpr uint32_t kBlendNone = 0x00010001;
// The function is three bits, less, equal and greater. Setting all three passes whatever is
// stored, so tests that use it see the other stages alone.
constexpr uint32_t kDepthAlways = 7;

enum class Program { kColour, kColourAndDepth, kPosition, kColourKilled };

// Returns the guest microcode of a program. A maximum of an operand with itself serves as a move.
// Programs that index constants load a0 first, because the relative reads that follow depend on
// it; the position program copies register 0 straight to the colour.
std::vector<uint32_t> ProgramWords(Program program) {
  auto colour = [] {
    return ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0).Rel(), Const(0).Rel()}));
  };
  auto a0_from_x = [] { return ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(1, 0), Reg(0, "xx")); };
  switch (program) {
    case Program::kColour:
      return MicrocodeBuilder().Exec({a0_from_x(), colour()}, {.opcode = ControlFlowOpcode::kExecEnd}).Build();
    // The depth export has a write mask of x alone, so SetDepths needs to fill just the first
    // component of each depth constant.
    case Program::kColourAndDepth:
      return MicrocodeBuilder()
          .Exec({a0_from_x(), colour(),
                 ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(61, 0b0001),
                                                 {Const(kDepthConstants).Rel(), Const(kDepthConstants).Rel()}))},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build();
    case Program::kPosition:
      return MicrocodeBuilder()
          .Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(0), Reg(0)})}, {.opcode = ControlFlowOpcode::kExecEnd})
          .Build();
    // The kill comes after the colour export, so a killed pixel has already output its colour and
    // must still leave the memory untouched. Constant 255 is zero because the constructor clears
    // all 256 constants and the rows here are far too short to reach it.
    case Program::kColourKilled:
      // Killed where constant 64 + x is greater than constant 255 (zero).
      return MicrocodeBuilder()
          .Exec({a0_from_x(), colour(),
                 ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kKillGt, RegDest(2),
                                                 {Const(kDepthConstants).Rel(), Const(255)}))},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build();
  }
  // Every enumerator returns above; this line serves a value outside the enumeration and gives an
  // empty program.
  return {};
}

// Asks for the generated pixel parameters in interpolator 0, which the programs read as register
// 0. Without it a0 would not follow the pixel's x and the position program would have nothing to
// output.
Modification PixelPositionModification() {
  Modification modification;
  modification.pixel.param_gen_enable = true;
  modification.pixel.param_gen_interpolator = 0;
  return modification;
}

// A draw into the embedded memory: the constants, its words, and one colour target.
struct InterlockDraw {
  // The memory is sized for the resolution scale and starts as zeros, which tests rely on when
  // they expect 0 where no colour was written. The member named edram does not hide the namespace
  // here, since a name before :: is looked up among namespaces and types only.
  explicit InterlockDraw(uint32_t scale_x = 1, uint32_t scale_y = 1)
      : edram(edram::SizeDwords(scale_x, scale_y)), scale(scale_x * scale_y) {
    // 256 constants of four components, all zero until SetColours or SetDepths fills some of them.
    resources.float_constants_pixel.assign(256 * 4, 0.0f);
    SetPitch(1);
    // A set bit keeps the old bit, so no target can be written until SetColorTarget clears the
    // masks of target 0. The other targets stay fully masked in these tests.
    for (auto& keep : resources.system_constants.edram_rt_keep_mask) keep[0] = keep[1] = 0xFFFFFFFF;
  }

  SystemConstants& constants() { return resources.system_constants; }
  // Pitch and base addresses are counted in dwords of the scaled memory, so one tile grows with
  // the area of the scale: 1280 dwords at 1 x 1 and 5120 at 2 x 2.
  void SetPitch(uint32_t tiles) { constants().edram_32bpp_tile_pitch_dwords_scaled = tiles * edram::kTileDwords * scale; }
  void SetDepthBase(uint32_t tile) { constants().edram_depth_base_dwords_scaled = tile * edram::kTileDwords * scale; }
  // Colour target 0 at the tile, written whole, with the clamps its fixed-point channels have.
  void SetColorTarget(uint32_t base_tile, uint32_t format, uint32_t blend = kBlendNone) {
    // Sets everything the shader needs for target 0. It overwrites the keep masks, so a test with
    // masks of its own must set them after this call, and it must come before SetColorAt and
    // ColorAt, which take the address and word size from these constants.
    SystemConstants& c = constants();
    c.edram_rt_base_dwords_scaled[0] = base_tile * edram::kTileDwords * scale;
    c.edram_rt_format_flags[0] = format;
    c.edram_rt_blend_factors_ops[0] = blend;
    c.edram_rt_keep_mask[0][0] = c.edram_rt_keep_mask[0][1] = 0;
    // The clamps are kept in the members as well as in the constants, so that the reference blends
    // with the same limits as the shader.
    Clamps(format, color_clamp, alpha_clamp);
    // The four clamp values are ordered low colour, low alpha, high colour, high alpha, not as two
    // pairs of limits.
    c.edram_rt_clamp[0][0] = color_clamp.low;
    c.edram_rt_clamp[0][1] = alpha_clamp.low;
    c.edram_rt_clamp[0][2] = color_clamp.high;
    c.edram_rt_clamp[0][3] = alpha_clamp.high;
  }
  // Bit 0x20 of the format says whether colour is clamped and bit 0x40 whether alpha is. The
  // limits are filled in either way: -32 to 32 for the two 16-bit fixed-point formats and 0 to 1
  // for the rest.
  static void Clamps(uint32_t format, edram::ChannelClamp& color, edram::ChannelClamp& alpha) {
    bool signed_fixed = format == edram::k1616 || format == edram::k16161616;
    color = {(format & 0x20) != 0, signed_fixed ? -32.0f : 0.0f, signed_fixed ? 32.0f : 1.0f};
    alpha = {(format & 0x40) != 0, signed_fixed ? -32.0f : 0.0f, signed_fixed ? 32.0f : 1.0f};
  }
  // Colour i goes to constant i, that is to floats 4i to 4i + 3. A list shorter than the row
  // leaves the remaining pixels with zero colours.
  void SetColours(const std::vector<Color>& colours) {
    for (size_t i = 0; i < colours.size(); ++i) {
      for (uint32_t k = 0; k < 4; ++k) resources.float_constants_pixel[i * 4 + k] = colours[i][k];
    }
  }
  // Writes the x component of constant 64 + i. The values are depths for the depth-writing program
  // and kill values for the killing one; the other programs ignore them.
  void SetDepths(const std::vector<float>& depths) {
    for (size_t i = 0; i < depths.size(); ++i) resources.float_constants_pixel[(kDepthConstants + i) * 4] = depths[i];
  }
  // The depth and stencil stage on, with the depth function (bits less, equal, greater).
  void SetDepthStencil(uint32_t function, bool write, bool float24) {
    // The flags are only added to, never cleared, so this is meant to be called once for a draw: a
    // second call with another function would leave the union of both. Less lands in bit 24, equal
    // in bit 25 and greater in bit 26.
    uint32_t& flags = constants().flags;
    flags |= SystemFlag::fsi_depth_stencil | function << 24;
    if (write) flags |= SystemFlag::fsi_depth_write;
    if (float24) flags |= SystemFlag::fsi_depth_float24;
  }

  ::testing::AssertionResult Run(Program program, uint32_t width, uint32_t height = 1, uint32_t samples = 1,
                                 const orvix::test::InterlockTranslation* options = nullptr,
                                 const std::vector<uint8_t>* vertex_shader = nullptr) {
    // The harness pointer is used without a check, so a test must have passed
    // ORVIX_REQUIRE_VULKAN_HARNESS before it calls Run.
    VulkanHarness* harness = VulkanHarness::Get();
    orvix::test::InterlockTranslation translation{harness->features()};
    // The default translation is for a scale of 1 x 1. A scaled draw has to pass options with the
    // same scale, or the shader's addresses would not match the scaled constants and memory.
    if (options) translation = *options;
    std::string error;
    // The draw starts from the contents of edram and leaves its results there. Words to be tested
    // against or blended with must therefore be stored before Run, and ColorAt and DepthAt read
    // the outcome after it.
    if (!orvix::test::DrawInterlockPixelShader(ProgramWords(program), PixelPositionModification().value, translation,
                                               resources, width, height, samples, edram, error, vertex_shader)) {
      return ::testing::AssertionFailure() << error;
    }
    return ::testing::AssertionSuccess();
  }

  // Colour target 0's words of pixel x of row 0 (one sample, scale 1).
  edram::Packed ColorAt(uint32_t x) const {
    // The pitch constant is divided by the unscaled tile size, which gives the pitch in tiles only
    // at scale 1. Scaled or multisampled draws have to build their own layout, as the address test
    // does.
    const SystemConstants& c = resources.system_constants;
    bool is_64bpp = edram::Is64bpp(c.edram_rt_format_flags[0]);
    edram::Layout layout{c.edram_32bpp_tile_pitch_dwords_scaled / edram::kTileDwords};
    uint32_t address = c.edram_rt_base_dwords_scaled[0] + (is_64bpp ? layout.Color64(x, 0) : layout.Color32(x, 0));
    // A 32-bit target reports 0 as its second word, so the neighbouring pixel's dword never enters
    // a comparison of whole pairs.
    return {edram[address], is_64bpp ? edram[address + 1] : 0};
  }
  // Returns a reference so that a test can both store the old word and read the new one. The depth
  // code is in bits 8 to 31 and the stencil in bits 0 to 7. Unlike the colour functions, the
  // layout takes the base itself, because a depth address can wrap past the end of the memory.
  uint32_t& DepthAt(uint32_t x) {
    const SystemConstants& c = resources.system_constants;
    edram::Layout layout{c.edram_32bpp_tile_pitch_dwords_scaled / edram::kTileDwords};
    return edram[layout.Depth(c.edram_depth_base_dwords_scaled, x, 0)];
  }
  // Stores the old colour at the address where ColorAt will look. The target has to be set first;
  // for a 32-bit format the second word of the pair is dropped.
  void SetColorAt(uint32_t x, const edram::Packed& packed) {
    const SystemConstants& c = resources.system_constants;
    bool is_64bpp = edram::Is64bpp(c.edram_rt_format_flags[0]);
    edram::Layout layout{c.edram_32bpp_tile_pitch_dwords_scaled / edram::kTileDwords};
    uint32_t address = c.edram_rt_base_dwords_scaled[0] + (is_64bpp ? layout.Color64(x, 0) : layout.Color32(x, 0));
    edram[address] = packed.first;
    if (is_64bpp) edram[address + 1] = packed.second;
  }

  VulkanHarness::Resources resources;
  std::vector<uint32_t> edram;
  uint32_t scale;
  edram::ChannelClamp color_clamp, alpha_clamp;
};

// Float encodings keep NaN as some NaN; every other word must match exactly.
bool SameWord(uint32_t format, uint32_t actual, uint32_t expected) {
  // Any NaN is accepted where a NaN is expected, so 0xFFC00000 matches 0x7FC00000, but a NaN in
  // place of a number still fails. Half-float formats are compared bit for bit.
  bool float_words = format == edram::k32Float || format == edram::k3232Float;
  if (float_words && std::isnan(std::bit_cast<float>(expected))) return std::isnan(std::bit_cast<float>(actual));
  return actual == expected;
}

constexpr uint32_t kAllFormats[] = {edram::k8888,           edram::k8888Gamma,    edram::k2101010,
                                    edram::k2101010As10101010, edram::k2101010Float, edram::k2101010FloatAs16161616,
                                    edram::k1616,           edram::k16161616,     edram::k1616Float,
                                    edram::k16161616Float,  edram::k32Float,      edram::k3232Float};

// Needs no device: the modules are translated and validated, not drawn. It covers every program
// under both feature sets, with and without the two-sample option.
TEST(SpirvInterlockTest, TranslationsAreValid) {
  const SpirvShaderTranslator::Features feature_sets[] = {SpirvShaderTranslator::Features(true),
                                                          SpirvShaderTranslator::Features(false)};
  for (const auto& features : feature_sets) {
    for (Program program : {Program::kColour, Program::kColourAndDepth, Program::kPosition, Program::kColourKilled}) {
      for (bool msaa_2x_interlock : {false, true}) {
        // A scale of 2 x 2 makes the translator emit its resolution scaling too, which most of the
        // draws below leave out.
        orvix::test::InterlockTranslation options{features, msaa_2x_interlock, 2, 2};
        std::string error;
        std::vector<uint8_t> module =
            orvix::test::TranslateInterlockPixelShader(ProgramWords(program), PixelPositionModification().value,
                                                       options, error);
        // An empty module means that translation failed, so the test stops here rather than
        // validate nothing.
        ASSERT_FALSE(module.empty()) << "program " << int(program) << ", SPIR-V " << std::hex
                                     << features.spirv_version << ": " << error;
        EXPECT_TRUE(orvix::test::IsValidSpirv(orvix::test::WithoutFragmentShaderInterlock(module)));
      }
    }
    // The shader that only tests depth.
    SpirvShaderTranslator translator(features, false, false, true, 1, 1);
    // The fourth constructor argument is true here, while the host render-target tests pass false
    // for it.
    EXPECT_TRUE(orvix::test::IsValidSpirv(translator.CreateDepthOnlyFragmentShader(Modification::DepthStencilMode::kPlain)));
  }
}

TEST(SpirvInterlockTest, ColourFormatsPackAsTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The row mixes values inside and outside the ranges of the formats: 31.875 and 40 lie on either
  // side of the fixed-point limit of 32, 70000 is past the largest half, and negative, infinite
  // and NaN channels check the clamping.
  const std::vector<Color> colours = {
      {0.0f, 0.0f, 0.0f, 0.0f},        {0.5f, 1.5f, -1.0f, kNaN},      {0.25f, 0.75f, 1.0f, 0.5f},
      {32.0f, -32.0f, 0.0f, kNaN},     {70000.0f, -kInf, 0.2f, 1.0f},  {0.001f, 31.875f, 40.0f, 0.999f},
      {-0.5f, 2.5f, 16.0f, -16.0f},    {0.125f, 0.0625f, 3.0f, 0.75f},
  };
  for (uint32_t format : kAllFormats) {
    // A new draw for each format starts from cleared memory, so a word left by the previous format
    // cannot pass for a result.
    InterlockDraw draw;
    draw.SetColorTarget(0, format);
    draw.SetColours(colours);
    ASSERT_TRUE(draw.Run(Program::kColour, uint32_t(colours.size()))) << "format " << std::hex << format;
    for (uint32_t i = 0; i < colours.size(); ++i) {
      edram::Packed expected = edram::Pack(format, colours[i]);
      edram::Packed actual = draw.ColorAt(i);
      EXPECT_TRUE(SameWord(format, actual.first, expected.first))
          << "format " << std::hex << format << ", colour " << std::dec << i << ": 0x" << std::hex << actual.first
          << ", expected 0x" << expected.first;
      if (edram::Is64bpp(format)) {
        EXPECT_TRUE(SameWord(format, actual.second, expected.second))
            << "format " << std::hex << format << ", colour " << std::dec << i << " high: 0x" << std::hex
            << actual.second << ", expected 0x" << expected.second;
      }
    }
  }
}

// Worked values of the encodings, as the reference has them.
TEST(SpirvInterlockTest, ReferenceEncodingsHoldTheirWorkedValues) {
  // Red is the lowest byte: 0.5 * 255 = 127.5 rounds to 0x80, 1.5 saturates to 0xFF, and both -1
  // and NaN become 0.
  EXPECT_EQ(edram::Pack(edram::k8888, {0.5f, 1.5f, -1.0f, kNaN}).first, 0x0000FF80u);
  // Alpha has two bits at the top of the word: 0.5 * 3 = 1.5 rounds to 2.
  EXPECT_EQ(edram::Pack(edram::k2101010, {0.0f, 0.0f, 0.0f, 0.5f}).first, 2u << 30);
  EXPECT_EQ(edram::Unpack(edram::k2101010, {3u << 30, 0})[3], 1.0f);
  // The scale is 32767 steps for 32.0, so 32 is 0x7FFF in the low half and -32 is 0x8001, not
  // 0x8000, in the high half.
  EXPECT_EQ(edram::Pack(edram::k1616, {32.0f, -32.0f, 0.0f, 0.0f}).first, 0x80017FFFu);
  EXPECT_EQ(edram::Pack(edram::k1616, {0.0f, kNaN, 0.0f, 0.0f}).first, 0u);
  // 0x8000 is one step below the code of -32 and is clamped to it, so two codes unpack to the same
  // value.
  EXPECT_EQ(edram::Unpack(edram::k1616, {0x80018000u, 0})[0], -32.0f);
  EXPECT_EQ(edram::Unpack(edram::k1616, {0x80018000u, 0})[1], -32.0f);
  EXPECT_EQ(edram::Unpack(edram::k1616, {0x7FFFu, 0})[0], 32.0f);
  // Values past the range of a half, infinity included, are stored as the largest finite one:
  // 0x7BFF is 65504 and 0xFBFF is -65504.
  EXPECT_EQ(edram::Pack(edram::k1616Float, {70000.0f, -kInf, 0.0f, 0.0f}).first, 0xFBFF7BFFu);
  EXPECT_EQ(edram::UnormDepth(1.0f), 0xFFFFFFu);
  // 0.5 * 0xFFFFFF = 8388607.5 rounds up to 0x800000, the code that the depth tests below expect
  // for a half.
  EXPECT_EQ(edram::UnormDepth(0.5f), 0x800000u);
}

TEST(SpirvInterlockTest, ColourFormatsUnpackAsTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // One plus one: the stored colour is the source plus the unpacked old colour.
  const edram::BlendState add_old{1, 0, 1, 1, 0, 1};
  // The same pairs serve every format; 32-bit formats use just the first word. 0xFFFFFFFF is the
  // highest code of an unsigned channel but a NaN as a 32-bit float, which is why the results go
  // through SameWord.
  const std::vector<edram::Packed> old_words = {
      {0x00000000, 0x00000000}, {0xFFFFFFFF, 0x3C003800}, {0x3F808000, 0x7FFF8001}, {0x40008001, 0x3F808000},
      {0x3C003800, 0xFFFFFFFF}, {0x12345678, 0x9ABCDEF0}, {0xC0000000, 0x3E800000}, {0x3E800000, 0x7C00FC00},
  };
  // Where the source is all zeros, as in the first, third and seventh pixels, the stored word is
  // the old one unpacked, clamped and packed again, which shows an error in unpacking without the
  // addition on top.
  const std::vector<Color> sources = {
      {0.0f, 0.0f, 0.0f, 0.0f},   {0.125f, 0.25f, 0.5f, 0.0625f}, {0.0f, 0.0f, 0.0f, 0.0f},
      {0.5f, 0.0f, 0.25f, 0.0f}, {0.0f, 0.125f, 0.0f, 0.25f},    {0.0625f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f, 0.0f},   {0.25f, 0.25f, 0.25f, 0.25f},
  };
  for (uint32_t format : kAllFormats) {
    InterlockDraw draw;
    draw.SetColorTarget(0, format, add_old.Word());
    draw.SetColours(sources);
    for (uint32_t i = 0; i < old_words.size(); ++i) draw.SetColorAt(i, old_words[i]);
    ASSERT_TRUE(draw.Run(Program::kColour, uint32_t(old_words.size()))) << "format " << std::hex << format;
    for (uint32_t i = 0; i < old_words.size(); ++i) {
      // The blend constant is left as zeros because factors of one do not read it. The clamps are
      // those that SetColorTarget gave the shader.
      Color blended = edram::Blend(add_old, sources[i], edram::Unpack(format, old_words[i]), {}, draw.color_clamp,
                                   draw.alpha_clamp);
      edram::Packed expected = edram::Pack(format, blended);
      edram::Packed actual = draw.ColorAt(i);
      EXPECT_TRUE(SameWord(format, actual.first, expected.first))
          << "format " << std::hex << format << ", old 0x" << old_words[i].first << ": 0x" << actual.first
          << ", expected 0x" << expected.first;
      if (edram::Is64bpp(format)) {
        EXPECT_TRUE(SameWord(format, actual.second, expected.second))
            << "format " << std::hex << format << ", old high 0x" << old_words[i].second << ": 0x" << actual.second
            << ", expected 0x" << expected.second;
      }
    }
  }
}

TEST(SpirvInterlockTest, BlendFactorsAndEquationsMatchTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // Halves hold these values and their products exactly; 8_8_8_8 clamps and rounds the same way
  // in both.
  const std::vector<Color> sources = {{0.5f, 0.25f, 0.75f, 0.5f},
                                      {1.0f, 0.125f, 0.0f, 0.25f},
                                      {1.5f, kNaN, -0.5f, 0.75f},
                                      {0.25f, 0.5f, 0.0625f, 1.0f}};
  const std::vector<Color> dests = {{0.25f, 0.5f, 0.125f, 0.75f},
                                    {0.5f, 0.5f, 0.5f, 0.5f},
                                    {0.0f, 1.0f, 0.25f, 0.125f},
                                    {0.75f, 0.0625f, 1.0f, 0.25f}};
  const Color constant = {0.25f, 0.5f, 0.75f, 0.125f};
  std::vector<edram::BlendState> states;
  // Each factor is tried first on the source and then on the destination, with a factor of one on
  // the other side. These 19 factors give 38 states; the equations and the last state bring the
  // total to 47, each drawn in both formats.
  for (uint32_t factor : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 31u}) {
    states.push_back({factor, 0, 1, factor, 0, 1});
    states.push_back({1, 0, factor, 1, 0, factor});
  }
  // Colour and alpha get different factors, 4 and 8 against 5 and 9, so a shader that used one
  // pair for both would not match.
  for (uint32_t equation = 0; equation < 8; ++equation) states.push_back({4, equation, 8, 5, equation, 9});
  // Minimum and maximum ignore even a zero factor.
  states.push_back({0, 3, 0, 0, 2, 0});
  for (uint32_t format : {edram::k16161616Float, edram::k8888}) {
    for (const edram::BlendState& state : states) {
      InterlockDraw draw;
      draw.SetColorTarget(0, format, state.Word());
      std::copy(constant.begin(), constant.end(), draw.constants().edram_blend_constant);
      draw.SetColours(sources);
      std::vector<edram::Packed> old_words;
      for (uint32_t i = 0; i < dests.size(); ++i) {
        // The packed word is remembered because the draw overwrites it in memory, and the
        // reference needs it afterwards.
        old_words.push_back(edram::Pack(format, dests[i]));
        draw.SetColorAt(i, old_words.back());
      }
      ASSERT_TRUE(draw.Run(Program::kColour, uint32_t(sources.size())));
      for (uint32_t i = 0; i < sources.size(); ++i) {
        // The old colour is unpacked from the stored word rather than taken from dests, since the
        // shader sees the rounded value: in 8_8_8_8, 0.75 is stored as 191 and read back as
        // 191/255, about 0.749.
        Color blended = edram::Blend(state, sources[i], edram::Unpack(format, old_words[i]), constant,
                                     draw.color_clamp, draw.alpha_clamp);
        edram::Packed expected = edram::Pack(format, blended);
        edram::Packed actual = draw.ColorAt(i);
        EXPECT_EQ(actual, expected) << "format " << std::hex << format << ", blend 0x" << state.Word() << std::dec
                                    << ", pixel " << i;
      }
    }
  }
}

// Follows the rule that a set mask bit keeps the old bit. In the first case the colour packs to
// 0x80FF00FF and the old word is 0x11223344, so a mask of 0x00FFFFFF leaves 0x80223344.
TEST(SpirvInterlockTest, KeepMasksKeepTheOldBits) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  struct Case {
    const char* name;
    uint32_t format, blend, keep_low, keep_high;
  };
  const Case kCases[] = {
      {"alpha only, no blending", edram::k8888, kBlendNone, 0x00FFFFFF, 0},
      {"alpha only, blending", edram::k8888, edram::BlendState{1, 0, 1, 1, 0, 1}.Word(), 0x00FFFFFF, 0},
      {"low dword of a 64-bit target", edram::k16161616, kBlendNone, 0, 0xFFFFFFFF},
      {"nothing", edram::k8888, kBlendNone, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  const Color colour = {1.0f, 0.0f, 1.0f, 0.5f};
  const edram::Packed old_word = {0x11223344, 0x55667788};
  for (const Case& c : kCases) {
    InterlockDraw draw;
    draw.SetColorTarget(0, c.format, c.blend);
    // The masks are set after SetColorTarget, which would otherwise reset them to zero.
    draw.constants().edram_rt_keep_mask[0][0] = c.keep_low;
    draw.constants().edram_rt_keep_mask[0][1] = c.keep_high;
    draw.SetColours({colour});
    draw.SetColorAt(0, old_word);
    ASSERT_TRUE(draw.Run(Program::kColour, 1)) << c.name;
    // Without blending the shader's colour is packed as it is; otherwise the old word is unpacked
    // and added. Masking comes last, on the packed words, so a kept channel does not affect what
    // the others blend to.
    Color stored = c.blend == kBlendNone ? colour
                                         : edram::Blend(edram::BlendState{1, 0, 1, 1, 0, 1}, colour,
                                                        edram::Unpack(c.format, old_word), {}, draw.color_clamp,
                                                        draw.alpha_clamp);
    edram::Packed packed = edram::Pack(c.format, stored);
    edram::Packed expected = {(old_word.first & c.keep_low) | (packed.first & ~c.keep_low),
                              edram::Is64bpp(c.format)
                                  ? (old_word.second & c.keep_high) | (packed.second & ~c.keep_high)
                                  : 0};
    EXPECT_EQ(draw.ColorAt(0), expected) << c.name;
  }
}

TEST(SpirvInterlockTest, DepthFormatsAndCompareFunctions) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The shader's depth and the stored depth code beside it: equal, one less, one more.
  struct Pixel {
    float depth;
    int stored_delta;
  };
  const std::vector<Pixel> pixels = {{0.5f, 0},  {0.5f, -1}, {0.5f, 1},   {1.5f, 0}, {-0.5f, 0},
                                     {0.3f, 0},  {0.3f, 1},  {0.75f, -1}, {0.0f, 1}, {1.0f, -1}};
  // The stencil test is off in these draws, so this byte must come through each depth write
  // unchanged.
  constexpr uint32_t kStencil = 0x5A;
  for (bool float24 : {false, true}) {
    for (uint32_t function = 0; function < 8; ++function) {
      InterlockDraw draw;
      draw.SetPitch(1);
      // Depth starts at tile 10, well away from the colour target at tile 0, so the two cannot
      // overwrite each other.
      draw.SetDepthBase(10);
      draw.SetColorTarget(0, edram::k32Float);
      draw.SetDepthStencil(function, true, float24);
      std::vector<float> depths;
      std::vector<Color> colours;
      std::vector<uint32_t> stored;
      for (uint32_t i = 0; i < pixels.size(); ++i) {
        depths.push_back(pixels[i].depth);
        // Red is the pixel's number plus one: a colour of 0 would look the same as memory that was
        // never written.
        colours.push_back({float(i + 1), 0.0f, 0.0f, 1.0f});
        uint32_t code = float24 ? edram::Float24Depth(pixels[i].depth) : edram::UnormDepth(pixels[i].depth);
        // A delta of -1 becomes 0xFFFFFFFF and subtracts one by wrapping, and the mask keeps the
        // code to 24 bits. For a unorm depth of 0.5 the code 0x800000 becomes 0x7FFFFF and the
        // stored word 0x7FFFFF5A.
        stored.push_back(((code + uint32_t(pixels[i].stored_delta)) & 0xFFFFFF) << 8 | kStencil);
        draw.DepthAt(i) = stored.back();
      }
      draw.SetDepths(depths);
      draw.SetColours(colours);
      ASSERT_TRUE(draw.Run(Program::kColourAndDepth, uint32_t(pixels.size())));
      for (uint32_t i = 0; i < pixels.size(); ++i) {
        uint32_t code = float24 ? edram::Float24Depth(pixels[i].depth) : edram::UnormDepth(pixels[i].depth);
        // The null pointer stands for no stencil test. The reference returns the word that memory
        // should hold afterwards and whether the sample passed, which also decides the colour
        // below.
        auto [word, pass] = edram::DepthStencil(stored[i], code, function, true, nullptr);
        EXPECT_EQ(draw.DepthAt(i), word) << (float24 ? "20e4" : "unorm") << ", function " << function << ", depth "
                                          << pixels[i].depth << ", stored 0x" << std::hex << stored[i];
        EXPECT_EQ(draw.ColorAt(i).first, pass ? std::bit_cast<uint32_t>(float(i + 1)) : 0u)
            << "function " << function << ", pixel " << i << ": colour only where depth passes";
      }
    }
  }
}

// Depth from the rasteriser (0.0) plus the polygon offset, tested before the guest program: written
// at once with the early-write flag, else at the end of the shader, and not for samples the
// alpha test or a kill removed afterwards.
TEST(SpirvInterlockTest, EarlyDepthWritesAreDeferredPastTheAlphaTestAndKills) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  struct Case {
    const char* name;
    Program program;
    bool early_write;
    bool alpha_test;
  };
  const Case kCases[] = {
      {"written at once", Program::kColour, true, false},
      {"deferred", Program::kColour, false, false},
      {"deferred past the alpha test", Program::kColour, false, true},
      {"deferred past kills", Program::kColourKilled, false, false},
  };
  constexpr uint32_t kWidth = 4;
  // Pixels 1 and 3 fail the alpha test (alpha below 0.5) and are killed.
  const std::vector<Color> colours = {{1, 0, 0, 1}, {2, 0, 0, 0.25f}, {3, 0, 0, 1}, {4, 0, 0, 0.25f}};
  const std::vector<float> kills = {0.0f, 1.0f, 0.0f, 1.0f};
  for (const Case& c : kCases) {
    InterlockDraw draw;
    draw.SetDepthBase(10);
    draw.SetColorTarget(0, edram::k32Float);
    draw.SetDepthStencil(kDepthAlways, true, false);
    if (c.early_write) draw.constants().flags |= SystemFlag::fsi_depth_stencil_early_write;
    // Both faces get the same offset, so the test does not depend on which way the triangle faces.
    // The depth becomes 0.0 + 0.5, code 0x800000.
    draw.constants().edram_poly_offset_front_offset = draw.constants().edram_poly_offset_back_offset = 0.5f;
    if (c.alpha_test) {
      constexpr uint32_t kGreaterOrEqual = 6;
      // The function field is cleared before the new value goes in, since adding bits to whatever
      // is there could select another function.
      draw.constants().flags = (draw.constants().flags & ~SystemFlag::alpha_test_function) |
                               kGreaterOrEqual << SystemFlag::alpha_test_function_shift;
      draw.constants().alpha_test_reference = 0.5f;
    }
    draw.SetColours(colours);
    // These are kill values rather than depths: constants 65 and 67 are above zero, which kills
    // pixels 1 and 3 in the killing program. The plain colour program does not read them.
    draw.SetDepths(kills);
    // The stored depth is the highest code, so a write of 0x800000 is visible, and each pixel has
    // its own stencil value, which must survive the write.
    for (uint32_t i = 0; i < kWidth; ++i) draw.DepthAt(i) = 0xFFFFFF00u | i;
    ASSERT_TRUE(draw.Run(c.program, kWidth)) << c.name;
    bool narrowed = c.alpha_test || c.program == Program::kColourKilled;
    for (uint32_t i = 0; i < kWidth; ++i) {
      bool survives = !narrowed || (i & 1) == 0;
      // A surviving pixel has the new depth with its old stencil; a removed one has its old word
      // whole. Pixel 2 goes from 0xFFFFFF02 to 0x80000002, and pixel 3 of a narrowed draw stays
      // 0xFFFFFF03.
      EXPECT_EQ(draw.DepthAt(i), survives ? (0x800000u << 8 | i) : (0xFFFFFF00u | i)) << c.name << ", pixel " << i;
      EXPECT_EQ(draw.ColorAt(i).first, survives ? std::bit_cast<uint32_t>(float(i + 1)) : 0u) << c.name << ", pixel " << i;
    }
  }
}

TEST(SpirvInterlockTest, StencilOperationsWithMasks) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // Both ends of the range and their neighbours are here because increments and decrements
  // saturate or wrap there.
  const std::vector<uint32_t> stored_stencils = {0x00, 0x01, 0x7F, 0xA5, 0xFE, 0xFF};
  // Differs from the incoming depth of 0, so the result shows whether depth was written as well as
  // what became of the stencil.
  constexpr uint32_t kStoredDepth = 0x123456;
  struct Case {
    edram::Stencil stencil;
    uint32_t depth_function;
  };
  std::vector<Case> cases;
  // Each operation is placed in turn where each outcome selects it. The last three numbers of a
  // state are the operations for a stencil failure, for both tests passing, and for a depth
  // failure; depth function 0 forces that last outcome.
  for (uint32_t op = 0; op < 8; ++op) {
    // Both pass; stencil passes and depth fails; stencil fails.
    cases.push_back({{0x3C, 0xFF, 0xFF, 7, 0, op, 0}, kDepthAlways});
    cases.push_back({{0x3C, 0xFF, 0xFF, 7, 0, 0, op}, 0});
    cases.push_back({{0x3C, 0xFF, 0xFF, 0, op, 0, 0}, kDepthAlways});
    // Partial masks.
    cases.push_back({{0x3C, 0xF0, 0x0F, 2, 2, op, 1}, kDepthAlways});
    cases.push_back({{0xC3, 0x0F, 0x00, 5, op, op, op}, kDepthAlways});
  }
  for (const Case& c : cases) {
    InterlockDraw draw;
    draw.SetDepthBase(10);
    draw.SetColorTarget(0, edram::k32Float);
    draw.SetDepthStencil(c.depth_function, true, false);
    draw.constants().flags |= SystemFlag::fsi_stencil_test | SystemFlag::fsi_depth_stencil_early_write;
    // The covering triangle's facing is the rasteriser's: both faces have the same state here.
    std::array<uint32_t, 2> words = c.stencil.Words();
    std::copy(words.begin(), words.end(), draw.constants().edram_stencil_front);
    std::copy(words.begin(), words.end(), draw.constants().edram_stencil_back);
    std::vector<Color> colours;
    for (uint32_t i = 0; i < stored_stencils.size(); ++i) {
      draw.DepthAt(i) = kStoredDepth << 8 | stored_stencils[i];
      colours.push_back({float(i + 1), 0, 0, 1});
    }
    draw.SetColours(colours);
    ASSERT_TRUE(draw.Run(Program::kColour, uint32_t(stored_stencils.size())));
    for (uint32_t i = 0; i < stored_stencils.size(); ++i) {
      uint32_t stored = kStoredDepth << 8 | stored_stencils[i];
      // The incoming depth is the rasteriser's 0.0, as this test sets no polygon offset. The
      // stored word is rebuilt here because the draw has already replaced it in memory.
      auto [word, pass] = edram::DepthStencil(stored, edram::UnormDepth(0.0f), c.depth_function, true, &c.stencil);
      std::array<uint32_t, 2> w = c.stencil.Words();
      EXPECT_EQ(draw.DepthAt(i), word) << "stencil 0x" << std::hex << w[0] << " 0x" << w[1] << ", depth function "
                                        << c.depth_function << ", stored 0x" << stored;
      EXPECT_EQ(draw.ColorAt(i).first, pass ? std::bit_cast<uint32_t>(float(i + 1)) : 0u);
    }
  }
}

// The covering triangle is back-facing (clockwise on screen): the back face's polygon offset
// and stencil state apply; a shader's own depth takes no offset.
TEST(SpirvInterlockTest, FaceSelectsPolygonOffsetAndStencil) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // With this operation the reference value ends up in the stencil byte, so the byte tells which
  // face's state was used: 0x11 for the front and 0x22 for the back.
  constexpr uint32_t kReplace = 2;
  for (Program program : {Program::kColour, Program::kColourAndDepth}) {
    InterlockDraw draw;
    draw.SetDepthBase(10);
    draw.SetColorTarget(0, edram::k32Float);
    draw.SetDepthStencil(kDepthAlways, true, false);
    draw.constants().flags |= SystemFlag::fsi_stencil_test | SystemFlag::fsi_depth_stencil_early_write;
    SystemConstants& c = draw.constants();
    c.edram_poly_offset_front_offset = 0.25f;
    c.edram_poly_offset_back_offset = 0.75f;
    // The triangle has a constant depth and so no slope; a scale of 4 must add nothing to the
    // offset.
    c.edram_poly_offset_front_scale = c.edram_poly_offset_back_scale = 4.0f;
    std::array<uint32_t, 2> front = edram::Stencil{0x11, 0xFF, 0xFF, 7, 0, kReplace, 0}.Words();
    std::array<uint32_t, 2> back = edram::Stencil{0x22, 0xFF, 0xFF, 7, 0, kReplace, 0}.Words();
    std::copy(front.begin(), front.end(), c.edram_stencil_front);
    std::copy(back.begin(), back.end(), c.edram_stencil_back);
    draw.SetColours({{1, 0, 0, 1}});
    draw.SetDepths({0.5f});
    ASSERT_TRUE(draw.Run(program, 1));
    // The rasteriser's depth of 0.0 takes the back offset and gives 0.75, while the depth written
    // by the shader stays at 0.5. For the first program the expected word is 0xBFFFFF22.
    float depth = program == Program::kColour ? 0.75f : 0.5f;
    EXPECT_EQ(draw.DepthAt(0), edram::UnormDepth(depth) << 8 | 0x22) << "program " << int(program);
  }
}

TEST(SpirvInterlockTest, StencilAndDepthLeftAloneWhenTheStageIsOff) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  InterlockDraw draw;
  draw.SetDepthBase(10);
  draw.SetColorTarget(0, edram::k32Float);
  // Every test would fail, but the stage is off.
  draw.constants().flags |= SystemFlag::fsi_stencil_test | SystemFlag::fsi_depth_write;
  draw.constants().edram_stencil_front[1] = draw.constants().edram_stencil_back[1] = 1u << 3;  // zero on fail
  // A depth write would clear the upper 24 bits and the stencil operation the low eight, so either
  // one would show in this word.
  draw.DepthAt(0) = 0xABCDEF12;
  draw.SetColours({{5.0f, 0, 0, 1}});
  ASSERT_TRUE(draw.Run(Program::kColour, 1));
  EXPECT_EQ(draw.DepthAt(0), 0xABCDEF12u);
  EXPECT_EQ(draw.ColorAt(0).first, std::bit_cast<uint32_t>(5.0f));
}

// Every sample of every pixel lands where the tile layout puts it: colour targets of both bit
// depths hold the pixel's position, depth the polygon offset.
TEST(SpirvInterlockTest, SamplesLandAtTheirEdramAddresses) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  struct Case {
    const char* name;
    uint32_t samples;  // host and guest
    uint32_t scale;
    uint32_t width, height;  // host pixels
  };
  const Case kCases[] = {
      {"one sample", 1, 1, 96, 20},
      {"four samples", 4, 1, 48, 10},
      {"resolution scale 2 x 2", 1, 2, 192, 40},
  };
  // A tile is 80 x 16 samples, and each case covers 96 x 20, so addresses cross a tile boundary
  // both ways. Depth begins in the last tile and wraps to tiles 0, 1 and 2, short of the colour at
  // tile 4.
  constexpr uint32_t kPitchTiles = 2, kColorTile = 4, kDepthTile = edram::kTileCount - 1;
  for (const Case& c : kCases) {
    if (!(harness->color_sample_counts() & c.samples)) continue;
    for (uint32_t format : {edram::k32Float, edram::k3232Float}) {
      InterlockDraw draw(c.scale, c.scale);
      draw.SetPitch(kPitchTiles);
      draw.SetDepthBase(kDepthTile);
      draw.SetColorTarget(kColorTile, format);
      draw.SetDepthStencil(kDepthAlways, true, false);
      // An offset of 1.0 makes every depth code 0xFFFFFF, and with the stencil left at 0 each
      // depth word is 0xFFFFFF00, distinct from cleared memory.
      draw.constants().edram_poly_offset_front_offset = draw.constants().edram_poly_offset_back_offset = 1.0f;
      uint32_t msaa_samples = c.samples == 4 ? 2 : 0;
      draw.constants().flags |= msaa_samples << SystemFlag::msaa_samples_shift;
      orvix::test::InterlockTranslation options{harness->features(), false, c.scale, c.scale};
      ASSERT_TRUE(draw.Run(Program::kPosition, c.width, c.height, c.samples, &options)) << c.name;
      // The layout is built from the case's sample code and scale because ColorAt and DepthAt
      // handle one sample at scale 1.
      edram::Layout layout{kPitchTiles, msaa_samples, c.scale, c.scale};
      bool is_64bpp = edram::Is64bpp(format);
      uint32_t base = kColorTile * layout.tile_dwords();
      uint32_t mismatches = 0;
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
          // The generated position is in guest pixels.
          uint32_t guest_x = std::bit_cast<uint32_t>(float(x) / float(c.scale));
          uint32_t guest_y = std::bit_cast<uint32_t>(float(y) / float(c.scale));
          uint32_t color = base + (is_64bpp ? layout.Color64(x, y) : layout.Color32(x, y));
          uint32_t depth = layout.Depth(kDepthTile * layout.tile_dwords(), x, y);
          for (uint32_t s = 0; s < c.samples; ++s) {
            // The sample offset depends on the word size: a step to the right is one dword in a
            // 32-bit target and two in a 64-bit one. Depth words are 32 bits for either colour
            // format.
            uint32_t at = color + layout.SampleOffset(s, is_64bpp);
            bool ok = draw.edram[at] == guest_x && (!is_64bpp || draw.edram[at + 1] == guest_y) &&
                      draw.edram[depth + layout.SampleOffset(s, false)] == 0xFFFFFF00u;
            // The first four mismatches are reported one by one and the rest only counted, since a
            // wrong layout could fail for thousands of samples.
            if (!ok && ++mismatches <= 4) {
              ADD_FAILURE() << c.name << ", format " << std::hex << format << std::dec << ": pixel (" << x << ", "
                            << y << ") sample " << s << " at " << at;
            }
          }
        }
      }
      EXPECT_EQ(mismatches, 0u) << c.name;
    }
  }
}

// A triangle over part of a four-sample pixel: host samples (0.375, 0.125), (0.875, 0.375),
// (0.125, 0.625) and (0.625, 0.875) are covered as the case says, and colour reaches exactly the
// guest samples the host ones stand for.
TEST(SpirvInterlockTest, GuestSamplesOfThePartialCoverage) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  if (!(harness->color_sample_counts() & 4)) GTEST_SKIP() << "the device has no four-sample targets";
  struct Case {
    const char* name;
    uint32_t msaa_samples;
    std::array<float, 6> triangle;  // x, y of three vertices in the pixel's clip space
    uint32_t guest_mask;
  };
  // The pixel spans -1 to 1 with y pointing down, so host sample 1 at (0.875, 0.375) is at (0.75,
  // -0.25), which the first triangle covers. Guest samples run down before across: host 1 is guest
  // 2 and host 2 is guest 1. With two guest samples, host 0 and 3 stand for them and host 1 and 2
  // for none.
  const Case kCases[] = {
      {"four samples, host sample 1", 2, {0, 0, 0, -6, 6, 0}, 0b0100},
      {"four samples, left half (host 0 and 2)", 2, {0, -3, 0, 3, -6, 0}, 0b0011},
      {"four samples, top half (host 0 and 1)", 2, {-3, 0, 3, 0, 0, -6}, 0b0101},
      {"two samples as four, host 0 and 3", 1, {-1.4f, -3, -0.6f, -3, 1, 3}, 0b11},
      {"two samples as four, host 1 and 2", 1, {-3, 1.4f, -3, 0.6f, 3, -1}, 0},
  };
  const std::vector<uint8_t> vertex_shader = orvix::test::MemoryPositionVertexShader();
  for (const Case& c : kCases) {
    InterlockDraw draw;
    draw.SetColorTarget(0, edram::k32Float);
    draw.constants().flags |= c.msaa_samples << SystemFlag::msaa_samples_shift;
    draw.SetColours({{7.0f, 0, 0, 1}});
    for (uint32_t v = 0; v < 3; ++v) {
      const float position[] = {c.triangle[v * 2], c.triangle[v * 2 + 1], 0.0f, 1.0f};
      for (uint32_t k = 0; k < 4; ++k) draw.resources.shared_memory[v * 4 + k] = std::bit_cast<uint32_t>(position[k]);
    }
    // The host draws four samples even where the guest has two. The vertex shader takes the
    // positions stored above, so the triangle covers just part of the pixel.
    ASSERT_TRUE(draw.Run(Program::kColour, 1, 1, 4, nullptr, &vertex_shader)) << c.name;
    edram::Layout layout{1, c.msaa_samples};
    uint32_t mask = 0;
    // Rebuilds the guest mask from memory, with bit s set where sample s received the colour.
    // Two-sample cases have two words to look at, four-sample cases four.
    for (uint32_t s = 0; s < (c.msaa_samples == 2 ? 4u : 2u); ++s) {
      if (draw.edram[layout.Color32(0, 0) + layout.SampleOffset(s, false)] == std::bit_cast<uint32_t>(7.0f)) {
        mask |= 1u << s;
      }
    }
    EXPECT_EQ(mask, c.guest_mask) << c.name;
  }
}

// Checks the reference itself, without a device, because the drawing tests are only as good as the
// addresses they compare with.
TEST(SpirvInterlockTest, EdramAddressesOfTheWorkedCases) {
  edram::Layout one_tile{1};
  EXPECT_EQ(one_tile.Color32(79, 15), 1279u);
  // Depth tiles have their 40-column halves swapped in relation to colour: column 79 is stored at
  // 39, and column 0 at 40.
  EXPECT_EQ(one_tile.Depth(0, 79, 15), 15u * 80 + 39);
  edram::Layout two_tiles{2};
  EXPECT_EQ(two_tiles.Color32(80, 0), 1280u);
  edram::Layout four_samples{1, 2};
  EXPECT_EQ(four_samples.Color32(0, 0), 0u);
  // Sample 1 is one row of 80 dwords below sample 0, and sample 2 is next to it on the right.
  EXPECT_EQ(four_samples.SampleOffset(1, false), 80u);
  EXPECT_EQ(four_samples.SampleOffset(2, false), 1u);
  EXPECT_EQ(four_samples.SampleOffset(3, false), 81u);
  EXPECT_EQ(four_samples.SampleOffset(2, true), 2u);
  EXPECT_EQ(four_samples.SampleOffset(3, true), 82u);
  // Near the end of the memory the depth address wraps to the start.
  EXPECT_EQ(two_tiles.Depth((edram::kTileCount - 1) * edram::kTileDwords, 80, 0), 40u);
  edram::Layout scaled{1, 0, 2, 2};
  EXPECT_EQ(scaled.tile_dwords(), 5120u);
  EXPECT_EQ(edram::SizeDwords(2, 2), 4u * 2621440);
  // Host samples 0 and 3 map to both guest samples of a two-sample target, while host 1 and 2 on
  // their own cover neither.
  EXPECT_EQ(edram::GuestSampleMask(0b1001, 1, false), 0b11u);
  EXPECT_EQ(edram::GuestSampleMask(0b0110, 1, false), 0u);
  EXPECT_EQ(edram::GuestSampleMask(0b0010, 2, false), 0b0100u);
}

}  // namespace
}  // namespace orvix::graphics
