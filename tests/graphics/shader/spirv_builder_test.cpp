// The builder's own instructions and its structured if and switch helpers, judged by the
// validator and run as compute shaders on the software Vulkan device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_builder.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"

namespace orvix::graphics {
namespace {

using orvix::test::DisassembleSpirv;
using orvix::test::IsValidSpirv;
using orvix::test::VulkanHarness;

// A compute kernel over guest memory (set 0, binding 0): the body reads input = memory[0] and
// whatever it returns is stored into memory[1].
class ComputeKernel {
 public:
  // Leaves the build point in main's entry block with the input already loaded, so a test can
  // append its body straight away and close it with Finish.
  ComputeKernel() : builder_(0x10500, 1, nullptr) {
    b().addCapability(spv::CapabilityShader);
    b().setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
    glsl_ = b().import("GLSL.std.450");
    uint_ = b().makeUintType(32);
    spv::Id array = b().makeRuntimeArray(uint_);
    // A storage buffer needs explicit layout: a stride of 4 matches the 32-bit element, and the
    // member offset and Block decoration below complete it. Without them the module fails Vulkan
    // validation.
    b().addDecoration(array, spv::DecorationArrayStride, 4);
    spv::Id block = b().makeStructType({array}, "Memory");
    b().addMemberDecoration(block, 0, spv::DecorationOffset, 0);
    b().addDecoration(block, spv::DecorationBlock);
    memory_ = b().createVariable(spv::NoPrecision, spv::StorageClassStorageBuffer, block, "memory");
    b().addDecoration(memory_, spv::DecorationDescriptorSet, 0);
    b().addDecoration(memory_, spv::DecorationBinding, 0);
    spv::Block* entry = nullptr;
    main_ = b().makeFunctionEntry(spv::NoPrecision, b().makeVoidType(), "main", {}, {}, {}, &entry);
    b().setBuildPoint(entry);
    // Loaded once in the entry block, which dominates all later blocks, so input() can be used
    // inside any branch, case or merge block.
    input_ = b().createLoad(Element(0), spv::NoPrecision);
  }

  SpirvBuilder& b() { return builder_; }
  spv::Id uint_type() const { return uint_; }
  spv::Id input() const { return input_; }
  spv::Id glsl() const { return glsl_; }
  spv::Id Uint(unsigned value) { return b().makeUintConstant(value); }

  // Ends the kernel, so call it once, after the body. The store goes to the current build point,
  // so result must be a constant or be defined on every path that reaches it. Callers build the
  // result as the argument, which puts a merge phi in its block before the access chain that
  // Element(1) adds; a phi has to come first.
  std::vector<uint8_t> Finish(spv::Id result) {
    b().createStore(result, Element(1));
    b().leaveFunction();
    spv::Instruction* entry_point = b().addEntryPoint(spv::ExecutionModelGLCompute, main_, "main");
    // From SPIR-V 1.4 on, the entry point interface lists every global variable it uses, not just
    // inputs and outputs. The module is 1.5 (0x10500), so the buffer has to be named here.
    entry_point->addIdOperand(memory_);
    b().addExecutionMode(main_, spv::ExecutionModeLocalSize, 1, 1, 1);
    std::vector<unsigned int> words;
    b().dump(words);
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  }

 private:
  // Emits a new access chain into the current block on each call. The first index, 0, picks the
  // array member of the block and the second picks the element, so Element(1) is the address of
  // memory[1].
  spv::Id Element(unsigned index) {
    auto chain = std::make_unique<spv::Instruction>(
        b().getUniqueId(), b().makePointer(spv::StorageClassStorageBuffer, uint_), spv::OpAccessChain);
    chain->addIdOperand(memory_);
    chain->addIdOperand(b().makeIntConstant(0));
    chain->addIdOperand(b().makeUintConstant(index));
    // Read before the move below, which leaves chain null.
    spv::Id id = chain->getResultId();
    b().getBuildPoint()->addInstruction(std::move(chain));
    return id;
  }

