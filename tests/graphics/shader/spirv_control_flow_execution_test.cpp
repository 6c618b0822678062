// Guest control flow translated to SPIR-V and run on the software Vulkan device: loops over the
// loop constants (nested, repeated, with a count of 0 and with predicated breaks), exec
// conditionals on bool constants and the predicate, predicated instructions, jumps, relative
// addressing clamped to its arrays, and the pixel shader's prologue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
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
// Under the rule that constant k holds k, this one reads as 1.0 in its four lanes, the amount a
// counter grows by, and constant 0 gives a value that equals zero for predicate tests.
constexpr uint32_t kOne = 1;

// Counters the programs keep, exported to colour components x, y, z.
constexpr uint32_t kCounterX = 1, kCounterY = 2, kCounterZ = 3;

// Adds 1 to the four lanes of the register. The programs never clear their counters first: they
// are drawn with a key of 0, which enables no interpolators, so their registers start at 0.
ucode::AluInstruction Increment(uint32_t counter) {
  return VectorAlu(AluVectorOpcode::kAdd, RegDest(counter), {Reg(counter), Const(kOne)});
}

// counter += float constant aL + offset.
ucode::AluInstruction AddLoopIndexedConstant(uint32_t counter, uint32_t offset = 0) {
  // As constant k holds k, the sum records which indices aL went through: with aL at 5, 7 and 9
  // the counter ends at 21.
  return VectorAlu(AluVectorOpcode::kAdd, RegDest(counter), {Reg(counter), Const(offset).Rel()});
}

// The maximum of a value and itself is a plain move. The xxxx swizzle puts the register's x in
// each lane, so the mask alone decides which colour component shows the counter.
ucode::AluInstruction ExportComponent(uint32_t reg, uint32_t component_mask) {
  return VectorAlu(AluVectorOpcode::kMax, Export(0, component_mask), {Reg(reg, "xxxx"), Reg(reg, "xxxx")});
}

// Three exports with disjoint masks build one colour. None of them writes w, which is why the
// expected colours have 0 there.
std::vector<Slot> ExportCounters() {
  return {ExportComponent(kCounterX, 0b0001), ExportComponent(kCounterY, 0b0010),
          ExportComponent(kCounterZ, 0b0100)};
}

// Packs the count in bits 0-7, the start in bits 8-15 and the step in bits 16-23. The step is cut
// to its low byte, so -1 becomes 0xFF: LoopConstant(3, 5, -1) is 0xFF0503. Count and start are not
// masked and have to stay below 256, or they spill into the next field.
constexpr uint32_t LoopConstant(uint32_t count, uint32_t start = 0, int32_t step = 0) {
  return count | start << 8 | (uint32_t(step) & 0xFF) << 16;
}

// Serves as a description for Program::ExecOf, which takes the opcode, bool index and condition
// from it and lets the builder produce the exec for the slots.
ucode::ControlFlowInstruction CondExec(uint32_t bool_index, bool condition) {
  return CfExec({.opcode = ControlFlowOpcode::kCondExec, .bool_address = bool_index, .condition = condition});
}

// A finished program, the constants it runs with and the colour it has to export. The cases are
// built once as the parameters of ControlFlowExecutionTest.
struct ProgramCase {
  const char* name;
  std::vector<uint32_t> words;
  std::vector<uint32_t> loop_constants;  // from loop constant 0
  std::vector<uint32_t> true_bools;      // bool constants that are set
  Vec expected;                          // the three counters; w stays 0
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Stores the exec's slots after the CF program, in CF order.
class Program {
 public:
  // Returns the program itself so that calls chain. The order of the calls is the order of the
  // control flow, and loop and jump targets count on it.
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
    // The exec is rebuilt from its opcode and its test. The opcode has to be looked at first,
    // because the predicate kinds keep their condition in another member than the bool kinds and
    // have no bool index to copy.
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
  // Closes the program with the exec that ends it. The caller's slots go in front of the counter
  // exports, so increments made in them still show in the colour.
  std::vector<uint32_t> End(std::vector<Slot> slots = {}) {
    for (Slot& slot : ExportCounters()) slots.push_back(slot);
    builder_.Exec(std::move(slots), {.opcode = ControlFlowOpcode::kExecEnd});
    return builder_.Build();
  }

