// What the one analysis pass finds in a shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/shader_flags.h"
#include "tools/microcode/microcode_builder.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using xenos::ShaderType;

// Takes one snapshot of the captured lines and counts those that satisfy both conditions: the line
// starts with prefix and has text somewhere in it. Callers pass "error " as the prefix, so the
// same words logged at another level would not be counted.
size_t CountLines(const orvix::test::LogCapture& log, std::string_view prefix, std::string_view text) {
  std::vector<std::string> lines = log.lines();
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with(prefix) && line.find(text) != std::string::npos;
  }));
}

// Flattens the per-instruction records into plain masks so that a whole program can be compared
// with one vector. The order is that of cf_memexport_info, so element i belongs to control-flow
// instruction i. A shader without memory export gives an empty vector, not a vector of zeros.
std::vector<uint8_t> PotentiallyWrittenBefore(const Shader& shader) {
  std::vector<uint8_t> masks;
  for (const Shader::ControlFlowMemExportInfo& info : shader.cf_memexport_info()) {
    masks.push_back(info.eM_potentially_written_before);
  }
  return masks;
}

// An eM write (export data register eM0-eM4).
ucode::AluInstruction WriteEM(uint32_t eM) {
  // Export 33 is eM0, so eM4 is export 37. The maximum of r0 and r0 is r0 itself, so the
  // instruction only copies a register, and r0 is the one register it touches.
  return VectorAlu(AluVectorOpcode::kMax, Export(33 + eM), {Reg(0), Reg(0)});
}

// ---------------------------------------------------------------------------------------------
// Control-flow area and labels

TEST(ShaderAnalysisTest, EmptyMicrocode) {
  // With no words there is no control-flow pair to look at, yet the shader must still end up
  // marked as analyzed, with an empty listing and empty maps.
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, {});
  EXPECT_TRUE(shader->is_ucode_analyzed());
  EXPECT_EQ(shader->cf_pair_index_bound(), 0u);
  EXPECT_EQ(shader->ucode_disassembly(), "");
  EXPECT_EQ(shader->constant_register_map().float_count, 0u);
  EXPECT_TRUE(shader->cf_memexport_info().empty());
}

TEST(ShaderAnalysisTest, TrailingWordsOfAPartialSlotAreIgnored) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::vector<uint32_t> words = b.Build();
  // A slot is three words. The builder gives six here, one control-flow pair and one instruction,
  // and the two extra words make eight, which is still only two whole slots. They are all ones, so
  // reading them as a third slot would not go unnoticed in the listing.
  words.push_back(0xFFFFFFFF);
  words.push_back(0xFFFFFFFF);
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, words);
  EXPECT_EQ(shader->cf_pair_index_bound(), 1u);
  EXPECT_EQ(shader->ucode_disassembly(), "/*    0.0 */       exece\n/*    1   */          nop\n/*    0.1 */       cnop\n");
}

TEST(ShaderAnalysisTest, AnExecAddressEndsTheControlFlowArea) {
  // The exec at CF 0 names slot 1, so pair 1 onwards are instructions even though they would
  // decode as loops and jumps.
  MicrocodeBuilder b;
  // Four control-flow instructions fill two pairs, but the exec's address of 1 limits the
  // control-flow area to pair 0. The second pair, with the loop and the jump, therefore sits where
  // the exec's own instruction is fetched from.
  b.Cf(CfExec({.opcode = ControlFlowOpcode::kExecEnd, .address = 1, .count = 1}))
      .Cf(CfNop())
      .Cf(CfLoopStart(3, 9))
      .Cf(CfJump({.target = 11}));
  b.Slots({NopAlu()});
  std::vector<uint32_t> words = b.Build();
  // Two pairs and one slot of three words each. The check makes sure the builder kept the
  // handwritten address and the extra pair, since the test means nothing with another layout.
  ASSERT_EQ(words.size(), 9u);
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, words);
  EXPECT_EQ(shader->cf_pair_index_bound(), 1u);
  EXPECT_TRUE(shader->label_addresses().empty());
  // Loop constant 3 would have set bit 3 here if the second pair had been decoded as control flow.
  EXPECT_EQ(shader->constant_register_map().loop_bitmap, 0u);
}

TEST(ShaderAnalysisTest, LabelsAreTheTargetsOfLoopsJumpsAndCalls) {
  MicrocodeBuilder b;
  // The first argument of a loop instruction is its loop constant and the second its target:
  // constants 2 and 4, targets 6 and 1. The program has only control-flow instructions 0 to 5, so
  // labels 6 and 8 show that a target is recorded even when it lies past the last instruction.
  b.Cf(CfLoopStart(2, 6))
      .Cf(CfLoopEnd(4, 1))
      .Cf(CfCall({.target = 8}))
      .Cf(CfJump({.target = 5, .unconditional = false, .predicated = true}))
      .Cf(CfReturn())
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  // The jump to 5 is predicated and still yields a label; the return has no target and adds none.
  EXPECT_EQ(shader->label_addresses(), (std::set<uint32_t>{1, 5, 6, 8}));
  EXPECT_EQ(shader->constant_register_map().loop_bitmap, (1u << 2) | (1u << 4));
}