  SpirvBuilder builder_;
  spv::Id glsl_, uint_, memory_, input_;
  spv::Function* main_;
};

// memory[1] after running the kernel on input. Without any Vulkan device the kernels are only
// validated; a device that the harness cannot use is a failure.
struct RunResult {
  // Tells a kernel that was not run apart from one that wrote 0.
  bool ran = false;
  uint32_t output = 0;
};
// A missing device gives ran = false without a failure; any other reason for having no harness is
// reported as one. Each call fills its own resources, so nothing carries over between inputs.
RunResult Run(const std::vector<uint8_t>& module, uint32_t input) {
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) {
    if (!VulkanHarness::has_no_device()) ADD_FAILURE() << VulkanHarness::unavailable_reason();
    return {};
  }
  VulkanHarness::Resources resources;
  resources.shared_memory[0] = input;
  // A preset the kernels don't produce, so an output that was never stored shows up. The
  // early-return cases rely on reading it back.
  resources.shared_memory[1] = 0xDEADBEEF;
  std::string error;
  EXPECT_TRUE(harness->Dispatch(module, 1, resources, error)) << error;
  return {true, resources.shared_memory[1]};
}

struct InputCase {
  uint32_t input;
  uint32_t output;
};

// Dispatches the module once per case. With no usable harness the comparisons are skipped, leaving
// the caller's validation as the check.
void ExpectRuns(const std::vector<uint8_t>& module, std::initializer_list<InputCase> cases) {
  for (const InputCase& c : cases) {
    RunResult result = Run(module, c.input);
    if (result.ran) {
      EXPECT_EQ(result.output, c.output) << "input " << c.input;
    }
  }
}

// The ids of the first instruction of an opcode, from the disassembly.
std::vector<std::string> Operands(const std::string& text, const std::string& opcode) {
  // The space keeps a short opcode from matching a longer one, such as OpBranch inside
  // OpBranchConditional. Text left of the opcode, such as a result id, is dropped, and literals
  // are returned along with ids.
  size_t at = text.find(opcode + " ");
  if (at == std::string::npos) return {};
  // The length is the distance to the newline less the opcode and its space. For "OpSwitch %5 %9"
  // at position 0 the newline is at 14, so 14 - 0 - 8 - 1 = 5 characters remain: "%5 %9".
  std::string line = text.substr(at + opcode.size() + 1, text.find('\n', at) - at - opcode.size() - 1);
  std::vector<std::string> operands;
  std::regex token("\\S+");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), token); it != std::sregex_iterator(); ++it) {
    operands.push_back(it->str());
  }
  return operands;
}

// The then body is empty and there is no else, so the false edge runs from the header straight to
// the merge block and the phi has to name the header as its second parent.
TEST(SpirvBuilderIfTest, WithoutElseThePhiTakesTheElseValueWhenFalse) {
  ComputeKernel k;
  spv::Id condition = k.b().createBinOp(spv::OpINotEqual, k.b().makeBoolType(), k.input(), k.Uint(0));
  SpirvBuilder::IfBuilder if_builder(condition, spv::SelectionControlDontFlattenMask, k.b());
  if_builder.makeEndIf();
  std::vector<uint8_t> module = k.Finish(if_builder.createMergePhi(k.Uint(11), k.Uint(22)));
  ASSERT_TRUE(IsValidSpirv(module));
  std::string text = DisassembleSpirv(module);
  // The false target is the merge block itself, and no weights follow.
  std::vector<std::string> branch = Operands(text, "OpBranchConditional");
  std::vector<std::string> merge = Operands(text, "OpSelectionMerge");
  ASSERT_EQ(branch.size(), 3u) << text;
  ASSERT_EQ(merge.size(), 2u);
  EXPECT_EQ(branch[2], merge[0]);
  EXPECT_EQ(merge[1], "DontFlatten");
  ExpectRuns(module, {{0, 22}, {1, 11}, {7, 11}});
}

