// The console GPU's shader microcode: the one place where its bit layout is fixed. A shader is a
// sequence of 96-bit slots (three 32-bit words in host order); it begins with control-flow slots
// holding two 48-bit control-flow instructions each, followed by ALU and fetch instruction slots
// that exec instructions address by slot index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::ucode {

inline constexpr uint32_t kWordsPerSlot = 3;

// ---------------------------------------------------------------------------------------------
// Control flow

enum class ControlFlowOpcode : uint32_t {
  kNop = 0,
  kExec = 1,
  kExecEnd = 2,
  kCondExec = 3,
  kCondExecEnd = 4,
  kCondExecPred = 5,
  kCondExecPredEnd = 6,
  kLoopStart = 7,
  kLoopEnd = 8,
  kCondCall = 9,
  kReturn = 10,
  kCondJmp = 11,
  kAlloc = 12,
  kCondExecPredClean = 13,
  kCondExecPredCleanEnd = 14,
  // 15 has no meaning and is ignored everywhere.
};

// Exec kinds: the instructions that run a block of ALU and fetch slots.
constexpr bool IsControlFlowOpcodeExec(ControlFlowOpcode opcode) {
  switch (opcode) {
    case ControlFlowOpcode::kExec:
    case ControlFlowOpcode::kExecEnd:
    case ControlFlowOpcode::kCondExec:
    case ControlFlowOpcode::kCondExecEnd:
    case ControlFlowOpcode::kCondExecPred:
    case ControlFlowOpcode::kCondExecPredEnd:
    case ControlFlowOpcode::kCondExecPredClean:
    case ControlFlowOpcode::kCondExecPredCleanEnd:
      return true;
    default:
      return false;
  }
}

enum class AllocType : uint32_t {
  kNone = 0,
  kPosition = 1,
  kInterpolators = 2,  // colors in a pixel shader
  kMemExport = 3,
};

template <unsigned kStart, unsigned kSize, typename T = uint32_t>
using CfField = BitField<kStart, kSize, T, uint64_t>;