 private:
  MicrocodeBuilder builder_;
};

// Starts from an all-zero instruction, so just the opcode and the condition are set. That is as
// much as ExecOf reads for this kind.
ucode::ControlFlowInstruction CondExecPred(bool condition) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kCondExecPred;
  cf.cond_exec_pred.condition = condition;
  return cf;
}

// The write mask of 0 leaves r0 untouched; the instruction is there for the predicate, which
// becomes true when the source is 0 and false otherwise.
ucode::AluInstruction SetPredicateIfZero(const AluSource& source) {
  return ScalarAlu(AluScalarOpcode::kSetpEq, RegDest(0, 0), source);
}

// Targets in these programs are positions in the control flow, counted from 0: a call of Cf, Exec,
// ExecOf or End takes one position each. Adding or removing a call shifts the positions after it,
// and the targets have to follow.
std::vector<ProgramCase> ProgramCases() {
  std::vector<ProgramCase> cases;
  // The loop start at 0 leaves to 3, the closing exec, and the loop end at 2 goes back to 1, the
  // body. x counts the turns and y adds up aL.
  auto simple_loop = [] {
    return Program()
        .Cf(CfLoopStart(0, 3))
        .Exec({Increment(kCounterX), AddLoopIndexedConstant(kCounterY)})
        .Cf(CfLoopEnd(0, 1))
        .End();
  };
  // Start and step are 0 here, so y adds constant 0 three times and stays 0.
  cases.push_back({"a loop runs its body count times", simple_loop(), {LoopConstant(3)}, {}, {3, 0, 0, 0}});
  // The start has to test the count before the first turn. Testing at the loop end alone would run
  // the body once and give x = 1.
  cases.push_back({"a loop of count 0 runs no iteration", simple_loop(), {LoopConstant(0)}, {}, {0, 0, 0, 0}});
  cases.push_back({"aL starts at the constant and adds its step", simple_loop(), {LoopConstant(3, 5, 2)}, {},
                   {3, 5 + 7 + 9, 0, 0}});
  // The step is a signed byte. aL goes 5, 4, 3 and y ends at 12; taken as 255, the step would send
  // aL far past the constants after the first turn.
  cases.push_back({"a step of 0xFF counts down", simple_loop(), {LoopConstant(3, 5, -1)}, {}, {3, 5 + 4 + 3, 0, 0}});

  // The outer loop spans positions 0 to 5 and leaves to 6; the inner one spans 2 to 4 and leaves
  // to 5, the outer loop's end. x counts outer turns and y inner ones.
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
  // The inner loop starts afresh on both outer turns, so y gets 2 * 3 = 6. A counter not reloaded
  // on the second entry would give less.
  cases.push_back({"nested loops", nested_loops(), {LoopConstant(2), LoopConstant(3)}, {}, {2, 6, 0, 0}});
  // The skipped inner loop leaves the outer loop's counter in place for its end.
  cases.push_back({"an inner loop of count 0 in an outer one", nested_loops(), {LoopConstant(2), LoopConstant(0)},
                   {}, {2, 0, 0, 0}});

  // The outer aL is 10. The inner loop repeats, so it ignores its own start of 50 but still
  // applies its step of 1: x adds constants 10 and 11. After the inner loop aL is 10 again, which
  // y records. Had the inner start been loaded, x would be 50 + 51.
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
    // The three instructions depend on their order: the subtraction needs the new x, and the
    // predicate needs the new z. The loop end at position 2 then tests the predicate of this same
    // turn.
    return Program()
        .Cf(CfLoopStart(0, 3))
        .Exec({Increment(kCounterX), remaining, SetPredicateIfZero(Reg(kCounterZ, "x"))})
        .Cf(CfLoopEnd(0, 1, true, condition))
        .End();
  };
  // The count of 5 is more than the turns wanted, so the break and not the count has to end the
  // loop. Leaving on true happens in turn 3, when z = 3 - 3 = 0 sets the predicate. Leaving on
  // false happens in turn 1, when z = 3 - 1 = 2 clears it, which gives x = 1 and z = 2.
  for (bool condition : {true, false}) {
    std::vector<uint32_t> words = break_loop(condition);
    cases.push_back({condition ? "a predicated break leaves when the predicate holds"
                               : "a predicated loop end goes round again only while the predicate holds",
                     words,
                     {LoopConstant(5)},
                     {},
                     condition ? Vec{3, 0, 0, 0} : Vec{1, 0, 2, 0}});
  }

  // Two neighbouring execs share a test, and a third has the opposite one. Both of the first two
  // have to run or be skipped together, also where a translator joins them under one branch.
  auto bool_program = [](uint32_t bool_index) {
    return Program()
        .ExecOf(CondExec(bool_index, true), {Increment(kCounterX)})
        .ExecOf(CondExec(bool_index, true), {Increment(kCounterX)})
        .ExecOf(CondExec(bool_index, false), {Increment(kCounterY)})
        .End();
  };
  // Bool 3 is bit 3 of dword 0 and bool 200 is bit 8 of dword 6, so the choice of the dword is
  // tested as well as that of the bit.
  for (uint32_t bool_index : {3u, 200u}) {
    cases.push_back({"execs on a set bool constant", bool_program(bool_index), {}, {bool_index}, {2, 0, 0, 0}});
    // The neighbouring bool is set instead of none, so a read that is off by one bit takes the
    // wrong execs and shows.
    cases.push_back({"execs on a clear bool constant", bool_program(bool_index), {}, {bool_index + 1}, {0, 1, 0, 0}});
  }

  // The predicate is set and used within one exec, then tested again by a conditional exec. x and
  // y stand for the two outcomes inside the exec, and z shows that the predicate lasts beyond it.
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
  // Instructions with the same predicate condition stand on both sides of the clear. If they
  // shared one branch opened before it, y would be counted too, so the predicate has to be tested
  // anew after the write.
  cases.push_back({"setp_clr ends a predicated run in its exec",
                   Program()
                       .Exec({SetPredicateIfZero(Const(kZero, "x")), Predicated(Increment(kCounterX), true), clear_predicate,
                              Predicated(Increment(kCounterY), true)})
                       .End(),
                   {},
                   {},
                   {1, 0, 0, 0}});
  // The first conditional exec clears the predicate after counting x. The second has the same
  // condition but must not be merged with it, or y would become 1.
  cases.push_back({"a predicated exec after a predicate write tests the new value",
                   Program()
                       .Exec({SetPredicateIfZero(Const(kZero, "x"))})
                       .ExecOf(CondExecPred(true), {Increment(kCounterX), clear_predicate})
                       .ExecOf(CondExecPred(true), {Increment(kCounterY)})
                       .End(),
                   {},
                   {},
                   {1, 0, 0, 0}});

  // The jump at 0 goes to 2, the closing exec, and so passes over the exec at 1 that counts x. y
  // is counted on both paths, which shows that the target itself runs.
  auto jump_program = [] {
    return Program()
        .Cf(CfJump({.target = 2, .unconditional = false, .bool_address = 0, .condition = true}))
        .Exec({Increment(kCounterX)})
        .End({Increment(kCounterY)});
  };
  cases.push_back({"a jump taken", jump_program(), {}, {0}, {0, 1, 0, 0}});
  cases.push_back({"a jump not taken", jump_program(), {}, {}, {1, 1, 0, 0}});

  // aL reaches past the four registers the program uses: reads and writes land on the last one.
  AluDest relative_register{0, 0xF, true, false};
  // With aL at 250, the read of r[0 + aL] ends at r3 and puts its 7 in r2; the write through the
  // same index then replaces r3 with 5. The read has to come first, or y would show 5 as well. r1
  // keeps its 1, so a write that landed there would show in x.
  cases.push_back({"relative register indices stay inside the register file",
                   Program()
                       .Exec({VectorAlu(AluVectorOpcode::kMax, RegDest(kCounterX), {Const(1), Const(1)}),
                              VectorAlu(AluVectorOpcode::kMax, RegDest(kCounterZ), {Const(7), Const(7)})})
                       .Cf(CfLoopStart(0, 3))
                       .Exec({VectorAlu(AluVectorOpcode::kMax, RegDest(kCounterY), {Reg(0).Rel(), Reg(0).Rel()}),
                              VectorAlu(AluVectorOpcode::kMax, relative_register, {Const(5), Const(5)})})
                       .Cf(CfLoopEnd(0, 2))
                       .End(),
                   {LoopConstant(1, 250)},
                   {},
                   {1, 7, 5, 0}});
  return cases;
}

