/*
 * Holds the lookup tables and text formatting for shader microcode. The ALU tables give each
 * opcode a name, its operand use and the state it changes, while small functions name the control
 * flow, fetch and allocation values. The fmt formatters at the end build on these: opcode
 * formatters print a single name, and instruction formatters assemble a whole decoded instruction
 * into one string, nesting the opcode formatters inside it. All the output finally goes through
 * the string_view formatter.
 */
#include "orvix/graphics/pipeline/shader/ucode.h"

#include <string>

namespace orvix::graphics::ucode {

namespace {
// Component masks use bit 0 for x, bit 1 for y, bit 2 for z and bit 3 for w, so 0b1001 selects x
// and w.
constexpr uint8_t kX = 0b0001;
constexpr uint8_t kXY = 0b0011;
constexpr uint8_t kXYZ = 0b0111;
constexpr uint8_t kXYZW = 0b1111;
constexpr uint8_t kXW = 0b1001;
constexpr uint8_t kYZ = 0b0110;
constexpr uint8_t kYW = 0b1010;
// These short names keep the rows of the opcode tables below narrow. They fill the last column,
// where 0 means that no such state changes.
constexpr uint8_t kA0 = kAluOpChangedStateAddressRegister;
constexpr uint8_t kPred = kAluOpChangedStatePredicate;
constexpr uint8_t kKill = kAluOpChangedStatePixelKill;
}  // namespace

// The row position is the opcode number, as the placeholder rows opcode_30 and opcode_31 show, so
// rows must not be reordered or removed. The size is fixed at 32, so a dropped row would still
// compile, shifting the later opcodes and leaving an empty last entry. The three masks tell which
// components of each operand matter, with 0 for an unused operand. For example, dp2add needs xy of
// the first two operands and only x of the third, and dst needs yz of the first and yw of the
// second.
const AluVectorOpcodeInfo kAluVectorOpcodeInfos[32] = {
    {"add", {kXYZW, kXYZW, 0}, 0},
    {"mul", {kXYZW, kXYZW, 0}, 0},
    {"max", {kXYZW, kXYZW, 0}, 0},
    {"min", {kXYZW, kXYZW, 0}, 0},
    {"seq", {kXYZW, kXYZW, 0}, 0},
    {"sgt", {kXYZW, kXYZW, 0}, 0},
    {"sge", {kXYZW, kXYZW, 0}, 0},
    {"sne", {kXYZW, kXYZW, 0}, 0},
    {"frc", {kXYZW, 0, 0}, 0},
    {"trunc", {kXYZW, 0, 0}, 0},
    {"floor", {kXYZW, 0, 0}, 0},
    {"mad", {kXYZW, kXYZW, kXYZW}, 0},
    {"cndeq", {kXYZW, kXYZW, kXYZW}, 0},
    {"cndge", {kXYZW, kXYZW, kXYZW}, 0},
    {"cndgt", {kXYZW, kXYZW, kXYZW}, 0},
    {"dp4", {kXYZW, kXYZW, 0}, 0},
    {"dp3", {kXYZ, kXYZ, 0}, 0},
    {"dp2add", {kXY, kXY, kX}, 0},
    {"cube", {kXYZW, kXYZW, 0}, 0},
    {"max4", {kXYZW, 0, 0}, 0},
    {"setp_eq_push", {kXW, kXW, 0}, kPred},
    {"setp_ne_push", {kXW, kXW, 0}, kPred},
    {"setp_gt_push", {kXW, kXW, 0}, kPred},
    {"setp_ge_push", {kXW, kXW, 0}, kPred},
    {"kill_eq", {kXYZW, kXYZW, 0}, kKill},
    {"kill_gt", {kXYZW, kXYZW, 0}, kKill},
    {"kill_ge", {kXYZW, kXYZW, 0}, kKill},
    {"kill_ne", {kXYZW, kXYZW, 0}, kKill},
    {"dst", {kYZ, kYW, 0}, 0},
    {"maxa", {kXYZW, kXYZW, 0}, kA0},
    {"opcode_30", {0, 0, 0}, 0},
    {"opcode_31", {0, 0, 0}, 0},
};

// Rows are again placed by opcode number, so opcode_41 must stay at index 41. The number after the
// name is the operand count: 2 for the mulsc, addsc and subsc rows, 0 for setp_clr, retain_prev
// and the opcode_N rows, and 1 elsewhere. The boolean is set only on rows with one operand. The
// mulsc, addsc and subsc names each fill two neighbouring rows, so opcodes 42 and 43 both print as
// mulsc and cannot be told apart by name.
const AluScalarOpcodeInfo kAluScalarOpcodeInfos[64] = {
    {"adds", 1, true, 0},
    {"adds_prev", 1, false, 0},
    {"muls", 1, true, 0},
    {"muls_prev", 1, false, 0},
    {"muls_prev2", 1, true, 0},
    {"maxs", 1, true, 0},
    {"mins", 1, true, 0},
    {"seqs", 1, false, 0},
    {"sgts", 1, false, 0},
    {"sges", 1, false, 0},
    {"snes", 1, false, 0},
    {"frcs", 1, false, 0},
    {"truncs", 1, false, 0},
    {"floors", 1, false, 0},
    {"exp", 1, false, 0},
    {"logc", 1, false, 0},
    {"log", 1, false, 0},
    {"rcpc", 1, false, 0},
    {"rcpf", 1, false, 0},
    {"rcp", 1, false, 0},
    {"rsqc", 1, false, 0},
    {"rsqf", 1, false, 0},
    {"rsq", 1, false, 0},
    {"maxas", 1, true, kA0},
    {"maxasf", 1, true, kA0},
    {"subs", 1, true, 0},
    {"subs_prev", 1, false, 0},
    {"setp_eq", 1, false, kPred},
    {"setp_ne", 1, false, kPred},
    {"setp_gt", 1, false, kPred},
    {"setp_ge", 1, false, kPred},
    {"setp_inv", 1, false, kPred},
    {"setp_pop", 1, false, kPred},
    {"setp_clr", 0, false, kPred},
    {"setp_rstr", 1, false, kPred},
    {"kills_eq", 1, false, kKill},
    {"kills_gt", 1, false, kKill},
    {"kills_ge", 1, false, kKill},
    {"kills_ne", 1, false, kKill},
    {"kills_one", 1, false, kKill},
    {"sqrt", 1, false, 0},
    {"opcode_41", 0, false, 0},
    {"mulsc", 2, false, 0},
    {"mulsc", 2, false, 0},
    {"addsc", 2, false, 0},
    {"addsc", 2, false, 0},
    {"subsc", 2, false, 0},
    {"subsc", 2, false, 0},
    {"sin", 1, false, 0},
    {"cos", 1, false, 0},
    {"retain_prev", 0, false, 0},
    {"opcode_51", 0, false, 0},
    {"opcode_52", 0, false, 0},
    {"opcode_53", 0, false, 0},
    {"opcode_54", 0, false, 0},
    {"opcode_55", 0, false, 0},
    {"opcode_56", 0, false, 0},
    {"opcode_57", 0, false, 0},
    {"opcode_58", 0, false, 0},
    {"opcode_59", 0, false, 0},
    {"opcode_60", 0, false, 0},
    {"opcode_61", 0, false, 0},
    {"opcode_62", 0, false, 0},
    {"opcode_63", 0, false, 0},
};

// The name order must follow the numeric opcode values, since the value itself is the index.
const char* GetControlFlowOpcodeName(ControlFlowOpcode opcode) {
  static constexpr const char* kNames[16] = {
      "kNop",        "kExec",   "kExecEnd",  "kCondExec", "kCondExecEnd",      "kCondExecPred",
      "kCondExecPredEnd", "kLoopStart", "kLoopEnd", "kCondCall", "kReturn", "kCondJmp",
      "kAlloc",      "kCondExecPredClean", "kCondExecPredCleanEnd", "opcode_15",
  };
  // The mask keeps the index within the 16 names for whatever value is passed, so the result is
  // never null. A value of 17 would wrap to index 1.
  return kNames[uint32_t(opcode) & 15];
}

// Uses a switch instead of a table and returns null for a value with no case, so callers have to
// check the result before treating it as a string.
const char* GetFetchOpcodeName(FetchOpcode opcode) {
  switch (opcode) {
    case FetchOpcode::kVertexFetch:
      return "kVertexFetch";
    case FetchOpcode::kTextureFetch:
      return "kTextureFetch";
    case FetchOpcode::kGetBCF:
      return "kGetBCF";
    case FetchOpcode::kGetCompTexLOD:
      return "kGetCompTexLOD";
    case FetchOpcode::kGetGradients:
      return "kGetGradients";
    case FetchOpcode::kGetWeights:
      return "kGetWeights";
    case FetchOpcode::kSetTexLOD:
      return "kSetTexLOD";
    case FetchOpcode::kSetGradientH:
      return "kSetGradientH";
    case FetchOpcode::kSetGradientV:
      return "kSetGradientV";
  }
  return nullptr;
}

const char* GetAllocTypeName(AllocType type) {
  static constexpr const char* kNames[4] = {"kNone", "kPosition", "kInterpolators", "kMemExport"};
  // Two bits are enough for the four names, and masking with 3 keeps the index in range, so no
  // null check is needed by the caller.
  return kNames[uint32_t(type) & 3];
}

}  // namespace orvix::graphics::ucode

