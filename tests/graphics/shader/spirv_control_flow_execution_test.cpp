// Guest control flow translated to SPIR-V and run on the software Vulkan device: loops over the
// loop constants (nested, repeated, with a count of 0 and with predicated breaks), exec
// conditionals on bool constants and the predicate, predicated instructions, jumps, relative
// addressing clamped to its arrays, and the pixel shader's prologue.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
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
using orvix::test::DisassembleSpirv;
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Modification = SpirvShaderTranslator::Modification;

// Float constant k holds (k, k, k, k) unless a case says otherwise; programs that address
// constants relatively see all 256 of them.
constexpr uint32_t kZero = 0;
constexpr uint32_t kOne = 1;

// Counters the programs keep, exported to colour components x, y, z.
constexpr uint32_t kCounterX = 1, kCounterY = 2, kCounterZ = 3;

ucode::AluInstruction Increment(uint32_t counter) {
  return VectorAlu(AluVectorOpcode::kAdd, RegDest(counter), {Reg(counter), Const(kOne)});
}

// counter += float constant aL + offset.
ucode::AluInstruction AddLoopIndexedConstant(uint32_t counter, uint32_t offset = 0) {
  return VectorAlu(AluVectorOpcode::kAdd, RegDest(counter), {Reg(counter), Const(offset).Rel()});
}

ucode::AluInstruction ExportComponent(uint32_t reg, uint32_t component_mask) {
  return VectorAlu(AluVectorOpcode::kMax, Export(0, component_mask), {Reg(reg, "xxxx"), Reg(reg, "xxxx")});
}

std::vector<Slot> ExportCounters() {
  return {ExportComponent(kCounterX, 0b0001), ExportComponent(kCounterY, 0b0010),
          ExportComponent(kCounterZ, 0b0100)};
}

constexpr uint32_t LoopConstant(uint32_t count, uint32_t start = 0, int32_t step = 0) {
  return count | start << 8 | (uint32_t(step) & 0xFF) << 16;
}

ucode::ControlFlowInstruction CondExec(uint32_t bool_index, bool condition) {
  return CfExec({.opcode = ControlFlowOpcode::kCondExec, .bool_address = bool_index, .condition = condition});
}

struct ProgramCase {
  const char* name;
  std::vector<uint32_t> words;
  std::vector<uint32_t> loop_constants;  // from loop constant 0
  std::vector<uint32_t> true_bools;      // bool constants that are set
  Vec expected;                          // the three counters; w stays 0
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Stores the exec's slots after the CF program, in CF order.
class Program {
 public:
  Program& Cf(ucode::ControlFlowInstruction cf) {
    builder_.Cf(cf);
    return *this;
  }
  Program& Exec(std::vector<Slot> slots, ExecFields fields = {}) {
    builder_.Exec(std::move(slots), fields);
    return *this;
  }
  // An exec of a kind given in full (a conditional one) over these slots.
  Program& ExecOf(ucode::ControlFlowInstruction cf, std::vector<Slot> slots) {
    ExecFields fields;
    fields.opcode = cf.opcode;
    if (cf.opcode == ControlFlowOpcode::kCondExecPred || cf.opcode == ControlFlowOpcode::kCondExecPredEnd) {
      fields.condition = cf.cond_exec_pred.condition;
    } else {
      fields.bool_address = cf.cond_exec.bool_address;
      fields.condition = cf.cond_exec.condition;
    }
    builder_.Exec(std::move(slots), fields);
    return *this;
  }
  std::vector<uint32_t> End(std::vector<Slot> slots = {}) {
    for (Slot& slot : ExportCounters()) slots.push_back(slot);
    builder_.Exec(std::move(slots), {.opcode = ControlFlowOpcode::kExecEnd});
    return builder_.Build();
  }

 private:
  MicrocodeBuilder builder_;
};

ucode::ControlFlowInstruction CondExecPred(bool condition) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kCondExecPred;
  cf.cond_exec_pred.condition = condition;
  return cf;
}

ucode::AluInstruction SetPredicateIfZero(const AluSource& source) {
  return ScalarAlu(AluScalarOpcode::kSetpEq, RegDest(0, 0), source);
}

