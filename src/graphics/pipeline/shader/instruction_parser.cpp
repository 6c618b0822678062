// Microcode words to parsed records. Every field is masked to its width, so any word pattern decodes.
#include <orvix/log.h>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"

namespace orvix::graphics {

using ucode::AluScalarOpcode;
using ucode::AluVectorOpcode;
using ucode::ControlFlowOpcode;
using ucode::ExportRegister;
using ucode::FetchOpcode;

// ---------------------------------------------------------------------------------------------
// Operand and result helpers

bool InstructionOperand::IsStandardSwizzle() const {
  return component_count == 4 && components[0] == SwizzleSource::kX && components[1] == SwizzleSource::kY &&
         components[2] == SwizzleSource::kZ && components[3] == SwizzleSource::kW;
}

// Returns a lane mask of where two operands read the same value, which needs the same source,
// index, addressing and modifiers before lanes are compared at all. r1.xyzw against r1.xxzw gives
// 0b1101, while a negated r1.xyzw against a plain one gives 0.
uint32_t InstructionOperand::GetIdenticalComponents(const InstructionOperand& other) const {
  if (storage_source != other.storage_source || storage_index != other.storage_index ||
      storage_addressing_mode != other.storage_addressing_mode || is_negated != other.is_negated ||
      is_absolute_value != other.is_absolute_value) {
    return 0;
  }
  uint32_t identical = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (GetComponent(i) == other.GetComponent(i)) identical |= 1u << i;
  }
  return identical;
}

// The number of lanes the target has, whatever the write mask says: depth takes one, and the point
// size, edge flag and kill export three. An export that could not be identified is kNone and so
// has no lanes.
uint32_t InstructionResult::GetUsedComponentCount() const {
  switch (storage_target) {
    case InstructionStorageTarget::kNone:
      return 0;
    case InstructionStorageTarget::kDepth:
      return 1;
    case InstructionStorageTarget::kPointSizeEdgeFlagKillVertex:
      return 3;
    default:
      return 4;
  }
}

// Follows the written lanes back through the swizzle to the source lanes they read. With x and z
// written, both from kW, the result is 0b1000. Lanes fed by the constants 0 or 1 read nothing; the
// comparison relies on kX to kW having the values 0 to 3, below k0 and k1.
uint32_t InstructionResult::GetWrittenSourceComponents() const {
  uint32_t used_write_mask = GetUsedWriteMask();
  uint32_t components_read = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((used_write_mask & (1u << i)) && components[i] <= SwizzleSource::kW) {
      components_read |= 1u << uint32_t(components[i]);
    }
  }
  return components_read;
}

bool InstructionResult::IsStandardSwizzle() const {
  return components[0] == SwizzleSource::kX && components[1] == SwizzleSource::kY &&
         components[2] == SwizzleSource::kZ && components[3] == SwizzleSource::kW;
}

// ---------------------------------------------------------------------------------------------
// Control flow

namespace {

// Predicated execs share the plain names, since the default returns exec for kCondExecPred as
// well; a reader of the name alone can't tell them from unconditional ones. The two
// predicate-clean opcodes are named as conditional execs, in line with ParseControlFlowCondExec
// handling them.
const char* GetExecOpcodeName(ControlFlowOpcode opcode) {
  switch (opcode) {
    case ControlFlowOpcode::kExecEnd:
    case ControlFlowOpcode::kCondExecPredEnd:
      return "exece";
    case ControlFlowOpcode::kCondExec:
    case ControlFlowOpcode::kCondExecPredClean:
      return "cexec";
    case ControlFlowOpcode::kCondExecEnd:
    case ControlFlowOpcode::kCondExecPredCleanEnd:
      return "cexece";
    default:
      return "exec";
  }
}

bool IsExecOpcodeEnd(ControlFlowOpcode opcode) {
  return opcode == ControlFlowOpcode::kExecEnd || opcode == ControlFlowOpcode::kCondExecEnd ||
         opcode == ControlFlowOpcode::kCondExecPredEnd || opcode == ControlFlowOpcode::kCondExecPredCleanEnd;
}

// The fields that every exec kind shares.
template <typename Exec>
void ParseExecCommon(const Exec& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  out.cf_index = cf_index;
  out.opcode = cf.opcode;
  out.opcode_name = GetExecOpcodeName(cf.opcode);
  out.instruction_address = cf.address;
  out.instruction_count = cf.count;
  out.is_end = IsExecOpcodeEnd(cf.opcode);
  out.is_yield = cf.is_yield;
  out.sequence = cf.sequence;
}

// Serves jumps and calls alike. The unconditional bit wins over the predicated one and returns
// early, leaving condition and bool_constant_index as the record had them, so a reader must look
// at the type first. A bool constant index is set just for the conditional type.
template <typename Record>
void ParseControlFlowBranch(const ucode::ControlFlowCondJmpInstruction& cf, uint32_t cf_index, Record& out) {
  out.cf_index = cf_index;
  out.target_address = cf.address;
  if (cf.is_unconditional) {
    out.type = ParsedBranchInstruction::Type::kUnconditional;
    return;
  }
  if (cf.is_predicated) {
    out.type = ParsedBranchInstruction::Type::kPredicated;
  } else {
    out.type = ParsedBranchInstruction::Type::kConditional;
    out.bool_constant_index = cf.bool_address;
  }
  out.condition = cf.condition;
}

}  // namespace