namespace ucode = orvix::graphics::ucode;

namespace {
// Shared last step of the formatters that build their text at run time. Taking the string_view
// formatter as a base reference lets them pass *this, so options held by that base, such as width
// and alignment, apply to the finished text as a whole and not to its separate fields.
fmt::format_context::iterator FormatText(const fmt::formatter<fmt::string_view>& base, const std::string& text,
                                         fmt::format_context& ctx) {
  // The view does not own the characters. It stays valid here because the caller's string outlives
  // this call.
  return base.format(fmt::string_view(text), ctx);
}
}  // namespace

// No fallback text is needed, because the name lookup masks its index and returns a string for any
// value.
fmt::format_context::iterator fmt::formatter<ucode::ControlFlowOpcode>::format(ucode::ControlFlowOpcode v,
                                                                              fmt::format_context& ctx) const {
  return formatter<fmt::string_view>::format(ucode::GetControlFlowOpcodeName(v), ctx);
}

// The text is the name column of the vector table, so renaming a row there also changes the dumps
// of whole ALU instructions.
fmt::format_context::iterator fmt::formatter<ucode::AluVectorOpcode>::format(ucode::AluVectorOpcode v,
                                                                            fmt::format_context& ctx) const {
  return formatter<fmt::string_view>::format(ucode::GetAluVectorOpcodeInfo(v).name, ctx);
}

