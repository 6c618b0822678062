// Memory export, translated as a memory-export kernel and run on the software Vulkan device: the
// words that reach guest memory, byte for byte, for every kind of element format, byte order,
// stream bound and address. Invocation i exports to element index + i of the stream, eM0 taking
// i more than its constant.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Modification = SpirvShaderTranslator::Modification;

// The float-format case expects this exact bit pattern, 0x7FC00000, to reach memory, while the
// fixed-point case expects a zero byte for it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Four equal bytes, so a write that spills into a neighbouring byte or halfword shows up whatever
// the element size or byte order.
constexpr uint32_t kUntouched = 0xCDCDCDCD;
constexpr uint32_t kMemoryWords = 1024;

// eA.z of a stream: element format, byte order and flags.
constexpr uint32_t StreamFormat(uint32_t format, uint32_t endian = 0, bool is_signed = false, bool integer = false,
                                bool swap_red_blue = false) {
  // The upper byte 0x4B is the marker, so StreamFormat(6) gives 0x4B000600 and StreamFormat(2, 0,
  // true) gives 0x4B010200. The arguments are not masked: an endian above 7 would run into the
  // format bits.
  return 0x4B000000u | endian | (format << 8) | (is_signed ? 1u << 16 : 0) | (integer ? 1u << 17 : 0) |
         (swap_red_blue ? 1u << 19 : 0);
}
// eA of a stream of count elements at word base, from element index.
constexpr std::array<uint32_t, 4> Stream(uint32_t base_words, uint32_t index, uint32_t format_word,
                                         uint32_t count = 8) {
  // Read as a float, 0x4B000000 is 2^23, where neighbouring floats are exactly 1 apart. Adding the
  // float i to 0x4B000000 | index therefore adds i to the integer in the low bits: 0x4B000003 plus
  // 1.0 is 0x4B000004. This is what lets the shader step the element index with a multiply-add.
  return {0x40000000u | base_words, 0x4B000000u | index, format_word, 0x4B000000u | count};
}

// eA = (0, i, 0, 0) * c1 + c0 (c1 is all ones; eA is written by a multiply-add on its stream
// constant), eM0 = c2 + (i, 0, 0, 0), eM1 = c3 when the case has one; flushed at the end of the
// kernel.
std::vector<uint32_t> ExportProgram(bool with_eM1) {
  // Only the y component may receive a nonzero product. Anything added to x, z or w would alter
  // the bits of the base, format or count.
  std::vector<Slot> slots = {VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0, "wxww"), Const(1), Const(0)}),
                             VectorAlu(AluVectorOpcode::kAdd, Export(33), {Const(2), Reg(0, "xwww")})};
  // The maximum of c3 with itself is a plain copy. Without this slot the second element is never
  // exported, and cases with no eM1 expect its word to stay untouched.
  if (with_eM1) slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(34), {Const(3), Const(3)}));
  return MicrocodeBuilder()
      .Cf(CfAlloc(ucode::AllocType::kMemExport, 1))
      .Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