TEST(SpirvBuilderIfTest, WithElseAndWeights) {
  ComputeKernel k;
  spv::Id condition = k.b().createBinOp(spv::OpULessThan, k.b().makeBoolType(), k.input(), k.Uint(5));
  SpirvBuilder::IfBuilder if_builder(condition, spv::SelectionControlMaskNone, k.b(), 3, 1);
  // Emitted into the then block, which became the build point when if_builder was constructed; the
  // multiplication after makeBeginElse lands in the else block.
  spv::Id then_value = k.b().createBinOp(spv::OpIAdd, k.uint_type(), k.input(), k.Uint(100));
  if_builder.makeBeginElse();
  spv::Id else_value = k.b().createBinOp(spv::OpIMul, k.uint_type(), k.input(), k.Uint(2));
  if_builder.makeEndIf();
  std::vector<uint8_t> module = k.Finish(if_builder.createMergePhi(then_value, else_value));
  ASSERT_TRUE(IsValidSpirv(module));
  std::vector<std::string> branch = Operands(DisassembleSpirv(module), "OpBranchConditional");
  // Condition, two targets and the two weights, in that order.
  ASSERT_EQ(branch.size(), 5u);
  EXPECT_EQ(branch[3], "3");
  EXPECT_EQ(branch[4], "1");
  // 2 is below 5 and gives 2 + 100 = 102. 5 sits on the boundary, fails the strict comparison and
  // gives 5 * 2 = 10.
  ExpectRuns(module, {{2, 102}, {5, 10}, {9, 18}});
}

// A body that already ends in a terminator gets no second one; the other body still reaches the
// merge block, which stores 9.
TEST(SpirvBuilderIfTest, TerminatedBodiesGetNoBranch) {
  struct Case {
    const char* name;
    bool then_returns;
    bool has_else;
    bool else_returns;
    // Expected number of unconditional OpBranch instructions in the whole module. In the first row
    // it is 0: the then body returns, and the false edge is part of the conditional branch.
    size_t branches;
    uint32_t output_if_3;
    uint32_t output_otherwise;
  };
  const Case kCases[] = {
      {"then returns, no else", true, false, false, 0, 0xDEADBEEF, 9},
      {"then returns, else falls through", true, true, false, 1, 0xDEADBEEF, 9},
      {"then falls through, else returns", false, true, true, 1, 9, 0xDEADBEEF},
  };
  for (const Case& c : kCases) {
    ComputeKernel k;
    spv::Id condition = k.b().createBinOp(spv::OpIEqual, k.b().makeBoolType(), k.input(), k.Uint(3));
    SpirvBuilder::IfBuilder if_builder(condition, spv::SelectionControlDontFlattenMask, k.b());
    if (c.then_returns) k.b().makeReturn(true);
    if (c.has_else) {
      // The same argument is passed whether or not the body before it has returned, so noticing
      // the terminator is left to the helper.
      if_builder.makeBeginElse(true);
      if (c.else_returns) k.b().makeReturn(true);
    }
    if_builder.makeEndIf(true);
    // A constant needs no phi, so the same store works whichever body reaches the merge block.
    std::vector<uint8_t> module = k.Finish(k.Uint(9));
    ASSERT_TRUE(IsValidSpirv(module)) << c.name;
    std::string text = DisassembleSpirv(module);
    size_t branches = 0;
    // The trailing space leaves OpBranchConditional out of the count.
    for (size_t at = text.find("OpBranch "); at != std::string::npos; at = text.find("OpBranch ", at + 1)) ++branches;
    EXPECT_EQ(branches, c.branches) << c.name << "\n" << text;
    // Input 3 takes the then body and 4 the other path. The path that returns skips the store in
    // Finish, so memory[1] keeps its preset.
    ExpectRuns(module, {{3, c.output_if_3}, {4, c.output_otherwise}});
  }
}

