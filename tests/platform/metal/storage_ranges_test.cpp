// Guest memory bound in ranges: the translated shaders' loads, stores and atomics of guest memory,
// rewritten to go to the range that holds their word, stay valid SPIR-V; a module that cannot be
// read, or that asks for no ranges, is left as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "platform/metal/src/storage_ranges.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::metal::detail {
namespace {

using namespace graphics::test;  // NOLINT: the assembler's vocabulary
using graphics::Shader;
using graphics::SpirvShaderTranslator;

std::vector<uint32_t> Translated(const std::vector<uint32_t>& code, Shader::HostVertexShaderType host_type) {
  SpirvShaderTranslator translator(orvix::test::ProductionFeatures(), false, false, false, 1, 1);
  graphics::SpirvShader shader(graphics::xenos::ShaderType::kVertex, 0, code.data(), code.size(), std::endian::little);
  graphics::StringBuffer listing;
  shader.AnalyzeUcode(listing);
  SpirvShaderTranslator::Modification modification;
  modification.vertex.host_vertex_shader_type = host_type;
  Shader::Translation& translation = *shader.GetOrCreateTranslation(modification.value);
  if (!translator.TranslateAnalyzedShader(translation)) return {};
  return orvix::test::SpirvWords(translation.translated_binary());
}

// Its position fetched from guest memory.
std::vector<uint32_t> VertexFetchProgram() {
  return MicrocodeBuilder()
      .Exec({VertexFetch({.dest = 1, .format = graphics::xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = 4}),
             VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
            {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

// A memory export: eA from c0 and c1, eM0 and eM1 from c2 and c3, stored with masked atomics.
std::vector<uint32_t> ExportProgram() {
  return MicrocodeBuilder()
      .Cf(CfAlloc(graphics::ucode::AllocType::kMemExport, 1))
      .Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0, "wxww"), Const(1), Const(0)}),
             VectorAlu(AluVectorOpcode::kAdd, Export(33), {Const(2), Reg(0, "xwww")}),
             VectorAlu(AluVectorOpcode::kMax, Export(34), {Const(3), Const(3)})},
            {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(StorageRangesTest, TranslatedLoadsStoresAndAtomicsOfGuestMemoryAreValidInRanges) {
  struct Case {
    const char* name;
    std::vector<uint32_t> code;
    Shader::HostVertexShaderType host_type;
  };
  const Case kCases[] = {
      {"a vertex fetch", VertexFetchProgram(), Shader::HostVertexShaderType::kPlainVertex},
      {"a memory export", ExportProgram(), Shader::HostVertexShaderType::kMemExportCompute},
  };
  for (const Case& c : kCases) {
    const std::vector<uint32_t> translated = Translated(c.code, c.host_type);
    ASSERT_FALSE(translated.empty()) << c.name;
    // 512 MiB of guest memory in the software device's 128 MiB ranges, and in 256 MiB ones.
    for (uint32_t word_shift : {25u, 26u}) {
      const uint32_t ranges = RangesFor(VkDeviceSize(512) << 20, word_shift);
      SCOPED_TRACE(std::string(c.name) + ", ranges of 2^" + std::to_string(word_shift) + " words");
      std::vector<SplitBinding> split;
      const std::vector<uint32_t> rewritten = WithStorageRanges(translated, word_shift, {{0, 0, ranges}}, &split);
      ASSERT_EQ(split.size(), 1u);
      EXPECT_EQ(split[0].set, 0u);
      EXPECT_EQ(split[0].binding, 0u);
      EXPECT_EQ(split[0].ranges, 512u >> (word_shift - 18));
      EXPECT_GT(split[0].first_extra, 0u);
      EXPECT_NE(rewritten, translated);
      EXPECT_TRUE(orvix::test::IsValidSpirv(Bytes(rewritten)));
      const std::string text = orvix::test::DisassembleSpirv(Bytes(rewritten));
      EXPECT_NE(text.find("OpSwitch"), std::string::npos);
    }
    std::vector<SplitBinding> split;
    EXPECT_EQ(WithStorageRanges(translated, 25, {}, &split), translated) << c.name << ": no buffer past the limit";
    EXPECT_EQ(WithStorageRanges(translated, 25, {{0, 5, 4}}, &split), translated) << c.name << ": another binding";
    EXPECT_TRUE(split.empty());
  }
}

// A block whose length is read, besides a word, cannot be cut into ranges: the module stays whole.
TEST(StorageRangesTest, ABlockUsedOtherwiseThanByWordStaysWhole) {
  orvix::test::StageModule m(spv::ExecutionModelVertex);
  spv::Builder& b = m.b;
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id memory = orvix::test::DeclareWordBlock(m, 0, 0);
  const spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);
  auto length = std::make_unique<spv::Instruction>(b.getUniqueId(), m.type_uint, spv::OpArrayLength);
  length->addIdOperand(memory);
  length->addImmediateOperand(0);
  const spv::Id words = length->getResultId();
  b.getBuildPoint()->addInstruction(std::move(length));
  const spv::Id x = orvix::test::LoadMemoryFloat(m, memory, b.makeIntConstant(5), type_float);
  const spv::Id y = b.createUnaryOp(spv::OpConvertUToF, type_float, words);
  b.createStore(b.createCompositeConstruct(m.type_float4, {x, y, x, y}), position);
  const std::vector<uint32_t> module = orvix::test::SpirvWords(m.Finish());
  ASSERT_TRUE(orvix::test::IsValidSpirv(Bytes(module)));
  std::vector<SplitBinding> split;
  EXPECT_EQ(WithStorageRanges(module, 25, {{0, 0, 4}}, &split), module);
  EXPECT_TRUE(split.empty());
}

TEST(StorageRangesTest, AModuleThatCannotBeReadIsLeftAsItWas) {
  std::vector<uint32_t> translated = Translated(VertexFetchProgram(), Shader::HostVertexShaderType::kPlainVertex);
  ASSERT_GT(translated.size(), 8u);
  translated.back() = 2u << 16 | 56;  // OpFunctionEnd made two words long: it runs past the end
  std::vector<SplitBinding> split;
  EXPECT_EQ(WithStorageRanges(translated, 25, {{0, 0, 4}}, &split), translated);
  EXPECT_TRUE(split.empty());
}

}  // namespace
}  // namespace orvix::metal::detail