void ParseControlFlowExec(const ucode::ControlFlowExecInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  ParseExecCommon(cf, cf_index, out);
  out.type = ParsedExecInstruction::Type::kUnconditional;
  out.is_predicate_clean = cf.is_predicate_clean;
  out.condition = false;
}

void ParseControlFlowCondExec(const ucode::ControlFlowCondExecInstruction& cf, uint32_t cf_index,
                              ParsedExecInstruction& out) {
  ParseExecCommon(cf, cf_index, out);
  out.type = ParsedExecInstruction::Type::kConditional;
  out.bool_constant_index = cf.bool_address;
  out.condition = cf.condition;
  // Only the predicate-clean opcodes keep the default (true).
  if (cf.opcode == ControlFlowOpcode::kCondExec || cf.opcode == ControlFlowOpcode::kCondExecEnd) {
    // For the predicate-clean opcodes the field is not written, so the record passed in has to be
    // a fresh one; a reused record would keep the value of the exec before it.
    out.is_predicate_clean = false;
  }
}

void ParseControlFlowCondExecPred(const ucode::ControlFlowCondExecPredInstruction& cf, uint32_t cf_index,
                                  ParsedExecInstruction& out) {
  ParseExecCommon(cf, cf_index, out);
  out.type = ParsedExecInstruction::Type::kPredicated;
  out.is_predicate_clean = cf.is_predicate_clean;
  out.condition = cf.condition;
}

// Picks the view of the control flow word that fits its opcode. The predicate-clean opcodes go
// with the conditional ones, as they test a bool constant, not the predicate. For any other kind
// of instruction the result is false and the record stays untouched.
bool ParseControlFlowExecKind(const ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out) {
  switch (cf.opcode.value()) {
    case ControlFlowOpcode::kExec:
    case ControlFlowOpcode::kExecEnd:
      ParseControlFlowExec(cf.exec, cf_index, out);
      return true;
    case ControlFlowOpcode::kCondExec:
    case ControlFlowOpcode::kCondExecEnd:
    case ControlFlowOpcode::kCondExecPredClean:
    case ControlFlowOpcode::kCondExecPredCleanEnd:
      ParseControlFlowCondExec(cf.cond_exec, cf_index, out);
      return true;
    case ControlFlowOpcode::kCondExecPred:
    case ControlFlowOpcode::kCondExecPredEnd:
      ParseControlFlowCondExecPred(cf.cond_exec_pred, cf_index, out);
      return true;
    default:
      return false;
  }
}

// The address here is where control goes when the loop is skipped, whereas in
// ParseControlFlowLoopEnd the same field is the start of the body to run again. Both carry the
// loop constant index, so either record is enough to find the loop's constant.
void ParseControlFlowLoopStart(const ucode::ControlFlowLoopStartInstruction& cf, uint32_t cf_index,
                               ParsedLoopStartInstruction& out) {
  out.cf_index = cf_index;
  out.loop_constant_index = cf.loop_id;
  out.is_repeat = cf.is_repeat;
  out.loop_skip_address = cf.address;
}

void ParseControlFlowLoopEnd(const ucode::ControlFlowLoopEndInstruction& cf, uint32_t cf_index,
                             ParsedLoopEndInstruction& out) {
  out.cf_index = cf_index;
  out.is_predicated_break = cf.is_predicated_break;
  out.predicate_condition = cf.condition;
  out.loop_constant_index = cf.loop_id;
  out.loop_body_address = cf.address;
}

void ParseControlFlowCondJmp(const ucode::ControlFlowCondJmpInstruction& cf, uint32_t cf_index,
                             ParsedJumpInstruction& out) {
  ParseControlFlowBranch(cf, cf_index, out);
}

void ParseControlFlowCondCall(const ucode::ControlFlowCondCallInstruction& cf, uint32_t cf_index,
                              ParsedCallInstruction& out) {
  ParseControlFlowBranch(cf, cf_index, out);
}

void ParseControlFlowReturn(const ucode::ControlFlowReturnInstruction&, uint32_t cf_index,
                            ParsedReturnInstruction& out) {
  out.cf_index = cf_index;
}

