// A small microcode assembler for tests: instruction fields to words, so that a test states its
// shader readably. Instructions are built through the named fields of the ucode words.
//
//   MicrocodeBuilder b;
//   b.Exec({VertexFetch({.dest = 1, .const_index = 2, .format = xenos::VertexFormat::k_32_32_FLOAT}),
//           VectorAlu(AluVectorOpcode::kMul, Export(62), {Reg(1), Const(0)})},
//          {.opcode = ControlFlowOpcode::kExecEnd});
//   std::vector<uint32_t> words = b.Build();
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/ucode.h"

namespace orvix::graphics::test {

using ucode::AluScalarOpcode;
using ucode::AluVectorOpcode;
using ucode::ControlFlowOpcode;
using ucode::FetchOpcode;

// ---------------------------------------------------------------------------------------------
// Swizzles

inline uint32_t SwizzleComponent(char c) {
  switch (c) {
    case 'y':
      return 1;
    case 'z':
      return 2;
    case 'w':
      return 3;
    default:
      return 0;
  }
}

// A 4-component ALU source swizzle: field i holds (component i - i) mod 4. Shorter text repeats
// its last character.
inline uint32_t EncodeVectorSwizzle(std::string_view text) {
  ucode::AluSourceSwizzle s{0};
  uint32_t c[4];
  for (uint32_t i = 0; i < 4; ++i) c[i] = SwizzleComponent(text.empty() ? 'x' : text[std::min<size_t>(i, text.size() - 1)]);
  s.x = (c[0] - 0) & 3;
  s.y = (c[1] - 1) & 3;
  s.z = (c[2] - 2) & 3;
  s.w = (c[3] - 3) & 3;
  return s.value;
}

// A scalar source swizzle: the first component in bits 6-7 (offset by 3), the second in bits 0-1.
inline uint32_t EncodeScalarSwizzle(std::string_view text) {
  ucode::AluSourceSwizzle s{0};
  s.w = (SwizzleComponent(text.empty() ? 'x' : text[0]) - 3) & 3;
  if (text.size() > 1) s.x = SwizzleComponent(text[1]);
  return s.value;
}

// A fetch destination swizzle: 3 bits per component, "xyzw01_" where '_' (7) is not written.
inline uint32_t EncodeFetchDestSwizzle(std::string_view text) {
  uint32_t swizzle = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    char c = i < text.size() ? text[i] : '_';
    uint32_t selector = c == '0' ? 4 : c == '1' ? 5 : c == '_' ? 7 : SwizzleComponent(c);
    swizzle |= selector << (3 * i);
  }
  return swizzle;
}

// A texture fetch source swizzle: 2 bits per component, absolute selectors.
inline uint32_t EncodeFetchSourceSwizzle(std::string_view text) {
  uint32_t swizzle = 0;
  for (uint32_t i = 0; i < 3 && i < text.size(); ++i) swizzle |= SwizzleComponent(text[i]) << (2 * i);
  return swizzle;
}

// ---------------------------------------------------------------------------------------------
// ALU instructions

struct AluSource {
  bool is_temp = true;
  uint32_t index = 0;  // register 0-63 or constant 0-255
  std::string_view swizzle = "xyzw";
  bool negate = false;
  bool abs = false;       // a register's own abs bit
  bool relative = false;  // register: aL; constant: the relative flag of its position
  AluSource Neg() const {
    AluSource s = *this;
    s.negate = true;
    return s;
  }
  AluSource Abs() const {
    AluSource s = *this;
    s.abs = true;
    return s;
  }
  AluSource Rel() const {
    AluSource s = *this;
    s.relative = true;
    return s;
  }
};
inline AluSource Reg(uint32_t index, std::string_view swizzle = "xyzw") { return {true, index, swizzle}; }
inline AluSource Const(uint32_t index, std::string_view swizzle = "xyzw") { return {false, index, swizzle}; }

