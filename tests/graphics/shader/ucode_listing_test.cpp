// The exact listing text of parsed instructions.
#include <gtest/gtest.h>

#include <string>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using xenos::ShaderType;

// Parses one ALU instruction and returns the text its parsed form writes. The shader type goes to
// the parser because export numbers depend on it: Export(5) lists as o5 under the default vertex
// type, while Export(1) for a pixel shader lists as oC1.
std::string AluText(const ucode::AluInstruction& alu, ShaderType type = ShaderType::kVertex) {
  ParsedAluInstruction p;
  ParseAluInstruction(alu, type, p);
  StringBuffer out;
  p.Disassemble(&out);
  return out.to_string();
}

// A mini fetch is parsed together with the full fetch before it, which is passed as the second
// argument. For a full fetch that argument stays at its zero-initialized default, so the expected
// text must follow from the first argument alone.
std::string VertexFetchText(const ucode::VertexFetchInstruction& op, const ucode::VertexFetchInstruction& full = {}) {
  ParsedVertexFetchInstruction p;
  ParseVertexFetchInstruction(op, full, p);
  StringBuffer out;
  p.Disassemble(&out);
  return out.to_string();
}

// Texture fetches need neither a shader type nor a companion instruction, so the parse depends on
// the one encoded instruction.
std::string TextureFetchText(const ucode::TextureFetchInstruction& op) {
  ParsedTextureFetchInstruction p;
  ParseTextureFetchInstruction(op, p);
  StringBuffer out;
  p.Disassemble(&out);
  return out.to_string();
}

// Picks the parser by opcode, since control flow instructions have a parsed type for each kind and
// no common entry point is used here. The shader type matters just for alloc; the other cases
// ignore it, which is why most callers leave it at the default.
std::string CfText(const ucode::ControlFlowInstruction& cf, bool is_vertex_shader = true) {
  StringBuffer out;
  switch (cf.opcode.value()) {
    case ControlFlowOpcode::kLoopStart: {
      ParsedLoopStartInstruction p;
      ParseControlFlowLoopStart(cf.loop_start, 0, p);
      p.Disassemble(&out);
      break;
    }
    case ControlFlowOpcode::kLoopEnd: {
      ParsedLoopEndInstruction p;
      ParseControlFlowLoopEnd(cf.loop_end, 0, p);
      p.Disassemble(&out);
      break;
    }
    case ControlFlowOpcode::kCondCall: {
      ParsedCallInstruction p;
      // A call is read through the same cond_jmp member as a jump. What separates the two is the
      // opcode already matched by the switch, so the choice of parser decides whether the text
      // says call or jmp.
      ParseControlFlowCondCall(cf.cond_jmp, 0, p);
      p.Disassemble(&out);
      break;
    }
    case ControlFlowOpcode::kCondJmp: {
      ParsedJumpInstruction p;
      ParseControlFlowCondJmp(cf.cond_jmp, 0, p);
      p.Disassemble(&out);
      break;
    }
    case ControlFlowOpcode::kReturn: {
      ParsedReturnInstruction p;
      ParseControlFlowReturn(cf.ret, 0, p);
      p.Disassemble(&out);
      break;
    }
    case ControlFlowOpcode::kAlloc: {
      ParsedAllocInstruction p;
      // The encoded alloc type does not tell interpolators from colors: both are kInterpolators.
      // The flag settles it, so one encoding lists as "alloc interpolators" for a vertex shader
      // and "alloc colors" for a pixel shader.
      ParseControlFlowAlloc(cf.alloc, 0, is_vertex_shader, p);
      p.Disassemble(&out);
      break;
    }
    default: {
      // The exec variants share one parsed type. The parser reports whether the opcode is an exec
      // at all; when it returns false nothing is disassembled and the result is an empty string,
      // so a wrong opcode shows up as a text mismatch.
      ParsedExecInstruction p;
      if (ParseControlFlowExecKind(cf, 0, p)) p.Disassemble(&out);
      break;
    }
  }
  return out.to_string();
}