// Float constant k is (k, k, k, k) unless given, in the packed order of the constants the
// shader uses.
std::vector<float> PackedConstants(const std::vector<uint32_t>& words, const std::map<uint32_t, Vec>& given = {}) {
  // The shader is analysed just to learn which constants it uses; the listing is something the
  // analysis asks for and is dropped.
  Shader shader(xenos::ShaderType::kPixel, 0, words.data(), words.size(), std::endian::little);
  StringBuffer listing;
  shader.AnalyzeUcode(listing);
  const Shader::ConstantRegisterMap& constants = shader.constant_register_map();
  std::vector<float> packed;
  // Going up in k gives the packed order: a used constant's place is the number of used ones below
  // it. If a program uses 3 and 200, constant 3 fills floats 0-3 and constant 200 floats 4-7.
  for (uint32_t k = 0; k < 256; ++k) {
    // The bitmap keeps 64 constants to a word, so constant 200 is bit 8 of word 3. Values given
    // for constants the program does not use are passed over.
    if (!((constants.float_bitmap[k / 64] >> (k % 64)) & 1)) continue;
    auto value = given.find(k);
    Vec v = value != given.end() ? value->second : Vec{float(k), float(k), float(k), float(k)};
    packed.insert(packed.end(), v.begin(), v.end());
  }
  // A program without float constants still gets one vector of zeros, so the buffer is never
  // empty.
  if (packed.empty()) packed.assign(4, 0.0f);
  return packed;
}