// Takes the name from the scalar table, where paired rows share a name, so the printed text does
// not always identify the exact opcode number.
fmt::format_context::iterator fmt::formatter<ucode::AluScalarOpcode>::format(ucode::AluScalarOpcode v,
                                                                            fmt::format_context& ctx) const {
  return formatter<fmt::string_view>::format(ucode::GetAluScalarOpcodeInfo(v).name, ctx);
}

fmt::format_context::iterator fmt::formatter<ucode::FetchOpcode>::format(ucode::FetchOpcode v,
                                                                        fmt::format_context& ctx) const {
  const char* name = ucode::GetFetchOpcodeName(v);
  // A null name must not reach the string_view conversion below, which would read through the
  // pointer to find its length. An unlisted value N is printed as fetch_opcode_N, so the number is
  // still visible in the dump.
  if (!name) return FormatText(*this, fmt::format("fetch_opcode_{}", uint32_t(v)), ctx);
  return formatter<fmt::string_view>::format(name, ctx);
}

fmt::format_context::iterator fmt::formatter<ucode::AllocType>::format(ucode::AllocType v,
                                                                      fmt::format_context& ctx) const {
  return formatter<fmt::string_view>::format(ucode::GetAllocTypeName(v), ctx);
}

// The opcode decides which member of the instruction describes its bits, so each case reads only
// the member that fits its opcodes. Doubled braces in the format strings print as single literal
// braces.
fmt::format_context::iterator fmt::formatter<ucode::ControlFlowInstruction>::format(
    const ucode::ControlFlowInstruction& cf, fmt::format_context& ctx) const {
  using ucode::ControlFlowOpcode;
  std::string text;
  switch (cf.opcode.value()) {
    case ControlFlowOpcode::kExec:
    case ControlFlowOpcode::kExecEnd:
      // The opcode argument goes through the formatter above and prints as a name. The sequence is
      // padded to three hex digits, since the width of 5 counts the 0x prefix: a fetch in the
      // second slot alone, 0b0100, prints as 0x004.
      text = fmt::format("{}{{address={}, count={}, is_yield={}, sequence={:#05x}, is_predicate_clean={}}}",
                         cf.opcode.value(), cf.exec.address.value(), cf.exec.count.value(),
                         cf.exec.is_yield.value(), cf.exec.sequence.value(), cf.exec.is_predicate_clean.value());
      break;
    // The two PredClean opcodes belong with the bool-conditional forms and not with the predicate
    // forms below: they are read through cond_exec and have a bool_address to print.
    case ControlFlowOpcode::kCondExec:
    case ControlFlowOpcode::kCondExecEnd:
    case ControlFlowOpcode::kCondExecPredClean:
    case ControlFlowOpcode::kCondExecPredCleanEnd:
      text = fmt::format("{}{{address={}, count={}, is_yield={}, sequence={:#05x}, bool_address={}, condition={}}}",
                         cf.opcode.value(), cf.cond_exec.address.value(), cf.cond_exec.count.value(),
                         cf.cond_exec.is_yield.value(), cf.cond_exec.sequence.value(),
                         cf.cond_exec.bool_address.value(), cf.cond_exec.condition.value());
      break;
    // These forms test the predicate, so there is no bool_address to show, and is_predicate_clean
    // is printed in its place.
    case ControlFlowOpcode::kCondExecPred:
    case ControlFlowOpcode::kCondExecPredEnd:
      text = fmt::format(
          "{}{{address={}, count={}, is_yield={}, sequence={:#05x}, is_predicate_clean={}, condition={}}}",
          cf.opcode.value(), cf.cond_exec_pred.address.value(), cf.cond_exec_pred.count.value(),
          cf.cond_exec_pred.is_yield.value(), cf.cond_exec_pred.sequence.value(),
          cf.cond_exec_pred.is_predicate_clean.value(), cf.cond_exec_pred.condition.value());
      break;
    case ControlFlowOpcode::kLoopStart:
      text = fmt::format("{}{{address={}, is_repeat={}, loop_id={}}}", cf.opcode.value(),
                         cf.loop_start.address.value(), cf.loop_start.is_repeat.value(),
                         cf.loop_start.loop_id.value());
      break;
    // Unlike the loop start, the end can also break out on the predicate, so condition is
    // meaningful together with is_predicated_break.
    case ControlFlowOpcode::kLoopEnd:
      text = fmt::format("{}{{address={}, loop_id={}, is_predicated_break={}, condition={}}}", cf.opcode.value(),
                         cf.loop_end.address.value(), cf.loop_end.loop_id.value(),
                         cf.loop_end.is_predicated_break.value(), cf.loop_end.condition.value());
      break;
    // Calls and jumps share the cond_jmp layout, which is also how the translator parses both. All
    // the condition fields are printed, even when is_unconditional is set.
    case ControlFlowOpcode::kCondCall:
    case ControlFlowOpcode::kCondJmp:
      text = fmt::format("{}{{address={}, is_unconditional={}, is_predicated={}, bool_address={}, condition={}}}",
                         cf.opcode.value(), cf.cond_jmp.address.value(), cf.cond_jmp.is_unconditional.value(),
                         cf.cond_jmp.is_predicated.value(), cf.cond_jmp.bool_address.value(),
                         cf.cond_jmp.condition.value());
      break;
    case ControlFlowOpcode::kAlloc:
      // The allocation type is printed by name through its own formatter, while the size is a
      // plain number.
      text = fmt::format("{}{{size={}, alloc_type={}}}", cf.opcode.value(), cf.alloc.size.value(),
                         cf.alloc.alloc_type.value());
      break;
    default:
      // Reached by kNop, kReturn and opcode 15. The raw value is printed so that no bits are lost,
      // padded to 12 hex digits because the width of 14 includes the 0x prefix. A value of 1
      // prints as 0x000000000001.
      text = fmt::format("{}{{value={:#014x}}}", cf.opcode.value(), cf.value);
      break;
  }
  return FormatText(*this, text, ctx);
}

