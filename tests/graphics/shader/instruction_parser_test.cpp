// Decoding of microcode words into parsed records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "tools/microcode/microcode_builder.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using xenos::ShaderType;
using S = SwizzleSource;

// Spells a swizzle as text, so one comparison covers several lanes and a failure prints both
// spellings. Constant selectors come out as the digits 0 and 1, so "11zw" means two constant lanes
// followed by z and w. Pass count when an operand has fewer than four components, as the scalar
// and texture operand tests do; otherwise lanes outside the operand end up in the text.
std::string Components(const SwizzleSource (&components)[4], uint32_t count = 4) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += GetCharForSwizzle(components[i]);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Control flow

TEST(ControlFlowPairTest, SecondInstructionSpansUpperHalfOfW1AndAllOfW2) {
  // First: w0 and the low half of w1. Second: the high half of w1 and all of w2; its opcode sits
  // in w2 bits 28-31.
  const uint32_t words[3] = {0x89ABCDEF, 0x45670123, 0xB0001234};
  // For index 0, w0 gives bits 0-31 and the low half of w1, 0x0123, gives bits 32-47, which makes
  // 0x012389ABCDEF. For index 1, the high half of w1, 0x4567, gives bits 0-15 and w2 sits above
  // it, which makes 0xB00012344567. The opcode is the top four bits of that 48-bit value, here
  // 0xB.
  ucode::ControlFlowInstruction first = ucode::UnpackControlFlowInstruction(words, 0);
  ucode::ControlFlowInstruction second = ucode::UnpackControlFlowInstruction(words, 1);
  EXPECT_EQ(first.value, 0x012389ABCDEFull);
  EXPECT_EQ(second.value, 0xB00012344567ull);
  EXPECT_EQ(second.opcode.value(), ControlFlowOpcode::kCondJmp);

  // The assembler packs the same way.
  uint32_t packed[3];
  // Packing the two unpacked values must give back the same three words. The tests below build
  // their input with the assembler, so they only prove something about the parser if both sides
  // agree on this layout.
  PackControlFlowPair(first, second, packed);
  EXPECT_EQ(packed[0], words[0]);
  EXPECT_EQ(packed[1], words[1]);
  EXPECT_EQ(packed[2], words[2]);
}

// One row of the exec table: the opcode and bit 41 are the input, and the members after them are
// what the parser must report for that pair.
struct ExecCase {
  const char* name;
  ControlFlowOpcode opcode;
  bool bit41;  // predicate-clean flag, or the top bit of the bool constant index
  const char* opcode_name;
  ParsedExecInstruction::Type type;
  bool is_end;
  bool is_predicate_clean;
  bool condition;  // decoded from bit 42 = 1
};

class ExecDecodeTest : public ::testing::TestWithParam<ExecCase> {};

// Fills the same field values for each opcode, so any difference between rows comes from the
// opcode and bit 41 alone.
TEST_P(ExecDecodeTest, DecodesByOpcode) {
  const ExecCase& c = GetParam();
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = c.opcode;
  cf.exec.address = 0x123;
  cf.exec.count = 7;
  cf.exec.is_yield = true;
  cf.exec.sequence = 0xABC;
  // These bits are ORed into the raw word after the named fields are set, which keeps those fields
  // intact. The bool constant index starts at bit 34 and is eight bits wide, so 0x15 covers its
  // low seven bits and bit 41 is its bit 7. The same bit is the predicate-clean flag in the forms
  // that have no bool constant, which is why it is set by position here.
  cf.value |= uint64_t(c.bit41) << 41 | uint64_t(1) << 42 | uint64_t(0x15) << 34;

  ParsedExecInstruction exec;
  ASSERT_TRUE(ParseControlFlowExecKind(cf, 9, exec));
  EXPECT_EQ(exec.cf_index, 9u);
  EXPECT_EQ(exec.opcode, c.opcode);
  EXPECT_STREQ(exec.opcode_name, c.opcode_name);
  EXPECT_EQ(exec.instruction_address, 0x123u);
  EXPECT_EQ(exec.instruction_count, 7u);
  EXPECT_TRUE(exec.is_yield);
  EXPECT_EQ(exec.sequence, 0xABCu);
  EXPECT_EQ(exec.type, c.type);
  EXPECT_EQ(exec.is_end, c.is_end);
  // Bit 41 counts as the clean flag only where it is not part of an index. The CondExec row sets
  // it and still expects false, while the CondExecPredClean row leaves it clear and expects true,
  // because that opcode implies the flag.
  EXPECT_EQ(exec.is_predicate_clean, c.is_predicate_clean);
  EXPECT_EQ(exec.condition, c.condition);
  // The index is checked only for the conditional type. CondExec has bit 41 set and must give 0x15
  // | 0x80 = 0x95; CondExecEnd has it clear and must give 0x15.
  if (c.type == ParsedExecInstruction::Type::kConditional) {
    EXPECT_EQ(exec.bool_constant_index, 0x15u | uint32_t(c.bit41) << 7);
  }
}

using Type = ParsedExecInstruction::Type;
// The mnemonic follows the decoded type rather than the enumerator: the predicated kCondExecPred
// prints as "exec", while kCondExecPredClean, which tests a bool constant, prints as "cexec". The
// unconditional rows expect condition to be false although bit 42 is set in the word. The lambda
// makes the row name part of the test name, so names must be unique and contain only letters and
// digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    AllExecKinds, ExecDecodeTest,
    ::testing::Values(ExecCase{"Exec", ControlFlowOpcode::kExec, false, "exec", Type::kUnconditional, false, false, false},
                      ExecCase{"ExecClean", ControlFlowOpcode::kExec, true, "exec", Type::kUnconditional, false, true, false},
                      ExecCase{"ExecEnd", ControlFlowOpcode::kExecEnd, true, "exece", Type::kUnconditional, true, true, false},
                      ExecCase{"CondExec", ControlFlowOpcode::kCondExec, true, "cexec", Type::kConditional, false, false, true},
                      ExecCase{"CondExecEnd", ControlFlowOpcode::kCondExecEnd, false, "cexece", Type::kConditional, true, false, true},
                      ExecCase{"CondExecPred", ControlFlowOpcode::kCondExecPred, false, "exec", Type::kPredicated, false, false, true},
                      ExecCase{"CondExecPredEnd", ControlFlowOpcode::kCondExecPredEnd, true, "exece", Type::kPredicated, true, true, true},
                      ExecCase{"CondExecPredClean", ControlFlowOpcode::kCondExecPredClean, false, "cexec", Type::kConditional, false, true, true},
                      ExecCase{"CondExecPredCleanEnd", ControlFlowOpcode::kCondExecPredCleanEnd, false, "cexece", Type::kConditional, true, true, true}),
    [](const ::testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.name); });

// A false return tells the caller that the word is not an exec of any kind and that the record
// holds nothing new. The list ends with 15, the highest value a four-bit opcode can take.
TEST(ControlFlowDecodeTest, NonExecOpcodesAreNotExecKinds) {
  for (ControlFlowOpcode opcode : {ControlFlowOpcode::kNop, ControlFlowOpcode::kLoopStart, ControlFlowOpcode::kLoopEnd,
                                   ControlFlowOpcode::kCondCall, ControlFlowOpcode::kReturn, ControlFlowOpcode::kCondJmp,
                                   ControlFlowOpcode::kAlloc, ControlFlowOpcode(15)}) {
    ucode::ControlFlowInstruction cf{0};
    cf.opcode = opcode;
    ParsedExecInstruction exec;
    // The marker 77 differs from the index 3 passed to the parser, so a record that was written
    // before the opcode was rejected would show up as 3.
    exec.cf_index = 77;
    EXPECT_FALSE(ParseControlFlowExecKind(cf, 3, exec)) << uint32_t(opcode);
    EXPECT_EQ(exec.cf_index, 77u);
  }
}