VulkanHarness::Resources ResourcesFor(const ProgramCase& c) {
  VulkanHarness::Resources resources;
  resources.float_constants_pixel = PackedConstants(c.words);
  // Eight dwords hold the 256 bool constants as bits, and the 32 loop constants follow with one
  // dword each. Bool 200 is therefore bit 8 of dword 6, and loop constant 1 is dword 9.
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
  // One pixel is enough, as the programs do not depend on the position.
  std::vector<Vec> row =
      orvix::test::DrawTranslatedPixelShaderRow(c.words, 0, harness->features(), ResourcesFor(c), 1, error);
  // Stops here if the draw gave no pixel, before row[0] is read, and reports the reason.
  ASSERT_EQ(row.size(), 1u) << error;
  // Comparing for equality is fine for these floats: the counters are small whole numbers, which a
  // float holds exactly.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(row[0][k], c.expected[k]) << "component " << k;
}

INSTANTIATE_TEST_SUITE_P(Programs, ControlFlowExecutionTest, ::testing::ValuesIn(ProgramCases()),
                         [](const auto& info) {
                           // GoogleTest does not accept spaces or punctuation in test names, so
                           // the case name is joined in capitalised words: "a loop of count 0 runs
                           // no iteration" becomes ALoopOfCount0RunsNoIteration1.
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
                           // The index keeps the names distinct. The bool cases need it, because
                           // they use the same two names for bool 3 and bool 200.
                           return name + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------------------------
// Operands and results

struct StoreCase {
  const char* name;
  std::vector<Slot> slots;  // exporting colour 0
  // Constants used by the slots but not listed here hold their own number.
  std::map<uint32_t, Vec> constants;
  Vec expected;
};

// Uses the vector half and leaves the scalar half free, so a case can add a scalar operation or
// set a clamp on the result.
ucode::AluInstruction Move(const AluDest& dest, const AluSource& source) {
  return VectorAlu(AluVectorOpcode::kMax, dest, {source, source});
}

std::vector<StoreCase> StoreCases() {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<StoreCase> cases;
  // The buffer holds just two vectors, so constant 200 has to be read from the second one and not
  // from index 200.
  cases.push_back({"constants are read at their place in the packed buffer",
                   {VectorAlu(AluVectorOpcode::kAdd, Export(0), {Const(3), Const(200)})},
                   {{3, {1, 2, 3, 4}}, {200, {10, 20, 30, 40}}},
                   {11, 22, 33, 44}});

  // x, y and w from the vector half, y also from the scalar half (so 1), z from neither (so 0).
  ucode::AluInstruction constant_lanes = Move(Export(0, 0b1011), Const(3));
  // The vector mask covers x, y and w. Setting y here too makes it the constant 1, and z, in
  // neither mask, becomes 0 through the flag below. Of (5, 6, 7, 8) just the 5 and the 8 come
  // through.
  constant_lanes.w0.scalar_write_mask = 0b0010;
  constant_lanes.w0.export_write_constant_0 = true;
  cases.push_back({"constant lanes of an export around a two-component value", {constant_lanes},
                   {{3, {5, 6, 7, 8}}}, {5, 1, 0, 8}});

  cases.push_back({"a write of y keeps the other components",
                   {Move(RegDest(1), Const(3)), Move(RegDest(1, 0b0010), Const(4)), Move(Export(0), Reg(1))},
                   {{3, {1, 2, 3, 4}}, {4, {9, 9, 9, 9}}},
                   {1, 9, 3, 4}});

  ucode::AluInstruction saturated = Move(Export(0), Const(3));
  saturated.w0.vector_clamp = true;
  // The bits are compared, so NaN and -1 both have to become +0; a result of -0 would fail.
  cases.push_back({"saturation turns NaN into 0", {saturated}, {{3, {kNaN, -1, 2, 0.5f}}}, {0, 0, 1, 0.5f}});

  // ps keeps 2.5 while the clamped result stores 1; adds_prev then reads ps.
  ucode::AluInstruction clamped_scalar = ScalarAlu(AluScalarOpcode::kMaxs, Export(0, 0b0001), Const(3, "xx"));
  clamped_scalar.w0.scalar_clamp = true;
  // The maximum of 2.5 and 2.5 is clamped to 1 on its way to colour x. The next instruction adds
  // constant 4, which is 0, to ps and leaves 2.5 in r2, exported as y. Had ps taken the clamped
  // value, y would be 1.
  cases.push_back({"ps holds the unsaturated scalar value",
                   {clamped_scalar, ScalarAlu(AluScalarOpcode::kAddsPrev, RegDest(2, 0b0001), Const(4, "x")),
                    Move(Export(0, 0b0010), Reg(2, "xxxx"))},
                   {{3, {2.5f, 0, 0, 0}}, {4, {0, 0, 0, 0}}},
                   {1, 2.5f, 0, 0}});

  // The scalar half reads r1 before the vector half of the same instruction replaces it.
  cases.push_back({"both halves read before either stores",
                   {Move(RegDest(1), Const(3)),
                    WithScalar(Move(RegDest(1), Const(4)), AluScalarOpcode::kMaxs, RegDest(2, 0b0001), Reg(1, "xx")),
                    Move(Export(0, 0b0001), Reg(1, "xxxx")), Move(Export(0, 0b0010), Reg(2, "xxxx"))},
                   {{3, {6, 0, 0, 0}}, {4, {7, 0, 0, 0}}},
                   {7, 6, 0, 0}});

  // The vector half sets the predicate, the scalar half clears it: the scalar half's stays.
  ucode::AluInstruction both_set_predicate = WithScalar(
      VectorAlu(AluVectorOpcode::kSetpEqPush, RegDest(1, 0), {Const(5), Const(5)}), AluScalarOpcode::kSetpClr,
      RegDest(2, 0), Const(5, "x"));
  // Constant 5 is 0, so the vector half alone would make the predicate true and export x. The
  // clear in the scalar half has to win, and the move predicated on false writes y instead.
  cases.push_back({"the scalar half's predicate write comes last",
                   {both_set_predicate, Predicated(Move(Export(0, 0b0001), Const(3)), true),
                    Predicated(Move(Export(0, 0b0010), Const(3)), false)},
                   {{3, {1, 1, 1, 1}}, {5, {0, 0, 0, 0}}},
                   {0, 1, 0, 0}});
  return cases;
}

TEST(SpirvResultStoreTest, ExportsWhatTheResultSelects) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const StoreCase& c : StoreCases()) {
    MicrocodeBuilder program;
    // The slots form a single exec that also ends the program, so the case has to export the
    // colour itself.
    program.Exec(c.slots, {.opcode = ControlFlowOpcode::kExecEnd});
    std::vector<uint32_t> words = program.Build();
    VulkanHarness::Resources resources;
    resources.float_constants_pixel = PackedConstants(words, c.constants);
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(words, 0, harness->features(), resources, 1, error);
    ASSERT_EQ(row.size(), 1u) << c.name << ": " << error;
    for (uint32_t k = 0; k < 4; ++k) {
      // Comparing bits tells -0 from +0, which a float comparison treats as equal.
      EXPECT_EQ(std::bit_cast<uint32_t>(row[0][k]), std::bit_cast<uint32_t>(c.expected[k]))
          << c.name << ", component " << k << ": " << row[0][k];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The address register

struct AddressRegisterCase {
  const char* name;
  ucode::AluInstruction set_a0;  // from constant kSource
  float source;
  // The value expected in a0 itself, before the offset is added and the index is clamped to the
  // array.
  int32_t a0;
};

// No case expects to read this index: the clamped results are 0, 140, 199, 200 and 255. The source
// value in it can therefore not be mistaken for a result.
constexpr uint32_t kSource = 254;

TEST(SpirvAddressRegisterTest, RelativeConstantsFollowA0InsideTheArray) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The masks of 0 in these three instructions keep r4 unwritten, so a0 is what they are run for.
  ucode::AluInstruction maxa = VectorAlu(AluVectorOpcode::kMaxA, RegDest(4, 0), {Const(kSource), Const(kSource)});
  ucode::AluInstruction maxas = ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(4, 0), Const(kSource, "xx"));
  ucode::AluInstruction maxasf = ScalarAlu(AluScalarOpcode::kMaxAsf, RegDest(4, 0), Const(kSource, "xx"));
  const AddressRegisterCase kCases[] = {
      {"maxa clamps to 255", maxa, 300.7f, 255},
      {"maxa rounds -0.5 to 0", maxa, -0.5f, 0},
      {"maxa of NaN", maxa, kNaN, -256},
      {"maxa rounds", maxa, -60.2f, -60},
      {"maxas rounds -0.5 to 0", maxas, -0.5f, 0},
      {"maxasf floors -0.5 to -1", maxasf, -0.5f, -1},
      {"maxas clamps to 255", maxas, 1e10f, 255},
      {"maxasf clamps to -256", maxasf, -1e10f, -256},
  };
  // Reads c[a0] and c[a0 + 200]: indices outside 0-255 read the nearest end.
  constexpr uint32_t kFarOffset = 200;
  // The second read is what tells small negative values apart. For a0 = 0 and a0 = -1 the first
  // read gives constant 0 both times, but the second gives 200 and 199, so rounding and flooring
  // of -0.5 differ there.
  for (const AddressRegisterCase& c : kCases) {
    MicrocodeBuilder program;
    // a0 has to be set before the two reads. ConstantsRelativeToA0 makes their relative operands
    // use a0, where the loop programs use aL.
    program.Exec({c.set_a0,
                  ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(0, 0b0001),
                                                  {Const(0, "xxxx").Rel(), Const(0, "xxxx").Rel()})),
                  ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, Export(0, 0b0010),
                                                  {Const(kFarOffset, "xxxx").Rel(), Const(kFarOffset, "xxxx").Rel()}))},
                 {.opcode = ControlFlowOpcode::kExecEnd});
    VulkanHarness::Resources resources;
    // Relative addressing can reach the whole array, so all 256 constants are supplied and a
    // constant's place in the buffer is its number.
    for (uint32_t k = 0; k < 256; ++k) resources.float_constants_pixel.insert(resources.float_constants_pixel.end(), 4, float(k));
    std::fill_n(resources.float_constants_pixel.begin() + kSource * 4, 4, c.source);
    // Works out the expected value by the same rule: the offset is added first and the sum is
    // clamped. For a0 = 255 and the offset of 200, 455 becomes 255; for a0 = -60 the sum is 140
    // and needs no clamp.
    auto constant_x = [&](int32_t index) {
      return resources.float_constants_pixel[std::clamp(index, 0, 255) * 4];
    };
    std::string error;
    std::vector<Vec> row =
        orvix::test::DrawTranslatedPixelShaderRow(program.Build(), 0, harness->features(), resources, 1, error);
    ASSERT_EQ(row.size(), 1u) << c.name << ": " << error;
    EXPECT_EQ(row[0][0], constant_x(c.a0)) << c.name;
    EXPECT_EQ(row[0][1], constant_x(c.a0 + int32_t(kFarOffset))) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The pixel shader's prologue