// One ALU instruction carries a vector and a scalar operation, so both opcodes, destinations,
// write masks and clamps are printed together.
fmt::format_context::iterator fmt::formatter<ucode::AluInstruction>::format(const ucode::AluInstruction& alu,
                                                                           fmt::format_context& ctx) const {
  // Placeholders are matched to arguments purely by position, and the arguments jump between the
  // three words, so a new field has to be added at the same place in both lists. For each source,
  // a nonzero select prints r for a register and zero prints c for a constant: register number 5
  // gives r5 or c5. The swizzles are padded to two hex digits and shown undecoded.
  std::string text = fmt::format(
      "AluInstruction{{vector_opcode={}, scalar_opcode={}, vector_dest={}, vector_dest_relative={}, "
      "abs_constants={}, scalar_dest={}, scalar_dest_relative={}, is_export={}, vector_write_mask={:#x}, "
      "scalar_write_mask={:#x}, vector_clamp={}, scalar_clamp={}, src1=({}{}, swizzle={:#04x}, negate={}), "
      "src2=({}{}, swizzle={:#04x}, negate={}), src3=({}{}, swizzle={:#04x}, negate={}), is_predicated={}, "
      "predicate_condition={}, relative_address_is_a0={}, const_0_relative={}, const_1_relative={}}}",
      alu.w2.vector_opcode.value(), alu.w0.scalar_opcode.value(), alu.w0.vector_dest.value(),
      alu.w0.vector_dest_relative.value(), alu.w0.abs_constants.value(), alu.w0.scalar_dest.value(),
      alu.w0.scalar_dest_relative.value(), alu.w0.is_export.value(), alu.w0.vector_write_mask.value(),
      alu.w0.scalar_write_mask.value(), alu.w0.vector_clamp.value(), alu.w0.scalar_clamp.value(),
      alu.w2.src1_sel ? "r" : "c", alu.w2.src1_reg.value(), alu.w1.src1_swizzle.value(), alu.w1.src1_negate.value(),
      alu.w2.src2_sel ? "r" : "c", alu.w2.src2_reg.value(), alu.w1.src2_swizzle.value(), alu.w1.src2_negate.value(),
      alu.w2.src3_sel ? "r" : "c", alu.w2.src3_reg.value(), alu.w1.src3_swizzle.value(), alu.w1.src3_negate.value(),
      alu.w1.is_predicated.value(), alu.w1.predicate_condition.value(), alu.w1.relative_address_is_a0.value(),
      alu.w1.const_0_relative.value(), alu.w1.const_1_relative.value());
  return FormatText(*this, text, ctx);
}