std::vector<ProgramCase> ProgramCases() {
  std::vector<ProgramCase> cases;
  auto simple_loop = [] {
    return Program()
        .Cf(CfLoopStart(0, 3))
        .Exec({Increment(kCounterX), AddLoopIndexedConstant(kCounterY)})
        .Cf(CfLoopEnd(0, 1))
        .End();
  };
  cases.push_back({"a loop runs its body count times", simple_loop(), {LoopConstant(3)}, {}, {3, 0, 0, 0}});
  cases.push_back({"a loop of count 0 runs no iteration", simple_loop(), {LoopConstant(0)}, {}, {0, 0, 0, 0}});
  cases.push_back({"aL starts at the constant and adds its step", simple_loop(), {LoopConstant(3, 5, 2)}, {},
                   {3, 5 + 7 + 9, 0, 0}});
  cases.push_back({"a step of 0xFF counts down", simple_loop(), {LoopConstant(3, 5, -1)}, {}, {3, 5 + 4 + 3, 0, 0}});

  auto nested_loops = [] {
    return Program()
        .Cf(CfLoopStart(0, 6))
        .Exec({Increment(kCounterX)})
        .Cf(CfLoopStart(1, 5))
        .Exec({Increment(kCounterY)})
        .Cf(CfLoopEnd(1, 3))
        .Cf(CfLoopEnd(0, 1))
        .End();
  };
  cases.push_back({"nested loops", nested_loops(), {LoopConstant(2), LoopConstant(3)}, {}, {2, 6, 0, 0}});
  // The skipped inner loop leaves the outer loop's counter in place for its end.
  cases.push_back({"an inner loop of count 0 in an outer one", nested_loops(), {LoopConstant(2), LoopConstant(0)},
                   {}, {2, 0, 0, 0}});

  cases.push_back({"a repeat loop keeps the enclosing aL, which is back after it",
                   Program()
                       .Cf(CfLoopStart(0, 6))
                       .Cf(CfLoopStart(1, 4, true))
                       .Exec({AddLoopIndexedConstant(kCounterX)})
                       .Cf(CfLoopEnd(1, 2))
                       .Exec({AddLoopIndexedConstant(kCounterY)})
                       .Cf(CfLoopEnd(0, 1))
                       .End(),
                   {LoopConstant(1, 10), LoopConstant(2, 50, 1)},
                   {},
                   {10 + 11, 10, 0, 0}});

  auto break_loop = [](bool condition) {
    // z := 3 - x; the predicate is whether that is 0.
    ucode::AluInstruction remaining =
        ScalarConstRegAlu(AluScalarOpcode::kSubsc0, RegDest(kCounterZ, 0b0001), 3, 'x', kCounterX, 'x');
    return Program()
        .Cf(CfLoopStart(0, 3))
        .Exec({Increment(kCounterX), remaining, SetPredicateIfZero(Reg(kCounterZ, "x"))})
        .Cf(CfLoopEnd(0, 1, true, condition))
        .End();
  };
  for (bool condition : {true, false}) {
    std::vector<uint32_t> words = break_loop(condition);
    cases.push_back({condition ? "a predicated break leaves when the predicate holds"
                               : "a predicated loop end goes round again only while the predicate holds",
                     words,
                     {LoopConstant(5)},
                     {},
                     condition ? Vec{3, 0, 0, 0} : Vec{1, 0, 2, 0}});
  }

  auto bool_program = [](uint32_t bool_index) {
    return Program()
        .ExecOf(CondExec(bool_index, true), {Increment(kCounterX)})
        .ExecOf(CondExec(bool_index, true), {Increment(kCounterX)})
        .ExecOf(CondExec(bool_index, false), {Increment(kCounterY)})
        .End();
  };
  for (uint32_t bool_index : {3u, 200u}) {
    cases.push_back({"execs on a set bool constant", bool_program(bool_index), {}, {bool_index}, {2, 0, 0, 0}});
    cases.push_back({"execs on a clear bool constant", bool_program(bool_index), {}, {bool_index + 1}, {0, 1, 0, 0}});
  }

  auto predicate_program = [](uint32_t tested_constant) {
    return Program()
        .Exec({SetPredicateIfZero(Const(tested_constant, "x")), Predicated(Increment(kCounterX), true),
               Predicated(Increment(kCounterY), false)})
        .ExecOf(CondExecPred(true), {Increment(kCounterZ)})
        .End();
  };
  cases.push_back({"predicate true", predicate_program(kZero), {}, {}, {1, 0, 1, 0}});
  cases.push_back({"predicate false", predicate_program(kOne), {}, {}, {0, 1, 0, 0}});

  ucode::AluInstruction clear_predicate = ScalarAlu(AluScalarOpcode::kSetpClr, RegDest(0, 0), Const(kZero, "x"));
  cases.push_back({"setp_clr ends a predicated run in its exec",
                   Program()
                       .Exec({SetPredicateIfZero(Const(kZero, "x")), Predicated(Increment(kCounterX), true), clear_predicate,
                              Predicated(Increment(kCounterY), true)})
                       .End(),
                   {},
                   {},
                   {1, 0, 0, 0}});
  cases.push_back({"a predicated exec after a predicate write tests the new value",
                   Program()
                       .Exec({SetPredicateIfZero(Const(kZero, "x"))})
                       .ExecOf(CondExecPred(true), {Increment(kCounterX), clear_predicate})
                       .ExecOf(CondExecPred(true), {Increment(kCounterY)})
                       .End(),
                   {},
                   {},
                   {1, 0, 0, 0}});

  auto jump_program = [] {
    return Program()
        .Cf(CfJump({.target = 2, .unconditional = false, .bool_address = 0, .condition = true}))
        .Exec({Increment(kCounterX)})
        .End({Increment(kCounterY)});
  };
  cases.push_back({"a jump taken", jump_program(), {}, {0}, {0, 1, 0, 0}});
  cases.push_back({"a jump not taken", jump_program(), {}, {}, {1, 1, 0, 0}});
  return cases;
}

