// Uniform blocks of guest draws read through a run-time index: the rewritten module is valid, each
// block is an array of one read at an index the shader computes from its stage's built-in input,
// and a module the rewrite cannot read whole is left as it was. The draws themselves are in
// guest_draw_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/metal/src/spirv_words.h"
#include "platform/metal/src/uniform_blocks.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"

namespace orvix::metal::test {
namespace {

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// A vertex stage whose position's x is a float of a uniform block (set 0, binding 0), read by
// `loads` access chains; with whole_load, the block is loaded whole as well.
std::vector<uint32_t> UniformVertexShader(int loads, bool whole_load) {
  orvix::test::StageModule m(spv::ExecutionModelVertex);
  auto& b = m.b;
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id block = b.makeStructType({type_float, m.type_uint}, "Constants");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addMemberDecoration(block, 1, spv::DecorationOffset, 4);
  b.addDecoration(block, spv::DecorationBlock);
  const spv::Id constants = m.Variable(spv::StorageClassUniform, block, "constants");
  b.addDecoration(constants, spv::DecorationDescriptorSet, 0);
  b.addDecoration(constants, spv::DecorationBinding, 0);
  const spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);
  spv::Id x = b.makeFloatConstant(0.0f);
  for (int i = 0; i < loads; ++i) {
    auto chain = std::make_unique<spv::Instruction>(
        b.getUniqueId(), b.makePointer(spv::StorageClassUniform, type_float), spv::OpAccessChain);
    chain->addIdOperand(constants);
    chain->addIdOperand(b.makeIntConstant(0));
    const spv::Id pointer = chain->getResultId();
    b.getBuildPoint()->addInstruction(std::move(chain));
    x = b.createBinOp(spv::OpFAdd, type_float, x, b.createLoad(pointer, spv::NoPrecision));
  }
  if (whole_load) b.createLoad(constants, spv::NoPrecision);
  const spv::Id zero = b.makeFloatConstant(0.0f), one = b.makeFloatConstant(1.0f);
  b.createStore(b.createCompositeConstruct(m.type_float4, {x, zero, zero, one}), position);
  return Words(m.Finish());
}

struct Rewritten {
  bool capability = false;
  size_t uniform_blocks = 0;      // uniform variables whose pointee is an array of one block
  size_t chains = 0;              // access chains into them
  size_t chains_at_the_zero = 0;  // of those, the ones whose first index is the computed zero
  std::set<uint32_t> interface;
  std::map<uint32_t, uint32_t> builtin_of;
};

// What the rewrite made of the uniform blocks, read back from the module.
Rewritten ReadBack(const std::vector<uint32_t>& words) {
  Rewritten r;
  std::vector<detail::SpirvInstruction> instructions;
  if (!detail::SpirvInstructions(words, &instructions)) return r;
  std::map<uint32_t, uint32_t> pointee, array_element, constant_value;
  std::set<uint32_t> blocks, arrays_of_one_block, variables, zeros;
  std::map<uint32_t, uint32_t> shifted_by;  // right shift result -> its shift's constant
  for (const detail::SpirvInstruction& in : instructions) {
    const uint32_t* w = &words[in.at];
    if (in.op == spv::OpCapability && w[1] == spv::CapabilityUniformBufferArrayDynamicIndexing) r.capability = true;
    if (in.op == spv::OpDecorate && in.length == 3 && w[2] == spv::DecorationBlock) blocks.insert(w[1]);
    if (in.op == spv::OpDecorate && in.length == 4 && w[2] == spv::DecorationBuiltIn) r.builtin_of[w[1]] = w[3];
    if (in.op == spv::OpEntryPoint) {
      for (uint32_t i = 3; i < in.length; ++i) r.interface.insert(w[i]);
    }
    if (in.op == spv::OpConstant && in.length == 4) constant_value[w[2]] = w[3];
    if (in.op == spv::OpTypeArray && blocks.count(w[2]) && constant_value[w[3]] == 1) arrays_of_one_block.insert(w[1]);
    if (in.op == spv::OpTypePointer && w[2] == spv::StorageClassUniform) pointee[w[1]] = w[3];
    if (in.op == spv::OpVariable && w[3] == spv::StorageClassUniform && arrays_of_one_block.count(pointee[w[1]])) {
      variables.insert(w[2]);
      ++r.uniform_blocks;
    }
    if (in.op == spv::OpShiftRightLogical && constant_value[w[4]] == 31) zeros.insert(w[2]);
    if ((in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain) && variables.count(w[3])) {
      ++r.chains;
      if (in.length > 4 && zeros.count(w[4])) ++r.chains_at_the_zero;
    }
  }
  return r;
}

TEST(UniformBlocksTest, UniformBlocksBecomeArraysOfOneReadAtAZeroTheStageComputes) {
  const struct {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t builtin;
    size_t chains;
  } kCases[] = {
      {"fragment, SPIR-V 1.5, uniforms alone", Words(orvix::test::UniformBranchFragmentShader(true, false, true)),
       spv::BuiltInFragCoord, 1},
      {"fragment, SPIR-V 1.5, beside guest memory", Words(orvix::test::UniformBranchFragmentShader(true, true, true)),
       spv::BuiltInFragCoord, 1},
      {"fragment, SPIR-V 1.0", Words(orvix::test::UniformBranchFragmentShader(true, false, false)),
       spv::BuiltInFragCoord, 1},
      {"vertex, three reads", UniformVertexShader(3, false), spv::BuiltInInstanceIndex, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(orvix::test::IsValidSpirv(Bytes(c.words)));
    std::vector<uint32_t> rewritten;
    ASSERT_TRUE(detail::WithUniformsIndexed(c.words, &rewritten));
    EXPECT_TRUE(orvix::test::IsValidSpirv(Bytes(rewritten)));
    const Rewritten r = ReadBack(rewritten);
    EXPECT_TRUE(r.capability);
    EXPECT_EQ(r.uniform_blocks, 1u);
    EXPECT_EQ(r.chains, c.chains);
    EXPECT_EQ(r.chains_at_the_zero, c.chains);
    // The stage's built-in input is declared and listed by the entry point.
    size_t builtins = 0;
    for (const auto& [variable, builtin] : r.builtin_of) {
      if (builtin == c.builtin) {
        ++builtins;
        EXPECT_TRUE(r.interface.count(variable));
      }
    }
    EXPECT_EQ(builtins, 1u);
  }
}

TEST(UniformBlocksTest, AModuleTheRewriteCannotReadWholeIsLeftAsItWas) {
  std::vector<uint32_t> truncated = Words(orvix::test::UniformBranchFragmentShader(true, false, true));
  truncated.resize(truncated.size() - 1);
  truncated.back() = 0xFFFF0000u | spv::OpNop;  // an instruction past the end
  const struct {
    const char* name;
    std::vector<uint32_t> words;
  } kCases[] = {
      {"no uniform block", Words(orvix::test::UniformBranchFragmentShader(false, true, true))},
      {"an instruction past the end", truncated},
      {"a block loaded whole", UniformVertexShader(1, true)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> rewritten;
    EXPECT_FALSE(detail::WithUniformsIndexed(c.words, &rewritten));
    EXPECT_EQ(rewritten, c.words);
  }
}

}  // namespace
}  // namespace orvix::metal::test