struct AluDest {
  uint32_t index = 0;  // register, or export register number
  uint32_t mask = 0xF;
  bool relative = false;
  bool is_export = false;
};
inline AluDest RegDest(uint32_t index, uint32_t mask = 0xF) { return {index, mask, false, false}; }
inline AluDest Export(uint32_t index, uint32_t mask = 0xF) { return {index, mask, false, true}; }

// Writes source k (1-3) of an ALU instruction.
inline void SetAluSource(ucode::AluInstruction& alu, uint32_t k, const AluSource& source, uint32_t swizzle) {
  uint32_t index = source.index;
  if (source.is_temp) {
    ucode::AluSourceRegister reg{0};
    reg.reg = source.index;
    reg.is_loop_relative = source.relative;
    reg.abs = source.abs;
    index = reg.value;
  }
  switch (k) {
    case 1:
      alu.w2.src1_sel = source.is_temp;
      alu.w2.src1_reg = index;
      alu.w1.src1_swizzle = swizzle;
      alu.w1.src1_negate = source.negate;
      break;
    case 2:
      alu.w2.src2_sel = source.is_temp;
      alu.w2.src2_reg = index;
      alu.w1.src2_swizzle = swizzle;
      alu.w1.src2_negate = source.negate;
      break;
    default:
      alu.w2.src3_sel = source.is_temp;
      alu.w2.src3_reg = index;
      alu.w1.src3_swizzle = swizzle;
      alu.w1.src3_negate = source.negate;
      break;
  }
  if (!source.is_temp && source.relative) {
    // The first constant operand uses the first flag, a later one the second.
    bool is_first_constant = k == 1 || (k == 2 && alu.w2.src1_sel) || (k == 3 && alu.w2.src1_sel && alu.w2.src2_sel);
    if (is_first_constant) {
      alu.w1.const_0_relative = true;
    } else {
      alu.w1.const_1_relative = true;
    }
  }
}

// An ALU instruction whose both halves are the assembler's no-ops.
inline ucode::AluInstruction NopAlu() {
  ucode::AluInstruction alu{};
  alu.w2.vector_opcode = AluVectorOpcode::kMax;
  alu.w2.src1_sel = true;
  alu.w2.src2_sel = true;
  alu.w1.src1_swizzle = EncodeVectorSwizzle("xyzw");
  alu.w1.src2_swizzle = EncodeVectorSwizzle("xyzw");
  alu.w0.scalar_opcode = AluScalarOpcode::kRetainPrev;
  return alu;
}

inline void SetVectorDest(ucode::AluInstruction& alu, const AluDest& dest) {
  alu.w0.vector_dest = dest.index;
  alu.w0.vector_dest_relative = dest.relative;
  alu.w0.vector_write_mask = dest.mask;
  if (dest.is_export) alu.w0.is_export = true;
}

inline void SetScalarDest(ucode::AluInstruction& alu, const AluDest& dest) {
  if (dest.is_export) {
    alu.w0.is_export = true;
    alu.w0.vector_dest = dest.index;  // both halves write the export register named here
  } else {
    alu.w0.scalar_dest = dest.index;
    alu.w0.scalar_dest_relative = dest.relative;
  }
  alu.w0.scalar_write_mask = dest.mask;
}

// dest = op(sources), with the scalar half a no-op. Sources beyond the opcode's count are ignored
// by the decoder; pass exactly what the opcode reads.
inline ucode::AluInstruction VectorAlu(AluVectorOpcode opcode, const AluDest& dest,
                                       std::initializer_list<AluSource> sources) {
  ucode::AluInstruction alu = NopAlu();
  alu.w2.vector_opcode = opcode;
  SetVectorDest(alu, dest);
  uint32_t k = 1;
  for (const AluSource& source : sources) {
    SetAluSource(alu, k, source, EncodeVectorSwizzle(source.swizzle));
    ++k;
  }
  return alu;
}

// dest = op(source) with the vector half a no-op (max r0, r0, r0 with mask 0). The source is
// source 3, read with the component count of the opcode.
inline ucode::AluInstruction ScalarAlu(AluScalarOpcode opcode, const AluDest& dest, const AluSource& source) {
  ucode::AluInstruction alu = NopAlu();
  alu.w0.scalar_opcode = opcode;
  SetScalarDest(alu, dest);
  SetAluSource(alu, 3, source, EncodeScalarSwizzle(source.swizzle));
  return alu;
}