// Jump and call share one set of branch fields, so each row is run through both parsers and must
// give the same result.
TEST(ControlFlowDecodeTest, Branches) {
  // The fields member is the input to the assembler, and the other members are the expected
  // decoding.
  struct Case {
    BranchFields fields;
    ParsedBranchInstruction::Type type;
    uint32_t bool_constant_index;
    bool condition;
  };
  // The rows follow the order of precedence: unconditional wins over predicated, and predicated
  // wins over the bool constant. The first two rows also fill in fields that a weaker form would
  // use. Their bool_address of 9 must come out as index 0, and the first row's condition of true
  // must come out as false.
  const Case cases[] = {
      // Unconditional: nothing else is read.
      {{.target = 0x1FFF, .unconditional = true, .predicated = true, .bool_address = 9, .condition = true},
       ParsedBranchInstruction::Type::kUnconditional, 0, false},
      {{.target = 5, .unconditional = false, .predicated = true, .bool_address = 9, .condition = false},
       ParsedBranchInstruction::Type::kPredicated, 0, false},
      {{.target = 5, .unconditional = false, .predicated = false, .bool_address = 200, .condition = true},
       ParsedBranchInstruction::Type::kConditional, 200, true},
  };
  for (const Case& c : cases) {
    ParsedJumpInstruction jump;
    ParseControlFlowCondJmp(CfJump(c.fields).cond_jmp, 4, jump);
    ParsedCallInstruction call;
    // The call is read through the cond_jmp view too, since the call parser takes the same field
    // layout as the jump parser.
    ParseControlFlowCondCall(CfCall(c.fields).cond_jmp, 4, call);
    // The casts give both pointers the same type. A braced list in a range-based for needs one
    // element type, and pointers to the two derived records would not deduce to one.
    for (const ParsedBranchInstruction* branch : {static_cast<ParsedBranchInstruction*>(&jump),
                                                  static_cast<ParsedBranchInstruction*>(&call)}) {
      EXPECT_EQ(branch->cf_index, 4u);
      EXPECT_EQ(branch->target_address, c.fields.target);
      EXPECT_EQ(branch->type, c.type);
      EXPECT_EQ(branch->bool_constant_index, c.bool_constant_index);
      EXPECT_EQ(branch->condition, c.condition);
    }
  }
}

// Within each instruction the index, constant and address arguments differ from each other, so a
// parser that swaps two fields fails here.
TEST(ControlFlowDecodeTest, LoopsReturnAndAlloc) {
  ParsedLoopStartInstruction loop_start;
  // The constant 31 needs five bits and the address 0x1ABC needs thirteen, so a field read too
  // narrowly would lose its top bits.
  ParseControlFlowLoopStart(CfLoopStart(31, 0x1ABC, true).loop_start, 2, loop_start);
  EXPECT_EQ(loop_start.cf_index, 2u);
  EXPECT_EQ(loop_start.loop_constant_index, 31u);
  EXPECT_EQ(loop_start.loop_skip_address, 0x1ABCu);
  EXPECT_TRUE(loop_start.is_repeat);

  ParsedLoopEndInstruction loop_end;
  ParseControlFlowLoopEnd(CfLoopEnd(6, 3, true, true).loop_end, 8, loop_end);
  EXPECT_EQ(loop_end.cf_index, 8u);
  EXPECT_EQ(loop_end.loop_constant_index, 6u);
  EXPECT_EQ(loop_end.loop_body_address, 3u);
  EXPECT_TRUE(loop_end.is_predicated_break);
  EXPECT_TRUE(loop_end.predicate_condition);

  ParsedReturnInstruction ret;
  ParseControlFlowReturn(CfReturn().ret, 5, ret);
  EXPECT_EQ(ret.cf_index, 5u);

  ParsedAllocInstruction alloc;
  // The shader kind is not decoded from the word. The caller passes it in, and the parser copies
  // it to the record, so a wrong argument here would go unnoticed by the decoder.
  ParseControlFlowAlloc(CfAlloc(ucode::AllocType::kMemExport, 7).alloc, 1, true, alloc);
  EXPECT_EQ(alloc.cf_index, 1u);
  EXPECT_EQ(alloc.type, ucode::AllocType::kMemExport);
  EXPECT_EQ(alloc.count, 7u);
  EXPECT_TRUE(alloc.is_vertex_shader);
}

// ---------------------------------------------------------------------------------------------
// ALU results

TEST(AluResultTest, RegisterDestinations) {
  // The two halves of one instruction write different registers: the vector half writes y and z of
  // register 5, and the scalar half writes w of register 63. In a mask, bit 0 is x and bit 3 is w.
  // Only the scalar destination is loop relative, so the addressing mode must be decoded for each
  // half separately.
  ucode::AluInstruction alu = WithScalar(VectorAlu(AluVectorOpcode::kAdd, RegDest(5, 0b0110), {Reg(1), Reg(2)}),
                                         AluScalarOpcode::kRcp, {.index = 63, .mask = 0b1000, .relative = true}, Reg(3));
  // Only the vector clamp is set, so the scalar result must stay unclamped.
  alu.w0.vector_clamp = true;
  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kPixel, p);
  EXPECT_EQ(p.vector_result.storage_target, InstructionStorageTarget::kRegister);
  EXPECT_EQ(p.vector_result.storage_index, 5u);
  EXPECT_EQ(p.vector_result.storage_addressing_mode, InstructionStorageAddressingMode::kAbsolute);
  EXPECT_EQ(p.vector_result.write_mask, 0b0110u);
  EXPECT_TRUE(p.vector_result.is_clamped);
  // The components describe where each lane would come from and do not depend on the mask. They
  // read "xyzw" although x and w are not written.
  EXPECT_EQ(Components(p.vector_result.components), "xyzw");
  EXPECT_EQ(p.scalar_result.storage_target, InstructionStorageTarget::kRegister);
  EXPECT_EQ(p.scalar_result.storage_index, 63u);
  EXPECT_EQ(p.scalar_result.storage_addressing_mode, InstructionStorageAddressingMode::kLoopRelative);
  EXPECT_EQ(p.scalar_result.write_mask, 0b1000u);
  EXPECT_FALSE(p.scalar_result.is_clamped);
  EXPECT_STREQ(p.vector_opcode_name, "add");
  EXPECT_STREQ(p.scalar_opcode_name, "rcp");
}

// The same register number can mean different things in vertex and pixel shaders, so a row pairs
// the number with a shader type. A target of kNone marks a number that is not supported for that
// type.
struct ExportCase {
  const char* name;
  ShaderType shader_type;
  uint32_t dest;
  InstructionStorageTarget target;
  uint32_t index;
};

class AluExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(AluExportTest, BothResultsWriteTheExportRegister) {
  const ExportCase& c = GetParam();
  // The vector half writes x and y and the scalar half writes z. The masks must not overlap here,
  // because a lane written by both halves turns into a constant and leaves the scalar mask, which
  // would break the two mask checks at the end.
  ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kMul, Export(c.dest, 0b0011), {Reg(1), Reg(2)});
  alu.w0.vector_dest_relative = true;  // ignored in an export
  alu.w0.scalar_write_mask = 0b0100;
  // The capture has to exist before the parser runs, because the error is logged during parsing.
  orvix::test::LogCapture log;
  ParsedAluInstruction p;
  ParseAluInstruction(alu, c.shader_type, p);
  bool is_unsupported = c.target == InstructionStorageTarget::kNone;
  std::string message = fmt::format("ShaderTranslator::ParseAluInstruction: Unsupported write to export {}", c.dest);
  std::vector<std::string> lines = log.lines();
  // An unsupported register must be reported exactly once per instruction, not once for each of
  // the two results, and a supported one not at all. Matching only the start and the end of a line
  // ignores unrelated messages and whatever text stands between the level and the message.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) {
                            return line.starts_with("error ") && line.ends_with(message);
                          }),
            is_unsupported ? 1 : 0);
  // In an export both halves go to one register, so both results must carry the same target and
  // index, always with absolute addressing.
  for (const InstructionResult* result : {&p.vector_result, &p.scalar_result}) {
    EXPECT_EQ(result->storage_target, c.target);
    EXPECT_EQ(result->storage_index, c.index);
    EXPECT_EQ(result->storage_addressing_mode, InstructionStorageAddressingMode::kAbsolute);
  }
  // The masks are the same for supported and unsupported registers. With kNone the mask stays
  // nonzero, so code that asks whether a result is written must look at the target as well as at
  // the mask.
  EXPECT_EQ(p.vector_result.write_mask, 0b0011u);
  EXPECT_EQ(p.scalar_result.write_mask, 0b0100u);
}