void ParseControlFlowAlloc(const ucode::ControlFlowAllocInstruction& cf, uint32_t cf_index, bool is_vertex_shader,
                           ParsedAllocInstruction& out) {
  out.cf_index = cf_index;
  out.type = cf.alloc_type;
  out.count = cf.size;
  out.is_vertex_shader = is_vertex_shader;
}

// ---------------------------------------------------------------------------------------------
// Fetches

namespace {

// Each lane has a 3-bit selector, lowest lane in the lowest bits: 0 to 3 pick a fetched component,
// 4 and 6 write 0, 5 writes 1, and 7 leaves the lane alone. A swizzle of 0xF48 holds 0, 1, 5 and
// 7, which gives x, y, 1 and an unwritten w with write mask 0b0111.
void ParseFetchInstructionResult(uint32_t dest, uint32_t swizzle, bool is_relative, InstructionResult& out) {
  out.storage_target = InstructionStorageTarget::kRegister;
  out.storage_index = dest;
  out.storage_addressing_mode = is_relative ? InstructionStorageAddressingMode::kLoopRelative
                                            : InstructionStorageAddressingMode::kAbsolute;
  out.is_clamped = false;
  out.write_mask = 0b1111;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (swizzle >> (3 * i)) & 0b111;
    switch (selector) {
      case 4:
      case 6:
        out.components[i] = SwizzleSource::k0;
        break;
      case 5:
        out.components[i] = SwizzleSource::k1;
        break;
      case 7:
        out.components[i] = SwizzleSource::k0;
        out.write_mask &= ~(1u << i);
        break;
      default:
        out.components[i] = GetSwizzleFromComponentIndex(selector);
        break;
    }
  }
}

// What the decoder needs to know of one texture opcode. Both arrays are indexed by the raw
// dimension value, so their order has to follow the numbering of FetchOpDimension. Opcodes without
// a destination and fetch constant are the ones that just set state for later fetches.
struct TextureFetchOpcodeInfo {
  const char* names[4];  // by dimension 1D, 2D, 3D, cube
  bool has_dest_and_fetch_constant;
  uint8_t source_components[4];  // by dimension
};

const TextureFetchOpcodeInfo* GetTextureFetchOpcodeInfo(FetchOpcode opcode) {
  static constexpr TextureFetchOpcodeInfo kTextureFetch = {
      {"tfetch1D", "tfetch2D", "tfetch3D", "tfetchCube"}, true, {1, 2, 3, 3}};
  static constexpr TextureFetchOpcodeInfo kGetBCF = {
      {"getBCF1D", "getBCF2D", "getBCF3D", "getBCFCube"}, true, {1, 2, 3, 3}};
  static constexpr TextureFetchOpcodeInfo kGetCompTexLOD = {
      {"getCompTexLOD1D", "getCompTexLOD2D", "getCompTexLOD3D", "getCompTexLODCube"}, true, {1, 2, 3, 3}};
  static constexpr TextureFetchOpcodeInfo kGetGradients = {
      {"getGradients", "getGradients", "getGradients", "getGradients"}, true, {2, 2, 2, 2}};
  static constexpr TextureFetchOpcodeInfo kGetWeights = {
      {"getWeights1D", "getWeights2D", "getWeights3D", "getWeightsCube"}, true, {1, 2, 3, 3}};
  static constexpr TextureFetchOpcodeInfo kSetTexLOD = {
      {"setTexLOD", "setTexLOD", "setTexLOD", "setTexLOD"}, false, {1, 1, 1, 1}};
  static constexpr TextureFetchOpcodeInfo kSetGradientH = {
      {"setGradientH", "setGradientH", "setGradientH", "setGradientH"}, false, {3, 3, 3, 3}};
  static constexpr TextureFetchOpcodeInfo kSetGradientV = {
      {"setGradientV", "setGradientV", "setGradientV", "setGradientV"}, false, {3, 3, 3, 3}};
  switch (opcode) {
    case FetchOpcode::kTextureFetch:
      return &kTextureFetch;
    case FetchOpcode::kGetBCF:
      return &kGetBCF;
    case FetchOpcode::kGetCompTexLOD:
      return &kGetCompTexLOD;
    case FetchOpcode::kGetGradients:
      return &kGetGradients;
    case FetchOpcode::kGetWeights:
      return &kGetWeights;
    case FetchOpcode::kSetTexLOD:
      return &kSetTexLOD;
    case FetchOpcode::kSetGradientH:
      return &kSetGradientH;
    case FetchOpcode::kSetGradientV:
      return &kSetGradientV;
    default:
      return nullptr;
  }
}

}  // namespace