// Adds a scalar half to a vector instruction (the source is source 3).
inline ucode::AluInstruction WithScalar(ucode::AluInstruction alu, AluScalarOpcode opcode, const AluDest& dest,
                                        const AluSource& source) {
  alu.w0.scalar_opcode = opcode;
  alu.w0.scalar_dest = dest.index;
  alu.w0.scalar_dest_relative = dest.relative;
  alu.w0.scalar_write_mask = dest.mask;
  SetAluSource(alu, 3, source, EncodeScalarSwizzle(source.swizzle));
  return alu;
}

// mulsc, addsc, subsc: dest = op(constant.component, register.component).
inline ucode::AluInstruction ScalarConstRegAlu(AluScalarOpcode opcode_with_bit0_clear, const AluDest& dest,
                                               uint32_t constant, char constant_component, uint32_t reg,
                                               char reg_component) {
  ucode::AluInstruction alu = NopAlu();
  alu.w0.scalar_opcode = opcode_with_bit0_clear;
  SetScalarDest(alu, dest);
  alu.w0.scalar_const_reg_op_register_bit0 = reg & 1;
  alu.w2.scalar_const_reg_op_register_bit1 = (reg >> 1) & 1;
  alu.w1.scalar_const_reg_op_register_high = reg >> 2;
  alu.w2.src3_reg = constant;
  alu.w1.scalar_const_reg_op_constant_component = (SwizzleComponent(constant_component) - 3) & 3;
  alu.w1.scalar_const_reg_op_register_component = SwizzleComponent(reg_component);
  return alu;
}

// Relatively addressed constants of the instruction follow a0 instead of aL.
inline ucode::AluInstruction ConstantsRelativeToA0(ucode::AluInstruction alu) {
  alu.w1.relative_address_is_a0 = true;
  return alu;
}

inline ucode::AluInstruction Predicated(ucode::AluInstruction alu, bool condition) {
  alu.w1.is_predicated = true;
  alu.w1.predicate_condition = condition;
  return alu;
}

// ---------------------------------------------------------------------------------------------
// Fetch instructions

struct VertexFetchFields {
  uint32_t dest = 0;
  std::string_view dest_swizzle = "xyzw";
  bool dest_relative = false;
  uint32_t src = 0;
  char src_component = 'x';
  bool src_relative = false;
  uint32_t const_index = 0;
  uint32_t const_select = 0;
  xenos::VertexFormat format = xenos::VertexFormat::k_32_32_32_32_FLOAT;
  uint32_t stride = 0;
  int32_t offset = 0;
  int32_t exp_adjust = 0;
  uint32_t prefetch_count = 0;
  bool is_signed = false;
  bool is_integer = false;
  bool signed_mode = false;
  bool round_index = false;
  bool mini = false;
  bool predicated = false;
  bool predicate_condition = false;
};

inline ucode::VertexFetchInstruction VertexFetch(const VertexFetchFields& f) {
  ucode::VertexFetchInstruction v{};
  v.w0.opcode = FetchOpcode::kVertexFetch;
  v.w0.src_reg = f.src;
  v.w0.src_reg_relative = f.src_relative;
  v.w0.dest_reg = f.dest;
  v.w0.dest_reg_relative = f.dest_relative;
  v.w0.const_index = f.const_index;
  v.w0.const_index_select = f.const_select;
  v.w0.prefetch_count = f.prefetch_count;
  v.w0.src_component = SwizzleComponent(f.src_component);
  v.w1.dest_swizzle = EncodeFetchDestSwizzle(f.dest_swizzle);
  v.w1.is_signed = f.is_signed;
  v.w1.is_integer = f.is_integer;
  v.w1.signed_mode = f.signed_mode;
  v.w1.is_index_rounded = f.round_index;
  v.w1.data_format = f.format;
  v.w1.exp_adjust = f.exp_adjust;
  v.w1.is_mini_fetch = f.mini;
  v.w1.is_predicated = f.predicated;
  v.w2.stride = f.stride;
  v.w2.offset = f.offset;
  v.w2.predicate_condition = f.predicate_condition;
  return v;
}