// Registers 33 to 37 are export data, and the index counts from 33: register 37 gives 37 - 33 = 4,
// and 38 is just past the range. The other numbers depend on the shader type: 0 is an interpolator
// in a vertex shader and a color in a pixel shader, 61 is depth only for pixels, and 62 is the
// position only for vertices.
INSTANTIATE_TEST_SUITE_P(
    ExportRegisters, AluExportTest,
    ::testing::Values(ExportCase{"VsAddress", ShaderType::kVertex, 32, InstructionStorageTarget::kExportAddress, 0},
                      ExportCase{"PsAddress", ShaderType::kPixel, 32, InstructionStorageTarget::kExportAddress, 0},
                      ExportCase{"VsData0", ShaderType::kVertex, 33, InstructionStorageTarget::kExportData, 0},
                      ExportCase{"PsData4", ShaderType::kPixel, 37, InstructionStorageTarget::kExportData, 4},
                      ExportCase{"VsInterpolator0", ShaderType::kVertex, 0, InstructionStorageTarget::kInterpolator, 0},
                      ExportCase{"VsInterpolator15", ShaderType::kVertex, 15, InstructionStorageTarget::kInterpolator, 15},
                      ExportCase{"VsPosition", ShaderType::kVertex, 62, InstructionStorageTarget::kPosition, 0},
                      ExportCase{"VsPointSize", ShaderType::kVertex, 63,
                                 InstructionStorageTarget::kPointSizeEdgeFlagKillVertex, 0},
                      ExportCase{"PsColor0", ShaderType::kPixel, 0, InstructionStorageTarget::kColor, 0},
                      ExportCase{"PsColor3", ShaderType::kPixel, 3, InstructionStorageTarget::kColor, 3},
                      ExportCase{"PsDepth", ShaderType::kPixel, 61, InstructionStorageTarget::kDepth, 0},
                      // Unsupported: both results write nothing.
                      ExportCase{"VsUnsupported16", ShaderType::kVertex, 16, InstructionStorageTarget::kNone, 0},
                      ExportCase{"VsDepthUnsupported", ShaderType::kVertex, 61, InstructionStorageTarget::kNone, 0},
                      ExportCase{"PsColor4Unsupported", ShaderType::kPixel, 4, InstructionStorageTarget::kNone, 0},
                      ExportCase{"PsPositionUnsupported", ShaderType::kPixel, 62, InstructionStorageTarget::kNone, 0},
                      ExportCase{"Data38Unsupported", ShaderType::kVertex, 38, InstructionStorageTarget::kNone, 0}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(AluResultTest, ExportWriteMasksGiveConstantLanes) {
  // The masks and the constant flag are the input; the last three members are the expected lanes.
  // The constants are carried by the vector result, so its mask can grow while the scalar mask can
  // only shrink.
  struct Case {
    uint32_t vector_mask;
    uint32_t scalar_mask;
    bool constant_0;
    uint32_t vector_write_mask;
    const char* vector_components;
    uint32_t scalar_write_mask;
  };
  // In the third row the vector half writes x and z and the scalar half writes y, so nothing
  // overlaps. Only w is written by neither half, so it gets the constant 0 and joins the vector
  // mask: 0b0101 | 0b1000 = 0b1101. Lane y keeps its plain swizzle and stays in the scalar mask.
  // In the first two rows x and y overlap, so the vector result takes them as constant 1 and the
  // scalar mask drops to zero.
  const Case cases[] = {
      // Both halves write x and y: constant 1 there; with bit 14, the unwritten lanes get 0.
      {0b0011, 0b0011, true, 0b1111, "1100", 0b0000},
      {0b0011, 0b0011, false, 0b0011, "11zw", 0b0000},
      {0b0101, 0b0010, true, 0b1101, "xyz0", 0b0010},
      {0b0001, 0b1000, false, 0b0001, "xyzw", 0b1000},
      {0b0000, 0b0000, true, 0b1111, "0000", 0b0000},
  };
  for (const Case& c : cases) {
    // Register 62 is the position in a vertex shader, a supported export, so the lane rules are
    // tested without an error being logged.
    ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kAdd, Export(62, c.vector_mask), {Reg(0), Reg(0)});
    alu.w0.scalar_write_mask = c.scalar_mask;
    alu.w0.export_write_constant_0 = c.constant_0;
    ParsedAluInstruction p;
    ParseAluInstruction(alu, ShaderType::kVertex, p);
    EXPECT_EQ(p.vector_result.write_mask, c.vector_write_mask) << c.vector_components;
    EXPECT_EQ(Components(p.vector_result.components), c.vector_components);
    EXPECT_EQ(p.scalar_result.write_mask, c.scalar_write_mask) << c.vector_components;
  }
}

// ---------------------------------------------------------------------------------------------
// ALU operands

TEST(AluOperandTest, RegisterSourcesSplitTheIndex) {
  // A register source shares its byte with flags: bit 7 asks for the absolute value. Register 63
  // with that flag must therefore give index 63 and not 63 + 128 = 191. The three sources have
  // different modifiers and swizzles, so a flag read from the wrong source fails.
  ucode::AluInstruction alu =
      VectorAlu(AluVectorOpcode::kMad, RegDest(0), {Reg(63, "wzyx").Abs(), Reg(7, "xxxx").Rel().Neg(), Reg(1, "yzwx")});
  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kVertex, p);
  ASSERT_EQ(p.vector_operand_count, 3u);
  const InstructionOperand& a = p.vector_operands[0];
  EXPECT_EQ(a.storage_source, InstructionStorageSource::kRegister);
  EXPECT_EQ(a.storage_index, 63u);
  EXPECT_TRUE(a.is_absolute_value);
  EXPECT_FALSE(a.is_negated);
  EXPECT_EQ(a.storage_addressing_mode, InstructionStorageAddressingMode::kAbsolute);
  EXPECT_EQ(Components(a.components), "wzyx");
  const InstructionOperand& b = p.vector_operands[1];
  EXPECT_EQ(b.storage_index, 7u);
  EXPECT_TRUE(b.is_negated);
  EXPECT_FALSE(b.is_absolute_value);
  EXPECT_EQ(b.storage_addressing_mode, InstructionStorageAddressingMode::kLoopRelative);
  EXPECT_EQ(Components(b.components), "xxxx");
  EXPECT_EQ(Components(p.vector_operands[2].components), "yzwx");
  EXPECT_EQ(p.vector_operands[2].component_count, 4u);
}

TEST(AluOperandTest, RawSwizzleFieldsAreOffsetByComponentPosition) {
  // Field value 0 in every position reads x, y, z, w; all ones reads w, x, y, z.
  ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kAdd, RegDest(0), {Reg(1), Reg(2)});
  // The fields are written raw here, because the assembler would apply the offset itself. Each
  // lane has two bits, and the component read is (field + lane) mod 4. With 0xFF the field is 3 in
  // each lane: lane 0 gives 3, which is w, lane 1 gives 4 mod 4 = 0, which is x, then y and z.
  alu.w1.src1_swizzle = 0x00;
  alu.w1.src2_swizzle = 0xFF;
  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kVertex, p);
  EXPECT_EQ(Components(p.vector_operands[0].components), "xyzw");
  EXPECT_EQ(Components(p.vector_operands[1].components), "wxyz");
}