// Decodes one vertex fetch; the caller supplies the last full fetch seen, which a mini fetch draws
// on. The result is true for a full fetch, so the caller can tell which ones to keep for the mini
// fetches that follow. Destination, format, offset and the other per-element fields come from the
// instruction itself in both cases.
bool ParseVertexFetchInstruction(const ucode::VertexFetchInstruction& op,
                                 const ucode::VertexFetchInstruction& previous_full_fetch,
                                 ParsedVertexFetchInstruction& out) {
  bool is_mini_fetch = op.w1.is_mini_fetch;
  // A mini fetch repeats the source, fetch constant, stride and rounding of the last full fetch.
  const ucode::VertexFetchInstruction& full_fetch = is_mini_fetch ? previous_full_fetch : op;

  out.opcode = FetchOpcode::kVertexFetch;
  out.opcode_name = is_mini_fetch ? "vfetch_mini" : "vfetch_full";
  out.is_mini_fetch = is_mini_fetch;
  out.is_predicated = op.w1.is_predicated;
  out.predicate_condition = op.w2.predicate_condition;

  ParseFetchInstructionResult(op.w0.dest_reg, op.w1.dest_swizzle, op.w0.dest_reg_relative, out.result);

  out.operand_count = 2;
  InstructionOperand& src = out.operands[0];
  src.storage_source = InstructionStorageSource::kRegister;
  src.storage_index = full_fetch.w0.src_reg;
  src.storage_addressing_mode = full_fetch.w0.src_reg_relative ? InstructionStorageAddressingMode::kLoopRelative
                                                               : InstructionStorageAddressingMode::kAbsolute;
  src.component_count = 1;
  src.components[0] = GetSwizzleFromComponentIndex(full_fetch.w0.src_component);

  InstructionOperand& fetch_constant = out.operands[1];
  fetch_constant.storage_source = InstructionStorageSource::kVertexFetchConstant;
  fetch_constant.storage_index = full_fetch.fetch_constant_index();

  ParsedVertexFetchInstruction::Attributes& attributes = out.attributes;
  attributes.data_format = op.w1.data_format;
  attributes.offset = op.w2.offset;
  attributes.stride = full_fetch.w2.stride;
  attributes.exp_adjust = op.w1.exp_adjust;
  attributes.prefetch_count = op.w0.prefetch_count;
  attributes.signed_mode = op.w1.signed_mode;
  attributes.is_index_rounded = full_fetch.w1.is_index_rounded;
  attributes.is_signed = op.w1.is_signed;
  attributes.is_integer = op.w1.is_integer;
  return !is_mini_fetch;
}

// Decodes a texture fetch, driven by the opcode's table row. For an opcode without a row the
// function returns at once and the record keeps its former content, so it should start out as a
// default one.
void ParseTextureFetchInstruction(const ucode::TextureFetchInstruction& op, ParsedTextureFetchInstruction& out) {
  const TextureFetchOpcodeInfo* info = GetTextureFetchOpcodeInfo(op.w0.opcode);
  if (!info) return;
  xenos::FetchOpDimension dimension = op.w2.dimension;
  uint32_t dimension_index = uint32_t(dimension);

  out.opcode = op.w0.opcode;
  out.opcode_name = info->names[dimension_index];
  out.dimension = dimension;
  out.is_predicated = op.w1.is_predicated;
  out.predicate_condition = op.w2.predicate_condition;

  if (info->has_dest_and_fetch_constant) {
    ParseFetchInstructionResult(op.w0.dest_reg, op.w1.dest_swizzle, op.w0.dest_reg_relative, out.result);
  } else {
    out.result.storage_target = InstructionStorageTarget::kNone;
  }

  InstructionOperand& src = out.operands[0];
  src.storage_source = InstructionStorageSource::kRegister;
  src.storage_index = op.w0.src_reg;
  src.storage_addressing_mode = op.w0.src_reg_relative ? InstructionStorageAddressingMode::kLoopRelative
                                                       : InstructionStorageAddressingMode::kAbsolute;
  src.component_count = info->source_components[dimension_index];
  for (uint32_t i = 0; i < src.component_count; ++i) {
    // Two bits per component; the shifted value still carries the higher ones, so
    // GetSwizzleFromComponentIndex has to use just the low two.
    src.components[i] = GetSwizzleFromComponentIndex(op.w0.src_swizzle >> (2 * i));
  }

  // The opcodes that set the LOD or gradients stop here, so their attributes are not written and
  // the one operand is the register.
  if (!info->has_dest_and_fetch_constant) {
    out.operand_count = 1;
    return;
  }
  out.operand_count = 2;
  InstructionOperand& fetch_constant = out.operands[1];
  fetch_constant.storage_source = InstructionStorageSource::kTextureFetchConstant;
  fetch_constant.storage_index = op.w0.const_index;

  ParsedTextureFetchInstruction::Attributes& attributes = out.attributes;
  attributes.fetch_valid_only = op.w0.fetch_valid_only;
  attributes.unnormalized_coordinates = op.w0.unnormalized_coordinates;
  attributes.mag_filter = op.w1.mag_filter;
  attributes.min_filter = op.w1.min_filter;
  attributes.mip_filter = op.w1.mip_filter;
  attributes.aniso_filter = op.w1.aniso_filter;
  attributes.vol_mag_filter = op.w1.vol_mag_filter;
  attributes.vol_min_filter = op.w1.vol_min_filter;
  attributes.use_computed_lod = op.w1.use_computed_lod;
  attributes.use_register_lod = op.w1.use_register_lod;
  attributes.use_register_gradients = op.w2.use_register_gradients;
  // The bias is stored in sixteenths and the offsets in halves: a raw bias of 24 is 1.5, and a raw
  // offset of 3 is 1.5 texels.
  attributes.lod_bias = float(op.w2.lod_bias.value()) / 16.0f;
  attributes.offset_x = float(op.w2.offset_x.value()) / 2.0f;
  attributes.offset_y = float(op.w2.offset_y.value()) / 2.0f;
  attributes.offset_z = float(op.w2.offset_z.value()) / 2.0f;
}