// ---------------------------------------------------------------------------------------------
// Constants

TEST(ShaderAnalysisTest, BoolConstantsOfConditionalExecsCallsAndJumps) {
  MicrocodeBuilder b;
  // Only an instruction whose condition is a bool constant may mark one. The bits must therefore
  // come from 0, 255, 40 and 33, while 7 and 41 (predicated) and 42 (unconditional) leave no trace
  // although their address fields are filled in.
  b.Exec({}, {.opcode = ControlFlowOpcode::kCondExec, .bool_address = 0})
      .Exec({}, {.opcode = ControlFlowOpcode::kCondExecPredClean, .bool_address = 255})
      .Exec({}, {.opcode = ControlFlowOpcode::kCondExecPred, .bool_address = 7})  // predicated: no bool
      .Cf(CfJump({.target = 0, .unconditional = false, .bool_address = 40}))
      .Cf(CfCall({.target = 0, .unconditional = false, .predicated = true, .bool_address = 41}))
      .Cf(CfCall({.target = 0, .unconditional = true, .bool_address = 42}))
      .Exec({}, {.opcode = ControlFlowOpcode::kCondExecEnd, .bool_address = 33});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  const uint32_t* bools = shader->constant_register_map().bool_bitmap;
  EXPECT_EQ(bools[0], 1u);
  // Each word holds 32 constants, so 33 is bit 1 of word 1 and 40 is bit 8 of the same word.
  EXPECT_EQ(bools[1], 1u << 1 | 1u << 8);  // 33 and 40
  for (uint32_t i = 2; i < 7; ++i) EXPECT_EQ(bools[i], 0u) << i;
  // Constant 255 is 7 * 32 + 31, the last bit of the last word.
  EXPECT_EQ(bools[7], 1u << 31);
}