TEST(AluOperandTest, ConstantSourcesTakeTheRelativeFlagOfTheirPosition) {
  // Relative addressing is not stored per source. The first constant among the sources, in source
  // order, uses const_0_relative, and later constants use const_1_relative; registers do not use
  // either flag. The a0 member picks what a relative constant is relative to: the address register
  // when set, the loop index when clear.
  struct Case {
    const char* name;
    bool src1_temp, src2_temp, src3_temp;
    bool const_0_relative, const_1_relative, a0;
    InstructionStorageAddressingMode expected[3];  // per source; registers stay absolute
  };
  using M = InstructionStorageAddressingMode;
  // In Src2FirstConstant, source 1 is a register, so source 2 is the first constant and takes the
  // first flag. In Src3SecondConstant, source 1 is already a constant, so source 3 takes the
  // second flag. In AllConstantsSecondFlag, sources 2 and 3 both follow the second flag, so two
  // constants can share it.
  const Case cases[] = {
      {"AllConstantsFirstFlag", false, false, false, true, false, false, {M::kLoopRelative, M::kAbsolute, M::kAbsolute}},
      {"AllConstantsSecondFlag", false, false, false, false, true, true,
       {M::kAbsolute, M::kAddressRegisterRelative, M::kAddressRegisterRelative}},
      {"Src2FirstConstant", true, false, true, true, false, true, {M::kAbsolute, M::kAddressRegisterRelative, M::kAbsolute}},
      {"Src3FirstConstant", true, true, false, true, false, false, {M::kAbsolute, M::kAbsolute, M::kLoopRelative}},
      {"Src3SecondConstant", false, true, false, false, true, false, {M::kAbsolute, M::kAbsolute, M::kLoopRelative}},
  };
  for (const Case& c : cases) {
    // The indices 10, 20 and 30 are valid for registers and constants alike, so a row can switch a
    // source between the two without changing its number. The loop below finds them again as 10 *
    // (i + 1).
    ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kMad, RegDest(0),
                                          {AluSource{c.src1_temp, 10}, AluSource{c.src2_temp, 20}, AluSource{c.src3_temp, 30}});
    alu.w1.const_0_relative = c.const_0_relative;
    alu.w1.const_1_relative = c.const_1_relative;
    alu.w1.relative_address_is_a0 = c.a0;
    // The flag is set in each row, so the check on is_absolute_value shows that it reaches
    // constants only and leaves registers alone.
    alu.w0.abs_constants = true;
    ParsedAluInstruction p;
    ParseAluInstruction(alu, ShaderType::kPixel, p);
    bool temps[3] = {c.src1_temp, c.src2_temp, c.src3_temp};
    for (uint32_t i = 0; i < 3; ++i) {
      const InstructionOperand& operand = p.vector_operands[i];
      EXPECT_EQ(operand.storage_source,
                temps[i] ? InstructionStorageSource::kRegister : InstructionStorageSource::kConstantFloat)
          << c.name << i;
      EXPECT_EQ(operand.storage_index, 10u * (i + 1)) << c.name << i;
      EXPECT_EQ(operand.storage_addressing_mode, c.expected[i]) << c.name << i;
      // Constants take their absolute value from w0 bit 7; registers from their own bit 7.
      EXPECT_EQ(operand.is_absolute_value, !temps[i]) << c.name << i;
    }
  }
}

// For a constant, bit 7 belongs to the index and is not a flag as it is for a register. The value
// 128 has only that bit set, so masking it off would give 0, and reading it as a flag would turn
// on the absolute value.
TEST(AluOperandTest, ConstantIndexUsesAllEightBits) {
  ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kMul, RegDest(0), {Const(255), Const(128)});
  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kVertex, p);
  EXPECT_EQ(p.vector_operands[0].storage_index, 255u);
  EXPECT_EQ(p.vector_operands[1].storage_index, 128u);
  EXPECT_FALSE(p.vector_operands[0].is_absolute_value);
}

TEST(AluOperandTest, VectorOperandCountFollowsTheOpcodeTable) {
  struct Case {
    AluVectorOpcode opcode;
    uint32_t count;
  };
  const Case cases[] = {{AluVectorOpcode::kAdd, 2},   {AluVectorOpcode::kFrc, 1},      {AluVectorOpcode::kMad, 3},
                        {AluVectorOpcode::kDp2Add, 3}, {AluVectorOpcode::kMax4, 1},    {AluVectorOpcode::kDst, 2},
                        {AluVectorOpcode::kOpcode30, 0}, {AluVectorOpcode::kOpcode31, 0}};
  for (const Case& c : cases) {
    ParsedAluInstruction p;
    // Three sources are encoded for each opcode, so the count has to come from the opcode and not
    // from what the word contains. Mad reports 3, frc reports 1, and opcodes 30 and 31 report
    // none.
    ParseAluInstruction(VectorAlu(c.opcode, RegDest(1), {Reg(1), Reg(2), Reg(3)}), ShaderType::kVertex, p);
    EXPECT_EQ(p.vector_operand_count, c.count) << uint32_t(c.opcode);
  }
}

TEST(AluOperandTest, ScalarOperandsByOperandCount) {
  // The swizzle is what the assembler encodes, and the last three members are what the parser must
  // read back from it.
  struct Case {
    AluScalarOpcode opcode;
    std::string_view swizzle;
    uint32_t operand_count;
    uint32_t component_count;
    const char* components;
  };
  // The first component of the scalar source is stored in bits 6-7 with an offset of 3. For "zw",
  // z is component 2 and is stored as 3, since (3 + 3) mod 4 = 2; w is stored as it is, 3, in bits
  // 0-1. For a single "w" the stored value is 0, since 0 + 3 = 3.
  const Case cases[] = {
      {AluScalarOpcode::kAdds, "zw", 1, 2, "zw"},   // two components: bits 6-7 (+3), then bits 0-1
      {AluScalarOpcode::kMaxAs, "yx", 1, 2, "yx"},
      {AluScalarOpcode::kRcp, "w", 1, 1, "w"},      // one component from bits 6-7 (+3)
      {AluScalarOpcode::kSin, "y", 1, 1, "y"},
      {AluScalarOpcode::kSetpClr, "x", 0, 0, ""},
      {AluScalarOpcode::kRetainPrev, "x", 0, 0, ""},
      {AluScalarOpcode::kOpcode41, "x", 0, 0, ""},
      {AluScalarOpcode(60), "x", 0, 0, ""},
  };
  for (const Case& c : cases) {
    ParsedAluInstruction p;
    ParseAluInstruction(ScalarAlu(c.opcode, RegDest(2, 1), Reg(9, c.swizzle).Neg()), ShaderType::kVertex, p);
    // This stops the test when the count is wrong, so the operand below is read only when the
    // parser has filled it in.
    ASSERT_EQ(p.scalar_operand_count, c.operand_count) << p.scalar_opcode_name;
    if (!c.operand_count) continue;
    const InstructionOperand& operand = p.scalar_operands[0];
    EXPECT_EQ(operand.storage_index, 9u);
    EXPECT_TRUE(operand.is_negated);
    EXPECT_EQ(operand.component_count, c.component_count);
    // The count limits the text to the lanes that the operand really has; a one-component source
    // is compared as a single letter.
    EXPECT_EQ(Components(operand.components, c.component_count), c.components) << p.scalar_opcode_name;
  }
}