// Tells which source lanes of the fetch can be other than 0 and are in fact read by the result, so
// the rest need no computing. A getWeights on a 2D texture starts with 0b1011, loses the mip lane
// under point mip filtering, and ends at 0b0010 if the result takes only y. Opcodes that have no
// result give 0.
uint32_t ParsedTextureFetchInstruction::GetNonZeroResultComponents() const {
  uint32_t components = 0;
  switch (opcode) {
    case FetchOpcode::kTextureFetch:
    case FetchOpcode::kGetGradients:
      components = 0b1111;
      break;
    case FetchOpcode::kGetBCF:
    case FetchOpcode::kGetCompTexLOD:
      components = 0b0001;
      break;
    case FetchOpcode::kGetWeights:
      switch (dimension) {
        case xenos::FetchOpDimension::k1D:
          components = 0b1001;
          break;
        case xenos::FetchOpDimension::k3DOrStacked:
          components = 0b1111;
          break;
        default:  // 2D and cube
          components = 0b1011;
          break;
      }
      // The mip weight is zero without mip filtering.
      if (attributes.mip_filter == xenos::TextureFilter::kPoint ||
          attributes.mip_filter == xenos::TextureFilter::kBaseMap) {
        components &= ~0b1000u;
      }
      break;
    default:
      break;
  }
  return components & result.GetWrittenSourceComponents();
}

// ---------------------------------------------------------------------------------------------
// ALU