// Each case gets its own program, translation and prefilled memory, so no case sees another's
// writes. Formats, bounds and addresses reach the shader as constants, so cases with the same
// exports run the same microcode.
TEST(SpirvMemoryExportTest, StreamsReachGuestMemoryByteExactly) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  struct Case {
    const char* name;
    std::array<uint32_t, 4> ea;
    Vec eM0;
    std::optional<Vec> eM1 = std::nullopt;
    std::map<uint32_t, uint32_t> expected = {};  // word -> value; every other word is untouched
    uint32_t invocations = 1;
    uint32_t exporting_invocations = 1;  // the kernel's vertex count
    uint32_t buffer_words = 0;           // the harness's window of each guest-memory buffer
  };
  // Expected words follow from element size and packing. The first case starts at word 0x10 + 2,
  // and 0.5 becomes 127.5, stored as 0x80, giving 0xFF8000FF with red in the lowest byte. For
  // signed bytes, -0.5 x 127 = -63.5 becomes -64, 0xC0. The split-memory base 0x02000001 is one
  // word past 128 MiB, so it lands at word 1 of the second 256-word window, 257. The wrapping base
  // 0x08000010 is 0x10 words past 512 MiB.
  const Case kCases[] = {
      {"two elements of a colour stream", {0x40000010, 0x4B000002, 0x4B000600, 0x4B000004}, {1, 0, 0.5f, 1},
       Vec{0, 1, 0, 0.2f}, {{0x12, 0xFF8000FF}, {0x13, 0x3300FF00}}},
      {"the element count ends the stream", Stream(0x10, 3, StreamFormat(6), 4), {1, 0, 0.5f, 1}, Vec{0, 1, 0, 0.2f},
       {{0x13, 0xFF8000FF}}},
      {"red and blue swapped", Stream(0x10, 0, StreamFormat(6, 0, false, false, true)), {1, 0, 0, 1}, std::nullopt,
       {{0x10, 0xFFFF0000}}},
      {"signed normalised bytes round away from zero", Stream(0x10, 1, StreamFormat(2, 0, true)), {-1, 0, 0, 0},
       Vec{-0.5f, 0, 0, 0}, {{0x10, 0xCDC081CD}}},
      {"NaN in a fixed-point format stores 0", Stream(0x10, 0, StreamFormat(6)), {kNaN, 1, 1, 1}, std::nullopt,
       {{0x10, 0xFFFFFF00}}},
      {"NaN in a float format is kept", Stream(0x10, 0, StreamFormat(36)), {kNaN, 0, 0, 0}, std::nullopt,
       {{0x10, 0x7FC00000}}},
      {"5_6_5 in the upper half of a word", Stream(0x10, 1, StreamFormat(4)), {1, 0.5f, 0, 0}, std::nullopt,
       {{0x10, 0x041FCDCD}}},
      {"half floats", Stream(0x10, 0, StreamFormat(32)), {1, -2, 0.5f, 65504}, std::nullopt,
       {{0x10, 0xC0003C00}, {0x11, 0x7BFF3800}}},
      {"unsigned integers, 10_10_10_2", Stream(0x10, 0, StreamFormat(7, 0, false, true)), {1023, 0, 512, 3},
       std::nullopt, {{0x10, 0xE00003FF}}},
      {"16_16_16_16 signed normalised", Stream(0x10, 0, StreamFormat(26, 0, true)), {1, -1, 0.5f, -0.25f},
       std::nullopt, {{0x10, 0x80017FFF}, {0x11, 0xE0004000}}},
      {"8-in-32 byte order", Stream(0x10, 0, StreamFormat(36, 2)), {1, 0, 0, 0}, std::nullopt, {{0x10, 0x0000803F}}},
      {"8-in-16 byte order", Stream(0x10, 0, StreamFormat(31, 1)), {1, -2, 0, 0}, std::nullopt,
       {{0x10, 0x00C0003C}}},
      {"8-in-64 byte order", Stream(0x10, 0, StreamFormat(37, 4)), {1, 2, 0, 0}, std::nullopt,
       {{0x10, 0x00000040}, {0x11, 0x0000803F}}},
      {"8-in-128 byte order", Stream(0x10, 0, StreamFormat(38, 5)), {1, 2, 3, 4}, std::nullopt,
       {{0x10, 0x00008040}, {0x11, 0x00004040}, {0x12, 0x00000040}, {0x13, 0x0000803F}}},
      {"an eA without its markers stores nothing", {0x00000010, 0x4B000000, StreamFormat(36), 0x4B000008},
       {1, 0, 0, 0}},
      {"an unknown format stores nothing", Stream(0x10, 0, StreamFormat(63)), {1, 1, 1, 1}},
      {"neighbouring bytes of several invocations", Stream(0x10, 0, StreamFormat(2, 0, false, true)), {16, 0, 0, 0},
       std::nullopt, {{0x10, 0x13121110}, {0x11, 0x17161514}}, 8, 8},
      {"invocations past the kernel's vertex count export nothing", Stream(0x10, 0, StreamFormat(2, 0, false, true)),
       {16, 0, 0, 0}, std::nullopt, {{0x10, 0x13121110}, {0x11, 0xCDCDCD14}}, 8, 5},
      {"the second buffer of a split guest memory", Stream(0x02000001, 0, StreamFormat(36)), {1, 0, 0, 0},
       std::nullopt, {{256 + 1, 0x3F800000}}, 1, 1, 256},
      {"an address past guest memory wraps into it", Stream(0x08000010, 0, StreamFormat(36)), {1, 0, 0, 0},
       std::nullopt, {{0x10, 0x3F800000}}},
  };
  for (const Case& c : kCases) {
    std::vector<uint32_t> words = ExportProgram(c.eM1.has_value());
    SpirvShader shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
    StringBuffer listing;
    shader.AnalyzeUcode(listing);
    Modification modification;
    modification.vertex.host_vertex_shader_type = Shader::HostVertexShaderType::kMemExportCompute;
    SpirvShaderTranslator translator(harness->features(), false, false, false, 1, 1);
    Shader::Translation& translation = *shader.GetOrCreateTranslation(modification.value);
    // ASSERT leaves the whole test, so a failed translation also skips the cases after it; the
    // name tells which one stopped it.
    ASSERT_TRUE(translator.TranslateAnalyzedShader(translation)) << c.name;
    ASSERT_TRUE(orvix::test::IsValidSpirv(translation.translated_binary())) << c.name;

    VulkanHarness::Resources resources;
    resources.shared_memory.assign(kMemoryWords, kUntouched);
    resources.shared_memory_buffer_words = c.buffer_words;
    resources.system_constants.vertex_index_max = 0xFFFFFF;
    // Differs from the dispatched count in one case: 8 invocations run but 5 count, so bytes 0x10
    // to 0x14 are written and three bytes of word 0x11 keep their fill.
    resources.system_constants.compute_memexport_vertex_count = c.exporting_invocations;
    Vec eA;
    // The bits are copied, not converted: a numeric conversion of 0x4B000002 would lose the marker
    // and index layout.
    for (uint32_t k = 0; k < 4; ++k) eA[k] = std::bit_cast<float>(c.ea[k]);
    Vec eM1 = c.eM1.value_or(Vec{});
    // Four floats per constant, in the order c0 to c3 that ExportProgram reads: eA, the ones, eM0,
    // eM1. A missing eM1 leaves zeros that the program does not read.
    resources.float_constants_vertex = {eA[0],    eA[1],    eA[2],    eA[3],    1,      1,      1,      1,
                                        c.eM0[0], c.eM0[1], c.eM0[2], c.eM0[3], eM1[0], eM1[1], eM1[2], eM1[3]};
    std::string error;
    ASSERT_TRUE(harness->Dispatch(translation.translated_binary(), c.invocations, resources, error))
        << c.name << ": " << error;
    // Scanning every word, not just the expected ones, catches stray writes; an empty map demands
    // that nothing was stored.
    for (uint32_t w = 0; w < kMemoryWords; ++w) {
      auto expected = c.expected.find(w);
      uint32_t value = expected == c.expected.end() ? kUntouched : expected->second;
      EXPECT_EQ(resources.shared_memory[w], value) << c.name << ", word 0x" << std::hex << w;
    }
  }
}

