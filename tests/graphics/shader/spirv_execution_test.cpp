// Translated shaders and hand-built stage pairs run on the software Vulkan device through the
// test harness, with the translator's resource layout.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "orvix/graphics/pipeline/shader/spirv_builder.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::IsValidSpirv;
using orvix::test::PassThroughVertexShader;
using orvix::test::StageModule;
using orvix::test::VulkanHarness;
using HostVertexShaderType = Shader::HostVertexShaderType;
using xenos::ShaderType;

std::vector<uint8_t> PassThroughPixelShader() {
  StageModule m(spv::ExecutionModelFragment);
  SpirvBuilder& b = m.b;
  spv::Id input = m.Variable(spv::StorageClassInput, m.type_float4, "vn_in_colour", 0);
  b.addDecoration(input, spv::DecorationFlat);
  spv::Id output = m.Variable(spv::StorageClassOutput, m.type_float4, "vn_out_color_0", 0);
  b.createStore(b.createLoad(input, spv::NoPrecision), output);
  return m.Finish();
}

TEST(SpirvExecutionTest, PassThroughPairDrawsTheKnownColour) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  std::vector<uint8_t> vertex_shader = PassThroughVertexShader();
  std::vector<uint8_t> pixel_shader = PassThroughPixelShader();
  ASSERT_TRUE(IsValidSpirv(vertex_shader));
  ASSERT_TRUE(IsValidSpirv(pixel_shader));
  // Values no rounding to a narrower format would keep.
  const float colour[4] = {0.1f, -2.5f, 1.0f / 3.0f, 65504.25f};
  VulkanHarness::Resources resources;
  for (uint32_t i = 0; i < 4; ++i) resources.shared_memory[i] = std::bit_cast<uint32_t>(colour[i]);
  std::vector<float> pixels;
  std::string error;
  ASSERT_TRUE(harness->Draw(vertex_shader, pixel_shader, 3, resources, 4, 3, pixels, error)) << error;
  ASSERT_EQ(pixels.size(), 4u * 3u * 4u);
  for (size_t pixel = 0; pixel < 12; ++pixel) {
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(std::bit_cast<uint32_t>(pixels[pixel * 4 + c]), std::bit_cast<uint32_t>(colour[c]))
          << "pixel " << pixel << " component " << c;
    }
  }
}

// A kernel that counts in guest memory dword 0 until dword 1 is not 0, which it never is. The
// software device ends a loop after some 2^16 turns, so it takes many work groups to keep it busy.
std::vector<uint8_t> EndlessKernel() {
  StageModule m(spv::ExecutionModelGLCompute);
  SpirvBuilder& b = m.b;
  spv::Id array = b.makeRuntimeArray(m.type_uint);
  b.addDecoration(array, spv::DecorationArrayStride, 4);
  spv::Id block = b.makeStructType({array}, "VnSharedMemory");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addDecoration(block, spv::DecorationBlock);
  spv::Id memory = m.Variable(spv::StorageClassStorageBuffer, block, "vn_shared_memory");
  b.addDecoration(memory, spv::DecorationDescriptorSet, 0);
  b.addDecoration(memory, spv::DecorationBinding, 0);
  spv::Id pointer_type = b.makePointer(spv::StorageClassStorageBuffer, m.type_uint);
  auto element = [&](unsigned index) {
    auto chain = std::make_unique<spv::Instruction>(b.getUniqueId(), pointer_type, spv::OpAccessChain);
    chain->addIdOperand(memory);
    chain->addIdOperand(b.makeIntConstant(0));
    chain->addIdOperand(b.makeUintConstant(index));
    spv::Id pointer = chain->getResultId();
    b.getBuildPoint()->addInstruction(std::move(chain));
    return pointer;
  };

  auto* header = new spv::Block(b.getUniqueId(), *m.main);
  auto* body = new spv::Block(b.getUniqueId(), *m.main);
  auto* continue_block = new spv::Block(b.getUniqueId(), *m.main);
  auto* merge = new spv::Block(b.getUniqueId(), *m.main);
  b.createBranch(header);
  m.main->addBlock(header);
  b.setBuildPoint(header);
  b.createLoopMerge(merge, continue_block, spv::LoopControlMaskNone, {});
  b.createBranch(body);
  m.main->addBlock(body);
  b.setBuildPoint(body);
  // Atomics, so that the compiler can neither hoist the test out of the loop nor drop the loop.
  spv::Id scope = b.makeUintConstant(spv::ScopeDevice);
  spv::Id relaxed = b.makeUintConstant(spv::MemorySemanticsMaskNone);
  b.createOp(spv::OpAtomicIIncrement, m.type_uint, {element(0), scope, relaxed});
  spv::Id go_on = b.createBinOp(spv::OpIEqual, b.makeBoolType(),
                                b.createOp(spv::OpAtomicLoad, m.type_uint, {element(1), scope, relaxed}),
                                b.makeUintConstant(0));
  b.createConditionalBranch(go_on, continue_block, merge);
  m.main->addBlock(continue_block);
  b.setBuildPoint(continue_block);
  b.createBranch(header);
  m.main->addBlock(merge);
  b.setBuildPoint(merge);
  b.addExecutionMode(m.main, spv::ExecutionModeLocalSize, 1, 1, 1);
  return m.Finish();
}