namespace {

// Each 2-bit field is an offset from the lane's own position, not a component number, so a swizzle
// of 0 means xyzw. A y field of 3 gives 3 + 1 = 4, which wraps to x. One-component operands use
// the w field; two-component ones use w first and x second.
void ParseAluInstructionSwizzle(uint32_t swizzle, uint32_t component_count, SwizzleSource components[4]) {
  ucode::AluSourceSwizzle s{swizzle};
  switch (component_count) {
    case 1:
      components[0] = GetSwizzleFromComponentIndex(s.w + 3);
      break;
    case 2:
      components[0] = GetSwizzleFromComponentIndex(s.w + 3);
      components[1] = GetSwizzleFromComponentIndex(s.x);
      break;
    default:
      components[0] = GetSwizzleFromComponentIndex(s.x);
      components[1] = GetSwizzleFromComponentIndex(s.y + 1);
      components[2] = GetSwizzleFromComponentIndex(s.z + 2);
      components[3] = GetSwizzleFromComponentIndex(s.w + 3);
      break;
  }
}

// Whether a float-constant source is relatively addressed. Constant operands take the first or the
// second relative flag by their position among the constant operands.
bool IsConstantSourceRelative(const ucode::AluInstruction& op, uint32_t src) {
  // If the sources before this one are registers, it is the first constant and takes the first
  // flag. When src1 is already a constant, src2 and src3 both fall to the second flag, so those
  // two can't be addressed differently.
  bool uses_first_flag = src == 1 || (src == 2 && op.w2.src1_sel) || (src == 3 && op.w2.src1_sel && op.w2.src2_sel);
  return uses_first_flag ? op.w1.const_0_relative : op.w1.const_1_relative;
}

InstructionStorageAddressingMode GetConstantRelativeMode(const ucode::AluInstruction& op) {
  return op.w1.relative_address_is_a0 ? InstructionStorageAddressingMode::kAddressRegisterRelative
                                      : InstructionStorageAddressingMode::kLoopRelative;
}

// Sources are numbered from 1. For a register, the source field packs the number together with its
// absolute-value and loop-relative flags; for a constant, the whole field is the index, so the
// absolute value comes from a bit that all constants of the instruction share. Negation is
// separate and applies to both kinds.
void ParseAluInstructionOperand(const ucode::AluInstruction& op, uint32_t src, uint32_t component_count,
                                InstructionOperand& out) {
  out.is_negated = op.src_negate(src);
  uint32_t index = op.src_reg(src);
  if (op.src_is_temp(src)) {
    ucode::AluSourceRegister reg{index};
    out.storage_source = InstructionStorageSource::kRegister;
    out.storage_index = reg.reg;
    out.is_absolute_value = reg.abs;
    out.storage_addressing_mode = reg.is_loop_relative ? InstructionStorageAddressingMode::kLoopRelative
                                                       : InstructionStorageAddressingMode::kAbsolute;
  } else {
    out.storage_source = InstructionStorageSource::kConstantFloat;
    out.storage_index = index;
    out.is_absolute_value = op.w0.abs_constants;
    out.storage_addressing_mode = IsConstantSourceRelative(op, src) ? GetConstantRelativeMode(op)
                                                                    : InstructionStorageAddressingMode::kAbsolute;
  }
  out.component_count = component_count;
  ParseAluInstructionSwizzle(op.src_swizzle(src), component_count, out.components);
}

// The destination of an export: both results write the same export register.
void ParseAluExportTarget(uint32_t dest, xenos::ShaderType shader_type, InstructionStorageTarget& target,
                          uint32_t& index) {
  index = 0;
  if (dest == uint32_t(ExportRegister::kExportAddress)) {
    target = InstructionStorageTarget::kExportAddress;
    return;
  }
  if (dest >= uint32_t(ExportRegister::kExportData0) && dest <= uint32_t(ExportRegister::kExportData4)) {
    target = InstructionStorageTarget::kExportData;
    index = dest - uint32_t(ExportRegister::kExportData0);
    return;
  }
  // The low numbers mean different things by stage, interpolators in a vertex shader and colours
  // in a pixel shader, while the memory export numbers tested above are shared. The number serves
  // directly as the index, so both lists have to begin at 0.
  if (shader_type == xenos::ShaderType::kVertex) {
    if (dest <= uint32_t(ExportRegister::kVSInterpolator15)) {
      target = InstructionStorageTarget::kInterpolator;
      index = dest;
      return;
    }
    if (dest == uint32_t(ExportRegister::kVSPosition)) {
      target = InstructionStorageTarget::kPosition;
      return;
    }
    if (dest == uint32_t(ExportRegister::kVSPointSizeEdgeFlagKillVertex)) {
      target = InstructionStorageTarget::kPointSizeEdgeFlagKillVertex;
      return;
    }
  } else {
    if (dest <= uint32_t(ExportRegister::kPSColor3)) {
      target = InstructionStorageTarget::kColor;
      index = dest;
      return;
    }
    if (dest == uint32_t(ExportRegister::kPSDepth)) {
      target = InstructionStorageTarget::kDepth;
      return;
    }
  }
  ORVIX_LOG_ERROR(log::gpu(), "ShaderTranslator::ParseAluInstruction: Unsupported write to export {}", dest);
  // With kNone the target has no lanes, so decoding goes on and the write is dropped after the log
  // entry.
  target = InstructionStorageTarget::kNone;
}

// Fills in where both halves write. Outside exports each has its own destination and mask. In an
// export both go to vector_dest, and the masks are rearranged so that no lane is written by both.
void ParseAluResults(const ucode::AluInstruction& op, xenos::ShaderType shader_type, ParsedAluInstruction& out) {
  InstructionResult& vector_result = out.vector_result;
  InstructionResult& scalar_result = out.scalar_result;
  uint32_t vector_mask = op.w0.vector_write_mask;
  uint32_t scalar_mask = op.w0.scalar_write_mask;
  vector_result.is_clamped = op.w0.vector_clamp;
  scalar_result.is_clamped = op.w0.scalar_clamp;
  for (uint32_t i = 0; i < 4; ++i) {
    vector_result.components[i] = GetSwizzleFromComponentIndex(i);
    scalar_result.components[i] = GetSwizzleFromComponentIndex(i);
  }

  if (!op.w0.is_export) {
    vector_result.storage_target = InstructionStorageTarget::kRegister;
    vector_result.storage_index = op.w0.vector_dest;
    vector_result.storage_addressing_mode = op.w0.vector_dest_relative
                                                ? InstructionStorageAddressingMode::kLoopRelative
                                                : InstructionStorageAddressingMode::kAbsolute;
    vector_result.write_mask = vector_mask;
    scalar_result.storage_target = InstructionStorageTarget::kRegister;
    scalar_result.storage_index = op.w0.scalar_dest;
    scalar_result.storage_addressing_mode = op.w0.scalar_dest_relative
                                                ? InstructionStorageAddressingMode::kLoopRelative
                                                : InstructionStorageAddressingMode::kAbsolute;
    scalar_result.write_mask = scalar_mask;
    return;
  }

  InstructionStorageTarget target;
  uint32_t index;
  ParseAluExportTarget(op.w0.vector_dest, shader_type, target, index);
  for (InstructionResult* result : {&vector_result, &scalar_result}) {
    result->storage_target = target;
    result->storage_index = index;
    result->storage_addressing_mode = InstructionStorageAddressingMode::kAbsolute;
  }
  // Lanes that neither half writes can receive 0; lanes that both write receive 1.
  uint32_t constant_0_mask = op.w0.export_write_constant_0 ? ~(vector_mask | scalar_mask) & 0b1111 : 0;
  uint32_t constant_1_mask = vector_mask & scalar_mask;
  // With vector mask 0b0011, scalar mask 0b0110 and the constant 0 flag set, w gets 0 and y gets
  // 1; the vector half then writes x, y and w (0b1011) and the scalar half just z (0b0100). The
  // constants ride on the vector result, so it can have a write mask without any vector lane of
  // its own.
  vector_result.write_mask = (vector_mask & ~scalar_mask) | constant_0_mask | constant_1_mask;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t bit = 1u << i;
    if (constant_0_mask & bit) {
      vector_result.components[i] = SwizzleSource::k0;
    } else if (constant_1_mask & bit) {
      vector_result.components[i] = SwizzleSource::k1;
    }
  }
  scalar_result.write_mask = scalar_mask & ~vector_mask;
}