// Float constant k is (k, k, k, k), in the packed order of the constants the shader uses.
VulkanHarness::Resources ResourcesFor(const ProgramCase& c) {
  VulkanHarness::Resources resources;
  Shader shader(xenos::ShaderType::kPixel, 0, c.words.data(), c.words.size(), std::endian::little);
  StringBuffer listing;
  shader.AnalyzeUcode(listing);
  const Shader::ConstantRegisterMap& constants = shader.constant_register_map();
  for (uint32_t k = 0; k < 256; ++k) {
    if (!((constants.float_bitmap[k / 64] >> (k % 64)) & 1)) continue;
    resources.float_constants_pixel.insert(resources.float_constants_pixel.end(), 4, float(k));
  }
  if (resources.float_constants_pixel.empty()) resources.float_constants_pixel.assign(4, 0.0f);
  resources.bool_loop_constants.assign(8 + 32, 0);
  for (uint32_t b : c.true_bools) resources.bool_loop_constants[b >> 5] |= 1u << (b & 31);
  for (size_t i = 0; i < c.loop_constants.size(); ++i) resources.bool_loop_constants[8 + i] = c.loop_constants[i];
  return resources;
}

class ControlFlowExecutionTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ControlFlowExecutionTest, GivesTheExpectedCounters) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const ProgramCase& c = GetParam();
  std::string error;
  std::vector<Vec> row =
      orvix::test::DrawTranslatedPixelShaderRow(c.words, 0, harness->features(), ResourcesFor(c), 1, error);
  ASSERT_EQ(row.size(), 1u) << error;
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(row[0][k], c.expected[k]) << "component " << k;
}

INSTANTIATE_TEST_SUITE_P(Programs, ControlFlowExecutionTest, ::testing::ValuesIn(ProgramCases()),
                         [](const auto& info) {
                           std::string name;
                           bool capital = true;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (!std::isalnum(static_cast<unsigned char>(*c))) {
                               capital = true;
                               continue;
                             }
                             name += capital ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
                             capital = false;
                           }
                           return name + std::to_string(info.index);
                         });

}  // namespace
}  // namespace orvix::graphics