TEST(SpirvBuilderSwitchTest, CasesShareABlockAndTheDefaultCollectsTheRest) {
  ComputeKernel k;
  // Passing the value through a function variable lets each segment store its own result without a
  // phi over three predecessors.
  spv::Id result = k.b().createVariable(spv::NoPrecision, spv::StorageClassFunction, k.uint_type(), "result",
                                        k.Uint(0));
  SpirvBuilder::SwitchBuilder switch_builder(k.input(), spv::SelectionControlDontFlattenMask, k.b());
  switch_builder.makeBeginCase(5);
  // Adds 9 to the segment opened for 5, so both literals must name one block, which op[3] == op[5]
  // checks below.
  switch_builder.addCurrentCaseLiteral(9);
  k.b().createStore(k.Uint(59), result);
  switch_builder.makeBeginCase(1);
  k.b().createStore(k.Uint(1), result);
  switch_builder.makeBeginDefault();
  k.b().createStore(k.Uint(77), result);
  switch_builder.makeEndSwitch();
  std::vector<uint8_t> module = k.Finish(k.b().createLoad(result, spv::NoPrecision));
  ASSERT_TRUE(IsValidSpirv(module));
  std::vector<std::string> op = Operands(DisassembleSpirv(module), "OpSwitch");
  // selector, default, then (literal, block) in order of addition.
  ASSERT_EQ(op.size(), 8u);
  EXPECT_EQ(op[2], "5");
  EXPECT_EQ(op[4], "9");
  EXPECT_EQ(op[3], op[5]);
  EXPECT_EQ(op[6], "1");
  EXPECT_NE(op[7], op[3]);
  // 0 and 6 match no literal and fall to the default, 77.
  ExpectRuns(module, {{5, 59}, {9, 59}, {1, 1}, {0, 77}, {6, 77}});
}

TEST(SpirvBuilderSwitchTest, WithoutDefaultTheMergeIsTheDefaultTarget) {
  ComputeKernel k;
  // The initial 40 survives when no case matches, which is how input 3 shows that the switch went
  // directly to the merge block.
  spv::Id result = k.b().createVariable(spv::NoPrecision, spv::StorageClassFunction, k.uint_type(), "result",
                                        k.Uint(40));
  SpirvBuilder::SwitchBuilder switch_builder(k.input(), spv::SelectionControlMaskNone, k.b());
  switch_builder.makeBeginCase(2);
  k.b().createStore(k.Uint(2), result);
  switch_builder.makeEndSwitch();
  std::vector<uint8_t> module = k.Finish(k.b().createLoad(result, spv::NoPrecision));
  ASSERT_TRUE(IsValidSpirv(module));
  std::string text = DisassembleSpirv(module);
  EXPECT_EQ(Operands(text, "OpSwitch")[1], Operands(text, "OpSelectionMerge")[0]);
  ExpectRuns(module, {{2, 2}, {3, 40}});
}

// The default segment's last block is the one that reaches the merge.
TEST(SpirvBuilderSwitchTest, DefaultPhiParentIsTheDefaultsLastBlock) {
  ComputeKernel k;
  SpirvBuilder::SwitchBuilder switch_builder(k.input(), spv::SelectionControlMaskNone, k.b());
  switch_builder.makeBeginCase(4);
  switch_builder.makeBeginDefault();
  // The nested if splits the default segment into several blocks, so the block it starts in is no
  // longer the one that branches to the merge. A phi parent has to be the direct predecessor.
  spv::Id condition = k.b().createBinOp(spv::OpUGreaterThan, k.b().makeBoolType(), k.input(), k.Uint(10));
  SpirvBuilder::IfBuilder nested(condition, spv::SelectionControlMaskNone, k.b());
  nested.makeEndIf();
  // Taken before makeEndSwitch, which moves the build point on to the switch's own merge block.
  spv::Id nested_merge = k.b().getBuildPoint()->getId();
  switch_builder.makeEndSwitch();
  EXPECT_EQ(switch_builder.getDefaultPhiParent(), nested_merge);
  std::vector<uint8_t> module = k.Finish(k.Uint(1));
  ASSERT_TRUE(IsValidSpirv(module));
}

