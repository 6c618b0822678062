// Vertex fetches, translated and run on the software Vulkan device: every vertex format in every
// byte order, through the buffers of a split guest memory. Pixel i of a draw shows, flat, the
// value that vertex 3i fetched (its triangle covers only that pixel).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/xenos.h"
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
using VF = xenos::VertexFormat;

// Runs small guest vertex programs through the translator and compares the values they fetch with
// values worked out by hand. Each draw starts from DrawResources, gets its triangles and attribute
// words written into guest memory, has two fetch constants set by PutFetchConstant, and is drawn
// by DrawTranslatedVertexShader, which returns four floats per pixel. The first test walks the
// format table through four byte orders, the second varies how the fetch address is formed. The
// last test translates without drawing and looks at the disassembly. Memory contents, fetch
// constants and the program's strides must agree, since all three describe the same layout.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Guest memory of a draw: positions at word 0, attributes of buffer b at word (b << 25) + 1024; each
// buffer sees a window of kBufferWords words of the test's memory.
constexpr uint32_t kBufferWords = 2048;
// A step of 2^25 words is 128 MiB, the size of one of the four buffers, so the bits of a word
// address from 25 up choose the buffer and the bits below choose the word in it.
constexpr uint32_t kBufferShift = 25;
// Positions take 3 * 2 * 4 = 24 words from word 0 of buffer 0, so attributes at 1024 do not
// overlap them even when they share that buffer, and their own 24 words still end below
// kBufferWords.
constexpr uint32_t kAttributeWord = 1024;
// Four words hold the widest element of the table, a 32_32_32_32 one. Narrower formats keep the
// same spacing, so one stride serves the positions and every attribute.
constexpr uint32_t kElementWords = 4;
constexpr uint32_t kMaxCases = 16;

// The table below fills these members by position, so their order here is part of its meaning; a
// member added in the middle would shift the entries after it.
struct FormatCase {
  const char* name;
  VF format;
  bool is_signed = false;
  // Chooses between two mappings of signed normalised codes. Without it an 8-bit code c becomes c
  // / 127 with -128 clamped to -1; with it c becomes (2c + 1) / 255, so -128 gives exactly -1 and
  // code 0 gives 1/255, never 0.
  bool signed_mode = false;
  // An integer fetch keeps the code's own value instead of dividing it by the range: the 16-bit
  // code 5 reads as 5.0.
  bool is_integer = false;
  // Scales the result by 2 to this power, for integers and floats alike: 255 with -8 becomes
  // 255/256, and 1.0 with 2 becomes 4.0.
  int32_t exp_adjust = 0;
  // Entries that list fewer than four words leave the rest zero, and the test writes all four for
  // each vertex.
  std::array<uint32_t, 4> words;  // the element as the guest reads it, before any byte swap
  // Components that the format does not have are expected as 0, w included, unless the swizzle
  // puts a constant there.
  Vec expected;
  // One character per destination component; the digits 0 and 1 write that constant. With "xy01"
  // the second word of the element, 0xDEADBEEF, must not show up in the result.
  const char* swizzle = "xyzw";
};