uint64_t ParamGenKey(uint32_t interpolator, bool point = false, uint32_t interpolator_mask = 0) {
  // The interpolator number is the register that receives the generated parameters. The fields are
  // packed into one 64-bit value, which is what the translator takes as its key.
  Modification modification;
  modification.pixel.param_gen_enable = true;
  modification.pixel.param_gen_interpolator = interpolator;
  modification.pixel.param_gen_point = point;
  modification.pixel.interpolator_mask = interpolator_mask;
  return modification.value;
}

// The program reads a register it never writes, so the colour is what the prologue left there.
// Reading it also brings it into the shader's register count, without which generated parameters
// would not be placed in it.
std::vector<uint32_t> ExportRegisterProgram(uint32_t reg) {
  MicrocodeBuilder program;
  program.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(reg), Reg(reg)})},
               {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

TEST(SpirvFragmentPrologueTest, GeneratedParametersHoldThePixelPositionAndPrimitive) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  using SystemFlag = SpirvShaderTranslator::SystemFlag;
  struct Case {
    const char* name;
    uint32_t flags;
    bool negative_x;  // the harness's triangle is a back face
    bool negative_z;
  };
  // The signs carry the primitive's kind: that of x marks a back face and that of z a line. With
  // no flag set, both stay positive although the triangle is the same back face.
  const Case kCases[] = {
      {"point or unknown primitive", 0, false, false},
      {"back face of a polygon", SystemFlag::primitive_polygonal, true, false},
      {"line", SystemFlag::primitive_line, false, true},
  };
  constexpr uint32_t kWidth = 4;
  for (const Case& c : kCases) {
    VulkanHarness::Resources resources;
    // Adds to the flags the harness already sets instead of replacing them.
    resources.system_constants.flags |= c.flags;
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(ExportRegisterProgram(2), ParamGenKey(2),
                                                                     harness->features(), resources, kWidth, error);
    ASSERT_EQ(row.size(), kWidth) << c.name << ": " << error;
    for (uint32_t x = 0; x < kWidth; ++x) {
      // At x = 0 the back face gives -0, which a float comparison would accept as +0. Comparing
      // bits checks the sign at the first pixel too.
      EXPECT_EQ(std::bit_cast<uint32_t>(row[x][0]), std::bit_cast<uint32_t>(c.negative_x ? -float(x) : float(x)))
          << c.name << " at " << x;
      EXPECT_EQ(std::bit_cast<uint32_t>(row[x][1]), 0u) << c.name;
      // z is zero in magnitude in all three cases; 0x80000000 is -0, the sign bit alone.
      EXPECT_EQ(std::bit_cast<uint32_t>(row[x][2]), c.negative_z ? 0x80000000u : 0u) << c.name;
      EXPECT_EQ(std::bit_cast<uint32_t>(row[x][3]), 0u) << c.name;
    }
  }
}