// In this form the register number is spread over three words. Register 23 is 0b010111: its upper
// four bits, 0101, go to w1 bits 2-5, and its two lowest bits, both 1, go to the lowest opcode bit
// and to src3_sel.
TEST(AluOperandTest, ConstantAndRegisterScalarForm) {
  // mulsc with w0 bit 26 = 1 (opcode 43), w2 bit 29 = 1 and w1 bits 2-5 = 0b0101 reads register 23.
  ucode::AluInstruction alu = ScalarConstRegAlu(AluScalarOpcode::kMulsc0, RegDest(4, 1), 200, 'z', 23, 'w');
  alu.w0.abs_constants = true;
  alu.w1.src3_negate = true;
  // The assembler was given kMulsc0, but the word reads back as kMulsc1, because the lowest opcode
  // bit now holds part of the register number. Code that compares scalar opcodes must accept both
  // values as the same operation.
  EXPECT_EQ(alu.w0.scalar_opcode.value(), AluScalarOpcode::kMulsc1);
  // In the other forms this bit says whether source 3 is a register or a constant. Here it is part
  // of the register number, so the first operand must still decode as a float constant although
  // the bit is set.
  EXPECT_TRUE(alu.w2.src3_sel);
  EXPECT_EQ(alu.w1.scalar_const_reg_op_register_high.value(), 0b0101u);

  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kPixel, p);
  EXPECT_STREQ(p.scalar_opcode_name, "mulsc");
  ASSERT_EQ(p.scalar_operand_count, 2u);
  const InstructionOperand& constant = p.scalar_operands[0];
  EXPECT_EQ(constant.storage_source, InstructionStorageSource::kConstantFloat);
  EXPECT_EQ(constant.storage_index, 200u);
  EXPECT_EQ(constant.component_count, 1u);
  EXPECT_EQ(constant.components[0], S::kZ);
  const InstructionOperand& reg = p.scalar_operands[1];
  EXPECT_EQ(reg.storage_source, InstructionStorageSource::kRegister);
  EXPECT_EQ(reg.storage_index, 23u);
  EXPECT_EQ(reg.storage_addressing_mode, InstructionStorageAddressingMode::kAbsolute);
  EXPECT_EQ(reg.component_count, 1u);
  EXPECT_EQ(reg.components[0], S::kW);
  // One negate bit and one absolute flag serve both operands. The register takes abs_constants
  // here, unlike the register sources of a vector operation, which have their own flag.
  for (const InstructionOperand* operand : {&constant, &reg}) {
    EXPECT_TRUE(operand->is_negated);
    EXPECT_TRUE(operand->is_absolute_value);
  }
}

TEST(AluOperandTest, ConstantAndRegisterFormConstantIsRelativeByTheSource3Rule) {
  ucode::AluInstruction alu = ScalarConstRegAlu(AluScalarOpcode::kAddsc0, RegDest(4, 1), 3, 'x', 2, 'x');
  // Sources 1 and 2 are registers, so the constant takes the first flag.
  alu.w1.const_0_relative = true;
  alu.w1.relative_address_is_a0 = true;
  ParsedAluInstruction p;
  ParseAluInstruction(alu, ShaderType::kPixel, p);
  EXPECT_EQ(p.scalar_operands[0].storage_addressing_mode, InstructionStorageAddressingMode::kAddressRegisterRelative);
  // Clearing src1_sel makes source 1 count as a constant, although this opcode does not read it as
  // an operand. The constant of the scalar form is then the second one and follows
  // const_1_relative, which is clear, so it becomes absolute. The word is parsed into a new
  // record, so nothing from the first result can hide the change.
  alu.w2.src1_sel = false;
  ParsedAluInstruction q;
  ParseAluInstruction(alu, ShaderType::kPixel, q);
  EXPECT_EQ(q.scalar_operands[0].storage_addressing_mode, InstructionStorageAddressingMode::kAbsolute);
}

TEST(AluInstructionTest, Predication) {
  ParsedAluInstruction p;
  // The condition is the predicate value on which the instruction runs. An instruction that runs
  // on false is still predicated, so the two members must be read separately.
  ParseAluInstruction(Predicated(VectorAlu(AluVectorOpcode::kAdd, RegDest(1), {Reg(1), Reg(1)}), false),
                      ShaderType::kPixel, p);
  EXPECT_TRUE(p.is_predicated);
  EXPECT_FALSE(p.predicate_condition);
}

// ---------------------------------------------------------------------------------------------
// No-op detection and memory export

TEST(AluNopTest, DefaultNops) {
  // The three answers are independent. The first two ask whether a half has exactly the default
  // filler encoding, and the last asks whether the whole instruction has no effect. An instruction
  // can therefore be a no-op while one of its halves is not the default filler.
  struct Case {
    const char* name;
    ucode::AluInstruction alu;
    ShaderType type;
    bool vector_nop;
    bool scalar_nop;
    bool nop;
  };
  ucode::AluInstruction clamped = NopAlu();
  // The clamp and the destination changes in these variants do nothing while the write mask is
  // empty. They only make the half differ from the default encoding, so IsNop stays true.
  clamped.w0.vector_clamp = true;
  ucode::AluInstruction other_register = NopAlu();
  other_register.w0.vector_dest = 1;
  ucode::AluInstruction setp = NopAlu();
  // This opcode changes the predicate even when no lane is written, so an empty mask is not enough
  // to make the instruction a no-op. Dropping it would change which later predicated instructions
  // run.
  setp.w2.vector_opcode = AluVectorOpcode::kSetpEqPush;
  ucode::AluInstruction scalar_r1 = NopAlu();
  scalar_r1.w0.scalar_dest = 1;
  // The two export rows show that the vector answer depends on the other half. With a scalar
  // write, the empty vector half is only a filler and counts as default. With no write at all, it
  // is what selects the export, so it does not count as default, although the instruction still
  // has no effect.
  const Case cases[] = {
      {"Nop", NopAlu(), ShaderType::kPixel, true, true, true},
      {"VectorClamped", clamped, ShaderType::kPixel, false, true, true},
      {"VectorDestR1", other_register, ShaderType::kPixel, false, true, true},
      {"VectorChangesPredicate", setp, ShaderType::kPixel, false, true, false},
      {"ScalarDestR1", scalar_r1, ShaderType::kPixel, true, false, true},
      {"VectorWrites", VectorAlu(AluVectorOpcode::kMax, RegDest(0, 1), {Reg(0), Reg(0)}), ShaderType::kPixel, false,
       true, false},
      {"ScalarWrites", ScalarAlu(AluScalarOpcode::kRcp, RegDest(0, 1), Reg(0)), ShaderType::kPixel, true, false, false},
      // In an export, the empty vector half is a filler only when the scalar half writes.
      {"ExportScalar", ScalarAlu(AluScalarOpcode::kExp, Export(0, 1), Reg(0)), ShaderType::kPixel, true, false, false},
      {"ExportNothing", VectorAlu(AluVectorOpcode::kMax, Export(0, 0), {Reg(0), Reg(0)}), ShaderType::kPixel, false,
       true, true},
  };
  for (const Case& c : cases) {
    ParsedAluInstruction p;
    ParseAluInstruction(c.alu, c.type, p);
    EXPECT_EQ(p.IsVectorOpDefaultNop(), c.vector_nop) << c.name;
    EXPECT_EQ(p.IsScalarOpDefaultNop(), c.scalar_nop) << c.name;
    EXPECT_EQ(p.IsNop(), c.nop) << c.name;
  }
}