struct TextureFetchFields {
  FetchOpcode opcode = FetchOpcode::kTextureFetch;
  uint32_t dest = 0;
  std::string_view dest_swizzle = "xyzw";
  uint32_t src = 0;
  std::string_view src_swizzle = "xyz";
  uint32_t const_index = 0;
  xenos::FetchOpDimension dimension = xenos::FetchOpDimension::k2D;
  bool fetch_valid_only = true;
  bool unnormalized = false;
  xenos::TextureFilter mag_filter = xenos::TextureFilter::kUseFetchConst;
  xenos::TextureFilter min_filter = xenos::TextureFilter::kUseFetchConst;
  xenos::TextureFilter mip_filter = xenos::TextureFilter::kUseFetchConst;
  xenos::AnisoFilter aniso_filter = xenos::AnisoFilter::kUseFetchConst;
  xenos::TextureFilter vol_mag_filter = xenos::TextureFilter::kUseFetchConst;
  xenos::TextureFilter vol_min_filter = xenos::TextureFilter::kUseFetchConst;
  bool use_computed_lod = true;
  bool use_register_lod = false;
  bool use_register_gradients = false;
  int32_t lod_bias = 0;  // in 1/16
  int32_t offset_x = 0;  // in 1/2
  int32_t offset_y = 0;
  int32_t offset_z = 0;
  bool predicated = false;
  bool predicate_condition = false;
};

inline ucode::TextureFetchInstruction TextureFetch(const TextureFetchFields& f) {
  ucode::TextureFetchInstruction t{};
  t.w0.opcode = f.opcode;
  t.w0.src_reg = f.src;
  t.w0.dest_reg = f.dest;
  t.w0.fetch_valid_only = f.fetch_valid_only;
  t.w0.const_index = f.const_index;
  t.w0.unnormalized_coordinates = f.unnormalized;
  t.w0.src_swizzle = EncodeFetchSourceSwizzle(f.src_swizzle);
  t.w1.dest_swizzle = EncodeFetchDestSwizzle(f.dest_swizzle);
  t.w1.mag_filter = f.mag_filter;
  t.w1.min_filter = f.min_filter;
  t.w1.mip_filter = f.mip_filter;
  t.w1.aniso_filter = f.aniso_filter;
  t.w1.vol_mag_filter = f.vol_mag_filter;
  t.w1.vol_min_filter = f.vol_min_filter;
  t.w1.use_computed_lod = f.use_computed_lod;
  t.w1.use_register_lod = f.use_register_lod;
  t.w1.is_predicated = f.predicated;
  t.w2.use_register_gradients = f.use_register_gradients;
  t.w2.lod_bias = f.lod_bias;
  t.w2.dimension = f.dimension;
  t.w2.offset_x = f.offset_x;
  t.w2.offset_y = f.offset_y;
  t.w2.offset_z = f.offset_z;
  t.w2.predicate_condition = f.predicate_condition;
  return t;
}

// ---------------------------------------------------------------------------------------------
// Control flow

inline ucode::ControlFlowInstruction CfNop() { return ucode::ControlFlowInstruction{0}; }

// Any exec kind with explicit fields (the builder's Exec fills in the address for you).
struct ExecFields {
  ControlFlowOpcode opcode = ControlFlowOpcode::kExec;
  uint32_t address = 0;
  uint32_t count = 0;
  uint32_t sequence = 0;
  bool yield = false;
  bool predicate_clean = true;  // opcodes kExec, kExecEnd, kCondExecPred, kCondExecPredEnd
  uint32_t bool_address = 0;    // conditional kinds
  bool condition = true;        // conditional and predicated kinds
};