// Opcodes kExec, kExecEnd: unconditional exec.
union ControlFlowExecInstruction {
  uint64_t value;
  CfField<0, 12> address;  // slot index of the first instruction
  CfField<12, 3> count;
  CfField<15, 1, bool> is_yield;
  CfField<16, 12> sequence;  // 2 bits per instruction: low bit fetch, high bit serialize
  CfField<41, 1, bool> is_predicate_clean;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

// Opcodes kCondExec, kCondExecEnd, kCondExecPredClean, kCondExecPredCleanEnd: on a bool constant.
union ControlFlowCondExecInstruction {
  uint64_t value;
  CfField<0, 12> address;
  CfField<12, 3> count;
  CfField<15, 1, bool> is_yield;
  CfField<16, 12> sequence;
  CfField<34, 8> bool_address;
  CfField<42, 1, bool> condition;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

// Opcodes kCondExecPred, kCondExecPredEnd: on the predicate.
union ControlFlowCondExecPredInstruction {
  uint64_t value;
  CfField<0, 12> address;
  CfField<12, 3> count;
  CfField<15, 1, bool> is_yield;
  CfField<16, 12> sequence;
  CfField<41, 1, bool> is_predicate_clean;
  CfField<42, 1, bool> condition;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

union ControlFlowLoopStartInstruction {
  uint64_t value;
  CfField<0, 13> address;  // CF index to continue at when the loop is skipped
  CfField<13, 1, bool> is_repeat;
  CfField<16, 5> loop_id;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

union ControlFlowLoopEndInstruction {
  uint64_t value;
  CfField<0, 13> address;  // CF index of the loop body
  CfField<16, 5> loop_id;
  CfField<21, 1, bool> is_predicated_break;
  CfField<42, 1, bool> condition;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

// Opcodes kCondCall and kCondJmp.
union ControlFlowCondJmpInstruction {
  uint64_t value;
  CfField<0, 13> address;  // target CF index
  CfField<13, 1, bool> is_unconditional;
  CfField<14, 1, bool> is_predicated;  // read when not unconditional
  CfField<34, 8> bool_address;         // read when neither unconditional nor predicated
  CfField<42, 1, bool> condition;      // read when not unconditional
  CfField<44, 4, ControlFlowOpcode> opcode;
};
using ControlFlowCondCallInstruction = ControlFlowCondJmpInstruction;

union ControlFlowReturnInstruction {
  uint64_t value;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

union ControlFlowAllocInstruction {
  uint64_t value;
  CfField<0, 3> size;
  CfField<41, 2, AllocType> alloc_type;
  CfField<44, 4, ControlFlowOpcode> opcode;
};

// One 48-bit control-flow instruction held in 64 bits; read it through the member of its kind.
union ControlFlowInstruction {
  uint64_t value;
  CfField<44, 4, ControlFlowOpcode> opcode;
  ControlFlowExecInstruction exec;
  ControlFlowCondExecInstruction cond_exec;
  ControlFlowCondExecPredInstruction cond_exec_pred;
  ControlFlowLoopStartInstruction loop_start;
  ControlFlowLoopEndInstruction loop_end;
  ControlFlowCondJmpInstruction cond_jmp;
  ControlFlowReturnInstruction ret;
  ControlFlowAllocInstruction alloc;
};
static_assert(sizeof(ControlFlowInstruction) == 8);
static_assert(std::is_trivially_copyable_v<ControlFlowInstruction>);

// One control-flow slot: the first instruction is w0 and the low half of w1, the second the high
// half of w1 and all of w2.
struct ControlFlowPair {
  uint32_t w0;
  union {
    uint32_t value;
    BitField<0, 16> first_high;
    BitField<16, 16> second_low;
  } w1;
  uint32_t w2;
};
static_assert(sizeof(ControlFlowPair) == 12);

// Unpacks CF instruction `half` (0 or 1) of the pair whose three words start at `pair_words`.
inline ControlFlowInstruction UnpackControlFlowInstruction(const uint32_t* pair_words, uint32_t half) {
  ControlFlowPair pair;
  std::memcpy(&pair, pair_words, sizeof(pair));
  ControlFlowInstruction cf;
  if (half == 0) {
    cf.value = uint64_t(pair.w0) | uint64_t(pair.w1.first_high) << 32;
  } else {
    cf.value = uint64_t(pair.w1.second_low) | uint64_t(pair.w2) << 16;
  }
  return cf;
}

// ---------------------------------------------------------------------------------------------
// ALU instructions

enum class AluVectorOpcode : uint32_t {
  kAdd = 0,
  kMul = 1,
  kMax = 2,
  kMin = 3,
  kSeq = 4,
  kSgt = 5,
  kSge = 6,
  kSne = 7,
  kFrc = 8,
  kTrunc = 9,
  kFloor = 10,
  kMad = 11,
  kCndEq = 12,
  kCndGe = 13,
  kCndGt = 14,
  kDp4 = 15,
  kDp3 = 16,
  kDp2Add = 17,
  kCube = 18,
  kMax4 = 19,
  kSetpEqPush = 20,
  kSetpNePush = 21,
  kSetpGtPush = 22,
  kSetpGePush = 23,
  kKillEq = 24,
  kKillGt = 25,
  kKillGe = 26,
  kKillNe = 27,
  kDst = 28,
  kMaxA = 29,
  kOpcode30 = 30,
  kOpcode31 = 31,
};

enum class AluScalarOpcode : uint32_t {
  kAdds = 0,
  kAddsPrev = 1,
  kMuls = 2,
  kMulsPrev = 3,
  kMulsPrev2 = 4,
  kMaxs = 5,
  kMins = 6,
  kSeqs = 7,
  kSgts = 8,
  kSges = 9,
  kSnes = 10,
  kFrcs = 11,
  kTruncs = 12,
  kFloors = 13,
  kExp = 14,
  kLogc = 15,
  kLog = 16,
  kRcpc = 17,
  kRcpf = 18,
  kRcp = 19,
  kRsqc = 20,
  kRsqf = 21,
  kRsq = 22,
  kMaxAs = 23,
  kMaxAsf = 24,
  kSubs = 25,
  kSubsPrev = 26,
  kSetpEq = 27,
  kSetpNe = 28,
  kSetpGt = 29,
  kSetpGe = 30,
  kSetpInv = 31,
  kSetpPop = 32,
  kSetpClr = 33,
  kSetpRstr = 34,
  kKillsEq = 35,
  kKillsGt = 36,
  kKillsGe = 37,
  kKillsNe = 38,
  kKillsOne = 39,
  kSqrt = 40,
  kOpcode41 = 41,
  // The constant-and-register forms: the opcode's low bit is bit 0 of the register operand.
  kMulsc0 = 42,
  kMulsc1 = 43,
  kAddsc0 = 44,
  kAddsc1 = 45,
  kSubsc0 = 46,
  kSubsc1 = 47,
  kSin = 48,
  kCos = 49,
  kRetainPrev = 50,
  // 51-63 have no operation.
};

// Bits of the changed-state masks of the opcode tables.
inline constexpr uint32_t kAluOpChangedStateAddressRegister = 1;
inline constexpr uint32_t kAluOpChangedStatePredicate = 2;
inline constexpr uint32_t kAluOpChangedStatePixelKill = 4;

struct AluVectorOpcodeInfo {
  const char* name;
  uint8_t operand_components_used[3];  // component mask per source; 0 = source absent
  uint8_t changed_state;