TEST(SpirvFragmentPrologueTest, InterpolatorsFillTheirRegistersAndTheRestAreZero) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The covering vertex shader passes guest memory dwords 0-3 at location 0.
  const Vec colour = {0.5f, -3.0f, 1e20f, 7.25f};
  VulkanHarness::Resources resources;
  // The values are stored as their bits, so the comparison below can ask for exactly the same bits
  // after they have passed through both stages.
  for (uint32_t i = 0; i < 4; ++i) resources.shared_memory[i] = std::bit_cast<uint32_t>(colour[i]);
  Modification modification;
  // Interpolator 0 alone is enabled, and it goes to r0. r1 has no source and has to read as 0.
  modification.pixel.interpolator_mask = 0b1;
  for (uint32_t reg : {0u, 1u}) {
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(ExportRegisterProgram(reg), modification.value,
                                                                     harness->features(), resources, 2, error);
    ASSERT_EQ(row.size(), 2u) << error;
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(std::bit_cast<uint32_t>(row[1][k]), reg == 0 ? std::bit_cast<uint32_t>(colour[k]) : 0u)
          << "r" << reg << " component " << k;
    }
  }
}

std::string TranslatePixelShaderText(const std::vector<uint32_t>& words, uint64_t modification,
                                     bool edram_interlock = false) {
  // Features are set here and not taken from a device, so the text tests below run without the
  // Vulkan harness.
  SpirvShaderTranslator::Features features(true);
  SpirvShaderTranslator translator(features, false, false, edram_interlock, 1, 1);
  std::unique_ptr<SpirvShader> shader = MakeAnalyzedShader<SpirvShader>(xenos::ShaderType::kPixel, words);
  Shader::Translation& translation = *shader->GetOrCreateTranslation(modification);
  // The checks are non-fatal ones because GoogleTest's fatal assertions need a function that
  // returns void.
  EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(orvix::test::IsValidSpirv(translation.translated_binary()));
  return DisassembleSpirv(translation.translated_binary());
}