// The query returns the index of the float constant that supplies the stream, or -1 when the
// instruction does not have the exact form of a mad into the export address. A caller must check
// for -1 before using the result as an index.
TEST(AluMemExportTest, StreamConstant) {
  // Builds the accepted form with a free third source, so a variant can change one property and
  // leave the rest valid.
  auto eA = [](AluSource stream) {
    return VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0, "xyzw"), Const(1, "wwww"), stream});
  };
  ucode::AluInstruction clamped = eA(Const(7));
  clamped.w0.vector_clamp = true;
  ucode::AluInstruction partial = VectorAlu(AluVectorOpcode::kMad, Export(32, 0b0111), {Reg(0), Reg(1), Const(7)});
  ucode::AluInstruction relative = eA(Const(7));
  relative.w1.const_1_relative = true;  // the third source is the second constant
  ucode::AluInstruction not_eA = VectorAlu(AluVectorOpcode::kMad, Export(33), {Reg(0), Reg(1), Const(7)});
  ucode::AluInstruction constant_lanes = eA(Const(7));
  // Both halves now write x, so the lane becomes a constant and no longer carries the result of
  // the mad. The mask is still full, so the query has to look at the components as well.
  constant_lanes.w0.scalar_write_mask = 0b0001;  // x becomes the constant 1
  struct Case {
    const char* name;
    ucode::AluInstruction alu;
    int32_t expected;
  };
  // Index 255 is the highest constant and must come back as 255. This is why the result is a
  // signed 32-bit value: in eight bits it could not be told apart from -1.
  const Case cases[] = {
      {"Valid", eA(Const(7)), 7},
      {"Valid255", eA(Const(255)), 255},
      {"NotMad", VectorAlu(AluVectorOpcode::kAdd, Export(32), {Reg(0), Const(7)}), -1},
      {"Clamped", clamped, -1},
      {"PartialMask", partial, -1},
      {"ConstantLanes", constant_lanes, -1},
      {"RegisterStream", eA(Reg(7)), -1},
      {"Negated", eA(Const(7).Neg()), -1},
      {"Swizzled", eA(Const(7, "xyzz")), -1},
      {"Relative", relative, -1},
      {"NotExportAddress", not_eA, -1},
  };
  for (const Case& c : cases) {
    ParsedAluInstruction p;
    ParseAluInstruction(c.alu, ShaderType::kVertex, p);
    EXPECT_EQ(p.GetMemExportStreamConstant(), c.expected) << c.name;
  }
  ucode::AluInstruction abs = eA(Const(7));
  // The flag applies to the constants of the instruction, so it changes the value read from the
  // stream constant and the form is rejected, as it is for a negated source.
  abs.w0.abs_constants = true;
  ParsedAluInstruction p;
  ParseAluInstruction(abs, ShaderType::kVertex, p);
  EXPECT_EQ(p.GetMemExportStreamConstant(), -1);
}

// ---------------------------------------------------------------------------------------------
// Fetches

TEST(FetchResultTest, DestinationSwizzleSelectors) {
  // The inputs are destination swizzles: for each register lane, a source component, a constant 0
  // or 1, or an underscore for a lane that is left alone. The last member counts which fetched
  // components are used, not which lanes are written.
  struct Case {
    std::string_view swizzle;
    uint32_t write_mask;
    const char* components;
    uint32_t written_source_components;
  };
  // In "x_1_", lane x takes component x, lane z takes the constant 1, and lanes y and w are
  // skipped. That gives mask 0b0101 and the text "x010", where a skipped lane reads as 0. Only
  // component x is fetched data, so the source set is 0b0001. In "zz__" two lanes are written but
  // both read z, so the set has the single bit 0b0100.
  const Case cases[] = {
      {"xyzw", 0b1111, "xyzw", 0b1111},
      {"wzyx", 0b1111, "wzyx", 0b1111},
      {"____", 0b0000, "0000", 0b0000},  // all 7s: nothing written
      {"x_1_", 0b0101, "x010", 0b0001},
      {"0101", 0b1111, "0101", 0b0000},
      {"zz__", 0b0011, "zz00", 0b0100},
  };
  for (const Case& c : cases) {
    ParsedVertexFetchInstruction p;
    ParseVertexFetchInstruction(VertexFetch({.dest = 3, .dest_swizzle = c.swizzle}), {}, p);
    EXPECT_EQ(p.result.write_mask, c.write_mask) << c.swizzle;
    EXPECT_EQ(Components(p.result.components), c.components) << c.swizzle;
    EXPECT_EQ(p.result.GetWrittenSourceComponents(), c.written_source_components) << c.swizzle;
  }
  // Selector 6 reads as the constant 0 and is written.
  ucode::VertexFetchInstruction v = VertexFetch({.dest = 3});
  // Each lane has a three-bit selector, so the four copies of 6 are placed at shifts 0, 3, 6 and
  // 9. The result has the same text as the skipped lanes above, and only the write mask tells the
  // two cases apart.
  v.w1.dest_swizzle = 6 | 6 << 3 | 6 << 6 | 6 << 9;
  ParsedVertexFetchInstruction p;
  ParseVertexFetchInstruction(v, {}, p);
  EXPECT_EQ(p.result.write_mask, 0b1111u);
  EXPECT_EQ(Components(p.result.components), "0000");
}

TEST(VertexFetchTest, FullFetch) {
  // Several values are at the end of their range to catch missing sign extension or a field cut
  // short: -4194304 is -2^22, the lowest value of a 23-bit signed field, and -32 is the lowest of
  // a 6-bit one.
  ucode::VertexFetchInstruction full =
      VertexFetch({.dest = 12, .dest_relative = true, .src = 40, .src_component = 'z', .src_relative = true,
                   .const_index = 31, .const_select = 2, .format = xenos::VertexFormat::k_16_16_FLOAT, .stride = 255,
                   .offset = -4194304, .exp_adjust = -32, .prefetch_count = 7, .is_signed = true, .is_integer = true,
                   .signed_mode = true, .round_index = true, .predicated = true, .predicate_condition = true});
  ParsedVertexFetchInstruction p;
  // The result tells the caller what kind of fetch this was: true for a full one, false for a mini
  // one. The second argument is an empty instruction, which is enough here because a full fetch
  // has its own source, constant and stride.
  EXPECT_TRUE(ParseVertexFetchInstruction(full, {}, p));
  EXPECT_STREQ(p.opcode_name, "vfetch_full");
  EXPECT_FALSE(p.is_mini_fetch);
  EXPECT_TRUE(p.is_predicated);
  EXPECT_TRUE(p.predicate_condition);
  EXPECT_EQ(p.result.storage_index, 12u);
  EXPECT_EQ(p.result.storage_addressing_mode, InstructionStorageAddressingMode::kLoopRelative);
  ASSERT_EQ(p.operand_count, 2u);
  EXPECT_EQ(p.operands[0].storage_source, InstructionStorageSource::kRegister);
  EXPECT_EQ(p.operands[0].storage_index, 40u);
  EXPECT_EQ(p.operands[0].storage_addressing_mode, InstructionStorageAddressingMode::kLoopRelative);
  EXPECT_EQ(p.operands[0].component_count, 1u);
  EXPECT_EQ(p.operands[0].components[0], S::kZ);
  EXPECT_EQ(p.operands[1].storage_source, InstructionStorageSource::kVertexFetchConstant);
  // A vertex fetch constant is numbered by its index times three plus the select: 31 * 3 + 2 = 95.
  EXPECT_EQ(p.operands[1].storage_index, 95u);
  EXPECT_EQ(p.attributes.data_format, xenos::VertexFormat::k_16_16_FLOAT);
  EXPECT_EQ(p.attributes.offset, -4194304);
  EXPECT_EQ(p.attributes.stride, 255u);
  EXPECT_EQ(p.attributes.exp_adjust, -32);
  EXPECT_EQ(p.attributes.prefetch_count, 7u);
  EXPECT_EQ(p.attributes.signed_mode, 1u);
  EXPECT_TRUE(p.attributes.is_index_rounded);
  EXPECT_TRUE(p.attributes.is_signed);
  EXPECT_TRUE(p.attributes.is_integer);
}