  constexpr uint32_t GetOperandCount() const {
    if (operand_components_used[2]) return 3;
    if (operand_components_used[1]) return 2;
    if (operand_components_used[0]) return 1;
    return 0;
  }
};

struct AluScalarOpcodeInfo {
  const char* name;
  uint8_t operand_count;  // 2 = the constant-and-register form
  bool single_operand_is_two_component;
  uint8_t changed_state;
};

extern const AluVectorOpcodeInfo kAluVectorOpcodeInfos[32];
extern const AluScalarOpcodeInfo kAluScalarOpcodeInfos[64];

inline const AluVectorOpcodeInfo& GetAluVectorOpcodeInfo(AluVectorOpcode opcode) {
  return kAluVectorOpcodeInfos[uint32_t(opcode) & 31];
}
inline const AluScalarOpcodeInfo& GetAluScalarOpcodeInfo(AluScalarOpcode opcode) {
  return kAluScalarOpcodeInfos[uint32_t(opcode) & 63];
}

// The 6-bit destination number of an exporting ALU instruction.
enum class ExportRegister : uint32_t {
  kVSInterpolator0 = 0,
  kVSInterpolator15 = 15,
  kPSColor0 = 0,
  kPSColor3 = 3,
  kExportAddress = 32,  // eA
  kExportData0 = 33,    // eM0
  kExportData4 = 37,    // eM4
  kPSDepth = 61,
  kVSPosition = 62,
  kVSPointSizeEdgeFlagKillVertex = 63,
};

union AluWord0 {
  uint32_t value;
  BitField<0, 6> vector_dest;  // or the export register number
  BitField<6, 1, bool> vector_dest_relative;
  BitField<7, 1, bool> abs_constants;
  BitField<8, 6> scalar_dest;
  BitField<14, 1, bool> scalar_dest_relative;
  BitField<14, 1, bool> export_write_constant_0;  // the same bit in an export
  BitField<15, 1, bool> is_export;
  BitField<16, 4> vector_write_mask;
  BitField<20, 4> scalar_write_mask;
  BitField<24, 1, bool> vector_clamp;
  BitField<25, 1, bool> scalar_clamp;
  BitField<26, 6, AluScalarOpcode> scalar_opcode;
  BitField<26, 1> scalar_const_reg_op_register_bit0;  // mulsc, addsc, subsc
};

union AluWord1 {
  uint32_t value;
  BitField<0, 8> src3_swizzle;
  BitField<8, 8> src2_swizzle;
  BitField<16, 8> src1_swizzle;
  BitField<24, 1, bool> src3_negate;
  BitField<25, 1, bool> src2_negate;
  BitField<26, 1, bool> src1_negate;
  BitField<27, 1, bool> predicate_condition;
  BitField<28, 1, bool> is_predicated;
  BitField<29, 1, bool> relative_address_is_a0;  // else aL
  BitField<30, 1, bool> const_1_relative;        // the second constant operand
  BitField<31, 1, bool> const_0_relative;        // the first constant operand
  // The constant-and-register scalar forms reuse the source 3 swizzle bits.
  BitField<0, 2> scalar_const_reg_op_register_component;
  BitField<2, 4> scalar_const_reg_op_register_high;
  BitField<6, 2> scalar_const_reg_op_constant_component;
};

union AluWord2 {
  uint32_t value;
  BitField<0, 8> src3_reg;
  BitField<8, 8> src2_reg;
  BitField<16, 8> src1_reg;
  BitField<24, 5, AluVectorOpcode> vector_opcode;
  BitField<29, 1, bool> src3_sel;  // set: temporary register, clear: float constant
  BitField<30, 1, bool> src2_sel;
  BitField<31, 1, bool> src1_sel;
  BitField<29, 1> scalar_const_reg_op_register_bit1;
};

// The 8-bit index of a temporary-register source.
union AluSourceRegister {
  uint32_t value;
  BitField<0, 6> reg;
  BitField<6, 1, bool> is_loop_relative;
  BitField<7, 1, bool> abs;
};

// An 8-bit source swizzle: component i is (field i + i) mod 4.
union AluSourceSwizzle {
  uint32_t value;
  BitField<0, 2> x;
  BitField<2, 2> y;
  BitField<4, 2> z;
  BitField<6, 2> w;
};

struct AluInstruction {
  AluWord0 w0;
  AluWord1 w1;
  AluWord2 w2;