// There is no opcode field in this text, because the type name at the front already identifies the
// fetch.
fmt::format_context::iterator fmt::formatter<ucode::VertexFetchInstruction>::format(
    const ucode::VertexFetchInstruction& f, fmt::format_context& ctx) const {
  // The data format is cast to an integer and so appears as a number, not a name. The predicate is
  // split over two words here, with is_predicated in w1 and predicate_condition in w2, whereas an
  // ALU instruction has both in w1. Stride and offset are printed as stored, and a mini fetch
  // shows its own fields, not those of the full fetch it follows.
  std::string text = fmt::format(
      "VertexFetchInstruction{{src_reg={}, src_reg_relative={}, src_component={}, dest_reg={}, "
      "dest_reg_relative={}, const_index={}, const_index_select={}, prefetch_count={}, dest_swizzle={:#05x}, "
      "is_signed={}, is_integer={}, signed_mode={}, is_index_rounded={}, data_format={}, exp_adjust={}, "
      "is_mini_fetch={}, is_predicated={}, predicate_condition={}, stride={}, offset={}}}",
      f.w0.src_reg.value(), f.w0.src_reg_relative.value(), f.w0.src_component.value(), f.w0.dest_reg.value(),
      f.w0.dest_reg_relative.value(), f.w0.const_index.value(), f.w0.const_index_select.value(),
      f.w0.prefetch_count.value(), f.w1.dest_swizzle.value(), f.w1.is_signed.value(), f.w1.is_integer.value(),
      f.w1.signed_mode.value(), f.w1.is_index_rounded.value(), uint32_t(f.w1.data_format.value()),
      f.w1.exp_adjust.value(), f.w1.is_mini_fetch.value(), f.w1.is_predicated.value(),
      f.w2.predicate_condition.value(), f.w2.stride.value(), f.w2.offset.value());
  return FormatText(*this, text, ctx);
}