// Handles opcodes with no, one or two operands. A single operand is source 3, with one or two
// components; the two-operand kind has its own layout, decoded field by field because its register
// number is spread over three words.
void ParseAluScalarOperands(const ucode::AluInstruction& op, ParsedAluInstruction& out) {
  const ucode::AluScalarOpcodeInfo& info = ucode::GetAluScalarOpcodeInfo(op.w0.scalar_opcode);
  out.scalar_operand_count = info.operand_count;
  if (info.operand_count == 1) {
    ParseAluInstructionOperand(op, 3, info.single_operand_is_two_component ? 2 : 1, out.scalar_operands[0]);
    return;
  }
  if (info.operand_count != 2) return;

  // mulsc, addsc, subsc: a float constant (in the source 3 fields) and a temporary register.
  InstructionOperand& constant = out.scalar_operands[0];
  constant.storage_source = InstructionStorageSource::kConstantFloat;
  constant.storage_index = op.w2.src3_reg;
  constant.storage_addressing_mode =
      IsConstantSourceRelative(op, 3) ? GetConstantRelativeMode(op) : InstructionStorageAddressingMode::kAbsolute;
  constant.is_negated = op.w1.src3_negate;
  constant.is_absolute_value = op.w0.abs_constants;
  constant.component_count = 1;
  constant.components[0] = GetSwizzleFromComponentIndex(op.w1.scalar_const_reg_op_constant_component + 3);

  InstructionOperand& reg = out.scalar_operands[1];
  reg.storage_source = InstructionStorageSource::kRegister;
  // Bit 0, bit 1 and the rest come from different words: 1, 0 and 3 make 1 | 0 | 12 = 13.
  reg.storage_index = op.w0.scalar_const_reg_op_register_bit0 | op.w2.scalar_const_reg_op_register_bit1 << 1 |
                      op.w1.scalar_const_reg_op_register_high << 2;
  reg.storage_addressing_mode = InstructionStorageAddressingMode::kAbsolute;
  // Negation and absolute value exist once for the pair, so the register takes the same ones as
  // the constant. Its component below is a plain number, though, while the constant's is an offset
  // from w.
  reg.is_negated = op.w1.src3_negate;
  reg.is_absolute_value = op.w0.abs_constants;
  reg.component_count = 1;
  reg.components[0] = GetSwizzleFromComponentIndex(op.w1.scalar_const_reg_op_register_component);
}

}  // namespace