inline ucode::ControlFlowInstruction CfExec(const ExecFields& f) {
  ucode::ControlFlowInstruction cf{0};
  cf.exec.address = f.address;
  cf.exec.count = f.count;
  cf.exec.sequence = f.sequence;
  cf.exec.is_yield = f.yield;
  cf.opcode = f.opcode;
  switch (f.opcode) {
    case ControlFlowOpcode::kExec:
    case ControlFlowOpcode::kExecEnd:
      cf.exec.is_predicate_clean = f.predicate_clean;
      break;
    case ControlFlowOpcode::kCondExecPred:
    case ControlFlowOpcode::kCondExecPredEnd:
      cf.cond_exec_pred.is_predicate_clean = f.predicate_clean;
      cf.cond_exec_pred.condition = f.condition;
      break;
    default:
      cf.cond_exec.bool_address = f.bool_address;
      cf.cond_exec.condition = f.condition;
      break;
  }
  return cf;
}

inline ucode::ControlFlowInstruction CfLoopStart(uint32_t loop_id, uint32_t skip_address, bool repeat = false) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kLoopStart;
  cf.loop_start.loop_id = loop_id;
  cf.loop_start.address = skip_address;
  cf.loop_start.is_repeat = repeat;
  return cf;
}

inline ucode::ControlFlowInstruction CfLoopEnd(uint32_t loop_id, uint32_t body_address, bool predicated_break = false,
                                               bool condition = false) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kLoopEnd;
  cf.loop_end.loop_id = loop_id;
  cf.loop_end.address = body_address;
  cf.loop_end.is_predicated_break = predicated_break;
  cf.loop_end.condition = condition;
  return cf;
}

struct BranchFields {
  uint32_t target = 0;
  bool unconditional = true;
  bool predicated = false;
  uint32_t bool_address = 0;
  bool condition = true;
};

inline ucode::ControlFlowInstruction CfBranch(ControlFlowOpcode opcode, const BranchFields& f) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = opcode;
  cf.cond_jmp.address = f.target;
  cf.cond_jmp.is_unconditional = f.unconditional;
  cf.cond_jmp.is_predicated = f.predicated;
  cf.cond_jmp.bool_address = f.bool_address;
  cf.cond_jmp.condition = f.condition;
  return cf;
}
inline ucode::ControlFlowInstruction CfJump(const BranchFields& f) { return CfBranch(ControlFlowOpcode::kCondJmp, f); }
inline ucode::ControlFlowInstruction CfCall(const BranchFields& f) { return CfBranch(ControlFlowOpcode::kCondCall, f); }

inline ucode::ControlFlowInstruction CfReturn() {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kReturn;
  return cf;
}

inline ucode::ControlFlowInstruction CfAlloc(ucode::AllocType type, uint32_t size) {
  ucode::ControlFlowInstruction cf{0};
  cf.opcode = ControlFlowOpcode::kAlloc;
  cf.alloc.alloc_type = type;
  cf.alloc.size = size;
  return cf;
}

// Packs two CF instructions into one 3-word slot.
inline void PackControlFlowPair(ucode::ControlFlowInstruction first, ucode::ControlFlowInstruction second,
                                uint32_t* words) {
  ucode::ControlFlowPair pair{};
  pair.w0 = uint32_t(first.value);
  pair.w1.first_high = uint32_t(first.value >> 32) & 0xFFFF;
  pair.w1.second_low = uint32_t(second.value) & 0xFFFF;
  pair.w2 = uint32_t(second.value >> 16);
  std::memcpy(words, &pair, sizeof(pair));
}

// ---------------------------------------------------------------------------------------------
// Whole shaders

struct Slot {
  std::variant<ucode::AluInstruction, ucode::VertexFetchInstruction, ucode::TextureFetchInstruction> instruction;
  bool serialize = false;