TEST(ShaderAnalysisTest, FloatConstantsRead) {
  MicrocodeBuilder b;
  // The constants sit at the edges of the 64-bit words: 0 and 64 are each the first bit of a word
  // and 255 is the last bit of the last one. Constant 64 is read by two instructions to show that
  // repeats are not counted twice.
  b.Exec({VectorAlu(AluVectorOpcode::kMad, RegDest(0), {Const(0), Const(64), Const(255)}),
          ScalarAlu(AluScalarOpcode::kRcp, RegDest(1, 1), Const(64)),
          ScalarConstRegAlu(AluScalarOpcode::kMulsc0, RegDest(1, 1), 130, 'x', 0, 'x')},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  const Shader::ConstantRegisterMap& map = shader->constant_register_map();
  EXPECT_EQ(map.float_bitmap[0], 1ull);
  EXPECT_EQ(map.float_bitmap[1], 1ull);
  // The scalar form that takes a constant and a register reads c130, and 130 is 2 * 64 + 2.
  EXPECT_EQ(map.float_bitmap[2], 1ull << 2);
  EXPECT_EQ(map.float_bitmap[3], 1ull << 63);
  // Five constant reads but four distinct constants: 0, 64, 130 and 255.
  EXPECT_EQ(map.float_count, 4u);
  EXPECT_FALSE(map.float_dynamic_addressing);
}

TEST(ShaderAnalysisTest, RelativeFloatConstantsMayReadAnyConstant) {
  MicrocodeBuilder b;
  // The index of a relative operand is only known when the shader runs, so c3 cannot be recorded
  // as the single constant read. The map has to fall back to the full set of 256, because a
  // narrower one could leave out a constant the shader reaches.
  b.Exec({VectorAlu(AluVectorOpcode::kMul, RegDest(0), {Reg(0), Const(3).Rel()})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  const Shader::ConstantRegisterMap& map = shader->constant_register_map();
  EXPECT_TRUE(map.float_dynamic_addressing);
  EXPECT_EQ(map.float_count, 256u);
  for (uint64_t word : map.float_bitmap) EXPECT_EQ(word, ~0ull);
}

// ---------------------------------------------------------------------------------------------
// Registers and outputs

TEST(ShaderAnalysisTest, RegisterBoundFromResultsAndOperands) {
  // The bound is one more than the highest register addressed directly, whether it is written or
  // read. A relative access raises the dynamic flag instead and leaves the bound alone: in
  // RelativeResult the 7 is ignored and r1 gives 2, in RelativeOperand the 5 is ignored and r2
  // gives 3.
  struct Case {
    const char* name;
    ucode::AluInstruction alu;
    uint32_t bound;
    bool dynamic;
  };
  const Case cases[] = {
      {"WrittenRegister", VectorAlu(AluVectorOpcode::kAdd, RegDest(3), {Reg(1), Reg(0)}), 4, false},
      {"ReadRegister", VectorAlu(AluVectorOpcode::kAdd, RegDest(0), {Reg(9), Const(0)}), 10, false},
      {"ScalarRegister", ScalarAlu(AluScalarOpcode::kRcp, RegDest(12, 1), Reg(2)), 13, false},
      {"ConstRegScalar", ScalarConstRegAlu(AluScalarOpcode::kAddsc0, RegDest(0, 1), 1, 'x', 23, 'x'), 24, false},
      {"RelativeResult", VectorAlu(AluVectorOpcode::kAdd, {.index = 7, .relative = true}, {Reg(1), Reg(0)}), 2, true},
      {"RelativeOperand", VectorAlu(AluVectorOpcode::kAdd, RegDest(0), {Reg(5).Rel(), Reg(2)}), 3, true},
      // A write with mask 0 changes nothing; the no-op's r0 operands still count.
      {"MaskZero", VectorAlu(AluVectorOpcode::kMax, RegDest(40, 0), {Reg(0), Reg(0)}), 1, false},
  };
  for (const Case& c : cases) {
    MicrocodeBuilder b;
    // One instruction per shader, so the bound can be traced to that instruction's own operands.
    b.Exec({c.alu}, {.opcode = ControlFlowOpcode::kExecEnd});
    std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
    // The case name is streamed into the failure message because the cases share one test and
    // would otherwise be hard to tell apart.
    EXPECT_EQ(shader->register_static_address_bound(), c.bound) << c.name;
    EXPECT_EQ(shader->uses_register_dynamic_addressing(), c.dynamic) << c.name;
  }
}

// The write mask decides whether an export counts, not the export index alone. The same index
// means different things by shader type: low indices are interpolators in a vertex shader and
// color targets in a pixel shader, so the helper takes the type as well.
TEST(ShaderAnalysisTest, AWriteWithMaskZeroChangesNoField) {
  auto analyze = [](const ucode::AluInstruction& alu, ShaderType type) {
    MicrocodeBuilder b;
    b.Exec({alu}, {.opcode = ControlFlowOpcode::kExecEnd});
    return MakeAnalyzedShader(type, b.Build());
  };
  std::unique_ptr<Shader> interpolator =
      analyze(VectorAlu(AluVectorOpcode::kAdd, Export(3, 0), {Reg(0), Reg(0)}), ShaderType::kVertex);
  EXPECT_EQ(interpolator->writes_interpolators(), 0u);
  std::unique_ptr<Shader> color = analyze(VectorAlu(AluVectorOpcode::kAdd, Export(2, 0), {Reg(0), Reg(0)}), ShaderType::kPixel);
  EXPECT_EQ(color->writes_color_targets(), 0u);
  std::unique_ptr<Shader> em = analyze(VectorAlu(AluVectorOpcode::kAdd, Export(34, 0), {Reg(0), Reg(0)}), ShaderType::kPixel);
  // Export 34 is eM1. With nothing written to it the shader does not count as exporting to memory,
  // so no per-instruction records are made either.
  EXPECT_EQ(em->memexport_eM_written(), 0u);
  EXPECT_TRUE(em->cf_memexport_info().empty());
  // The depth target has one component: a write of y alone writes nothing.
  std::unique_ptr<Shader> depth =
      analyze(VectorAlu(AluVectorOpcode::kAdd, Export(61, 0b0010), {Reg(0), Reg(0)}), ShaderType::kPixel);
  EXPECT_FALSE(depth->writes_depth());
}

TEST(ShaderAnalysisTest, VertexShaderOutputs) {
  MicrocodeBuilder b;
  // Interpolators are marked as a whole: o5 with a full mask and o1 with only x both set one bit.
  // The write to export 62 is there to show that it adds nothing to the masks checked below.
  b.Exec({VectorAlu(AluVectorOpcode::kMul, Export(5), {Reg(0), Reg(0)}),
          VectorAlu(AluVectorOpcode::kMul, Export(1, 0b0001), {Reg(0), Reg(0)}),
          VectorAlu(AluVectorOpcode::kMul, Export(62), {Reg(0), Reg(0)}),
          // oPts has three components: w is not counted.
          VectorAlu(AluVectorOpcode::kMul, Export(63, 0b1100), {Reg(0), Reg(0)}),
          ScalarAlu(AluScalarOpcode::kMaxs, Export(63, 0b0001), Reg(1))},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  // Bits 1 and 5 give 0x02 + 0x20.
  EXPECT_EQ(shader->writes_interpolators(), 0x22u);
  // The vector write asks for z and w, of which only z is kept (0b0100), and the scalar write adds
  // x (0b0001). The mask gathers over several instructions instead of being replaced by the last
  // one.
  EXPECT_EQ(shader->writes_point_size_edge_flag_kill_vertex(), 0b0101u);
  EXPECT_EQ(shader->writes_color_targets(), 0u);
  EXPECT_FALSE(shader->writes_depth());
}

TEST(ShaderAnalysisTest, PixelShaderOutputsAndKills) {
  // Each case states all three results, so an instruction that sets one output is also checked for
  // leaving the other two alone. The kill cases have a write mask of 0: a kill acts through its
  // opcode, so it must be found even when no register is written.
  struct Case {
    const char* name;
    ucode::AluInstruction alu;
    uint32_t color_targets;
    bool depth;
    bool kills;
  };
  const Case cases[] = {
      {"Color3", VectorAlu(AluVectorOpcode::kMul, Export(3), {Reg(0), Reg(0)}), 1u << 3, false, false},
      {"Depth", ScalarAlu(AluScalarOpcode::kMaxs, Export(61, 1), Reg(0)), 0, true, false},
      {"VectorKill", VectorAlu(AluVectorOpcode::kKillGt, RegDest(0, 0), {Reg(0), Reg(1)}), 0, false, true},
      {"ScalarKill", ScalarAlu(AluScalarOpcode::kKillsOne, RegDest(0, 0), Reg(1)), 0, false, true},
      {"NoKill", VectorAlu(AluVectorOpcode::kSetpEqPush, RegDest(0, 0), {Reg(0), Reg(1)}), 0, false, false},
  };
  for (const Case& c : cases) {
    MicrocodeBuilder b;
    b.Exec({c.alu}, {.opcode = ControlFlowOpcode::kExecEnd});
    std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
    EXPECT_EQ(shader->writes_color_targets(), c.color_targets) << c.name;
    EXPECT_EQ(shader->writes_depth(), c.depth) << c.name;
    EXPECT_EQ(shader->kills_pixels(), c.kills) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Fetches and bindings

TEST(ShaderAnalysisTest, TextureBindingsShareAnIndexPerFetchConstant) {
  ucode::TextureFetchInstruction unknown = TextureFetch({.dest = 7, .const_index = 9});
  // The opcode is overwritten after building, which leaves the remaining fields valid. Destination
  // r7 and fetch constant 9 would show up in the results if the instruction were decoded as a
  // fetch.
  unknown.w0.opcode = FetchOpcode(9);
  MicrocodeBuilder b;
  // Five texture instructions, but only the three ordinary fetches become bindings. Setting the
  // LOD names constant 7 and must neither create a binding nor appear in the used-texture mask.
  b.Exec({TextureFetch({.dest = 1, .const_index = 3}), TextureFetch({.dest = 2, .const_index = 5}),
          TextureFetch({.opcode = FetchOpcode::kSetTexLOD, .src = 1, .const_index = 7}), unknown,
          TextureFetch({.dest = 3, .dest_swizzle = "____", .const_index = 3})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  const std::vector<Shader::TextureBinding>& bindings = shader->texture_bindings();
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].binding_index, 0u);
  EXPECT_EQ(bindings[0].fetch_constant, 3u);
  EXPECT_EQ(bindings[1].binding_index, 1u);
  EXPECT_EQ(bindings[1].fetch_constant, 5u);
  // Constant 3 is fetched a second time, so this entry reuses index 0 from the first one. The list
  // has one entry per fetch instruction, while the index identifies the fetch constant; code that
  // sizes something by the number of bindings would count constant 3 twice.
  EXPECT_EQ(bindings[2].binding_index, 0u);
  EXPECT_EQ(bindings[2].fetch_constant, 3u);
  EXPECT_EQ(bindings[2].fetch_instr.result.storage_index, 3u);
  EXPECT_EQ(shader->GetUsedTextureMask(), (1u << 3) | (1u << 5));
  EXPECT_TRUE(shader->uses_texture_fetch_instruction_results());
  // The fetch with nothing written still reads its coordinates from r0; the unknown opcode
  // decodes nothing and records nothing (its r7 does not count).
  EXPECT_EQ(shader->register_static_address_bound(), 3u);
}

TEST(ShaderAnalysisTest, TextureFetchResultsUnusedWhenNothingIsWritten) {
  MicrocodeBuilder b;
  // This swizzle writes the constants 0 and 1 to x and y and leaves z and w alone, so r3 changes
  // but no fetched value reaches it. The binding is kept all the same.
  b.Exec({TextureFetch({.dest = 3, .dest_swizzle = "01__", .const_index = 3})}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  EXPECT_FALSE(shader->uses_texture_fetch_instruction_results());
  EXPECT_EQ(shader->texture_bindings().size(), 1u);
  EXPECT_EQ(shader->register_static_address_bound(), 4u);  // constant lanes are still written
}

TEST(ShaderAnalysisTest, VertexBindingsByFetchConstant) {
  MicrocodeBuilder b;
  // The vertex fetch constant is const_index * 3 + const_select, so the first fetch uses 2 * 3 + 1
  // = 7. The second and fourth name the same constant and join its binding as further attributes,
  // while the third names constant 0 and opens a binding of its own.
  b.Exec({VertexFetch({.dest = 1, .const_index = 2, .const_select = 1, .stride = 8}),
          VertexFetch({.dest = 2, .const_index = 2, .const_select = 1, .offset = 4, .mini = true}),
          // A mini fetch is bound by its own constant fields, not by its full fetch's.
          VertexFetch({.dest = 3, .const_index = 0, .const_select = 0, .offset = 6, .mini = true}),
          VertexFetch({.dest = 4, .const_index = 2, .const_select = 1, .stride = 12}),
          // Nothing fetched is stored: no binding.
          VertexFetch({.dest = 5, .dest_swizzle = "0001", .const_index = 9, .stride = 4})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  const std::vector<Shader::VertexBinding>& bindings = shader->vertex_bindings();
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].binding_index, 0);
  EXPECT_EQ(bindings[0].fetch_constant, 7u);
  // The later full fetch from constant 7 has a stride of 12, but the binding keeps the 8 of the
  // fetch that created it. The 12 is still found in that attribute's own instruction.
  EXPECT_EQ(bindings[0].stride_words, 8u);
  ASSERT_EQ(bindings[0].attributes.size(), 3u);
  EXPECT_EQ(bindings[0].attributes[1].fetch_instr.attributes.offset, 4);
  EXPECT_EQ(bindings[0].attributes[2].fetch_instr.attributes.stride, 12u);
  EXPECT_EQ(bindings[1].binding_index, 1);
  EXPECT_EQ(bindings[1].fetch_constant, 0u);
  EXPECT_EQ(bindings[1].stride_words, 8u);  // the mini fetch's stride is its full fetch's
  // Mini fetches record no operands: constant 0 is not marked read.
  const uint32_t* fetch_constants = shader->constant_register_map().vertex_fetch_bitmap;
  EXPECT_EQ(fetch_constants[0], (1u << 7) | (1u << 27));
  EXPECT_EQ(fetch_constants[1], 0u);
  // The fetch into r5 creates no binding but still writes constants to the register, so the bound
  // is 6.
  EXPECT_EQ(shader->register_static_address_bound(), 6u);
}

TEST(ShaderAnalysisTest, VertexFetchConstantsAbove31) {
  MicrocodeBuilder b;
  // The two fetches are chosen to land in different words of the bitmap: 31 * 3 + 2 = 95 is the
  // last bit of word 2, and 11 * 3 + 0 = 33 is bit 1 of word 1.
  b.Exec({VertexFetch({.dest = 1, .const_index = 31, .const_select = 2}),
          VertexFetch({.dest = 1, .const_index = 11, .const_select = 0})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  const uint32_t* fetch_constants = shader->constant_register_map().vertex_fetch_bitmap;
  EXPECT_EQ(fetch_constants[0], 0u);
  EXPECT_EQ(fetch_constants[1], 1u << 1);   // 33
  EXPECT_EQ(fetch_constants[2], 1u << 31);  // 95
}

TEST(ShaderAnalysisTest, VertexFetchConstantPastTheLastMarksNothing) {
  MicrocodeBuilder b;
  // The fields can express 31 * 3 + 3 = 96, but three words of 32 bits end at constant 95. Marking
  // 96 would write beyond the bitmap, so the read has to be dropped.
  b.Exec({VertexFetch({.dest = 1, .const_index = 31, .const_select = 3}),
          VectorAlu(AluVectorOpcode::kAdd, RegDest(2), {Const(5), Const(9)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  const Shader::ConstantRegisterMap& constants = shader->constant_register_map();
  EXPECT_EQ(constants.vertex_fetch_bitmap[0], 0u);
  EXPECT_EQ(constants.vertex_fetch_bitmap[1], 0u);
  EXPECT_EQ(constants.vertex_fetch_bitmap[2], 0u);
  // c5 and c9 are still found, so an out-of-range fetch constant does not stop the analysis of
  // what follows it and does not disturb the float constants.
  EXPECT_EQ(constants.float_count, 2u);
}

// ---------------------------------------------------------------------------------------------
// Memory export

TEST(ShaderAnalysisTest, MemExportWritesAndStreamConstants) {
  // The capture has to exist before the shader is analyzed, because the message counted at the end
  // is logged during the analysis.
  orvix::test::LogCapture log;
  MicrocodeBuilder b;
  // Export 32 takes the stream address. The stream constant is the last operand of the
  // multiply-add, so c9 is recorded here and c20 in the next exec; c1 is only the multiplier.
  b.Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1, "wwww"), Const(9)}), WriteEM(0)})
      .Exec({WriteEM(4), VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1), Const(20)})})
      // Not a stream description: logged, nothing recorded.
      .Exec({VectorAlu(AluVectorOpcode::kAdd, Export(32), {Reg(0), Const(30)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  EXPECT_TRUE(shader->uses_memexport());
  // Bit 0 is eM0 and bit 4 is eM4, gathered from two different execs.
  EXPECT_EQ(shader->memexport_eM_written(), 0b10001u);
  EXPECT_EQ(shader->memexport_stream_constants(), (std::set<uint32_t>{9, 20}));
  // Three execs leave the second pair half used, and the instruction that fills it gets a record
  // too.
  ASSERT_EQ(shader->cf_memexport_info().size(), 4u);  // two per CF pair
  EXPECT_EQ(shader->cf_memexport_info()[0].eM_written, 0b00001u);
  EXPECT_EQ(shader->cf_memexport_info()[1].eM_written, 0b10000u);
  EXPECT_EQ(shader->cf_memexport_info()[2].eM_written, 0u);
  EXPECT_EQ(CountLines(log, "error ",
                       "ShaderTranslator::GatherAluInstructionInformation: Couldn't extract memexport stream constant "
                       "index"),
            1u);
}

TEST(ShaderAnalysisTest, NoMemExportLeavesTheWalkUnrun) {
  MicrocodeBuilder b;
  // Export 62 is outside the memory export range, so this shader has an export but no memory
  // export.
  b.Exec({VectorAlu(AluVectorOpcode::kMul, Export(62), {Reg(0), Reg(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  EXPECT_FALSE(shader->uses_memexport());
  EXPECT_TRUE(shader->cf_memexport_info().empty());
  EXPECT_EQ(shader->memexport_eM_potentially_written_before_end(), 0u);
}

// One program for the walk and the masks expected from it. Bit n of a mask stands for eMn, and a
// bit is set when some path may have written that register before the instruction starts. The
// instruction's own write is therefore not in its own mask unless a path leads back to it or a
// call brings it in.
struct MemExportWalkCase {
  const char* name;
  MicrocodeBuilder builder;
  std::vector<uint8_t> potentially_written_before;  // per CF index
  uint8_t before_end;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the case type. Without it a failing case would be printed as raw bytes.
void PrintTo(const MemExportWalkCase& c, std::ostream* os) { *os << c.name; }

class MemExportWalkTest : public ::testing::TestWithParam<MemExportWalkCase> {};

TEST_P(MemExportWalkTest, PotentiallyWrittenMasks) {
  const MemExportWalkCase& c = GetParam();
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, c.builder.Build());
  // Comparing whole vectors also checks that there is exactly one record for each control-flow
  // instruction.
  EXPECT_EQ(PotentiallyWrittenBefore(*shader), c.potentially_written_before);
  EXPECT_EQ(shader->memexport_eM_potentially_written_before_end(), c.before_end);
}

// The simplest path: the write to eM1 in instruction 0 is not seen by instruction 0 itself, only
// by instruction 1 and at the end.
MicrocodeBuilder ExecThenExecEnd() {
  MicrocodeBuilder b;
  b.Exec({WriteEM(1)}).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  return b;
}

// A walk reaches an instruction that already carries its bits while the jump target it pushed
// before is still waiting: the target must still be visited.
MicrocodeBuilder JumpTargetBehindAVisitedInstruction() {
  // The write in 0 goes through the jump to 4 and 5. The write in 2 then reaches 3, which may jump
  // to 6 or go on to 4; 4 already has bit 0, and giving up there would leave 6 and 7 at zero. No
  // path leads into 2, so its own mask stays 0, yet its write is still followed.
  MicrocodeBuilder b;
  b.Exec({WriteEM(0)})                                                             // 0
      .Cf(CfJump({.target = 4}))                                                   // 1
      .Exec({WriteEM(0)})                                                          // 2
      .Cf(CfJump({.target = 6, .unconditional = false, .bool_address = 0}))       // 3
      .Exec({})                                                                    // 4
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd})                           // 5
      .Exec({})                                                                    // 6
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});                          // 7
  return b;
}

// The loop end goes back to 1, so the exec that writes eM1 also finds it written by an earlier
// iteration. Its mask is 0b10 although nothing before the loop writes it.
MicrocodeBuilder Loop() {
  MicrocodeBuilder b;
  b.Cf(CfLoopStart(0, 3))                                  // 0
      .Exec({WriteEM(1)})                                  // 1
      .Cf(CfLoopEnd(0, 1))                                 // 2
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});  // 3
  return b;
}

// A call carries every eM bit of the shader to its target and its return point.
MicrocodeBuilder Call() {
  // Instruction 2 is the one that writes eM2 and yet has the bit in its own mask, because the call
  // passes the shader's whole set on instead of following the callee. Instruction 1, the return
  // point, gets it the same way.
  MicrocodeBuilder b;
  b.Cf(CfCall({.target = 2}))                              // 0
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd})   // 1
      .Exec({WriteEM(2)})                                  // 2
      .Cf(CfReturn());                                     // 3
  return b;
}

MicrocodeBuilder JumpOutOfTheProgram() {
  // There is no instruction 100, so the path stops at the jump. The expected end mask still holds
  // eM0, although no exec ends this program.
  MicrocodeBuilder b;
  b.Exec({WriteEM(0)}).Cf(CfJump({.target = 100}));
  return b;
}

MicrocodeBuilder ConditionalEndAndAlloc() {
  // A conditional end counts both ways: eM3 enters the end mask and is also carried on to
  // instruction 2. The path stops at the alloc, which is why instruction 3 is expected to have an
  // empty mask.
  MicrocodeBuilder b;
  b.Exec({WriteEM(3)})                                                       // 0
      .Exec({}, {.opcode = ControlFlowOpcode::kCondExecEnd})                 // 1: ends, or goes on
      .Cf(CfAlloc(ucode::AllocType::kMemExport, 1))                          // 2: no successor
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});                    // 3: not reached
  return b;
}

MicrocodeBuilder FallingOffTheEnd() {
  // Neither exec ends the program, so the path runs past the last instruction. That has to count
  // as an end as well, or the write to eM0 would be missing from the end mask.
  MicrocodeBuilder b;
  b.Exec({WriteEM(0)}).Exec({});
  return b;
}

// The masks are listed in the order of the instruction numbers noted in the builders. The case
// name becomes part of the test name, so it must be unique in the suite and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Walks, MemExportWalkTest,
    ::testing::Values(MemExportWalkCase{"ExecThenExecEnd", ExecThenExecEnd(), {0, 0b10}, 0b10},
                      MemExportWalkCase{"JumpTargetBehindAVisitedInstruction", JumpTargetBehindAVisitedInstruction(),
                                        {0, 1, 0, 1, 1, 1, 1, 1}, 1},
                      MemExportWalkCase{"Loop", Loop(), {0, 0b10, 0b10, 0b10}, 0b10},
                      MemExportWalkCase{"Call", Call(), {0, 0b100, 0b100, 0b100}, 0b100},
                      MemExportWalkCase{"JumpOutOfTheProgram", JumpOutOfTheProgram(), {0, 1}, 1},
                      MemExportWalkCase{"ConditionalEndAndAlloc", ConditionalEndAndAlloc(),
                                        {0, 0b1000, 0b1000, 0}, 0b1000},
                      MemExportWalkCase{"FallingOffTheEnd", FallingOffTheEnd(), {0, 1}, 1}),
    [](const ::testing::TestParamInfo<MemExportWalkCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Interpolator inputs

TEST(ShaderAnalysisTest, InterpolatorInputMask) {
  // The mask has one bit per register the pixel shader may use, at most 16, minus the one that
  // receives the generated parameter. In ParamGenInside, bound 4 gives 0b1111 and position 2 is
  // taken out, leaving 0b1011. A position at or above the register count takes nothing out and is
  // reported as 0xFFFFFFFF.
  struct Case {
    const char* name;
    uint32_t register_bound;
    bool dynamic;
    uint32_t ps_num_reg;
    bool param_gen;
    uint32_t param_gen_pos;
    uint32_t mask;
    uint32_t param_gen_interpolator;
  };
  // With dynamic addressing the program's register count matters too. The field holds the count
  // minus one, so 9 means 10 registers and a mask of 0x3FF. When the static bound is larger it
  // wins: 12 against 3 gives 0xFFF, and removing bit 11 leaves 0x7FF.
  const Case cases[] = {
      {"ParamGenInside", 4, false, 0, true, 2, 0b1011, 2},
      {"ParamGenOutside", 4, false, 0, true, 4, 0b1111, 0xFFFFFFFF},
      {"ParamGenOff", 4, false, 0, false, 1, 0b1111, 0xFFFFFFFF},
      {"DynamicUsesTheProgramCount", 4, true, 9, false, 0, 0x3FF, 0xFFFFFFFF},
      {"DynamicKeepsTheLargerBound", 12, true, 2, true, 11, 0x7FF, 11},
      {"AtMost16", 40, false, 0, true, 15, 0x7FFF, 15},
      {"DynamicAtMost16", 1, true, 63, false, 0, 0xFFFF, 0xFFFFFFFF},
      {"NoRegisters", 0, false, 0, true, 0, 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    MicrocodeBuilder b;
    if (c.register_bound) {
      // Writing register bound - 1 from r0 yields exactly the wanted static bound. The relative r0
      // operand added below raises only the dynamic flag, since its other registers are already
      // within the bound.
      std::vector<Slot> slots = {
          VectorAlu(AluVectorOpcode::kMul, RegDest(c.register_bound - 1), {Reg(0), Reg(0)})};
      if (c.dynamic) slots.push_back(VectorAlu(AluVectorOpcode::kMul, RegDest(0), {Reg(0).Rel(), Reg(0)}));
      b.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
    } else {
      // A bound of 0 needs an exec with no instructions, as even a no-op would count its r0
      // operands.
      b.Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
    }
    std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
    // If the shader were not built as the case describes, the mask checks below would test
    // something else, so the loop stops here.
    ASSERT_EQ(shader->uses_register_dynamic_addressing(), c.dynamic) << c.name;
    reg::SQ_PROGRAM_CNTL program_cntl{0};
    program_cntl.ps_num_reg = c.ps_num_reg;
    program_cntl.vs_num_reg = 63;  // the vertex shader's count is not read
    program_cntl.param_gen = c.param_gen;
    reg::SQ_CONTEXT_MISC context_misc{0};
    context_misc.param_gen_pos = c.param_gen_pos;
    // A start value that no case expects, so that the check also proves the output is written when
    // there is no generated parameter.
    uint32_t param_gen_interpolator = 12345;
    EXPECT_EQ(shader->GetInterpolatorInputMask(program_cntl, context_misc, param_gen_interpolator), c.mask) << c.name;
    EXPECT_EQ(param_gen_interpolator, c.param_gen_interpolator) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Robustness and the pass itself

TEST(ShaderAnalysisTest, ExecsNeverReadPastTheMicrocode) {
  orvix::test::LogCapture log;
  // The exec names 7 slots from slot 1; only slot 1 exists.
  MicrocodeBuilder b;
  b.Cf(CfExec({.opcode = ControlFlowOpcode::kExecEnd, .address = 1, .count = 7, .sequence = 0x1555}));
  b.Slots({VertexFetch({.dest = 2})});
  std::vector<uint32_t> words = b.Build();
  // One control-flow pair and one slot: the exec asks for slots 1 to 7, but the words end after
  // slot 1.
  ASSERT_EQ(words.size(), 6u);
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, words);
  // The one slot that exists is still decoded and listed; the exec is cut short, not skipped.
  EXPECT_EQ(shader->ucode_disassembly(),
            "/*    0.0 */       exece\n"
            "/*    1   */          vfetch_full r2, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT\n"
            "/*    0.1 */       cnop\n");
  // One message for the exec as a whole, not one for each of the six slots that are not there.
  EXPECT_EQ(CountLines(log, "error ", "past the end of the microcode"), 1u);
}

TEST(ShaderAnalysisTest, OpcodeFifteenIsIgnored) {
  // A control-flow instruction is 48 bits with the opcode in the top four, so 48 ones give opcode
  // 15. The other fields are ones too, and taking it for a loop or a jump would leave a label or a
  // loop bit behind.
  ucode::ControlFlowInstruction opcode_15{~0ull >> 16};
  MicrocodeBuilder b;
  b.Cf(opcode_15).Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  EXPECT_TRUE(shader->label_addresses().empty());
  EXPECT_EQ(shader->constant_register_map().loop_bitmap, 0u);
  // The listing prints the address of the ignored instruction and nothing else, not even a line
  // break, so the next address follows on the same line.
  EXPECT_EQ(shader->ucode_disassembly(), "/*    0.0 */ /*    0.1 */       exece\n");
}

TEST(ShaderAnalysisTest, RunsOnceAndLeavesTheListingInTheBuffer) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  // The shader is made without analysis here, so that the test can pass its own buffers to the
  // first and second run.
  std::unique_ptr<Shader> shader = MakeShader(ShaderType::kVertex, b.Build());
  StringBuffer buffer;
  // The buffer is meant to be reused from shader to shader, so the analysis has to discard old
  // text first. Otherwise this line would end up in the listing.
  buffer.Append("left over from the previous shader\n");
  shader->AnalyzeUcode(buffer);
  EXPECT_EQ(buffer.to_string_view(), shader->ucode_disassembly());
  std::string listing = shader->ucode_disassembly();

  StringBuffer second;
  second.Append("untouched");
  // An analyzed shader returns without touching the buffer. A caller that needs the listing after
  // that must take it from the shader, not from the buffer it passed in.
  shader->AnalyzeUcode(second);
  EXPECT_EQ(second.to_string_view(), "untouched");
  EXPECT_EQ(shader->ucode_disassembly(), listing);
}

// Points the dump setting at a private folder for the length of one test. The folder is deleted
// but not created here, so its existence later shows that the analysis wrote something.
class DumpShadersSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("orvix_shader_dump_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an earlier run that was cut off would make the existence checks pass without a
    // dump.
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(cvars::dump_shaders.set(folder_.string()));
  }
  void TearDown() override {
    // The setting is shared by the whole process, so it is put back before the folder goes;
    // shaders analyzed by later tests must not be written there.
    cvars::dump_shaders.set("");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(DumpShadersSetting, AnalysisDumpsTheMicrocodeAndListing) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  // The dump happens during the analysis, so the fixture has to change the setting before this
  // call. The hash 0xAB is written as 16 upper-case hexadecimal digits in both file names, and a
  // pixel shader gets the extension frag.
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build(), 0xAB);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "shader_00000000000000AB.ucode.bin.frag"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "shader_00000000000000AB.ucode.frag"));
}

TEST_F(DumpShadersSetting, EmptyMicrocodeIsNotDumped) {
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, {}, 0xAB);
  // Checking the folder instead of a file name also covers the case where the folder is created
  // and then left empty.
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

}  // namespace
}  // namespace orvix::graphics