// Decodes the vector and scalar halves that share one instruction. The stage matters just for the
// results, since export numbers mean different things in vertex and pixel shaders. Operands beyond
// the two counts are not written, so readers have to go by the counts.
void ParseAluInstruction(const ucode::AluInstruction& op, xenos::ShaderType shader_type, ParsedAluInstruction& out) {
  AluVectorOpcode vector_opcode = op.w2.vector_opcode;
  AluScalarOpcode scalar_opcode = op.w0.scalar_opcode;
  const ucode::AluVectorOpcodeInfo& vector_info = ucode::GetAluVectorOpcodeInfo(vector_opcode);
  out.vector_opcode = vector_opcode;
  out.scalar_opcode = scalar_opcode;
  out.vector_opcode_name = vector_info.name;
  out.scalar_opcode_name = ucode::GetAluScalarOpcodeInfo(scalar_opcode).name;
  out.is_predicated = op.w1.is_predicated;
  out.predicate_condition = op.w1.predicate_condition;

  ParseAluResults(op, shader_type, out);

  out.vector_operand_count = vector_info.GetOperandCount();
  for (uint32_t i = 0; i < out.vector_operand_count; ++i) {
    ParseAluInstructionOperand(op, i + 1, 4, out.vector_operands[i]);
  }
  ParseAluScalarOperands(op, out);
}

// ---------------------------------------------------------------------------------------------
// No-op detection and memory export

namespace {

bool IsPlainRegisterZero(const InstructionOperand& operand) {
  return operand.storage_source == InstructionStorageSource::kRegister && operand.storage_index == 0 &&
         operand.storage_addressing_mode == InstructionStorageAddressingMode::kAbsolute && !operand.is_negated &&
         !operand.is_absolute_value && operand.IsStandardSwizzle();
}

bool IsAbsoluteRegisterZero(const InstructionResult& result) {
  return result.storage_target == InstructionStorageTarget::kRegister && result.storage_index == 0 &&
         result.storage_addressing_mode == InstructionStorageAddressingMode::kAbsolute;
}

}  // namespace

// Recognises the filler that stands in an unused vector half: max of r0 with itself, unclamped,
// writing nothing. The write mask tested is the one ParseAluResults built, so an export that
// writes only constant lanes is not filler. In an export the answer also depends on the scalar
// half; if both are empty, the vector half counts as real, so the export itself does not vanish.
bool ParsedAluInstruction::IsVectorOpDefaultNop() const {
  if (vector_opcode != AluVectorOpcode::kMax || vector_result.write_mask || vector_result.is_clamped ||
      !IsPlainRegisterZero(vector_operands[0]) || !IsPlainRegisterZero(vector_operands[1])) {
    return false;
  }
  if (IsAbsoluteRegisterZero(vector_result)) return true;
  // In an export, an empty vector half is only a filler when the scalar half does the writing.
  return vector_result.storage_target != InstructionStorageTarget::kRegister && !IsScalarOpDefaultNop();
}

// Filler for the scalar half is kRetainPrev with nothing written and no clamp. Unlike the vector
// test it accepts any export target without looking at the other half, which keeps the two from
// calling each other endlessly.
bool ParsedAluInstruction::IsScalarOpDefaultNop() const {
  if (scalar_opcode != AluScalarOpcode::kRetainPrev || scalar_result.write_mask || scalar_result.is_clamped) {
    return false;
  }
  return scalar_result.storage_target != InstructionStorageTarget::kRegister || IsAbsoluteRegisterZero(scalar_result);
}

// Asks whether the instruction has any effect, not whether it has the default form: max of r5 and
// r6 with no lane written counts here, though IsVectorOpDefaultNop rejects it. The scalar half
// must be kRetainPrev, since another opcode can replace the previous scalar value that later
// instructions read, and changed_state rules out vector opcodes that act beyond their result.
bool ParsedAluInstruction::IsNop() const {
  return scalar_opcode == AluScalarOpcode::kRetainPrev && !vector_result.GetUsedWriteMask() &&
         !scalar_result.GetUsedWriteMask() && !ucode::GetAluVectorOpcodeInfo(vector_opcode).changed_state;
}

// Finds the constant that describes a memory export stream, expected as the addend of a mad that
// writes the whole export address. Each address lane has to come from the mad, not from a constant
// 0 or 1, and the constant must be read unmodified and without relative addressing, or its index
// would not be known from the microcode alone. Otherwise the result is -1, since 0 is a valid
// constant index.
int32_t ParsedAluInstruction::GetMemExportStreamConstant() const {
  if (vector_result.storage_target != InstructionStorageTarget::kExportAddress ||
      vector_opcode != AluVectorOpcode::kMad || vector_result.GetWrittenSourceComponents() != 0b1111 ||
      vector_result.is_clamped) {
    return -1;
  }
  const InstructionOperand& stream = vector_operands[2];
  if (stream.storage_source != InstructionStorageSource::kConstantFloat ||
      stream.storage_addressing_mode != InstructionStorageAddressingMode::kAbsolute || !stream.IsStandardSwizzle() ||
      stream.is_negated || stream.is_absolute_value) {
    return -1;
  }
  return int32_t(stream.storage_index);
}

}  // namespace orvix::graphics
