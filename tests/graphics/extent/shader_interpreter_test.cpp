// The interpreter's own rules, which the differential test cannot reach: vertex-format decoding
// and index rounding against known values, reads outside the buffer or outside committed memory,
// the end rules and bounds of control flow, export lanes and masks, the float-constant window,
// and the special values of the ALU.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/shader_interpreter.h"
#include "tests/graphics/extent/interpreter_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using Vec = std::array<float, 4>;

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Counted in 32-bit words, the unit that both SetVertexFetchConstant and WritePhysicalWord take in
// these tests, so element e of stride s starts at kVertexBaseWords + e * s.
constexpr uint32_t kVertexBaseWords = 0x40;

// One Export call as it arrived. All four lanes are kept whatever the mask says, so a test can
// also check what a lane outside the mask holds.
struct ExportCall {
  uint32_t export_register;
  Vec values;
  uint32_t mask;
};

// Records calls in the order they arrive. Nothing here resets between runs: a test that runs the
// interpreter more than once has to clear both vectors itself, or its counts include the earlier
// runs.
class RecordingSink : public ShaderInterpreter::ExportSink {
 public:
  void AllocExport(ucode::AllocType type, uint32_t size) override { allocs.push_back({type, size}); }
  void Export(ucode::ExportRegister export_register, const float* values, uint32_t mask) override {
    // Copies the lanes out at once, so that the record does not depend on what `values` points to
    // after the call returns.
    exports.push_back({uint32_t(export_register), {values[0], values[1], values[2], values[3]}, mask});
  }
  std::vector<std::pair<ucode::AllocType, uint32_t>> allocs;
  std::vector<ExportCall> exports;
};

// std::to_string prints six decimals, so a failure message can show the same text for values whose
// bits differ, as 1e-40 and 0 do.
std::string Text(const Vec& v) {
  return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
         std::to_string(v[3]) + ")";
}

bool SameBits(const Vec& a, const Vec& b) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

class ShaderInterpreterTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // The base goes first, since the interpreter is built from the register file and memory of the
    // fixture.
    InterpreterTest::SetUp();
    interpreter_ = std::make_unique<ShaderInterpreter>(*regs_, memory());
    interpreter_->SetExportSink(&sink_);
  }

  // Runs words once with r0 = (index, 0, 0, 0) and every other register at `fill`.
  void Run(const std::vector<uint32_t>& words, float index = 0.0f, float fill = 0.0f) {
    // SetUcode gets only a pointer and a size, and callers usually pass a temporary. The member
    // copy keeps that pointer valid after Run returns.
    words_ = words;
    interpreter_->SetUcode(words_.data(), words_.size());
    // The fill covers r0 too, so r0 is cleared afterwards and its x lane set last; another order
    // would lose the index. A fill such as 9.0f, which no case expects from a fetch, tells a lane
    // that was written with 0 from one that was left alone.
    for (uint32_t r = 0; r < ShaderInterpreter::kTempRegisterCount; ++r) std::fill_n(interpreter_->temp_register(r), 4, fill);
    std::fill_n(interpreter_->temp_register(0), 4, 0.0f);
    interpreter_->temp_register(0)[0] = index;
    interpreter_->Execute();
  }
  Vec Register(uint32_t r) {
    const float* v = interpreter_->temp_register(r);
    return {v[0], v[1], v[2], v[3]};
  }

  // Held by pointer so that a test can replace it with a new interpreter, with none of the state
  // of earlier runs.
  std::unique_ptr<ShaderInterpreter> interpreter_;
  RecordingSink sink_;
  std::vector<uint32_t> words_;
};