  Slot(const ucode::AluInstruction& alu) : instruction(alu) {}                  // NOLINT: reads as a list
  Slot(const ucode::VertexFetchInstruction& fetch) : instruction(fetch) {}      // NOLINT
  Slot(const ucode::TextureFetchInstruction& fetch) : instruction(fetch) {}     // NOLINT
  Slot Serialized() const {
    Slot s = *this;
    s.serialize = true;
    return s;
  }
  bool is_fetch() const { return instruction.index() != 0; }
  void Store(uint32_t* words) const {
    std::visit([words](const auto& i) { std::memcpy(words, &i, sizeof(i)); }, instruction);
  }
};

class MicrocodeBuilder {
 public:
  // An exec over `slots`, placed after the CF area in the order of the exec calls; the address,
  // count and sequence come from the slots, the rest from `fields`.
  MicrocodeBuilder& Exec(std::vector<Slot> slots, ExecFields fields = {}) {
    fields.count = uint32_t(slots.size());
    fields.sequence = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      fields.sequence |= (slots[i].is_fetch() ? 1u : 0u) << (2 * i);
      fields.sequence |= (slots[i].serialize ? 2u : 0u) << (2 * i);
    }
    cf_.push_back({CfExec(fields), uint32_t(slots_.size())});
    for (Slot& slot : slots) slots_.push_back(std::move(slot));
    return *this;
  }
  // A CF instruction as given (an exec given this way keeps its own address).
  MicrocodeBuilder& Cf(ucode::ControlFlowInstruction cf) {
    cf_.push_back({cf, kKeepAddress});
    return *this;
  }
  // Slots appended after those of the execs, for execs given through Cf.
  MicrocodeBuilder& Slots(std::vector<Slot> slots) {
    for (Slot& slot : slots) slots_.push_back(std::move(slot));
    return *this;
  }
  uint32_t cf_pair_count() const { return uint32_t((cf_.size() + 1) / 2); }
  // The first word of slot i in what Build gives, once every CF instruction is added.
  uint32_t SlotWord(uint32_t slot) const { return (cf_pair_count() + slot) * ucode::kWordsPerSlot; }

  std::vector<uint32_t> Build() const {
    uint32_t pair_count = cf_pair_count();
    std::vector<uint32_t> words((pair_count + slots_.size()) * ucode::kWordsPerSlot, 0);
    for (uint32_t i = 0; i < pair_count; ++i) {
      ucode::ControlFlowInstruction first = Resolve(cf_[2 * i], pair_count);
      ucode::ControlFlowInstruction second = 2 * i + 1 < cf_.size() ? Resolve(cf_[2 * i + 1], pair_count) : CfNop();
      PackControlFlowPair(first, second, &words[i * ucode::kWordsPerSlot]);
    }
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].Store(&words[(pair_count + i) * ucode::kWordsPerSlot]);
    return words;
  }

 private:
  static constexpr uint32_t kKeepAddress = ~0u;
  struct PendingCf {
    ucode::ControlFlowInstruction cf;
    uint32_t slot_offset;
  };
  static ucode::ControlFlowInstruction Resolve(const PendingCf& pending, uint32_t pair_count) {
    ucode::ControlFlowInstruction cf = pending.cf;
    if (pending.slot_offset != kKeepAddress) cf.exec.address = pair_count + pending.slot_offset;
    return cf;
  }

  std::vector<PendingCf> cf_;
  std::vector<Slot> slots_;
};

// A shader over host-order words, of the back end's shader class.
template <typename ShaderClass = Shader>
inline std::unique_ptr<ShaderClass> MakeShader(xenos::ShaderType type, const std::vector<uint32_t>& words,
                                               uint64_t hash = 0x1234) {
  return std::make_unique<ShaderClass>(type, hash, words.data(), words.size(), std::endian::little);
}

template <typename ShaderClass = Shader>
inline std::unique_ptr<ShaderClass> MakeAnalyzedShader(xenos::ShaderType type, const std::vector<uint32_t>& words,
                                                       uint64_t hash = 0x1234) {
  std::unique_ptr<ShaderClass> shader = MakeShader<ShaderClass>(type, words, hash);
  StringBuffer buffer;
  shader->AnalyzeUcode(buffer);
  return shader;
}

}  // namespace orvix::graphics::test