// Component x sits in the lowest bits of the first word. In 0x600003FF read as 2_10_10_10, x is
// 0x3FF or 1.0, y is 0, z has only bit 29 of the word set, which is 512 of 1023, and w is binary
// 01, or 1/3. Codes are picked at the edges: the most negative code, the one beside it, the
// largest one and zero. Neighbouring fields mostly differ, so a wrong shift or width changes the
// result.
const FormatCase kFormatCases[] = {
    {"8_8_8_8 unsigned normalised", VF::k_8_8_8_8, false, false, false, 0, {0x010080FF},
     {1.0f, 128.0f / 255.0f, 0.0f, 1.0f / 255.0f}},
    {"8_8_8_8 signed, the most negative code clamped", VF::k_8_8_8_8, true, false, false, 0, {0x007F8180},
     {-1.0f, -1.0f, 1.0f, 0.0f}},
    {"8_8_8_8 signed, symmetric", VF::k_8_8_8_8, true, true, false, 0, {0xFF7F0080},
     {-1.0f, 1.0f / 255.0f, 1.0f, -1.0f / 255.0f}},
    {"8_8_8_8 integer with exponent adjust -8", VF::k_8_8_8_8, false, false, true, -8, {0x020100FF},
     {255.0f / 256.0f, 0.0f, 1.0f / 256.0f, 2.0f / 256.0f}},
    {"2_10_10_10 unsigned normalised", VF::k_2_10_10_10, false, false, false, 0, {0x600003FF},
     {1.0f, 0.0f, 512.0f / 1023.0f, 1.0f / 3.0f}},
    {"2_10_10_10 signed integer", VF::k_2_10_10_10, true, false, true, 0, {0xC00FFE01},
     {-511.0f, -1.0f, 0.0f, -1.0f}},
    {"10_11_11, w past the format reads 0", VF::k_10_11_11, false, false, false, 0, {0xFFC007FF},
     {1.0f, 0.0f, 1.0f, 0.0f}},
    {"11_11_10", VF::k_11_11_10, false, false, false, 0, {0x001003FF}, {1.0f, 1024.0f / 2047.0f, 0.0f, 0.0f}},
    {"16_16 signed normalised", VF::k_16_16, true, false, false, 0, {0x7FFF8000}, {-1.0f, 1.0f, 0.0f, 0.0f}},
    {"16_16 signed integer", VF::k_16_16, true, false, true, 0, {0x0005FFFF}, {-1.0f, 5.0f, 0.0f, 0.0f}},
    {"16_16_16_16 with constant z and w", VF::k_16_16_16_16, false, false, false, 0, {0x0000FFFF, 0xDEADBEEF},
     {1.0f, 0.0f, 0.0f, 1.0f}, "xy01"},
    {"16_16_16_16 unsigned normalised", VF::k_16_16_16_16, false, false, false, 0, {0x8000FFFF, 0x00010000},
     {1.0f, 32768.0f / 65535.0f, 0.0f, 1.0f / 65535.0f}},
    {"16_16 half floats, infinity kept", VF::k_16_16_FLOAT, false, false, false, 0, {0xFC003C00},
     {1.0f, -kInf, 0.0f, 0.0f}},
    {"16_16_16_16 half floats", VF::k_16_16_16_16_FLOAT, false, false, false, 0, {0x40003800, 0x7BFF8000},
     {0.5f, 2.0f, -0.0f, 65504.0f}},
    {"32 unsigned normalised", VF::k_32, false, false, false, 0, {0x80000000}, {0.5f, 0.0f, 0.0f, 0.0f}},
    {"32_32 signed normalised, not clamped", VF::k_32_32, true, false, false, 0, {0x80000000, 0x40000000},
     {-1.0f, 0.5f, 0.0f, 0.0f}},
    {"32_32_32_32 signed, symmetric", VF::k_32_32_32_32, true, true, false, 0,
     {0x00000000, 0xFFFFFFFF, 0x00000002, 0x40000000}, {0x1p-32f, -0x1p-32f, 0x1p-30f + 0x1p-32f, 0.5f}},
    {"32_32_32_32 unsigned integer", VF::k_32_32_32_32, false, false, true, 0, {7, 0, 65536, 1},
     {7.0f, 0.0f, 65536.0f, 1.0f}},
    {"32 float", VF::k_32_FLOAT, false, false, false, 0, {0x3FA00000}, {1.25f, 0.0f, 0.0f, 0.0f}},
    {"32_32 floats", VF::k_32_32_FLOAT, false, false, false, 0, {0xC0400000, 0x3E000000}, {-3.0f, 0.125f, 0.0f, 0.0f}},
    {"32_32_32 floats, w reads 0", VF::k_32_32_32_FLOAT, false, false, false, 0, {0x3F800000, 0x40000000, 0x40400000},
     {1.0f, 2.0f, 3.0f, 0.0f}},
    {"32_32_32_32 floats with exponent adjust 2", VF::k_32_32_32_32_FLOAT, false, false, false, 2,
     {0x3F800000, 0xC0000000, 0x3E800000, 0x00000000}, {4.0f, -8.0f, 1.0f, 0.0f}},
};

// Compares one component of a pixel with its expected value, taking the allowed error relative to
// the expected size. A NaN in actual fails on both paths.
bool Matches(float actual, float expected) {
  // Infinity and zero need equal bits: inf - inf is NaN, which would fail the tolerance test, and
  // a plain comparison would accept +0.0 where the half-float case expects -0.0.
  if (std::isinf(expected) || expected == 0.0f) return std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected);
  // The error is relative because expected values go down to 2^-32, where a fixed tolerance of
  // 1e-6 would accept even 0.
  return std::fabs(actual - expected) <= 1e-6f * std::fabs(expected);
}