// Demotion to helpers is core only from Vulkan 1.3 on, and the harness enables no extension for
// it: a device that reports it must work at 1.3, or the modules that demote are invalid there.
TEST(SpirvExecutionTest, TheDeviceWorksAtTheVersionOfTheFeaturesItReports) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  if (harness->features().demote_to_helper) {
    EXPECT_GE(harness->api_version(), uint32_t(VK_API_VERSION_1_3));
  }
}

// A submission that overruns its bound fails as such instead of being waited for without end, and
// the device it leaves busy takes no more work. Run in a child process: that device stays busy.
TEST(SpirvExecutionTest, ASubmissionPastItsBoundFailsAndStopsTheHarness) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  std::vector<uint8_t> kernel = EndlessKernel();
  ASSERT_TRUE(IsValidSpirv(kernel));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Minutes of work on the software device; 65535 is the least group count every device allows.
  constexpr uint32_t kBusyGroups = 65535;
  auto run_past_the_bound = [&] {
    harness->set_submission_timeout(std::chrono::milliseconds(200));
    VulkanHarness::Resources resources;
    std::string first_error, second_error;
    bool first = harness->Dispatch(kernel, kBusyGroups, resources, first_error);
    bool second = harness->Dispatch(kernel, 1, resources, second_error);
    std::fprintf(stderr, "first: %s; second: %s\n", first_error.c_str(), second_error.c_str());
    // Exit handlers could wait for the device's threads, which stay busy for minutes.
    std::_Exit(first || second ? 1 : 0);
  };
  EXPECT_EXIT(run_past_the_bound(), ::testing::ExitedWithCode(0),
              "first: the submission did not finish within 200 ms; second: the device still runs");
}

// Modules translated with the device's own features are accepted by its pipeline compiler with the
// harness's layout, and an empty guest program changes nothing.
TEST(SpirvExecutionTest, TranslatedModulesRunOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  MicrocodeBuilder program;
  program.Cf(CfLoopStart(0, 3)).Exec({}).Cf(CfLoopEnd(0, 1)).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::vector<uint32_t> words = program.Build();
  SpirvShaderTranslator translator(harness->features(), false, false, false, 1, 1);
  auto translate = [&](ShaderType type, uint64_t modification) {
    std::unique_ptr<SpirvShader> shader = MakeAnalyzedShader<SpirvShader>(type, words);
    Shader::Translation& translation = *shader->GetOrCreateTranslation(modification);
    EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
    EXPECT_TRUE(IsValidSpirv(translation.translated_binary()));
    return translation.translated_binary();
  };

  VulkanHarness::Resources resources;
  for (uint32_t i = 0; i < resources.shared_memory.size(); ++i) resources.shared_memory[i] = i * 3;
  std::string error;
  Shader::HostVertexShaderType kernel = HostVertexShaderType::kMemExportCompute;
  ASSERT_TRUE(harness->Dispatch(translate(ShaderType::kVertex, translator.GetDefaultVertexShaderModification(0, kernel)),
                                4, resources, error))
      << error;
  for (uint32_t i = 0; i < resources.shared_memory.size(); ++i) ASSERT_EQ(resources.shared_memory[i], i * 3);

  std::vector<float> pixels;
  for (HostVertexShaderType type :
       {HostVertexShaderType::kPlainVertex, HostVertexShaderType::kPointSprite, HostVertexShaderType::kRectangleList}) {
    ASSERT_TRUE(harness->Draw(translate(ShaderType::kVertex, translator.GetDefaultVertexShaderModification(0, type)),
                              translate(ShaderType::kPixel, 0), 0, resources, 2, 2, pixels, error))
        << error;
  }
}

}  // namespace
}  // namespace orvix::graphics
