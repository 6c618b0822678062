// Fixture of the describe tests: a scratch text pool for the test's life, zeroed generator
// contexts in the game heap, the describe call through the class table, and the section lines
// read back by the formats that wrote them (a tag, then the values in order).
#pragma once

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/scratch_text_pool.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/describe_lines.h"

namespace tarn::test {

using Fields = std::vector<std::string>;

inline std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) out.push_back(part);
  if (!text.empty() && text.back() == separator) out.push_back("");
  return out;
}

class DescribeTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    ASSERT_TRUE(types::ScratchTextPoolCreate());
  }
  void TearDown() override {
    if (*types::g_scratch_text_pool_pointer != 0) types::ScratchTextPoolDestroy();
    DefinitionTest::TearDown();
  }

  uint32_t NewContext() {
    const uint32_t context = core::NewLocked(sizeof(render::ShaderGenContext));
    EXPECT_NE(context, 0u);
    orvix::console::GuestMemset(context, 0, sizeof(render::ShaderGenContext));
    return context;
  }
  render::ShaderGenContext& Context(uint32_t context) { return At<render::ShaderGenContext>(context); }

  uint32_t Describe(uint32_t object, uint32_t context) {
    return types::CallSlot<uint32_t>(object, types::kSlotDescribe, context);
  }
  uint32_t PoolUsed() { return At<types::ScratchTextPool>(*types::g_scratch_text_pool_pointer).used; }

  std::string Section(uint32_t context, uint32_t k) {
    const char* text = Context(context).sections[k];
    return std::string(text, strnlen(text, render::kSectionSize));
  }
  // The section's lines, each split into its tag and values.
  std::vector<Fields> Lines(uint32_t context, uint32_t k) {
    std::vector<Fields> out;
    for (const std::string& line : SplitOn(Section(context, k), '\n')) {
      if (!line.empty()) out.push_back(ReadLine(line));
    }
    return out;
  }
  // The lines of section k that the tag's format reads (a line several formats read counts for
  // each of them), each as the tag and its values.
  std::vector<Fields> Tagged(uint32_t context, uint32_t k, const std::string& tag) {
    std::vector<Fields> out;
    for (const std::string& line : SplitOn(Section(context, k), '\n')) {
      if (line.empty()) continue;
      if (auto values = Match(tag, line + "\n")) {
        out.push_back(*values);
      } else if (LineFormats().count(tag) == 0) {
        Fields f = ReadLine(line);
        if (f[0] == tag) out.push_back(f);
      }
    }
    return out;
  }
  std::string Name(uint32_t object, uint32_t output = 0) {
    const char* name = At<types::TypeDescriptor>(object).output_name[output];
    return std::string(name, strnlen(name, types::kOutputNameSize));
  }
  void SetName(uint32_t object, const std::string& name, uint32_t output = 0) {
    std::snprintf(At<types::TypeDescriptor>(object).output_name[output], types::kOutputNameSize, "%s", name.c_str());
  }
  void SetFloat(uint32_t object, uint32_t offset, float value) { At<orvix::be<float>>(object + offset) = value; }
  void SetWord(uint32_t object, uint32_t offset, uint32_t value) { At<orvix::be<uint32_t>>(object + offset) = value; }
  types::DefinitionInput& Input(uint32_t object, uint32_t k) {
    return At<types::DefinitionInput>(At<types::TypeDescriptor>(object).inputs + 20 * k);
  }
  // Connects input k straight to output of source (width code kind), bypassing the connection
  // rules, so that every swizzle kind and width can be tried.
  void Wire(uint32_t object, uint32_t k, uint32_t source, uint32_t output, uint32_t selector, uint32_t kind) {
    At<types::TypeDescriptor>(source).output_kind[output < 4 ? output : 0] = kind;
    types::DefinitionInput& in = Input(object, k);
    in.source = source;
    in.source_output = output;
    in.selector = selector;
  }
};

}  // namespace tarn::test