TEST(VertexFetchTest, MiniFetchTakesSourceConstantStrideAndRoundingFromTheFullFetch) {
  // After a full fetch with constant 2, select 1, a mini fetch reads vertex fetch constant 7 even
  // when its own constant fields differ.
  ucode::VertexFetchInstruction full = VertexFetch(
      {.src = 5, .src_component = 'y', .const_index = 2, .const_select = 1, .stride = 12, .round_index = true});
  // The mini fetch has its own source, constant and stride, each different from those of the full
  // fetch. If the parser read them, the operands would be register 30 and constant 20 * 3 + 0 = 60
  // with a stride of 3, instead of register 5 and constant 2 * 3 + 1 = 7 with a stride of 12.
  ucode::VertexFetchInstruction mini = VertexFetch({.dest = 9, .src = 30, .src_component = 'w', .const_index = 20,
                                                    .const_select = 0, .format = xenos::VertexFormat::k_32_FLOAT,
                                                    .stride = 3, .offset = 2, .mini = true});
  ParsedVertexFetchInstruction p;
  // A caller must pass the full fetch that precedes the mini fetch, since part of the record is
  // taken from it.
  EXPECT_FALSE(ParseVertexFetchInstruction(mini, full, p));
  EXPECT_STREQ(p.opcode_name, "vfetch_mini");
  EXPECT_TRUE(p.is_mini_fetch);
  EXPECT_EQ(p.operands[0].storage_index, 5u);
  EXPECT_EQ(p.operands[0].components[0], S::kY);
  EXPECT_EQ(p.operands[1].storage_index, 7u);
  EXPECT_EQ(p.attributes.stride, 12u);
  EXPECT_TRUE(p.attributes.is_index_rounded);
  // Everything else is the mini fetch's own.
  EXPECT_EQ(p.result.storage_index, 9u);
  EXPECT_EQ(p.attributes.data_format, xenos::VertexFormat::k_32_FLOAT);
  EXPECT_EQ(p.attributes.offset, 2);
}

// The number of source components and the presence of a result both depend on the opcode. The
// dimension changes the count only for some of the opcodes.
struct TextureOpcodeCase {
  const char* name;
  FetchOpcode opcode;
  xenos::FetchOpDimension dimension;
  const char* opcode_name;
  uint32_t source_components;
  bool has_result;
};

class TextureFetchOpcodeTest : public ::testing::TestWithParam<TextureOpcodeCase> {};

TEST_P(TextureFetchOpcodeTest, NamesOperandsAndResult) {
  const TextureOpcodeCase& c = GetParam();
  // The word has a destination, a constant and a filter for each opcode, also for those that do
  // not use them. The rows without a result therefore show that these fields are ignored and not
  // merely zero.
  ucode::TextureFetchInstruction t = TextureFetch({.opcode = c.opcode, .dest = 4, .src = 6, .src_swizzle = "wzy",
                                                   .const_index = 17, .dimension = c.dimension,
                                                   .mag_filter = xenos::TextureFilter::kLinear});
  ParsedTextureFetchInstruction p;
  ParseTextureFetchInstruction(t, p);
  // Stops here if the opcode was not recognized, since the name and operands below are only filled
  // in for a decoded record.
  ASSERT_TRUE(p.is_decoded());
  EXPECT_EQ(p.opcode, c.opcode);
  EXPECT_STREQ(p.opcode_name, c.opcode_name);
  EXPECT_EQ(p.dimension, c.dimension);
  EXPECT_EQ(p.operands[0].storage_index, 6u);
  EXPECT_EQ(p.operands[0].component_count, c.source_components);
  // The count decides how much of "wzy" is kept: one component gives "w", two give "wz" and three
  // give "wzy".
  EXPECT_EQ(Components(p.operands[0].components, c.source_components), std::string("wzy").substr(0, c.source_components));
  if (c.has_result) {
    EXPECT_EQ(p.result.storage_target, InstructionStorageTarget::kRegister);
    EXPECT_EQ(p.result.storage_index, 4u);
    ASSERT_EQ(p.operand_count, 2u);
    EXPECT_EQ(p.operands[1].storage_source, InstructionStorageSource::kTextureFetchConstant);
    EXPECT_EQ(p.operands[1].storage_index, 17u);
    EXPECT_EQ(p.attributes.mag_filter, xenos::TextureFilter::kLinear);
  } else {
    // The word names register 4 as the destination, but these opcodes only set state for later
    // fetches, so the target must be kNone and the constant is not listed as an operand.
    EXPECT_EQ(p.result.storage_target, InstructionStorageTarget::kNone);
    EXPECT_EQ(p.operand_count, 1u);
    // Attributes keep their defaults.
    EXPECT_EQ(p.attributes.mag_filter, xenos::TextureFilter::kUseFetchConst);
  }
}

using D = xenos::FetchOpDimension;
// For the fetches, the source size follows the dimension: one component for 1D, two for 2D, three
// for 3D and cube. Other opcodes have a fixed size: getGradients reads two even with the 3D
// dimension, setTexLOD reads one, and the setGradient opcodes read three with both 1D and cube.
// The fixed ones also have no dimension in their names.
INSTANTIATE_TEST_SUITE_P(
    FetchOpcodes, TextureFetchOpcodeTest,
    ::testing::Values(TextureOpcodeCase{"Tfetch1D", FetchOpcode::kTextureFetch, D::k1D, "tfetch1D", 1, true},
                      TextureOpcodeCase{"Tfetch2D", FetchOpcode::kTextureFetch, D::k2D, "tfetch2D", 2, true},
                      TextureOpcodeCase{"Tfetch3D", FetchOpcode::kTextureFetch, D::k3DOrStacked, "tfetch3D", 3, true},
                      TextureOpcodeCase{"TfetchCube", FetchOpcode::kTextureFetch, D::kCube, "tfetchCube", 3, true},
                      TextureOpcodeCase{"GetBCF2D", FetchOpcode::kGetBCF, D::k2D, "getBCF2D", 2, true},
                      TextureOpcodeCase{"GetCompTexLODCube", FetchOpcode::kGetCompTexLOD, D::kCube,
                                        "getCompTexLODCube", 3, true},
                      TextureOpcodeCase{"GetGradients", FetchOpcode::kGetGradients, D::k3DOrStacked, "getGradients", 2,
                                        true},
                      TextureOpcodeCase{"GetWeights1D", FetchOpcode::kGetWeights, D::k1D, "getWeights1D", 1, true},
                      TextureOpcodeCase{"SetTexLOD", FetchOpcode::kSetTexLOD, D::k2D, "setTexLOD", 1, false},
                      TextureOpcodeCase{"SetGradientH", FetchOpcode::kSetGradientH, D::k1D, "setGradientH", 3, false},
                      TextureOpcodeCase{"SetGradientV", FetchOpcode::kSetGradientV, D::kCube, "setGradientV", 3, false}),
    [](const ::testing::TestParamInfo<TextureOpcodeCase>& info) { return std::string(info.param.name); });