// A triangle that covers only pixel i of a width x 1 target.
std::array<Vec, 3> PixelTriangle(uint32_t i, uint32_t width) {
  // Pixels are 2 / width wide in clip space, so the left edge lies a quarter of a pixel inside
  // pixel i. For width 2 the edges start at -0.75 and 0.25, while the pixel centres are -0.5 and
  // 0.5.
  float left = (2.0f * float(i) + 0.5f) / float(width) - 1.0f;
  // On the centre line y = 0 of the one-row target, three quarters of this base remain, or 2.25 /
  // width. The centre of pixel i is 0.5 / width from the left edge and the next centre 2.5 /
  // width, so just one centre is covered.
  float right = left + 3.0f / float(width);
  return {Vec{left, -1.0f, 0.0f, 1.0f}, Vec{left, 3.0f, 0.0f, 1.0f}, Vec{right, -1.0f, 0.0f, 1.0f}};
}

// Writes the two words that describe one vertex buffer. Address and size are both counted in
// words, not bytes, and index must stay within the 192 words that DrawResources allots, two for
// each constant.
void PutFetchConstant(VulkanHarness::Resources& resources, uint32_t index, uint32_t address_words,
                      uint32_t size_words, xenos::Endian endian) {
  // The low two bits of the first word hold 3 and the word address starts above them. Buffer 3's
  // attributes, at (3 << 25) + 1024, still fit into the remaining 30 bits.
  resources.fetch_constants[2 * index] = (address_words << 2) | 3;
  // The byte order shares this word with the size, so it must stay within the low two bits; the
  // four orders used here have the values 0 to 3.
  resources.fetch_constants[2 * index + 1] = (size_words << 2) | uint32_t(endian);
}

// Gives each draw a fresh state, so nothing leaks from one case into the next. Memory is four
// windows of kBufferWords words, all zero, which makes a fetch from a wrong place read 0 in most
// cases instead of the expected value.
VulkanHarness::Resources DrawResources() {
  VulkanHarness::Resources resources;
  resources.shared_memory.assign(4 * kBufferWords, 0);
  resources.shared_memory_buffer_words = kBufferWords;
  resources.fetch_constants.assign(192, 0);
  SpirvShaderTranslator::SystemConstants& constants = resources.system_constants;
  constants.vertex_index_max = 0xFFFFFF;
  // A scale of 1 leaves the positions from PixelTriangle where they are; with a scale of 0 the
  // triangles would collapse and cover nothing.
  constants.ndc_scale[0] = constants.ndc_scale[1] = constants.ndc_scale[2] = 1.0f;
  return resources;
}