// One row of a table. The name becomes part of the test's name, so within a table it must be
// unique and made of letters, digits or underscores, as googletest demands of parameter names.
struct ListingCase {
  const char* name;
  // Already the finished listing, not the instruction: the helpers run while the table's values
  // are built, before a test body starts. Whatever parsing logs or breaks therefore happens at
  // registration and is not tied to the named case.
  std::string text;
  // Compared in full, including indentation, trailing spaces and the final newline, so a change in
  // column layout fails as surely as a wrong operand.
  const char* expected;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListingCase. Without it, the parameter would be printed as a dump of the struct's bytes,
// pointers included, which changes between runs.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

// One fixture serves the four tables below. Their instantiation prefixes keep the names apart, as
// in ControlFlow/ListingTest.Text/Exec, so two tables may reuse a row name, as AllAttributes does.
class ListingTest : public ::testing::TestWithParam<ListingCase> {};

// The right side is a const char*, but the left is a std::string, so the comparison is by content
// and not by address.
TEST_P(ListingTest, Text) { EXPECT_EQ(GetParam().text, GetParam().expected); }

using Op = ControlFlowOpcode;

// The opcode starts at column 6 in every row: six spaces when unpredicated, " (p0) " or "(!p0) "
// otherwise. A false condition puts "!" before the bool constant. Yield follows a comma after an
// operand and a space without one. kCondExec carries the PredicateClean=false note without being
// asked for it, while the PredClean opcodes omit it. Alloc prints its count for memory exports and
// leaves it out elsewhere, and an alloc of kNone keeps the space after "alloc".
INSTANTIATE_TEST_SUITE_P(
    ControlFlow, ListingTest,
    ::testing::Values(
        ListingCase{"Exec", CfText(CfExec({.opcode = Op::kExec})), "      exec\n"},
        ListingCase{"ExecEndNotClean", CfText(CfExec({.opcode = Op::kExecEnd, .predicate_clean = false})),
                    "      exece    // PredicateClean=false\n"},
        ListingCase{"ExecYield", CfText(CfExec({.opcode = Op::kExec, .yield = true})), "      exec Yield=true\n"},
        ListingCase{"CondExecYieldFalse",
                    CfText(CfExec({.opcode = Op::kCondExec, .yield = true, .bool_address = 3, .condition = false})),
                    "      cexec !b3, Yield=true    // PredicateClean=false\n"},
        ListingCase{"CondExecPredCleanYieldFalse",
                    CfText(CfExec(
                        {.opcode = Op::kCondExecPredClean, .yield = true, .bool_address = 3, .condition = false})),
                    "      cexec !b3, Yield=true\n"},
        ListingCase{"CondExecPredCleanEnd",
                    CfText(CfExec({.opcode = Op::kCondExecPredCleanEnd, .bool_address = 200, .condition = true})),
                    "      cexece b200\n"},
        ListingCase{"CondExecPredTrue", CfText(CfExec({.opcode = Op::kCondExecPred, .condition = true})),
                    " (p0) exec\n"},
        ListingCase{"CondExecPredFalseYield",
                    CfText(CfExec({.opcode = Op::kCondExecPred, .yield = true, .condition = false})),
                    "(!p0) exec Yield=true\n"},
        ListingCase{"CondExecPredEndNotClean",
                    CfText(CfExec({.opcode = Op::kCondExecPredEnd, .predicate_clean = false, .condition = false})),
                    "(!p0) exece    // PredicateClean=false\n"},
        ListingCase{"LoopStartRepeat", CfText(CfLoopStart(5, 12, true)), "      loop i5, L12, Repeat=true\n"},
        ListingCase{"LoopStart", CfText(CfLoopStart(0, 1)), "      loop i0, L1\n"},
        ListingCase{"LoopEnd", CfText(CfLoopEnd(5, 3)), "      endloop i5, L3\n"},
        ListingCase{"LoopEndPredicatedBreak", CfText(CfLoopEnd(0, 7, true, true)), " (p0) endloop i0, L7\n"},
        ListingCase{"LoopEndPredicatedBreakFalse", CfText(CfLoopEnd(2, 7, true, false)), "(!p0) endloop i2, L7\n"},
        ListingCase{"Call", CfText(CfCall({.target = 10})), "      call L10\n"},
        ListingCase{"CallConditionalFalse",
                    CfText(CfCall({.target = 10, .unconditional = false, .bool_address = 4, .condition = false})),
                    "      ccall !b4, L10\n"},
        ListingCase{"CallPredicated",
                    CfText(CfCall({.target = 10, .unconditional = false, .predicated = true, .condition = true})),
                    " (p0) call L10\n"},
        ListingCase{"Jump", CfText(CfJump({.target = 2})), "      jmp L2\n"},
        ListingCase{"JumpConditional",
                    CfText(CfJump({.target = 2, .unconditional = false, .bool_address = 1, .condition = true})),
                    "      cjmp b1, L2\n"},
        ListingCase{"JumpPredicatedFalse",
                    CfText(CfJump({.target = 2, .unconditional = false, .predicated = true, .condition = false})),
                    "(!p0) jmp L2\n"},
        ListingCase{"Return", CfText(CfReturn()), "      ret\n"},
        ListingCase{"AllocExport", CfText(CfAlloc(ucode::AllocType::kMemExport, 2)), "      alloc export = 2\n"},
        ListingCase{"AllocInterpolators", CfText(CfAlloc(ucode::AllocType::kInterpolators, 1), true),
                    "      alloc interpolators\n"},
        ListingCase{"AllocColors", CfText(CfAlloc(ucode::AllocType::kInterpolators, 1), false),
                    "      alloc colors\n"},
        ListingCase{"AllocPosition", CfText(CfAlloc(ucode::AllocType::kPosition, 0)), "      alloc position\n"},
        ListingCase{"AllocNone", CfText(CfAlloc(ucode::AllocType::kNone, 0)), "      alloc \n"}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Mixes both index registers in one instruction. The expected text is "add r[3+aL], r[1+aL],
// c[10+a0]": the a0 flag changes the constant operand, while the relative registers stay on aL.
ucode::AluInstruction RelativeAdd() {
  ucode::AluInstruction alu =
      VectorAlu(AluVectorOpcode::kAdd, {.index = 3, .relative = true}, {Reg(1).Rel(), Const(10).Rel()});
  // Set directly on the instruction word, because Rel() marks an operand as relative without
  // saying which register supplies the index.
  alu.w1.relative_address_is_a0 = true;
  return alu;
}

// Covers the two places an absolute value comes from: the register operand has its own modifier,
// the constant takes it from the instruction. With "_abs" the index goes in brackets even without
// relative addressing, giving -r_abs[7] and c_abs[4].xxyy.
ucode::AluInstruction AbsoluteValues() {
  ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kMul, RegDest(0), {Reg(7).Abs().Neg(), Const(4, "xxyy")});
  alu.w0.abs_constants = true;
  return alu;
}

// Builds a vector and a scalar operation that share one instruction slot, with separate clamp
// bits. Each half gets its own _sat suffix and its own line. The scalar mask 0b1000 lists as ___w
// because bit 0 stands for x.
ucode::AluInstruction ClampedPair() {
  ucode::AluInstruction alu = WithScalar(VectorAlu(AluVectorOpcode::kMul, RegDest(1), {Reg(0), Reg(1)}),
                                         AluScalarOpcode::kRcp, RegDest(3, 0b1000), Reg(4, "z"));
  alu.w0.vector_clamp = true;
  alu.w0.scalar_clamp = true;
  return alu;
}

// Shows how the two write masks together encode constant lanes of an export. Bits 0 and 1 are set
// in both masks, so x and y print as 1; z and w are in neither, and with export_write_constant_0
// they print as 0 instead of "_". The result is oPos.1100.
ucode::AluInstruction PositionWithConstants() {
  ucode::AluInstruction alu = VectorAlu(AluVectorOpcode::kMax, Export(62, 0b0011), {Reg(1), Reg(1)});
  // Overlaps the vector mask on purpose: a lane present in both masks is written with the constant
  // 1. No scalar line appears in the expected text, although this mask is not zero.
  alu.w0.scalar_write_mask = 0b0011;
  alu.w0.export_write_constant_0 = true;
  return alu;
}

// Opcodes start at column 9, with the predicate right-aligned before them, so "    (p0) " and "
// (!p0) " have equal width. A paired scalar operation goes on a second line after "+" and repeats
// the predicate, its opcode starting at column 22; a scalar operation alone takes the first line.
// Full masks are left out, and an empty one prints as "._". For vertex exports, 32 lists as eA and
// 35 as eM2.
INSTANTIATE_TEST_SUITE_P(
    Alu, ListingTest,
    ::testing::Values(
        ListingCase{"Nop", AluText(NopAlu()), "         nop\n"},
        ListingCase{"PredicatedNop", AluText(Predicated(NopAlu(), true)), "    (p0) nop\n"},
        ListingCase{"VectorMaskAndSwizzle",
                    AluText(VectorAlu(AluVectorOpcode::kAdd, RegDest(2, 0b0101), {Reg(5, "wwww"), Const(3)})),
                    "         add r2.x_z_, r5.wwww, c3\n"},
        ListingCase{"ClampedVectorAndScalar", AluText(ClampedPair()),
                    "         mul_sat r1, r0, r1\n              +       rcp_sat r3.___w, r4.z\n"},
        ListingCase{"PredicatedPair",
                    AluText(Predicated(WithScalar(VectorAlu(AluVectorOpcode::kFrc, RegDest(1), {Reg(2)}),
                                                  AluScalarOpcode::kSqrt, RegDest(2, 1), Reg(2, "w")),
                                       false)),
                    "   (!p0) frc r1, r2\n              + (!p0) sqrt r2.x___, r2.w\n"},
        ListingCase{"ScalarOnly", AluText(ScalarAlu(AluScalarOpcode::kExp, RegDest(0, 1), Reg(2, "y"))),
                    "         exp r0.x___, r2.y\n"},
        ListingCase{"ScalarTwoComponents", AluText(ScalarAlu(AluScalarOpcode::kAdds, RegDest(6, 2), Reg(3, "xw"))),
                    "         adds r6._y__, r3.xw\n"},
        ListingCase{"ScalarNoOperands", AluText(ScalarAlu(AluScalarOpcode::kSetpClr, RegDest(0, 0), Reg(0))),
                    "         setp_clr r0._\n"},
        ListingCase{"ConstantAndRegister",
                    AluText(ScalarConstRegAlu(AluScalarOpcode::kMulsc0, RegDest(1, 2), 7, 'x', 23, 'w')),
                    "         mulsc r1._y__, c7.x, r23.w\n"},
        ListingCase{"Relative", AluText(RelativeAdd()), "         add r[3+aL], r[1+aL], c[10+a0]\n"},
        ListingCase{"AbsoluteAndNegated", AluText(AbsoluteValues()), "         mul r0, -r_abs[7], c_abs[4].xxyy\n"},
        ListingCase{"PositionConstantLanes", AluText(PositionWithConstants()), "         max oPos.1100, r1, r1\n"},
        ListingCase{"ExportData", AluText(VectorAlu(AluVectorOpcode::kAdd, Export(35), {Reg(0), Const(1)})),
                    "         add eM2, r0, c1\n"},
        ListingCase{"ExportAddress",
                    AluText(VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1), Const(2)})),
                    "         mad eA, r0, c1, c2\n"},
        ListingCase{"Interpolator", AluText(VectorAlu(AluVectorOpcode::kMul, Export(5), {Reg(0), Const(1)})),
                    "         mul o5, r0, c1\n"},
        ListingCase{"PointSize", AluText(ScalarAlu(AluScalarOpcode::kMaxs, Export(63, 1), Reg(2, "xy"))),
                    "         maxs oPts.x___, r2.xy\n"},
        ListingCase{"Color", AluText(VectorAlu(AluVectorOpcode::kMul, Export(1), {Reg(0), Reg(1)}), ShaderType::kPixel),
                    "         mul oC1, r0, r1\n"},
        ListingCase{"Depth", AluText(ScalarAlu(AluScalarOpcode::kMaxs, Export(61, 1), Reg(2, "xy")), ShaderType::kPixel),
                    "         maxs oDepth.x___, r2.xy\n"}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Listed in its test, not in the table: the parser logs an unsupported export as an error, which
// the table's values would log each time the test program is listed.
TEST(UcodeListingAluTest, AnUnsupportedExportListsNoDestination) {
  // Export 40 leaves the destination empty, but the separator before the first source is still
  // written, hence the comma directly after "mul ".
  EXPECT_EQ(AluText(VectorAlu(AluVectorOpcode::kMul, Export(40), {Reg(0), Reg(1)}), ShaderType::kPixel),
            "         mul , r0, r1\n");
}

// Fetch constants are numbered downward from 95: the listed number is 95 - (const_index * 3 +
// const_select). Index 1 with select 0 gives vf92, and index 31 with select 2 gives vf0.
// PrefetchCount prints one more than the stored field, so 1 lists as 2. A zero stride and an
// undefined format are omitted, and a format without a name prints as its number. A mini fetch
// leaves out the source, constant and stride, and does not repeat the full fetch's RoundIndex.
INSTANTIATE_TEST_SUITE_P(
    VertexFetch, ListingTest,
    ::testing::Values(
        ListingCase{"FullFetch", VertexFetchText(VertexFetch({.dest = 1, .stride = 4})),
                    "         vfetch_full r1, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT, Stride=4\n"},
        ListingCase{"LastConstant", VertexFetchText(VertexFetch({.dest = 1, .const_index = 31, .const_select = 2})),
                    "         vfetch_full r1, r0.x, vf0, DataFormat=FMT_32_32_32_32_FLOAT\n"},
        // Select 3 of constant 31 names number 96, one past the last fetch constant.
        ListingCase{"PastTheLastConstant",
                    VertexFetchText(VertexFetch({.dest = 1, .const_index = 31, .const_select = 3})),
                    "         vfetch_full r1, r0.x, vf-1, DataFormat=FMT_32_32_32_32_FLOAT\n"},
        ListingCase{"AllAttributes",
                    VertexFetchText(VertexFetch({.dest = 3, .dest_relative = true, .src = 2, .src_component = 'w',
                                                 .const_index = 1, .format = xenos::VertexFormat::k_8_8_8_8,
                                                 .stride = 2, .offset = 3, .exp_adjust = -2, .prefetch_count = 1,
                                                 .is_signed = true, .is_integer = true, .round_index = true,
                                                 .predicated = true, .predicate_condition = true})),
                    "    (p0) vfetch_full r[3+aL], r2.w, vf92, RoundIndex=true, ExpAdjust=-2, Offset=3, "
                    "DataFormat=FMT_8_8_8_8, Stride=2, Signed=true, NumFormat=integer, PrefetchCount=2\n"},
        ListingCase{"MiniFetch",
                    VertexFetchText(VertexFetch({.dest = 2, .dest_swizzle = "xy01", .format = xenos::VertexFormat::k_16_16,
                                                 .stride = 9, .offset = 1, .mini = true}),
                                    VertexFetch({.stride = 9, .round_index = true})),
                    "         vfetch_mini r2.xy01, Offset=1, DataFormat=FMT_16_16\n"},
        ListingCase{"NothingWritten", VertexFetchText(VertexFetch({.dest = 1, .dest_swizzle = "____"})),
                    "         vfetch_full r1._, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT\n"},
        ListingCase{"UnnamedFormat",
                    VertexFetchText(VertexFetch({.dest = 1, .format = xenos::VertexFormat(40)})),
                    "         vfetch_full r1, r0.x, vf95, DataFormat=40\n"},
        ListingCase{"NoFormat", VertexFetchText(VertexFetch({.dest = 1, .format = xenos::VertexFormat::kUndefined})),
                    "         vfetch_full r1, r0.x, vf95\n"}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Starts from an ordinary fetch into r1 and replaces just the opcode. The listing is then the bare
// word unknown_tfetch, with no destination, source or constant, because the operands cannot be
// interpreted without a known opcode.
ucode::TextureFetchInstruction UnknownTextureFetch() {
  ucode::TextureFetchInstruction t = TextureFetch({.dest = 1});
  t.w0.opcode = FetchOpcode(9);
  return t;
}

// Offsets are stored in halves and the LOD bias in sixteenths: offset_y = -3 lists as -1.5 and
// lod_bias = 8 as 0.5. The dimension decides how many source components and offsets appear, so a
// 1D fetch drops offset_y and offset_z even when they are set. Attributes at their default values
// are omitted. setTexLOD and setGradientH list a source alone, without destination or constant. A
// predicated fetch with no condition given lists as (!p0).
INSTANTIATE_TEST_SUITE_P(
    TextureFetch, ListingTest,
    ::testing::Values(
        ListingCase{"Tfetch2D", TextureFetchText(TextureFetch({.dest = 2, .src = 1, .const_index = 3})),
                    "         tfetch2D r2, r1.xy, tf3\n"},
        ListingCase{"AllAttributes",
                    TextureFetchText(TextureFetch(
                        {.dest = 2, .src = 1, .const_index = 3, .dimension = xenos::FetchOpDimension::k3DOrStacked,
                         .fetch_valid_only = false, .unnormalized = true, .mag_filter = xenos::TextureFilter::kPoint,
                         .min_filter = xenos::TextureFilter::kLinear, .mip_filter = xenos::TextureFilter::kBaseMap,
                         .aniso_filter = xenos::AnisoFilter::kMax_4_1, .vol_mag_filter = xenos::TextureFilter::kLinear,
                         .vol_min_filter = xenos::TextureFilter::kPoint, .use_computed_lod = false,
                         .use_register_lod = true, .use_register_gradients = true, .lod_bias = 8, .offset_x = 1,
                         .offset_y = -3, .offset_z = 2})),
                    "         tfetch3D r2, r1.xyz, tf3, FetchValidOnly=false, UnnormalizedTextureCoords=true, "
                    "MagFilter=point, MinFilter=linear, MipFilter=basemap, AnisoFilter=max4to1, VolMagFilter=linear, "
                    "VolMinFilter=point, UseComputedLOD=false, UseRegisterLOD=true, UseRegisterGradients=true, "
                    "LODBias=0.5, OffsetX=0.5, OffsetY=-1.5, OffsetZ=1\n"},
        ListingCase{"OffsetsBy1D",
                    TextureFetchText(TextureFetch({.dimension = xenos::FetchOpDimension::k1D, .offset_x = 2,
                                                   .offset_y = 2, .offset_z = 2})),
                    "         tfetch1D r0, r0.x, tf0, OffsetX=1\n"},
        ListingCase{"OffsetsBy2D",
                    TextureFetchText(TextureFetch({.offset_x = 2, .offset_y = 2, .offset_z = 2})),
                    "         tfetch2D r0, r0.xy, tf0, OffsetX=1, OffsetY=1\n"},
        ListingCase{"OffsetsByCube",
                    TextureFetchText(TextureFetch({.dimension = xenos::FetchOpDimension::kCube, .offset_y = 2,
                                                   .offset_z = -2})),
                    "         tfetchCube r0, r0.xyz, tf0, OffsetY=1, OffsetZ=-1\n"},
        ListingCase{"AnisoDisabled", TextureFetchText(TextureFetch({.aniso_filter = xenos::AnisoFilter::kDisabled})),
                    "         tfetch2D r0, r0.xy, tf0, AnisoFilter=disabled\n"},
        ListingCase{"AnisoWithoutAName", TextureFetchText(TextureFetch({.aniso_filter = xenos::AnisoFilter(6)})),
                    "         tfetch2D r0, r0.xy, tf0, AnisoFilter=6\n"},
        ListingCase{"SetTexLOD",
                    TextureFetchText(TextureFetch({.opcode = FetchOpcode::kSetTexLOD, .src = 4, .src_swizzle = "z"})),
                    "         setTexLOD r4.z\n"},
        ListingCase{"SetGradientH", TextureFetchText(TextureFetch({.opcode = FetchOpcode::kSetGradientH, .src = 4})),
                    "         setGradientH r4.xyz\n"},
        ListingCase{"GetWeightsCube",
                    TextureFetchText(TextureFetch({.opcode = FetchOpcode::kGetWeights, .dest_swizzle = "xy__",
                                                   .src = 1, .dimension = xenos::FetchOpDimension::kCube,
                                                   .predicated = true})),
                    "   (!p0) getWeightsCube r0.xy__, r1.xyz, tf0\n"},
        ListingCase{"UnknownOpcode", TextureFetchText(UnknownTextureFetch()), "         unknown_tfetch\n"}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Feeds hand-built operands straight to the operand writer, bypassing the parser, so combinations
// can be tested that no instruction in the tables above produces, such as a constant swizzled with
// literal 0 and 1.
TEST(OperandTextTest, SourceOperands) {
  struct Case {
    InstructionOperand operand;
    const char* expected;
  };
  using S = SwizzleSource;
  using M = InstructionStorageAddressingMode;
  using Src = InstructionStorageSource;
  // The number before the braces is the component count, and it limits how much of the swizzle is
  // printed. With xyzw, a count of 4 prints no suffix because it is the identity, while a count of
  // 2 prints ".xy". The row with a count of 1 fills in just the first component. A vertex fetch
  // constant prints as a plain number, without the vf prefix seen in whole instructions.
  const Case cases[] = {
      {{Src::kRegister, 5, M::kAbsolute, false, false, 4, {S::kW, S::kW, S::kW, S::kW}}, "r5.wwww"},
      {{Src::kRegister, 5, M::kAbsolute, false, false, 4, {S::kX, S::kY, S::kZ, S::kW}}, "r5"},
      {{Src::kRegister, 5, M::kAbsolute, false, false, 2, {S::kX, S::kY, S::kZ, S::kW}}, "r5.xy"},
      {{Src::kConstantFloat, 255, M::kAddressRegisterRelative, true, true, 1, {S::kZ}}, "-c_abs[255+a0].z"},
      {{Src::kConstantFloat, 8, M::kLoopRelative, false, false, 4, {S::k0, S::k1, S::kX, S::kY}}, "c[8+aL].01xy"},
      {{Src::kVertexFetchConstant, 9, M::kAbsolute, false, false, 4, {S::kX, S::kY, S::kZ, S::kW}}, "9"},
  };
  for (const Case& c : cases) {
    // A new buffer for each row keeps the text of earlier operands out of the comparison.
    StringBuffer out;
    DisassembleSourceOperand(c.operand, &out);
    EXPECT_EQ(out.to_string(), c.expected);
  }
}

// Covers the destination side, where a write mask and a swizzle are combined into one suffix. As
// with the sources, the results are built by hand and no parser is involved.
TEST(OperandTextTest, ResultOperands) {
  struct Case {
    InstructionResult result;
    const char* expected;
  };
  using S = SwizzleSource;
  using M = InstructionStorageAddressingMode;
  using T = InstructionStorageTarget;
  const S xyzw[4] = {S::kX, S::kY, S::kZ, S::kW};
  // Builds a result with the identity swizzle, so the suffix depends on the mask alone: 0b0101
  // prints as x_z_, 0xF prints nothing, and 0 prints as "._".
  auto make = [&](T target, uint32_t index, M mode, uint32_t mask) {
    InstructionResult r;
    r.storage_target = target;
    r.storage_index = index;
    r.storage_addressing_mode = mode;
    r.write_mask = mask;
    std::copy(std::begin(xyzw), std::end(xyzw), r.components);
    return r;
  };
  InstructionResult swizzled = make(T::kRegister, 1, M::kAbsolute, 0xF);
  // The mask is still full, but lane x now takes w, so the identity shortcut no longer applies and
  // all four letters are written: r1.wyzw.
  swizzled.components[0] = S::kW;
  // Targets that exist once ignore the storage index, which is why the position row passes 9 and
  // still expects oPos. Indexed targets use brackets when addressing is relative and a plain
  // number otherwise, as in o[7+a0] and eM4. With no target the name is empty, but the zero mask
  // still adds "._".
  const Case cases[] = {
      {make(T::kRegister, 2, M::kAbsolute, 0b0101), "r2.x_z_"},
      {make(T::kRegister, 2, M::kAbsolute, 0xF), "r2"},
      {make(T::kRegister, 2, M::kAbsolute, 0), "r2._"},
      {swizzled, "r1.wyzw"},
      {make(T::kInterpolator, 7, M::kAddressRegisterRelative, 0xF), "o[7+a0]"},
      {make(T::kExportData, 4, M::kAbsolute, 0b1000), "eM4.___w"},
      {make(T::kColor, 3, M::kLoopRelative, 0xF), "oC[3+aL]"},
      {make(T::kPosition, 9, M::kAbsolute, 0xF), "oPos"},
      {make(T::kPointSizeEdgeFlagKillVertex, 0, M::kAbsolute, 0b0100), "oPts.__z_"},
      {make(T::kExportAddress, 0, M::kAbsolute, 0xF), "eA"},
      {make(T::kDepth, 0, M::kAbsolute, 0b0001), "oDepth.x___"},
      {make(T::kNone, 0, M::kAbsolute, 0), "._"},
  };
  for (const Case& c : cases) {
    StringBuffer out;
    DisassembleResultOperand(c.result, &out);
    EXPECT_EQ(out.to_string(), c.expected);
  }
}

// The whole listing that analysis writes: CF prefixes, labels, slot prefixes and serialize marks.
TEST(ShaderListingTest, AnalysisWritesTheListing) {
  // Zero in every field except the opcode, which the next line sets to a value for which the
  // expected listing has no instruction text.
  ucode::ControlFlowInstruction opcode_15{0};
  opcode_15.opcode = ControlFlowOpcode(15);
  MicrocodeBuilder b;
  // The order of these calls fixes the control flow indices that the jump and loop targets use.
  // Exec is 0, the loop start 1, the loop body 2, the loop end 3, cnop 4, the jump 5, opcode 15 is
  // 6 and the last exec 7. Inserting an entry shifts the later ones, so targets 4, 2 and 7 and the
  // labels must change with it.
  b.Exec({NopAlu(), Slot(VertexFetch({})).Serialized()})
      .Cf(CfLoopStart(1, 4))
      .Exec({TextureFetch({})})
      .Cf(CfLoopEnd(1, 2))
      .Cf(CfNop())
      .Cf(CfJump({.target = 7}))
      .Cf(opcode_15)
      .Exec({VectorAlu(AluVectorOpcode::kMul, Export(62), {Reg(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  // Control flow entries are packed in pairs, so the prefix is index / 2 and index % 2: entry 7
  // lists as 3.1. Eight entries fill 12 dwords, or four three-dword slots, so instructions start
  // at slot 4. A label comes before the entry it names. Opcode 15 writes neither text nor a
  // newline after its prefix, so label L7 lands on the 3.0 line. The serialize mark takes the slot
  // prefix, and its fetch is indented with blanks instead.
  EXPECT_EQ(shader->ucode_disassembly(),
            "/*    0.0 */       exec\n"
            "/*    4   */          nop\n"
            "/*    5   */          serialize\n"
            "                      vfetch_full r0, r0.x, vf95, DataFormat=FMT_32_32_32_32_FLOAT\n"
            "/*    0.1 */       loop i1, L4\n"
            "                label L2\n"
            "/*    1.0 */       exec\n"
            "/*    6   */          tfetch2D r0, r0.xy, tf0\n"
            "/*    1.1 */       endloop i1, L2\n"
            "                label L4\n"
            "/*    2.0 */       cnop\n"
            "/*    2.1 */       jmp L7\n"
            "/*    3.0 */                 label L7\n"
            "/*    3.1 */       exece\n"
            "/*    7   */          mul oPos, r0, c0\n");
}

// An exec with a count of zero must list no slot lines and still end analysis normally.
TEST(ShaderListingTest, ExecWithNoInstructionsIsOnlyItsHeader) {
  MicrocodeBuilder b;
  b.Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  // The builder was given one entry, but entries come in pairs, so the other half of the pair is
  // listed as a cnop at 0.1, after the exece.
  EXPECT_EQ(shader->ucode_disassembly(), "/*    0.0 */       exece\n/*    0.1 */       cnop\n");
}

}  // namespace
}  // namespace orvix::graphics
