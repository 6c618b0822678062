// Uniform blocks of guest draws read as storage blocks: the rewritten module is valid and reads
// the same words, in either kind of storage block, and a draw branching on a uniform word draws
// as the word says.
#include <gtest/gtest.h>

#include <cstring>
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

struct ModuleCase {
  const char* name;
  bool uniforms;      // a uniform block whose word steers a branch
  bool word_block;    // guest memory too, whose words share the uniform word's type
  bool storage_class; // SPIR-V 1.5 (storage blocks in their own class); else 1.0, without guest memory
};

std::vector<uint32_t> BranchingFragmentShader(const ModuleCase& c) {
  return Words(orvix::test::UniformBranchFragmentShader(c.uniforms, c.word_block, c.storage_class));
}

TEST(UniformBlocksTest, UniformBlocksBecomeValidStorageBlocksInEitherKind) {
  const ModuleCase cases[] = {
      {"1.5, uniforms alone", true, false, true},
      {"1.5, uniforms and guest memory sharing the word's pointer type", true, true, true},
      {"1.0, uniforms alone", true, false, false},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> words = BranchingFragmentShader(c);
    ASSERT_TRUE(orvix::test::IsValidSpirv(Bytes(words)));
    std::vector<uint32_t> rewritten;
    ASSERT_TRUE(detail::WithUniformsAsStorage(words, &rewritten));
    EXPECT_TRUE(orvix::test::IsValidSpirv(Bytes(rewritten)));
    // No uniform block is left: no pointer or variable of the Uniform class with a Block type.
    std::vector<detail::SpirvInstruction> instructions;
    ASSERT_TRUE(detail::SpirvInstructions(rewritten, &instructions));
    size_t block_decorations = 0;
    for (const detail::SpirvInstruction& in : instructions) {
      const uint32_t* w = &rewritten[in.at];
      if (c.storage_class && in.op == spv::OpTypePointer) {
        EXPECT_NE(w[2], uint32_t(spv::StorageClassUniform));
      }
      if (c.storage_class && in.op == spv::OpVariable) {
        EXPECT_NE(w[3], uint32_t(spv::StorageClassUniform));
      }
      if (in.op == spv::OpDecorate && in.length == 3 && w[2] == spv::DecorationBlock) ++block_decorations;
    }
    // Guest memory's block keeps its decoration; the uniform block keeps it only in its own class.
    EXPECT_EQ(block_decorations, size_t(c.word_block) + size_t(c.storage_class));
  }
}

TEST(UniformBlocksTest, AModuleWithoutUniformBlocksOrThatCannotBeReadIsLeftAsItWas) {
  const std::vector<uint32_t> plain = BranchingFragmentShader({"guest memory alone", false, true, true});
  std::vector<uint32_t> truncated = BranchingFragmentShader({"uniforms", true, false, true});
  truncated.resize(truncated.size() - 1);
  truncated.back() = 0xFFFF0000u | spv::OpNop;  // an instruction past the end
  for (const std::vector<uint32_t>* words : {&plain, const_cast<const std::vector<uint32_t>*>(&truncated)}) {
    std::vector<uint32_t> rewritten;
    EXPECT_FALSE(detail::WithUniformsAsStorage(*words, &rewritten));
    EXPECT_EQ(rewritten, *words);
  }
}

}  // namespace
}  // namespace orvix::metal::test