// Fetch constant 0: positions; fetch constant 1: the attribute under test, to interpolator 0.
std::vector<uint32_t> FetchProgram(const FormatCase& c) {
  // Both fetches take their index from the same default source register, so position and attribute
  // come from the same vertex. The maximum of a register with itself is a plain copy, which moves
  // r1 to the position export and r2 to the interpolator.
  return MicrocodeBuilder()
      .Exec({VertexFetch({.dest = 1, .format = VF::k_32_32_32_32_FLOAT, .stride = kElementWords}),
             VertexFetch({.dest = 2,
                          .dest_swizzle = c.swizzle,
                          .const_select = 1,
                          .format = c.format,
                          .stride = kElementWords,
                          .exp_adjust = c.exp_adjust,
                          .is_signed = c.is_signed,
                          .is_integer = c.is_integer,
                          .signed_mode = c.signed_mode}),
             VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)}),
             VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(2), Reg(2)})},
            {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

uint64_t VertexModification() {
  Modification modification;
  // Bit 0 keeps interpolator 0, which FetchProgram and the second test export and the pixels show.
  modification.vertex.interpolator_mask = 1;
  modification.vertex.host_vertex_shader_type = Shader::HostVertexShaderType::kPlainVertex;
  return modification.value;
}

TEST(SpirvVertexFetchTest, EveryFormatInEveryByteOrderThroughEveryBuffer) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The layout below puts one byte order into each of four buffers, so another buffer count would
  // make its addresses meaningless; the test stops here in that case.
  ASSERT_EQ(SpirvShaderTranslator::GetSharedMemoryStorageBufferCount(harness->features().max_storage_buffer_range), 4u)
      << "the software device is expected to split guest memory into four buffers";
  const xenos::Endian kEndians[] = {xenos::Endian::kNone, xenos::Endian::k8in16, xenos::Endian::k8in32,
                                    xenos::Endian::k16in32};
  for (const FormatCase& c : kFormatCases) {
    // A fault in one byte order or one buffer shows up under its own number in the message, since
    // the order's value is also the buffer's.
    for (xenos::Endian endian : kEndians) {
      // Byte order e keeps its attributes in buffer e of guest memory.
      auto buffer = uint32_t(endian);
      VulkanHarness::Resources resources = DrawResources();
      constexpr uint32_t kWidth = 2;
      for (uint32_t i = 0; i < kWidth; ++i) {
        // The element is the same for all six vertices, but each pixel has its own triangle, so
        // vertices beyond the first three are checked too.
        std::array<Vec, 3> triangle = PixelTriangle(i, kWidth);
        for (uint32_t v = 0; v < 3; ++v) {
          uint32_t vertex = 3 * i + v;
          for (uint32_t k = 0; k < 4; ++k) {
            // Positions always go to buffer 0 as raw float bits without a swap, matching fetch
            // constant 0, which uses Endian::kNone.
            resources.shared_memory[vertex * kElementWords + k] = std::bit_cast<uint32_t>(triangle[v][k]);
            // Stores the word already swapped; the fetch swaps it again, and since swapping twice
            // restores a word, the shader sees c.words[k]. For 8-in-32 the word 0x010080FF is
            // stored as 0xFF800001.
            resources.shared_memory[buffer * kBufferWords + kAttributeWord + vertex * kElementWords + k] =
                xenos::GpuSwap(c.words[k], endian);
          }
        }
      }
      PutFetchConstant(resources, 0, 0, 3 * kWidth * kElementWords, xenos::Endian::kNone);
      // The guest address and the index into the test's memory differ. For buffer 2 the guest
      // address is (2 << 25) + 1024 = 67109888, while the words were written at 2 * 2048 + 1024 =
      // 5120, the same word 1024 of that buffer's window.
      PutFetchConstant(resources, 1, (buffer << kBufferShift) + kAttributeWord, 3 * kWidth * kElementWords, endian);
      std::string error;
      std::vector<float> pixels = DrawTranslatedVertexShader(FetchProgram(c), VertexModification(),
                                                             harness->features(), 0, 3 * kWidth, resources, kWidth, 1,
                                                             {}, error);
      // An empty result means that the draw did not happen, and error says why. It has to be
      // checked before the loop below indexes pixels.
      ASSERT_FALSE(pixels.empty()) << c.name << ": " << error;
      for (uint32_t i = 0; i < kWidth; ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
          EXPECT_TRUE(Matches(pixels[4 * i + k], c.expected[k]))
              << c.name << ", byte order " << uint32_t(endian) << ", pixel " << i << ", component " << k << ": "
              << pixels[4 * i + k] << " instead of " << c.expected[k];
        }
      }
    }
  }
}