// Unlike the vertex form, this one prints the opcode, since several fetch opcodes share the layout
// and differ only in that field.
fmt::format_context::iterator fmt::formatter<ucode::TextureFetchInstruction>::format(
    const ucode::TextureFetchInstruction& f, fmt::format_context& ctx) const {
  // Filters and the dimension are cast to integers to print as numbers, while the opcode is left
  // as an enum so that its formatter supplies the name or the fetch_opcode_N fallback. LOD bias
  // and the three offsets are printed as their accessors return them, with no scaling applied
  // here. The arguments follow the order of the text and not that of the words, which is why
  // is_predicated from w1 comes after the w2 fields.
  std::string text = fmt::format(
      "TextureFetchInstruction{{opcode={}, src_reg={}, src_reg_relative={}, src_swizzle={:#04x}, dest_reg={}, "
      "dest_reg_relative={}, fetch_valid_only={}, const_index={}, unnormalized_coordinates={}, "
      "dest_swizzle={:#05x}, mag_filter={}, min_filter={}, mip_filter={}, aniso_filter={}, vol_mag_filter={}, "
      "vol_min_filter={}, use_computed_lod={}, use_register_lod={}, use_register_gradients={}, lod_bias={}, "
      "dimension={}, offset=({}, {}, {}), is_predicated={}, predicate_condition={}}}",
      f.w0.opcode.value(), f.w0.src_reg.value(), f.w0.src_reg_relative.value(), f.w0.src_swizzle.value(),
      f.w0.dest_reg.value(), f.w0.dest_reg_relative.value(), f.w0.fetch_valid_only.value(), f.w0.const_index.value(),
      f.w0.unnormalized_coordinates.value(), f.w1.dest_swizzle.value(), uint32_t(f.w1.mag_filter.value()),
      uint32_t(f.w1.min_filter.value()), uint32_t(f.w1.mip_filter.value()), uint32_t(f.w1.aniso_filter.value()),
      uint32_t(f.w1.vol_mag_filter.value()), uint32_t(f.w1.vol_min_filter.value()), f.w1.use_computed_lod.value(),
      f.w1.use_register_lod.value(), f.w2.use_register_gradients.value(), f.w2.lod_bias.value(),
      uint32_t(f.w2.dimension.value()), f.w2.offset_x.value(), f.w2.offset_y.value(), f.w2.offset_z.value(),
      f.w1.is_predicated.value(), f.w2.predicate_condition.value());
  return FormatText(*this, text, ctx);
}