  // Source fields by source number 1-3.
  uint32_t src_reg(uint32_t src) const {
    return src == 1 ? w2.src1_reg : src == 2 ? w2.src2_reg : w2.src3_reg;
  }
  bool src_is_temp(uint32_t src) const {
    return src == 1 ? w2.src1_sel : src == 2 ? w2.src2_sel : w2.src3_sel;
  }
  uint32_t src_swizzle(uint32_t src) const {
    return src == 1 ? w1.src1_swizzle : src == 2 ? w1.src2_swizzle : w1.src3_swizzle;
  }
  bool src_negate(uint32_t src) const {
    return src == 1 ? w1.src1_negate : src == 2 ? w1.src2_negate : w1.src3_negate;
  }
};
static_assert(sizeof(AluInstruction) == 12);
static_assert(std::is_trivially_copyable_v<AluInstruction>);

// ---------------------------------------------------------------------------------------------
// Fetch instructions

enum class FetchOpcode : uint32_t {
  kVertexFetch = 0,
  kTextureFetch = 1,
  kGetBCF = 16,
  kGetCompTexLOD = 17,
  kGetGradients = 18,
  kGetWeights = 19,
  kSetTexLOD = 24,
  kSetGradientH = 25,
  kSetGradientV = 26,
};

union VertexFetchWord0 {
  uint32_t value;
  BitField<0, 5, FetchOpcode> opcode;
  BitField<5, 6> src_reg;  // holds the vertex index
  BitField<11, 1, bool> src_reg_relative;
  BitField<12, 6> dest_reg;
  BitField<18, 1, bool> dest_reg_relative;
  BitField<20, 5> const_index;
  BitField<25, 2> const_index_select;  // vertex fetch constant = const_index * 3 + select
  BitField<27, 3> prefetch_count;
  BitField<30, 2> src_component;
};

union VertexFetchWord1 {
  uint32_t value;
  BitField<0, 12> dest_swizzle;  // 3 bits per destination component
  BitField<12, 1, bool> is_signed;
  BitField<13, 1, bool> is_integer;
  BitField<14, 1> signed_mode;  // 1: (2v + 1) / (2^width - 1); 0: v / (2^(width-1) - 1) clamped
  BitField<15, 1, bool> is_index_rounded;
  BitField<16, 6, xenos::VertexFormat> data_format;
  BitField<24, 6, int32_t> exp_adjust;
  BitField<30, 1, bool> is_mini_fetch;
  BitField<31, 1, bool> is_predicated;
};

union VertexFetchWord2 {
  uint32_t value;
  BitField<0, 8> stride;  // in words
  BitField<8, 23, int32_t> offset;  // in words
  BitField<31, 1, bool> predicate_condition;
};

struct VertexFetchInstruction {
  VertexFetchWord0 w0;
  VertexFetchWord1 w1;
  VertexFetchWord2 w2;