// A match anywhere in the listing counts, so a name listed as absent may be neither declared nor
// used.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SpirvFragmentPrologueTest, DeclaresWhatTheKeyAsksFor) {
  using DepthStencilMode = Modification::DepthStencilMode;
  Modification float24;
  float24.pixel.depth_stencil_mode = DepthStencilMode::kFloat24Truncate;
  // Interpolators 1 and 3 are enabled, and 3 is sampled at the centroid. Locations are packed in
  // rising order, so interpolator 3 gets location 1 and not 3.
  Modification centroid;
  centroid.pixel.interpolator_mask = 0b1010;
  centroid.pixel.centroid_interpolator_mask = 0b1000;
  struct Case {
    const char* name;
    uint64_t modification;
    bool edram_interlock;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The program uses three registers, so generated parameters go into r2 but are left out for
  // register 3. In the point case, interpolators 0 and 2 take locations 0 and 1, and the point
  // coordinates follow at 2. With the interlock there are no colour outputs, and the EDRAM buffer
  // is declared instead.
  const Case kCases[] = {
      {"generated parameters", ParamGenKey(2), false, {"gl_FragCoord", "gl_FrontFacing"}, {"vn_in_point_coordinates"}},
      // gl_FragCoord stays for alpha to coverage of colour 0.
      {"no generated parameters at the register count", ParamGenKey(3), false, {"gl_FragCoord"}, {"gl_FrontFacing"}},
      {"point coordinates after the interpolators", ParamGenKey(2, true, 0b101), false,
       {"OpDecorate %vn_in_point_coordinates Location 2", "OpDecorate %vn_in_interpolator_2 Location 1"},
       {"gl_FrontFacing"}},
      {"centroid interpolators", centroid.value, false,
       {"OpDecorate %vn_in_interpolator_3 Centroid", "OpDecorate %vn_in_interpolator_3 Location 1"},
       {"OpDecorate %vn_in_interpolator_1 Centroid"}},
      {"float24 depth", float24.value, false,
       {"OpCapability SampleRateShading", "BuiltIn SampleId", "BuiltIn FragDepth", "DepthLess"}, {}},
      {"interlock", 0, true, {"%vn_edram = OpVariable", "BuiltIn SampleMask", "gl_FrontFacing", "gl_FragCoord"},
       {"vn_out_fragment_data", "FragDepth"}},
      {"colour output", 0, false, {"OpDecorate %vn_out_fragment_data_0 Invariant"}, {"FragDepth", "vn_edram"}},
  };
  for (const Case& c : kCases) {
    // The program uses r0-r2 and writes colour 0.
    MicrocodeBuilder program;
    // Reading r2 is what sets the register count to 3, on which the cases with registers 2 and 3
    // rest.
    program.Exec({VectorAlu(AluVectorOpcode::kAdd, Export(0), {Reg(1), Reg(2)})},
                 {.opcode = ControlFlowOpcode::kExecEnd});
    std::string text = TranslatePixelShaderText(program.Build(), c.modification, c.edram_interlock);
    // Non-fatal checks let one run list every part that is missing or unwanted, with its case.
    for (const std::string& part : c.present) EXPECT_TRUE(Contains(text, part)) << c.name << ": " << part;
    for (const std::string& part : c.absent) EXPECT_FALSE(Contains(text, part)) << c.name << ": " << part;
  }
}

}  // namespace
}  // namespace orvix::graphics