// The one-buffer layout that hosts with a large storage-buffer range use: the software device
// offers 128 MiB per buffer, so it is judged by the validator and not run.
TEST(SpirvMemoryExportTest, OneBufferLayoutValidates) {
  std::vector<uint32_t> words = ExportProgram(true);
  SpirvShader shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
  StringBuffer listing;
  shader.AnalyzeUcode(listing);
  SpirvShaderTranslator::Features features(true);
  // Raising the range to the full guest memory size selects the single-buffer layout.
  features.max_storage_buffer_range = SpirvShaderTranslator::kSharedMemorySize;
  // One analysed shader serves all three host types, each with its own translation looked up by
  // modification value.
  for (auto host_type : {Shader::HostVertexShaderType::kMemExportCompute, Shader::HostVertexShaderType::kPlainVertex,
                         Shader::HostVertexShaderType::kPointSprite}) {
    Modification modification;
    modification.vertex.host_vertex_shader_type = host_type;
    SpirvShaderTranslator translator(features, false, false, false, 1, 1);
    Shader::Translation& translation = *shader.GetOrCreateTranslation(modification.value);
    ASSERT_TRUE(translator.TranslateAnalyzedShader(translation));
    ASSERT_TRUE(orvix::test::IsValidSpirv(translation.translated_binary())) << uint32_t(host_type);
    std::string text = orvix::test::DisassembleSpirv(translation.translated_binary());
    // The element format is a run-time constant, so the module cannot be specialised to whole-word
    // stores. An atomic And can clear a narrow element's bits and an Or can fill them while
    // neighbours in the same word survive.
    EXPECT_NE(text.find("OpAtomicAnd"), std::string::npos);
    EXPECT_NE(text.find("OpAtomicOr"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvix::graphics