TEST_F(ShaderInterpreterTest, VertexFormatsDecodeToTheirValues) {
  struct Case {
    const char* name;
    VertexFetchFields fetch;
    // The words as the decoder should see them. The loop stores them swapped, so the swap done by
    // the fetch has to bring these values back.
    uint32_t word0, word1;  // after the byte swap
    Vec expected;
    uint32_t endian = 0;
  };
  using F = xenos::VertexFormat;
  // (2v + 1) / 65535 as v / 32767.5 + 0.5 / 32767.5.
  const float k16Mode1 = -32768.0f * float(1.0 / 32767.5) + float(0.5 / 32767.5);
  // Components are taken from the low bits up: 0x7F80FF01 gives 0x01, 0xFF, 0x80, 0x7F, hence 1,
  // -1, -128, 127. In 0xFFC00801 the two 11-bit fields hold 1 and the top ten bits 1023. In signed
  // mode 1 a stored 0 decodes to 0.5 / 32767.5, not to 0. Half 0x7C00 reads as 2^(31 - 15) = 65536
  // instead of infinity, and the denormal 0x8001 as -0. Normalised values are written as a product
  // with a rounded reciprocal, since 128 / 255 could differ in the last bit.
  const Case kCases[] = {
      {"8_8_8_8 unsigned normalised", {.format = F::k_8_8_8_8}, 0x80FF0000, 0, {0.0f, 0.0f, 1.0f, 128.0f * float(1.0 / 255.0)}},
      {"8_8_8_8 signed integers", {.format = F::k_8_8_8_8, .is_signed = true, .is_integer = true}, 0x7F80FF01, 0,
       {1.0f, -1.0f, -128.0f, 127.0f}},
      {"16_16 most negative clamps to -1", {.format = F::k_16_16, .is_signed = true}, 0x00008000, 0,
       {-1.0f, 0.0f, 0.0f, 0.0f}},
      {"16_16 signed mode 1 keeps it", {.format = F::k_16_16, .is_signed = true, .signed_mode = true}, 0x00008000, 0,
       {k16Mode1, float(0.5 / 32767.5), 0.0f, 0.0f}},
      {"2_10_10_10 unsigned integers", {.format = F::k_2_10_10_10, .is_integer = true}, 0xC0300401, 0,
       {1.0f, 1.0f, 3.0f, 3.0f}},
      {"10_11_11 takes three components", {.format = F::k_10_11_11, .is_integer = true}, 0xFFC00801, 0,
       {1.0f, 1.0f, 1023.0f, 0.0f}},
      {"half floats: 1, -2, a signed zero, the top exponent is finite",
       {.format = F::k_16_16_16_16_FLOAT}, 0xC0003C00, 0x7C008001, {1.0f, -2.0f, -0.0f, 65536.0f}},
      {"32-bit signed integers", {.format = F::k_32_32, .is_signed = true, .is_integer = true}, 0xFFFFFFFB, 7, {-5.0f, 7.0f, 0.0f, 0.0f}},
      {"32-bit unsigned normalised", {.format = F::k_32}, 0x80000000, 0, {0.5f, 0.0f, 0.0f, 0.0f}},
      {"exponent adjust", {.format = F::k_8_8_8_8, .exp_adjust = -2, .is_integer = true}, 0x00000004, 0,
       {1.0f, 0.0f, 0.0f, 0.0f}},
      {"floats swapped 8-in-32", {.format = F::k_32_32_FLOAT}, 0x3F800000, 0xC0000000, {1.0f, -2.0f, 0.0f, 0.0f}, 2},
      {"an unknown format gives zeros", {.format = F(0x3F)}, 0xFFFFFFFF, 0xFFFFFFFF, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : kCases) {
    VertexFetchFields fields = c.fetch;
    fields.dest = 1;
    // Two words for each element and a fetch constant of two words: with index 0 both words are in
    // range even for the formats that use 64 bits.
    fields.stride = 2;
    SetVertexFetchConstant(0, kVertexBaseWords, 2, c.endian);
    WritePhysicalWord(kVertexBaseWords, xenos::GpuSwap(c.word0, xenos::Endian(c.endian)));
    WritePhysicalWord(kVertexBaseWords + 1, xenos::GpuSwap(c.word1, xenos::Endian(c.endian)));
    // The fill of 9 makes a lane the fetch fails to write show up, which matters for the expected
    // zeros of missing components and of the unknown format.
    Run(MicrocodeBuilder().Exec({VertexFetch(fields)}, {.opcode = ControlFlowOpcode::kExecEnd}).Build(), 0.0f, 9.0f);
    EXPECT_TRUE(SameBits(Register(1), c.expected)) << c.name << ": " << Text(Register(1));
  }
}

TEST_F(ShaderInterpreterTest, VertexIndicesRangesAndSwizzles) {
  // Element e (stride 1) holds the float e + 100.
  for (uint32_t e = 0; e < 8; ++e) WritePhysicalWord(kVertexBaseWords + e, std::bit_cast<uint32_t>(float(e) + 100.0f));
  // The size is 6 words although 8 were written. Words 6 and 7 hold 106 and 107, so the 0 expected
  // at index 6 can come only from the bound in the fetch constant, not from empty memory.
  SetVertexFetchConstant(0, kVertexBaseWords, 6);
  struct Case {
    const char* name;
    float index;
    bool round;
    std::string_view swizzle;
    Vec expected;
  };
  // In a swizzle, 0 and 1 are constants and _ keeps the lane's old value, here the fill of 9. For
  // example, "01x1" at index 1 puts the fetched 101 in z alone. The index 2.5 tells rounding up
  // from rounding half to even, which would give element 2. An index past the end zeroes only the
  // fetched component: the constant lanes of "x111" are still 1.
  const Case kCases[] = {
      {"a negative index fetches element 0", -3.2f, false, "x000", {100.0f, 0.0f, 0.0f, 0.0f}},
      {"a rounded 2.5 fetches element 3", 2.5f, true, "x000", {103.0f, 0.0f, 0.0f, 0.0f}},
      {"2.9 without rounding fetches element 2", 2.9f, false, "x000", {102.0f, 0.0f, 0.0f, 0.0f}},
      {"past the fetch constant's size reads 0", 6.0f, false, "x111", {0.0f, 1.0f, 1.0f, 1.0f}},
      {"selectors 4 and 5 write constants", 1.0f, false, "01x1", {0.0f, 1.0f, 101.0f, 1.0f}},
      {"selector 7 keeps the register", 1.0f, false, "____", {9.0f, 9.0f, 9.0f, 9.0f}},
      {"selector 7 keeps single lanes", 1.0f, false, "_x_0", {9.0f, 101.0f, 9.0f, 0.0f}},
  };
  for (const Case& c : kCases) {
    Run(MicrocodeBuilder()
            .Exec({VertexFetch({.dest = 1, .dest_swizzle = c.swizzle, .format = xenos::VertexFormat::k_32_FLOAT,
                                .stride = 1, .round_index = c.round})},
                  {.opcode = ControlFlowOpcode::kExecEnd})
            .Build(),
        c.index, 9.0f);
    EXPECT_TRUE(SameBits(Register(1), c.expected)) << c.name << ": " << Text(Register(1));
  }
}

TEST_F(ShaderInterpreterTest, MiniFetchesReuseTheElementOfTheFullFetch) {
  // Each word holds its own offset, so a fetched value tells which word was read.
  for (uint32_t w = 0; w < 8; ++w) WritePhysicalWord(kVertexBaseWords + w, std::bit_cast<uint32_t>(float(w)));
  SetVertexFetchConstant(0, kVertexBaseWords, 8);
  // The full fetch takes index 1 with stride 4, so its element starts at word 4. The mini fetch
  // states no stride of its own and adds its offset of 2 to that start, reading words 6 and 7. It
  // depends on the full fetch coming before it.
  Run(MicrocodeBuilder()
          .Exec({VertexFetch({.dest = 1, .dest_swizzle = "x000", .format = xenos::VertexFormat::k_32_FLOAT, .stride = 4}),
                 VertexFetch({.dest = 2, .dest_swizzle = "xy00", .format = xenos::VertexFormat::k_32_32_FLOAT,
                              .offset = 2, .mini = true})},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build(),
      1.0f);
  EXPECT_TRUE(SameBits(Register(1), Vec{4.0f, 0.0f, 0.0f, 0.0f})) << Text(Register(1));
  EXPECT_TRUE(SameBits(Register(2), Vec{6.0f, 7.0f, 0.0f, 0.0f})) << Text(Register(2));
}

TEST_F(ShaderInterpreterTest, FetchesOutsideCommittedMemoryReadZerosAndAreLoggedOnce) {
  // Physical memory past the committed megabyte, and past the end of physical memory.
  for (uint32_t base : {InterpreterTest::kCommittedPhysicalBytes / 4, 0x3FFFFFF0u}) {
    orvix::test::LogCapture log;
    // A new interpreter for each base, because the log line is expected once for each interpreter;
    // with a shared one the second base could find its line already spent. The new one has no
    // export sink, which is enough for microcode that exports nothing.
    interpreter_ = std::make_unique<ShaderInterpreter>(*regs_, memory());
    SetVertexFetchConstant(0, base, 16);
    std::vector<uint32_t> words =
        MicrocodeBuilder()
            .Exec({VertexFetch({.dest = 1, .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = 4})},
                  {.opcode = ControlFlowOpcode::kExecEnd})
            .Build();
    // Two runs, each with a fetch that fails, must leave a single line. Indices 0 and 1 with
    // stride 4 cover words 0 to 7 of the 16 allowed, so the size check passes and it is the memory
    // behind it that is absent.
    Run(words, 0.0f, 9.0f);
    Run(words, 1.0f, 9.0f);
    EXPECT_TRUE(SameBits(Register(1), Vec{0.0f, 0.0f, 0.0f, 0.0f})) << Text(Register(1));
    auto lines = log.lines();
    // Counts only the interpreter's own lines, so that other messages caught by the capture do not
    // matter.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ShaderInterpreter:") != std::string::npos; }),
              1)
        << std::hex << base;
  }
}

TEST_F(ShaderInterpreterTest, TextureFetchesWriteOnlyTheirConstantLanes) {
  // In "01_x" the w lane asks for fetched data and is expected to get 0, while z keeps the fill.
  // The kSetTexLOD instruction must write nothing even though its swizzle names constants for all
  // four lanes, so r2 stays at 9.
  Run(MicrocodeBuilder()
          .Exec({TextureFetch({.dest = 1, .dest_swizzle = "01_x"}),
                 TextureFetch({.opcode = FetchOpcode::kSetTexLOD, .dest = 2, .dest_swizzle = "0000"})},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build(),
      0.0f, 9.0f);
  EXPECT_TRUE(SameBits(Register(1), Vec{0.0f, 1.0f, 9.0f, 0.0f})) << Text(Register(1));
  EXPECT_TRUE(SameBits(Register(2), Vec{9.0f, 9.0f, 9.0f, 9.0f})) << Text(Register(2));
}

// r1.x counts the blocks that ran: each adds c0 (1.0).
ucode::AluInstruction Count() { return VectorAlu(AluVectorOpcode::kAdd, RegDest(1, 0b0001), {Reg(1), Const(0)}); }

TEST_F(ShaderInterpreterTest, ControlFlowEndsCallsLoopsAndBounds) {
  // Count() adds c0, so it must hold 1.0 for r1.x to be a count.
  SetFloatConstant(0, 1.0f, 1.0f, 1.0f, 1.0f);
  regs_->Write(reg::kBoolConstantsBase, 0b01);  // b0 true, b1 false
  regs_->Write(reg::kLoopConstantsBase, 3 | 1 << 8 | 1 << 16);  // three iterations, aL = 1, 2, 3
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    Vec r1;
  };
  auto end = [] { return ExecFields{.opcode = ControlFlowOpcode::kExecEnd}; };
  // Different paths give different counts. In the predicate case r3.x is 0, so setp_eq sets the
  // predicate: the first block runs, the exec-end that wants it false is skipped without ending,
  // and 1 + 2 = 3. In the call case, CF 5 falls through to CF 6 (2), the return leads back to CF 5
  // with three calls active, and the call to CF 9 adds 4, making 6; taking it at once would give
  // 4. In the loop, aL moves the destination over r1, r2 and r3, so r1.y is raised once; a fixed
  // aL of 1 would give 3.
  const Case kCases[] = {
      {"a conditional exec-end whose condition fails does not end",
       MicrocodeBuilder()
           .Exec({Count()}, {.opcode = ControlFlowOpcode::kCondExecEnd, .bool_address = 1, .condition = true})
           .Exec({Count(), Count()}, end())
           .Build(),
       {2.0f, 0.0f, 0.0f, 0.0f}},
      {"a conditional exec-end that runs ends",
       MicrocodeBuilder()
           .Exec({Count()}, {.opcode = ControlFlowOpcode::kCondExecEnd, .bool_address = 0, .condition = true})
           .Exec({Count(), Count()}, end())
           .Build(),
       {1.0f, 0.0f, 0.0f, 0.0f}},
      {"a predicated exec follows the predicate",
       MicrocodeBuilder()
           .Exec({ScalarAlu(AluScalarOpcode::kSetpEq, RegDest(2, 0), Reg(3, "x"))})
           .Exec({Count()}, {.opcode = ControlFlowOpcode::kCondExecPred, .condition = true})
           .Exec({Count()}, {.opcode = ControlFlowOpcode::kCondExecPredEnd, .condition = false})
           .Exec({Count(), Count()}, end())
           .Build(),
       {3.0f, 0.0f, 0.0f, 0.0f}},
      // Four nested calls fill the stack, so the call at CF 5 falls through the first time; after
      // a return it is taken.
      {"a call with four calls active falls through",
       MicrocodeBuilder()
           .Cf(CfCall({.target = 2}))  // 0
           .Exec({Count()}, end())     // 1
           .Cf(CfCall({.target = 3}))  // 2
           .Cf(CfCall({.target = 4}))  // 3
           .Cf(CfCall({.target = 5}))  // 4
           .Cf(CfCall({.target = 9}))  // 5
           .Exec({Count(), Count()})   // 6
           .Cf(CfReturn())             // 7
           .Cf(CfNop())                // 8
           .Exec({Count(), Count(), Count(), Count()}, end())  // 9
           .Build(),
       {6.0f, 0.0f, 0.0f, 0.0f}},
      {"a loop runs its count, aL following start and step",
       MicrocodeBuilder()
           .Cf(CfLoopStart(0, 3))
           .Exec({VectorAlu(AluVectorOpcode::kAdd, AluDest{.index = 0, .mask = 0b0010, .relative = true},
                            {Reg(0).Rel(), Const(0)}),
                  Count()})
           .Cf(CfLoopEnd(0, 1))
           .Exec({}, end())
           .Build(),
       {3.0f, 1.0f, 0.0f, 0.0f}},
      {"a jump to itself is cut off", MicrocodeBuilder().Cf(CfJump({.target = 0})).Build(), {0.0f, 0.0f, 0.0f, 0.0f}},
      {"microcode without an end stops at its end", MicrocodeBuilder().Exec({Count()}).Build(),
       {1.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : kCases) {
    // Run sets every register to 0 first, so each count starts from nothing. The jump to itself
    // returns from here only because the interpreter bounds execution.
    Run(c.words);
    EXPECT_TRUE(SameBits(Register(1), c.r1)) << c.name << ": " << Text(Register(1));
  }
}

TEST_F(ShaderInterpreterTest, ExportsCarryTheirLanesAndMask) {
  SetFloatConstant(0, 2.0f, 3.0f, 4.0f, 5.0f);
  SetFloatConstant(1, 7.0f, 7.0f, 7.0f, 7.0f);
  struct Case {
    const char* name;
    uint32_t vector_mask, scalar_mask;
    bool write_constant_0;
    Vec values;
    uint32_t mask;
  };
  // The vector half yields c0 and the scalar half c1.x = 7. In the second case the vector writes x
  // and y and the scalar y and z: y is claimed twice and becomes 1.0 instead of 3 or 7. With bit
  // 14 set the mask covers all lanes, and those that neither half wrote carry 0.
  const Case kCases[] = {
      {"vector x and scalar y", 0b0001, 0b0010, false, {2.0f, 7.0f, 0.0f, 0.0f}, 0b0011},
      {"lanes both halves write are 1.0", 0b0011, 0b0110, false, {2.0f, 1.0f, 7.0f, 0.0f}, 0b0111},
      {"bit 14 exports every lane", 0b0001, 0b0010, true, {2.0f, 7.0f, 0.0f, 0.0f}, 0b1111},
  };
  for (const Case& c : kCases) {
    ucode::AluInstruction alu = WithScalar(VectorAlu(AluVectorOpcode::kMax, Export(62, c.vector_mask), {Const(0), Const(0)}),
                                           AluScalarOpcode::kMaxs, RegDest(62, c.scalar_mask), Const(1, "xx"));
    // The scalar half was described with RegDest, so the export flag and register 62 are set here
    // on the finished instruction. Both halves have to end up in one Export call.
    alu.w0.is_export = true;
    alu.w0.vector_dest = 62;
    alu.w0.export_write_constant_0 = c.write_constant_0;
    // sink_ outlives Run, so exports is emptied before each case and allocs after it; the checks
    // for exactly one entry rely on both.
    sink_.exports.clear();
    Run(MicrocodeBuilder()
            .Cf(CfAlloc(ucode::AllocType::kPosition, 0))
            .Exec({alu}, {.opcode = ControlFlowOpcode::kExecEnd})
            .Build());
    // An ASSERT, because the lines below index the first entry and must not run on an empty
    // vector.
    ASSERT_EQ(sink_.exports.size(), 1u) << c.name;
    EXPECT_EQ(sink_.exports[0].export_register, 62u) << c.name;
    EXPECT_TRUE(SameBits(sink_.exports[0].values, c.values)) << c.name << ": " << Text(sink_.exports[0].values);
    EXPECT_EQ(sink_.exports[0].mask, c.mask) << c.name;
    ASSERT_EQ(sink_.allocs.size(), 1u);
    EXPECT_EQ(sink_.allocs[0].first, ucode::AllocType::kPosition);
    sink_.allocs.clear();
  }
}

TEST_F(ShaderInterpreterTest, FloatConstantsThroughTheWindow) {
  SetFloatConstant(5, 5.0f, 5.0f, 5.0f, 5.0f);
  SetFloatConstant(25, 25.0f, 25.0f, 25.0f, 25.0f);
  SetFloatConstant(511, 511.0f, 0.0f, 0.0f, 0.0f);
  reg::SQ_SHADER_CONST window{0};
  window.base = 20;
  window.size = 10;
  // The lookups below follow the register write directly, with no Run between, so the window has
  // to be read when a constant is looked up.
  regs_->Write(reg::SQ_SHADER_CONST::kVertexRegisterIndex, window.value);
  // Index 5 is below the size of 10 and becomes 20 + 5 = 25. Index 25 is not below it and stays
  // 25, so the two lookups reach the same constant by different routes.
  EXPECT_EQ(interpreter_->GetFloatConstant(5, false, false)[0], 25.0f) << "inside the window: moved by its base";
  EXPECT_EQ(interpreter_->GetFloatConstant(25, false, false)[0], 25.0f) << "past the window: as it is";
  EXPECT_EQ(interpreter_->GetFloatConstant(511, false, false)[0], 511.0f);
  window.base = 10;
  window.size = 511;
  regs_->Write(reg::SQ_SHADER_CONST::kVertexRegisterIndex, window.value);
  // 505 is inside the window of 511, but 10 + 505 = 515 lies past the last constant, and the
  // result must be 0 rather than a wrapped or stray read.
  EXPECT_EQ(interpreter_->GetFloatConstant(505, false, false)[0], 0.0f) << "moved past 511";
  // A pixel shader reads its own window.
  interpreter_->SetShaderType(xenos::ShaderType::kPixel);
  // Only the vertex window was written, so index 5 is not moved here; through the vertex window it
  // would become 15.
  EXPECT_EQ(interpreter_->GetFloatConstant(5, false, false)[0], 5.0f);
}

TEST_F(ShaderInterpreterTest, AluSpecialValues) {
  struct Case {
    const char* name;
    ucode::AluInstruction alu;
    Vec c0, c1;
    Vec r1;
  };
  auto vector = [](AluVectorOpcode op) { return VectorAlu(op, RegDest(1), {Const(0), Const(1)}); };
  // Only r1.x is written, with c0.x and c0.y as the operands; the other lanes of r1 stay at the 0
  // that Run put there.
  auto scalar = [](AluScalarOpcode op) { return ScalarAlu(op, RegDest(1, 0b0001), Const(0, "xy")); };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Signs of zero count here. -0 times NaN must give +0, and -1e-40 is flushed to -0, which plus
  // +0 is +0. In the cube case -4 is twice -2, the component of largest magnitude, and the last
  // lane is the face number. The failing setp_eq_push gives 2 + 1 = 3 in every lane, and setp_pop
  // gives 3.5 - 1 = 2.5. For an infinite reciprocal, rcpc returns the largest finite float, while
  // rcpf returns a zero that keeps the sign.
  const Case kCases[] = {
      {"zero times infinity and NaN is +0", vector(AluVectorOpcode::kMul), {0.0f, -0.0f, kInfinity, 2.0f},
       {kInfinity, kNaN, 0.0f, 3.0f}, {0.0f, 0.0f, 0.0f, 6.0f}},
      {"denormal operands become signed zeros", vector(AluVectorOpcode::kAdd), {1e-40f, -1e-40f, 0.0f, 0.0f},
       {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.0f + 0.0f, 0.0f, 0.0f}},
      {"max4 takes the largest", VectorAlu(AluVectorOpcode::kMax4, RegDest(1), {Const(0)}), {1.0f, 3.0f, 2.0f, 3.0f},
       {}, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"cube on the x axis", VectorAlu(AluVectorOpcode::kCube, RegDest(1), {Const(0), Const(0)}),
       {-2.0f, 0.0f, 1.0f, 0.5f}, {}, {-0.5f, -1.0f, -4.0f, 5.0f}},
      {"setp_eq_push", vector(AluVectorOpcode::kSetpEqPush), {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 0.0f, 0.0f}},
      {"setp_eq_push that fails", vector(AluVectorOpcode::kSetpEqPush), {2.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"rcpc clamps", scalar(AluScalarOpcode::kRcpc), {0.0f, 0.0f, 0.0f, 0.0f}, {}, {kFloatMax, 0.0f, 0.0f, 0.0f}},
      {"rcpf flushes", scalar(AluScalarOpcode::kRcpf), {-0.0f, 0.0f, 0.0f, 0.0f}, {}, {-0.0f, 0.0f, 0.0f, 0.0f}},
      {"logc of zero", scalar(AluScalarOpcode::kLogc), {0.0f, 0.0f, 0.0f, 0.0f}, {}, {-kFloatMax, 0.0f, 0.0f, 0.0f}},
      {"muls_prev2 with b not positive", scalar(AluScalarOpcode::kMulsPrev2), {2.0f, -1.0f, 0.0f, 0.0f}, {},
       {-kFloatMax, 0.0f, 0.0f, 0.0f}},
      {"setp_inv of 2 passes it", scalar(AluScalarOpcode::kSetpInv), {2.0f, 0.0f, 0.0f, 0.0f}, {},
       {2.0f, 0.0f, 0.0f, 0.0f}},
      {"setp_pop", scalar(AluScalarOpcode::kSetpPop), {3.5f, 0.0f, 0.0f, 0.0f}, {}, {2.5f, 0.0f, 0.0f, 0.0f}},
      {"setp_clr", scalar(AluScalarOpcode::kSetpClr), {3.5f, 0.0f, 0.0f, 0.0f}, {}, {kFloatMax, 0.0f, 0.0f, 0.0f}},
      {"saturation", [] {
         ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kAdd, RegDest(1), {Const(0), Const(1)});
         // The clamp is applied to the sum: -2 becomes 0, 2 becomes 1, 0.5 passes, and NaN has to
         // come out as +0.
         alu.w0.vector_clamp = true;
         return alu;
       }(),
       {-2.0f, 0.5f, 2.0f, kNaN}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f, 0.0f}},
  };
  for (const Case& c : kCases) {
    // Both constants are written for every case, even one that uses only c0: an omitted c1 is all
    // zeros, so no value is left over from the case before.
    SetFloatConstant(0, c.c0[0], c.c0[1], c.c0[2], c.c0[3]);
    SetFloatConstant(1, c.c1[0], c.c1[1], c.c1[2], c.c1[3]);
    Run(MicrocodeBuilder().Exec({c.alu}, {.opcode = ControlFlowOpcode::kExecEnd}).Build());
    EXPECT_TRUE(SameBits(Register(1), c.r1)) << c.name << ": " << Text(Register(1));
  }
}

}  // namespace
}  // namespace orvix::graphics