TEST(TextureFetchTest, Attributes) {
  // The three offsets and the filters differ from each other where the fields could be mixed up,
  // such as magnification against minification. The offsets -16 and 15 are the two ends of a
  // five-bit signed range.
  ucode::TextureFetchInstruction t = TextureFetch(
      {.fetch_valid_only = false, .unnormalized = true, .mag_filter = xenos::TextureFilter::kPoint,
       .min_filter = xenos::TextureFilter::kLinear, .mip_filter = xenos::TextureFilter::kBaseMap,
       .aniso_filter = xenos::AnisoFilter::kMax_16_1, .vol_mag_filter = xenos::TextureFilter::kLinear,
       .vol_min_filter = xenos::TextureFilter::kPoint, .use_computed_lod = false, .use_register_lod = true,
       .use_register_gradients = true, .lod_bias = -64, .offset_x = -16, .offset_y = 15, .offset_z = 1,
       .predicated = true, .predicate_condition = false});
  ParsedTextureFetchInstruction p;
  ParseTextureFetchInstruction(t, p);
  const ParsedTextureFetchInstruction::Attributes& a = p.attributes;
  EXPECT_FALSE(a.fetch_valid_only);
  EXPECT_TRUE(a.unnormalized_coordinates);
  EXPECT_EQ(a.mag_filter, xenos::TextureFilter::kPoint);
  EXPECT_EQ(a.min_filter, xenos::TextureFilter::kLinear);
  EXPECT_EQ(a.mip_filter, xenos::TextureFilter::kBaseMap);
  EXPECT_EQ(a.aniso_filter, xenos::AnisoFilter::kMax_16_1);
  EXPECT_EQ(a.vol_mag_filter, xenos::TextureFilter::kLinear);
  EXPECT_EQ(a.vol_min_filter, xenos::TextureFilter::kPoint);
  EXPECT_FALSE(a.use_computed_lod);
  EXPECT_TRUE(a.use_register_lod);
  EXPECT_TRUE(a.use_register_gradients);
  // The bias is stored in sixteenths, so -64 gives -4.0, and the offsets are stored in halves, so
  // 15 gives 7.5. These values are exact in binary floating point, so plain equality is enough.
  EXPECT_EQ(a.lod_bias, -4.0f);
  EXPECT_EQ(a.offset_x, -8.0f);
  EXPECT_EQ(a.offset_y, 7.5f);
  EXPECT_EQ(a.offset_z, 0.5f);
  EXPECT_TRUE(p.is_predicated);
  EXPECT_FALSE(p.predicate_condition);
}

TEST(TextureFetchTest, UnknownOpcodeLeavesTheRecordAsItWas) {
  for (uint32_t opcode : {2u, 15u, 20u, 23u, 27u, 31u}) {
    ucode::TextureFetchInstruction t = TextureFetch({.dest = 5, .const_index = 9});
    // The rest of the word is a valid fetch with a destination and a constant. The parser must
    // reject it by the opcode alone, before it copies anything, so the new record still has its
    // defaults.
    t.w0.opcode = FetchOpcode(opcode);
    ParsedTextureFetchInstruction p;
    ParseTextureFetchInstruction(t, p);
    // Callers have to check is_decoded, because the parser reports an unknown opcode through the
    // record.
    EXPECT_FALSE(p.is_decoded()) << opcode;
    EXPECT_EQ(p.operand_count, 0u);
    EXPECT_EQ(p.result.storage_target, InstructionStorageTarget::kNone);
    EXPECT_TRUE(p.attributes.fetch_valid_only);
  }
}

TEST(TextureFetchTest, NonZeroResultComponents) {
  // The expected mask is in terms of fetched components, not register lanes. It holds the
  // components that the swizzle uses and that the opcode can make nonzero.
  struct Case {
    FetchOpcode opcode;
    xenos::FetchOpDimension dimension;
    xenos::TextureFilter mip_filter;
    std::string_view dest_swizzle;
    uint32_t expected;
  };
  using F = xenos::TextureFilter;
  // In "ww01" only component w is used, since the constants need no fetch, which gives 0b1000.
  // GetCompTexLOD delivers only x, so "yyyy" leaves nothing. For getWeights the dimension decides
  // x, y and z, while w stays only if the mip filter may blend: 3D gives 0b1111 with the filter
  // taken from the fetch constant, which is unknown here, but 0b0111 with the point filter.
  const Case cases[] = {
      {FetchOpcode::kTextureFetch, D::k2D, F::kLinear, "xyzw", 0b1111},
      {FetchOpcode::kTextureFetch, D::k2D, F::kLinear, "x_z_", 0b0101},
      {FetchOpcode::kTextureFetch, D::k2D, F::kLinear, "ww01", 0b1000},
      {FetchOpcode::kGetGradients, D::k2D, F::kLinear, "xyzw", 0b1111},
      {FetchOpcode::kGetBCF, D::k2D, F::kLinear, "xyzw", 0b0001},
      {FetchOpcode::kGetCompTexLOD, D::kCube, F::kLinear, "yyyy", 0b0000},
      {FetchOpcode::kGetWeights, D::k1D, F::kLinear, "xyzw", 0b1001},
      {FetchOpcode::kGetWeights, D::k2D, F::kLinear, "xyzw", 0b1011},
      {FetchOpcode::kGetWeights, D::k3DOrStacked, F::kUseFetchConst, "xyzw", 0b1111},
      {FetchOpcode::kGetWeights, D::kCube, F::kLinear, "xyzw", 0b1011},
      {FetchOpcode::kGetWeights, D::k3DOrStacked, F::kPoint, "xyzw", 0b0111},
      {FetchOpcode::kGetWeights, D::k2D, F::kBaseMap, "xyzw", 0b0011},
      {FetchOpcode::kSetTexLOD, D::k2D, F::kLinear, "xyzw", 0b0000},
  };
  for (const Case& c : cases) {
    ParsedTextureFetchInstruction p;
    ParseTextureFetchInstruction(
        TextureFetch({.opcode = c.opcode, .dest_swizzle = c.dest_swizzle, .dimension = c.dimension,
                      .mip_filter = c.mip_filter}),
        p);
    EXPECT_EQ(p.GetNonZeroResultComponents(), c.expected) << p.opcode_name << " " << c.dest_swizzle;
  }
}

// ---------------------------------------------------------------------------------------------
// Formatters

TEST(MicrocodeFormatterTest, WordsPrintByFieldName) {
  // The fields print in a fixed order with their names, not in the order of the assembler's
  // arguments: the loop constant is the first argument here but is printed last as loop_id.
  EXPECT_EQ(fmt::format("{}", CfLoopStart(3, 12, true)), "kLoopStart{address=12, is_repeat=true, loop_id=3}");
  EXPECT_EQ(fmt::format("{}", CfAlloc(ucode::AllocType::kMemExport, 2)), "kAlloc{size=2, alloc_type=kMemExport}");
  EXPECT_EQ(fmt::format("{}", AluVectorOpcode::kDp2Add), "dp2add");
  // Both values of this opcode print the same name, because the bit in which they differ is part
  // of a register number.
  EXPECT_EQ(fmt::format("{}", AluScalarOpcode::kMulsc1), "mulsc");
  // A value without an enumerator prints as a number, so a dump of unknown microcode stays
  // readable.
  EXPECT_EQ(fmt::format("{}", FetchOpcode(5)), "fetch_opcode_5");
  std::string alu = fmt::format("{}", VectorAlu(AluVectorOpcode::kMul, RegDest(3, 5), {Reg(1), Const(2)}));
  // Only pieces of the long texts are searched for, so adding a field to the formatter does not
  // break the test. The full text is printed when a piece is missing.
  EXPECT_NE(alu.find("vector_opcode=mul"), std::string::npos) << alu;
  EXPECT_NE(alu.find("vector_dest=3"), std::string::npos) << alu;
  // The search stops after the constant's name, so the swizzle and modifiers that follow in the
  // brackets are left open.
  EXPECT_NE(alu.find("src2=(c2"), std::string::npos) << alu;
  std::string fetch = fmt::format("{}", VertexFetch({.dest = 7, .stride = 4}));
  EXPECT_NE(fetch.find("dest_reg=7"), std::string::npos) << fetch;
  EXPECT_NE(fetch.find("stride=4"), std::string::npos) << fetch;
  std::string tfetch = fmt::format("{}", TextureFetch({.opcode = FetchOpcode::kGetWeights}));
  EXPECT_NE(tfetch.find("opcode=kGetWeights"), std::string::npos) << tfetch;
}

}  // namespace
}  // namespace orvix::graphics