TEST(SpirvBuilderTest, NoContractionDecoratesTheResultOnce) {
  ComputeKernel k;
  spv::Id float_type = k.b().makeFloatType(32);
  spv::Id value = k.b().createUnaryOp(spv::OpConvertUToF, float_type, k.input());
  spv::Id product = k.b().createNoContractionBinOp(spv::OpFMul, float_type, value, k.b().makeFloatConstant(3.0f));
  spv::Id negated = k.b().createNoContractionUnaryOp(spv::OpFNegate, float_type, product);
  // Built with the plain call as a control: the check after the loop expects no decoration on it.
  spv::Id sum = k.b().createBinOp(spv::OpFAdd, float_type, negated, k.b().makeFloatConstant(100.0f));
  std::vector<uint8_t> module = k.Finish(k.b().createUnaryOp(spv::OpConvertFToU, k.uint_type(), sum));
  ASSERT_TRUE(IsValidSpirv(module));
  std::string text = DisassembleSpirv(module);
  for (spv::Id id : {product, negated}) {
    // Relies on the disassembly printing raw numeric ids. The text after the number keeps a short
    // id from matching the start of a longer one.
    std::string decoration = "OpDecorate %" + std::to_string(id) + " NoContraction";
    size_t first = text.find(decoration);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(decoration, first + 1), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("OpDecorate %" + std::to_string(sum) + " NoContraction"), std::string::npos);
  // 10 * 3 = 30, negated to -30, plus 100 gives 70. The sum stays positive, as the conversion to
  // unsigned needs.
  ExpectRuns(module, {{10, 70}});
}

TEST(SpirvBuilderTest, ExtendedInstructionCalls) {
  ComputeKernel k;
  spv::Id low = k.b().createUnaryBuiltinCall(k.uint_type(), k.glsl(), GLSLstd450FindUMsb, k.input());
  spv::Id clamped =
      k.b().createTriBuiltinCall(k.uint_type(), k.glsl(), GLSLstd450UClamp, k.input(), k.Uint(3), k.Uint(7));
  spv::Id larger = k.b().createBinBuiltinCall(k.uint_type(), k.glsl(), GLSLstd450UMax, low, clamped);
  // The clamped value is at most 7, so scaling the other by 100 keeps both readable in one output.
  std::vector<uint8_t> module = k.Finish(k.b().createBinOp(spv::OpIAdd, k.uint_type(),
                                                           k.b().createBinOp(spv::OpIMul, k.uint_type(), larger,
                                                                             k.Uint(100)),
                                                           clamped));
  ASSERT_TRUE(IsValidSpirv(module));
  // max(msb, clamp) * 100 + clamp
  ExpectRuns(module, {{1, 303}, {5, 505}, {1000, 907}, {0x80000000u, 3107}});
}

TEST(SpirvBuilderTest, QuadOpBuildsATwoWayPhi) {
  ComputeKernel k;
  spv::Id condition = k.b().createBinOp(spv::OpIEqual, k.b().makeBoolType(), k.input(), k.Uint(0));
  // Captured before the IfBuilder moves the build point; with no else, this block is the phi's
  // second predecessor.
  spv::Block& header = *k.b().getBuildPoint();
  SpirvBuilder::IfBuilder if_builder(condition, spv::SelectionControlMaskNone, k.b());
  spv::Id then_parent = k.b().getBuildPoint()->getId();
  if_builder.makeEndIf();
  // The four operands are two (value, parent) pairs. Input 0 arrives through the then block and
  // gives 8; any other input arrives from the header and passes through unchanged, so 6 gives 6.
  spv::Id phi = k.b().createQuadOp(spv::OpPhi, k.uint_type(), k.Uint(8), then_parent, k.input(), header.getId());
  std::vector<uint8_t> module = k.Finish(phi);
  ASSERT_TRUE(IsValidSpirv(module));
  ExpectRuns(module, {{0, 8}, {6, 6}});
}

}  // namespace
}  // namespace orvix::graphics