// The source index, its rounding, the stride and the word offset together pick the element; a
// mini fetch reads on from the address of the full fetch before it.
TEST(SpirvVertexFetchTest, IndexRoundingStrideOffsetAndMiniFetch) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // Each case names the words that the two fetches must land on. Memory holds its own word index
  // as a float, so a wrong result tells which word was read instead.
  struct Case {
    const char* name;
    bool round_index;
    int32_t offset;
    float expected_x;  // element words hold their own word index as a float
    float expected_y;  // the mini fetch's word: offset + 1 past the full fetch's address
  };
  // Vertex 0 draws pixel 0; its index 0.5 (r0.x + 0.5) rounds to 1 or floors to 0; stride 4.
  const Case kCases[] = {{"floored", false, 0, 0.0f, 1.0f},
                         {"rounded", true, 0, 4.0f, 5.0f},
                         {"rounded with offset 2", true, 2, 6.0f, 7.0f}};
  // With rounding and offset 2 the full fetch reads word 1 * 4 + 2 = 6. The mini fetch has offset
  // 3 and reads word 4 + 3 = 7, so it counts from the element's start at word 4; counting from
  // word 6 would give 9.
  for (const Case& c : kCases) {
    VulkanHarness::Resources resources = DrawResources();
    std::array<Vec, 3> triangle = PixelTriangle(0, 1);
    for (uint32_t v = 0; v < 3; ++v) {
      for (uint32_t k = 0; k < 4; ++k) {
        resources.shared_memory[v * kElementWords + k] = std::bit_cast<uint32_t>(triangle[v][k]);
      }
    }
    // 32 words are enough for all three vertices: index 2.5 rounds to at most 3, and the farthest
    // word read is 3 * 4 + 3 = 15.
    for (uint32_t w = 0; w < 32; ++w) resources.shared_memory[kAttributeWord + w] = std::bit_cast<uint32_t>(float(w));
    PutFetchConstant(resources, 0, 0, 12, xenos::Endian::kNone);
    PutFetchConstant(resources, 1, kAttributeWord, 32, xenos::Endian::kNone);
    // This is c0, which the program adds to r0 to put the index exactly halfway between two
    // elements, where rounding and flooring differ.
    resources.float_constants_vertex = {0.5f, 0.5f, 0.5f, 0.5f};
    // The order of the slots matters: r3 must be computed before the fetch that uses it as its
    // index, and the mini fetch must come right after the attribute fetch, or it would continue
    // from the position fetch. "x001" zeroes y and z in r2 and r4, and "yxzw" moves the mini
    // fetch's value to y, so the sum carries the full fetch in x and the mini fetch in y.
    std::vector<uint32_t> words =
        MicrocodeBuilder()
            .Exec({VertexFetch({.dest = 1, .format = VF::k_32_32_32_32_FLOAT, .stride = kElementWords}),
                   VectorAlu(AluVectorOpcode::kAdd, RegDest(3), {Reg(0), Const(0)}),
                   VertexFetch({.dest = 2,
                                .dest_swizzle = "x001",
                                .src = 3,
                                .const_select = 1,
                                .format = VF::k_32_FLOAT,
                                .stride = kElementWords,
                                .offset = c.offset,
                                .round_index = c.round_index}),
                   VertexFetch({.dest = 4, .dest_swizzle = "x001", .format = VF::k_32_FLOAT, .offset = c.offset + 1,
                                .mini = true}),
                   VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)}),
                   VectorAlu(AluVectorOpcode::kAdd, Export(0), {Reg(2), Reg(4, "yxzw")})},
                  {.opcode = ControlFlowOpcode::kExecEnd})
            .Build();
    std::string error;
    std::vector<float> pixels =
        DrawTranslatedVertexShader(words, VertexModification(), harness->features(), 0, 3, resources, 1, 1, {}, error);
    ASSERT_FALSE(pixels.empty()) << c.name << ": " << error;
    // Exact comparison is fine here, as small whole numbers have exact float forms and adding 0
    // keeps them.
    EXPECT_EQ(pixels[0], c.expected_x) << c.name;
    EXPECT_EQ(pixels[1], c.expected_y) << c.name;
  }
}

// With guest memory in one buffer the index wraps within guest memory instead of reaching past
// the buffer. The software device offers 128 MiB per storage buffer, so this layout is checked
// by the validator and not run.
TEST(SpirvVertexFetchTest, OneBufferLayoutValidatesAndWrapsItsIndex) {
  SpirvShaderTranslator::Features features(true);
  // A storage buffer range as large as the whole guest memory is what makes the translator use a
  // single buffer.
  features.max_storage_buffer_range = SpirvShaderTranslator::kSharedMemorySize;
  // The format hardly matters for this test, as the address arithmetic is what gets inspected; the
  // first entry stands for the rest.
  std::vector<uint32_t> words = FetchProgram(kFormatCases[0]);
  SpirvShader fetching(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
  StringBuffer listing;
  // The analysis has to run before the translation, which works on an analysed shader. The listing
  // it fills is not looked at.
  fetching.AnalyzeUcode(listing);
  SpirvShaderTranslator translator(features, false, false, false, 1, 1);
  Shader::Translation& translation = *fetching.GetOrCreateTranslation(VertexModification());
  ASSERT_TRUE(translator.TranslateAnalyzedShader(translation));
  // Validity comes first, so the text searches below run on a module that the validator accepts.
  ASSERT_TRUE(orvix::test::IsValidSpirv(translation.translated_binary()));
  std::string text = orvix::test::DisassembleSpirv(translation.translated_binary());
  EXPECT_NE(text.find("OpBitwiseAnd %int %"), std::string::npos) << text;
  // 134217727 is 2^27 - 1. Guest memory of 512 MiB has 2^27 words, so an AND with this mask turns
  // word 2^27 into word 0 and leaves smaller indices alone.
  EXPECT_NE(text.find("%int_134217727 = OpConstant %int 134217727"), std::string::npos) << text;
  // With one buffer there is nothing to choose between, so no switch over buffers may remain in
  // the module.
  EXPECT_EQ(text.find("OpSwitch"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvix::graphics
