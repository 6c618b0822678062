// The text listing of parsed microcode, one or two lines per instruction.
#include <iterator>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"

namespace orvix::graphics {

namespace {

// Six spaces match the width of " (p0) " and "(!p0) " below, so opcodes line up whether or not an
// instruction is predicated.
constexpr std::string_view kNoPredicate = "      ";

// The condition only picks between the plain and the negated test; when is_predicated is false it
// is ignored and padding is written instead.
void AppendPredicate(bool is_predicated, bool condition, StringBuffer* out) {
  if (!is_predicated) {
    out->Append(kNoPredicate);
  } else {
    out->Append(condition ? " (p0) " : "(!p0) ");
  }
}

// Register and constant numbers are most of a listing: skip the format-string parser for them.
void AppendDecimal(uint32_t value, StringBuffer* out) {
  // The digits live in a buffer inside text, so the view is good only while text is in scope. Its
  // length comes from size(), so no terminator is needed.
  fmt::format_int text(value);
  out->Append(std::string_view(text.data(), text.size()));
}

// Relative modes bracket the number together with the register added to it: index 5 gives "[5+aL]"
// or "[5+a0]". Any other mode prints a bare "5", which lets callers put the register letter
// directly in front.
void AppendIndex(uint32_t index, InstructionStorageAddressingMode mode, StringBuffer* out) {
  switch (mode) {
    case InstructionStorageAddressingMode::kLoopRelative:
      out->Append('[');
      AppendDecimal(index, out);
      out->Append("+aL]");
      break;
    case InstructionStorageAddressingMode::kAddressRegisterRelative:
      out->Append('[');
      AppendDecimal(index, out);
      out->Append("+a0]");
      break;
    default:
      AppendDecimal(index, out);
      break;
  }
}

// Null means the format has no name here. The vertex fetch listing then falls back to the numeric
// value, so an unlisted format still shows up.
const char* GetVertexFetchDataFormatName(xenos::VertexFormat format) {
  switch (format) {
    case xenos::VertexFormat::k_8_8_8_8:
      return "FMT_8_8_8_8";
    case xenos::VertexFormat::k_2_10_10_10:
      return "FMT_2_10_10_10";
    case xenos::VertexFormat::k_10_11_11:
      return "FMT_10_11_11";
    case xenos::VertexFormat::k_11_11_10:
      return "FMT_11_11_10";
    case xenos::VertexFormat::k_16_16:
      return "FMT_16_16";
    case xenos::VertexFormat::k_16_16_16_16:
      return "FMT_16_16_16_16";
    case xenos::VertexFormat::k_16_16_FLOAT:
      return "FMT_16_16_FLOAT";
    case xenos::VertexFormat::k_16_16_16_16_FLOAT:
      return "FMT_16_16_16_16_FLOAT";
    case xenos::VertexFormat::k_32:
      return "FMT_32";
    case xenos::VertexFormat::k_32_32:
      return "FMT_32_32";
    case xenos::VertexFormat::k_32_32_32_32:
      return "FMT_32_32_32_32";
    case xenos::VertexFormat::k_32_FLOAT:
      return "FMT_32_FLOAT";
    case xenos::VertexFormat::k_32_32_FLOAT:
      return "FMT_32_32_FLOAT";
    case xenos::VertexFormat::k_32_32_32_32_FLOAT:
      return "FMT_32_32_32_32_FLOAT";
    case xenos::VertexFormat::k_32_32_32_FLOAT:
      return "FMT_32_32_32_FLOAT";
    default:
      return nullptr;
  }
}

constexpr const char* kTextureFilterNames[] = {"point", "linear", "basemap", "keep"};
// Value 6 has no name; 7 (the fetch constant's own value) is never printed.
constexpr const char* kAnisoFilterNames[] = {"disabled", "max1to1", "max2to1", "max4to1", "max8to1", "max16to1"};

// The & 3 keeps the index inside the four-entry table for any enum value: 5 would print as
// "linear" rather than read past the end.
const char* GetTextureFilterName(xenos::TextureFilter filter) { return kTextureFilterNames[uint32_t(filter) & 3]; }

// A filter left to the fetch constant prints nothing, so a filter in the listing means the
// instruction overrides it.
void AppendTextureFilter(const char* label, xenos::TextureFilter filter, StringBuffer* out) {
  if (filter == xenos::TextureFilter::kUseFetchConst) return;
  out->AppendFormat(", {}={}", label, GetTextureFilterName(filter));
}

}  // namespace

// Writes a destination as a name, an index where has_index was set, and a component suffix. kNone
// has no name but still reaches the suffix code, so with a zero mask it prints just "._".
void DisassembleResultOperand(const InstructionResult& result, StringBuffer* out) {
  bool has_index = false;
  switch (result.storage_target) {
    case InstructionStorageTarget::kRegister:
      out->Append('r');
      has_index = true;
      break;
    case InstructionStorageTarget::kInterpolator:
      out->Append('o');
      has_index = true;
      break;
    case InstructionStorageTarget::kPosition:
      out->Append("oPos");
      break;
    case InstructionStorageTarget::kPointSizeEdgeFlagKillVertex:
      out->Append("oPts");
      break;
    case InstructionStorageTarget::kExportAddress:
      out->Append("eA");
      break;
    case InstructionStorageTarget::kExportData:
      out->Append("eM");
      has_index = true;
      break;
    case InstructionStorageTarget::kColor:
      out->Append("oC");
      has_index = true;
      break;
    case InstructionStorageTarget::kDepth:
      out->Append("oDepth");
      break;
    case InstructionStorageTarget::kNone:
      break;
  }
  if (has_index) AppendIndex(result.storage_index, result.storage_addressing_mode, out);

  // The suffix is dropped only if all four components are written in their standard order; a full
  // mask with reordered components must still be spelled out.
  if (result.write_mask == 0b1111 && result.IsStandardSwizzle()) return;
  if (!result.write_mask) {
    out->Append("._");
    return;
  }
  out->Append('.');
  // Bit i of the mask belongs to component i, and an unwritten component keeps its place with an
  // underscore: mask 0b0101 with standard components prints ".x_z_".
  for (uint32_t i = 0; i < 4; ++i) {
    out->Append((result.write_mask & (1u << i)) ? GetCharForSwizzle(result.components[i]) : '_');
  }
}

// The pieces go out in a fixed order: sign, register letter, "_abs", index, swizzle. A negated
// absolute constant 7 with a standard swizzle reads "-c_abs[7]", and a plain register 7 reads
// "r7".
void DisassembleSourceOperand(const InstructionOperand& operand, StringBuffer* out) {
  if (operand.is_negated) out->Append('-');
  switch (operand.storage_source) {
    case InstructionStorageSource::kRegister:
      out->Append('r');
      break;
    case InstructionStorageSource::kConstantFloat:
      out->Append('c');
      break;
    default:
      break;
  }
  if (operand.is_absolute_value) out->Append("_abs");
  if (operand.storage_addressing_mode != InstructionStorageAddressingMode::kAbsolute) {
    AppendIndex(operand.storage_index, operand.storage_addressing_mode, out);
  } else if (operand.is_absolute_value) {
    // AppendIndex brackets only relative indices, so the brackets that separate an absolute index
    // from "_abs" are added here.
    out->Append('[');
    AppendDecimal(operand.storage_index, out);
    out->Append(']');
  } else {
    AppendDecimal(operand.storage_index, out);
  }
  if (operand.IsStandardSwizzle()) return;
  out->Append('.');
  // Prints as many letters as the operand has components; the second bound stops at four whatever
  // component_count holds.
  for (uint32_t i = 0; i < operand.component_count && i < 4; ++i) {
    out->Append(GetCharForSwizzle(operand.components[i]));
  }
}

// The predicated form takes its prefix from AppendPredicate, while the other two write six spaces
// themselves to keep the same column. The yield and predicate notes follow whichever form was
// printed.
void ParsedExecInstruction::Disassemble(StringBuffer* out) const {
  switch (type) {
    case Type::kPredicated:
      AppendPredicate(true, condition, out);
      out->Append(opcode_name);
      break;
    case Type::kConditional:
      out->AppendFormat("      {} {}b{}", opcode_name, condition ? "" : "!", bool_constant_index);
      // This form has an operand before the yield note, so a comma separates them, as in "b3,
      // Yield=true"; the other forms end in the opcode name.
      if (is_yield) out->Append(',');
      break;
    default:
      out->AppendFormat("      {}", opcode_name);
      break;
  }
  if (is_yield) out->Append(" Yield=true");
  if (!is_predicate_clean) out->Append("    // PredicateClean=false");
  out->Append('\n');
}

void ParsedLoopStartInstruction::Disassemble(StringBuffer* out) const {
  out->AppendFormat("      loop i{}, L{}", loop_constant_index, loop_skip_address);
  if (is_repeat) out->Append(", Repeat=true");
  out->Append('\n');
}

// The prefix here shows the predicate of the loop's break, not of an instruction: it is padding
// unless is_predicated_break is set.
void ParsedLoopEndInstruction::Disassemble(StringBuffer* out) const {
  AppendPredicate(is_predicated_break, predicate_condition, out);
  out->AppendFormat("endloop i{}, L{}\n", loop_constant_index, loop_body_address);
}

namespace {

// Shared by calls and jumps, which differ only in the mnemonic. With "call" and target 20, a
// predicated branch reads " (p0) call L20", and one conditional on a false b4 puts a "c" before
// the mnemonic and reads "ccall !b4, L20" after the padding.
void DisassembleBranch(const ParsedBranchInstruction& branch, std::string_view mnemonic, StringBuffer* out) {
  switch (branch.type) {
    case ParsedBranchInstruction::Type::kPredicated:
      AppendPredicate(true, branch.condition, out);
      out->AppendFormat("{} ", mnemonic);
      break;
    case ParsedBranchInstruction::Type::kConditional:
      out->AppendFormat("      c{} {}b{}, ", mnemonic, branch.condition ? "" : "!", branch.bool_constant_index);
      break;
    default:
      out->AppendFormat("      {} ", mnemonic);
      break;
  }
  out->AppendFormat("L{}\n", branch.target_address);
}

}  // namespace

void ParsedCallInstruction::Disassemble(StringBuffer* out) const { DisassembleBranch(*this, "call", out); }

void ParsedJumpInstruction::Disassemble(StringBuffer* out) const { DisassembleBranch(*this, "jmp", out); }

void ParsedReturnInstruction::Disassemble(StringBuffer* out) const { out->Append("      ret\n"); }

// Only a memory export prints its count. The kInterpolators type is listed by the shader stage, as
// "colors" outside vertex shaders, and kNone leaves the line at "alloc" with nothing after it.
void ParsedAllocInstruction::Disassemble(StringBuffer* out) const {
  out->Append("      alloc ");
  switch (type) {
    case ucode::AllocType::kMemExport:
      out->AppendFormat("export = {}", count);
      break;
    case ucode::AllocType::kInterpolators:
      out->Append(is_vertex_shader ? "interpolators" : "colors");
      break;
    case ucode::AllocType::kPosition:
      out->Append("position");
      break;
    case ucode::AllocType::kNone:
      break;
  }
  out->Append('\n');
}

// Three spaces come before the predicate column, which sets fetches deeper than control flow
// lines. Attributes are appended only when they are set, so a short line means the rest are zero,
// false or undefined.
void ParsedVertexFetchInstruction::Disassemble(StringBuffer* out) const {
  out->Append("   ");
  AppendPredicate(is_predicated, predicate_condition, out);
  out->Append(opcode_name);
  out->Append(' ');
  DisassembleResultOperand(result, out);
  // A mini fetch prints neither source nor fetch constant, so operands is not read for it. In the
  // full form the constant number counts down from 95: stored index 95 prints vf0 and 94 prints
  // vf1. The signed subtraction makes an index above 95 print as a negative number instead of
  // wrapping.
  if (!is_mini_fetch) {
    out->Append(", ");
    DisassembleSourceOperand(operands[0], out);
    // Fetch constants are numbered from the top of the constant file.
    out->AppendFormat(", vf{}", 95 - int32_t(operands[1].storage_index));
    if (attributes.is_index_rounded) out->Append(", RoundIndex=true");
  }
  if (attributes.exp_adjust) out->AppendFormat(", ExpAdjust={}", attributes.exp_adjust);
  if (attributes.offset) out->AppendFormat(", Offset={}", attributes.offset);
  if (attributes.data_format != xenos::VertexFormat::kUndefined) {
    // A null name is not an error: the raw enum value is printed in its place.
    if (const char* name = GetVertexFetchDataFormatName(attributes.data_format)) {
      out->AppendFormat(", DataFormat={}", name);
    } else {
      out->AppendFormat(", DataFormat={}", uint32_t(attributes.data_format));
    }
  }
  if (!is_mini_fetch && attributes.stride) out->AppendFormat(", Stride={}", attributes.stride);
  if (attributes.is_signed) out->Append(", Signed=true");
  if (attributes.is_integer) out->Append(", NumFormat=integer");
  // The field holds the count less one, so 3 prints as 4, and zero prints nothing.
  if (attributes.prefetch_count) out->AppendFormat(", PrefetchCount={}", attributes.prefetch_count + 1);
  out->Append('\n');
}

void ParsedTextureFetchInstruction::Disassemble(StringBuffer* out) const {
  out->Append("   ");
  AppendPredicate(is_predicated, predicate_condition, out);
  // This test has to come before opcode_name, the operands and the attributes are used, because
  // none of them were filled in for such an opcode.
  if (!is_decoded()) {
    // An opcode outside the table: nothing was decoded.
    out->Append("unknown_tfetch\n");
    return;
  }
  out->Append(opcode_name);
  out->Append(' ');
  // Without a destination the source operand comes first and no fetch constant is printed, even if
  // a second operand exists.
  if (result.storage_target != InstructionStorageTarget::kNone) {
    DisassembleResultOperand(result, out);
    out->Append(", ");
    DisassembleSourceOperand(operands[0], out);
    if (operand_count > 1) out->AppendFormat(", tf{}", operands[1].storage_index);
  } else {
    DisassembleSourceOperand(operands[0], out);
  }
  // From here on an option is listed only when it differs from its usual value, which is why some
  // tests are negated: valid-only fetching and computed LOD are taken as on.
  if (!attributes.fetch_valid_only) out->Append(", FetchValidOnly=false");
  if (attributes.unnormalized_coordinates) out->Append(", UnnormalizedTextureCoords=true");
  AppendTextureFilter("MagFilter", attributes.mag_filter, out);
  AppendTextureFilter("MinFilter", attributes.min_filter, out);
  AppendTextureFilter("MipFilter", attributes.mip_filter, out);
  if (attributes.aniso_filter != xenos::AnisoFilter::kUseFetchConst) {
    const uint32_t aniso = uint32_t(attributes.aniso_filter);
    // The bound check sends a value without a name, such as 6, to the numeric form instead of
    // indexing past the six names.
    if (aniso < std::size(kAnisoFilterNames)) {
      out->AppendFormat(", AnisoFilter={}", kAnisoFilterNames[aniso]);
    } else {
      out->AppendFormat(", AnisoFilter={}", aniso);
    }
  }
  AppendTextureFilter("VolMagFilter", attributes.vol_mag_filter, out);
  AppendTextureFilter("VolMinFilter", attributes.vol_min_filter, out);
  if (!attributes.use_computed_lod) out->Append(", UseComputedLOD=false");
  if (attributes.use_register_lod) out->Append(", UseRegisterLOD=true");
  if (attributes.use_register_gradients) out->Append(", UseRegisterGradients=true");
  // The {:g} format drops trailing zeros, so a bias of 0.5 prints as "0.5".
  if (attributes.lod_bias != 0.0f) out->AppendFormat(", LODBias={:g}", attributes.lod_bias);
  if (attributes.offset_x != 0.0f) out->AppendFormat(", OffsetX={:g}", attributes.offset_x);
  // Offsets on an axis the fetch dimension lacks are left out even if nonzero: Y needs more than
  // 1D, and Z needs a 3D, stacked or cube fetch.
  if (attributes.offset_y != 0.0f && dimension != xenos::FetchOpDimension::k1D) {
    out->AppendFormat(", OffsetY={:g}", attributes.offset_y);
  }
  if (attributes.offset_z != 0.0f &&
      (dimension == xenos::FetchOpDimension::k3DOrStacked || dimension == xenos::FetchOpDimension::kCube)) {
    out->AppendFormat(", OffsetZ={:g}", attributes.offset_z);
  }
  out->Append('\n');
}

// One instruction holds a vector and a scalar operation, each on its own line. A half that is a
// default nop is skipped, and only when both are does a single "nop" line stand for the
// instruction.
void ParsedAluInstruction::Disassemble(StringBuffer* out) const {
  bool is_vector_nop = IsVectorOpDefaultNop();
  bool is_scalar_nop = IsScalarOpDefaultNop();
  if (is_vector_nop && is_scalar_nop) {
    out->Append("   ");
    AppendPredicate(is_predicated, predicate_condition, out);
    out->Append("nop\n");
    return;
  }
  if (!is_vector_nop) {
    out->Append("   ");
    AppendPredicate(is_predicated, predicate_condition, out);
    out->Append(vector_opcode_name);
    if (vector_result.is_clamped) out->Append("_sat");
    out->Append(' ');
    DisassembleResultOperand(vector_result, out);
    for (uint32_t i = 0; i < vector_operand_count; ++i) {
      out->Append(", ");
      DisassembleSourceOperand(vector_operands[i], out);
    }
    out->Append('\n');
  }
  if (!is_scalar_nop) {
    // The "+" ties this line to the vector line above it as one instruction. With no vector line,
    // the scalar operation takes the ordinary indent instead.
    out->Append(is_vector_nop ? "   " : "              + ");
    AppendPredicate(is_predicated, predicate_condition, out);
    out->Append(scalar_opcode_name);
    if (scalar_result.is_clamped) out->Append("_sat");
    out->Append(' ');
    DisassembleResultOperand(scalar_result, out);
    for (uint32_t i = 0; i < scalar_operand_count; ++i) {
      out->Append(", ");
      DisassembleSourceOperand(scalar_operands[i], out);
    }
    out->Append('\n');
  }
}

}  // namespace orvix::graphics