  uint32_t fetch_constant_index() const { return w0.const_index * 3 + w0.const_index_select; }
};
static_assert(sizeof(VertexFetchInstruction) == 12);
static_assert(std::is_trivially_copyable_v<VertexFetchInstruction>);

union TextureFetchWord0 {
  uint32_t value;
  BitField<0, 5, FetchOpcode> opcode;
  BitField<5, 6> src_reg;
  BitField<11, 1, bool> src_reg_relative;
  BitField<12, 6> dest_reg;
  BitField<18, 1, bool> dest_reg_relative;
  BitField<19, 1, bool> fetch_valid_only;
  BitField<20, 5> const_index;
  BitField<25, 1, bool> unnormalized_coordinates;
  BitField<26, 6> src_swizzle;  // 2 bits per source component, absolute selectors
};

union TextureFetchWord1 {
  uint32_t value;
  BitField<0, 12> dest_swizzle;
  BitField<12, 2, xenos::TextureFilter> mag_filter;
  BitField<14, 2, xenos::TextureFilter> min_filter;
  BitField<16, 2, xenos::TextureFilter> mip_filter;
  BitField<18, 3, xenos::AnisoFilter> aniso_filter;
  BitField<24, 2, xenos::TextureFilter> vol_mag_filter;
  BitField<26, 2, xenos::TextureFilter> vol_min_filter;
  BitField<28, 1, bool> use_computed_lod;
  BitField<29, 1, bool> use_register_lod;
  BitField<31, 1, bool> is_predicated;
};

union TextureFetchWord2 {
  uint32_t value;
  BitField<0, 1, bool> use_register_gradients;
  BitField<2, 7, int32_t> lod_bias;  // in 1/16
  BitField<14, 2, xenos::FetchOpDimension> dimension;
  BitField<16, 5, int32_t> offset_x;  // in 1/2
  BitField<21, 5, int32_t> offset_y;
  BitField<26, 5, int32_t> offset_z;
  BitField<31, 1, bool> predicate_condition;
};

struct TextureFetchInstruction {
  TextureFetchWord0 w0;
  TextureFetchWord1 w1;
  TextureFetchWord2 w2;
};
static_assert(sizeof(TextureFetchInstruction) == 12);
static_assert(std::is_trivially_copyable_v<TextureFetchInstruction>);

// Reads one instruction slot of three host-order words.
template <typename Instruction>
inline Instruction LoadInstruction(const uint32_t* slot_words) {
  static_assert(sizeof(Instruction) == kWordsPerSlot * sizeof(uint32_t));
  Instruction instruction;
  std::memcpy(&instruction, slot_words, sizeof(instruction));
  return instruction;
}

// A fetch slot is a vertex fetch when its opcode field is 0, else a texture fetch.
inline bool IsVertexFetchSlot(const uint32_t* slot_words) {
  return LoadInstruction<TextureFetchInstruction>(slot_words).w0.opcode == FetchOpcode::kVertexFetch;
}

// Names for logs.
const char* GetControlFlowOpcodeName(ControlFlowOpcode opcode);  // "kExec"...; "opcode_15"
const char* GetFetchOpcodeName(FetchOpcode opcode);              // null for an unknown opcode
const char* GetAllocTypeName(AllocType type);

}  // namespace orvix::graphics::ucode

// Formatters: hardware words print by field name.
template <>
struct fmt::formatter<orvix::graphics::ucode::ControlFlowOpcode> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(orvix::graphics::ucode::ControlFlowOpcode v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::AluVectorOpcode> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(orvix::graphics::ucode::AluVectorOpcode v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::AluScalarOpcode> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(orvix::graphics::ucode::AluScalarOpcode v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::FetchOpcode> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(orvix::graphics::ucode::FetchOpcode v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::AllocType> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(orvix::graphics::ucode::AllocType v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::ControlFlowInstruction> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const orvix::graphics::ucode::ControlFlowInstruction& v,
                                       fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::AluInstruction> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const orvix::graphics::ucode::AluInstruction& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::VertexFetchInstruction> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const orvix::graphics::ucode::VertexFetchInstruction& v,
                                       fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<orvix::graphics::ucode::TextureFetchInstruction> : fmt::formatter<fmt::string_view> {
  fmt::format_context::iterator format(const orvix::graphics::ucode::TextureFetchInstruction& v,
                                       fmt::format_context& ctx) const;
};
