// Decoded (parsed) microcode instructions: every consumer of microcode reads these records.
// Callers default-initialise a record before parsing; a parse function overwrites only the fields
// that it decodes. The parse functions are pure and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/graphics/pipeline/shader/string_buffer.h"
#include "orvix/graphics/pipeline/shader/ucode.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics {

// Where a result goes.
enum class InstructionStorageTarget : uint32_t {
  kNone = 0,
  kRegister = 1,
  kInterpolator = 2,  // vertex shader output
  kPosition = 3,
  kPointSizeEdgeFlagKillVertex = 4,  // 3 components
  kExportAddress = 5,                // eA
  kExportData = 6,                   // eM0-eM4
  kColor = 7,
  kDepth = 8,
};

// Where an operand comes from.
enum class InstructionStorageSource : uint32_t {
  kRegister = 0,
  kConstantFloat = 1,
  kVertexFetchConstant = 2,
  kTextureFetchConstant = 3,
};

enum class InstructionStorageAddressingMode : uint32_t {
  kAbsolute = 0,
  kAddressRegisterRelative = 1,  // a0
  kLoopRelative = 2,             // aL
};

enum class SwizzleSource : uint32_t {
  kX = 0,
  kY = 1,
  kZ = 2,
  kW = 3,
  k0 = 4,
  k1 = 5,
};

inline constexpr char kSwizzleSourceCharacters[] = "xyzw01";
constexpr char GetCharForSwizzle(SwizzleSource source) { return kSwizzleSourceCharacters[uint32_t(source) % 6]; }
constexpr SwizzleSource GetSwizzleFromComponentIndex(uint32_t i) { return SwizzleSource(i & 3); }

struct InstructionOperand {
  InstructionStorageSource storage_source = InstructionStorageSource::kRegister;
  uint32_t storage_index = 0;
  InstructionStorageAddressingMode storage_addressing_mode = InstructionStorageAddressingMode::kAbsolute;
  bool is_negated = false;
  bool is_absolute_value = false;
  uint32_t component_count = 4;
  SwizzleSource components[4] = {SwizzleSource::kX, SwizzleSource::kY, SwizzleSource::kZ, SwizzleSource::kW};

  // Four components x, y, z, w.
  bool IsStandardSwizzle() const;
  // Bit i: component i of both operands is the same value (same storage, addressing, modifiers
  // and source component); 0 when the operands differ in anything but their swizzles.
  uint32_t GetIdenticalComponents(const InstructionOperand& other) const;
  // Component i, a shorter swizzle repeating its last component.
  SwizzleSource GetComponent(uint32_t i) const {
    uint32_t last = component_count == 0 ? 0 : (component_count < 4 ? component_count : 4) - 1;
    return components[i < last ? i : last];
  }
};

struct InstructionResult {
  InstructionStorageTarget storage_target = InstructionStorageTarget::kNone;
  uint32_t storage_index = 0;
  InstructionStorageAddressingMode storage_addressing_mode = InstructionStorageAddressingMode::kAbsolute;
  bool is_clamped = false;
  uint32_t write_mask = 0;  // 4 bits
  // What each written component receives.
  SwizzleSource components[4] = {SwizzleSource::kX, SwizzleSource::kY, SwizzleSource::kZ, SwizzleSource::kW};

  // 0 for none, 1 for depth, 3 for the point size / edge flag / kill vertex vector, 4 otherwise.
  uint32_t GetUsedComponentCount() const;
  uint32_t GetUsedWriteMask() const { return write_mask & ((1u << GetUsedComponentCount()) - 1); }
  // Mask of the source components (x-w) that written lanes receive; constant lanes add nothing.
  uint32_t GetWrittenSourceComponents() const;
  // Components x, y, z, w.
  bool IsStandardSwizzle() const;
};

struct ParsedExecInstruction {
  enum class Type : uint32_t {
    kUnconditional = 0,
    kConditional = 1,  // on a bool constant
    kPredicated = 2,
  };

  uint32_t cf_index = 0;
  ucode::ControlFlowOpcode opcode = ucode::ControlFlowOpcode::kExec;
  const char* opcode_name = nullptr;
  uint32_t instruction_address = 0;
  uint32_t instruction_count = 0;
  Type type = Type::kUnconditional;
  uint32_t bool_constant_index = 0;
  bool condition = false;
  bool is_end = false;
  bool is_predicate_clean = true;
  bool is_yield = false;
  uint32_t sequence = 0;  // 2 bits per instruction, first in the lowest bits

  void Disassemble(StringBuffer* out) const;
};

struct ParsedLoopStartInstruction {
  uint32_t cf_index = 0;
  uint32_t loop_constant_index = 0;
  bool is_repeat = false;
  uint32_t loop_skip_address = 0;

  void Disassemble(StringBuffer* out) const;
};

struct ParsedLoopEndInstruction {
  uint32_t cf_index = 0;
  bool is_predicated_break = false;
  bool predicate_condition = false;
  uint32_t loop_constant_index = 0;
  uint32_t loop_body_address = 0;

  void Disassemble(StringBuffer* out) const;
};

// Jumps and calls share their layout.
struct ParsedBranchInstruction {
  enum class Type : uint32_t {
    kUnconditional = 0,
    kConditional = 1,
    kPredicated = 2,
  };

  uint32_t cf_index = 0;
  uint32_t target_address = 0;
  Type type = Type::kUnconditional;
  uint32_t bool_constant_index = 0;
  bool condition = false;
};

struct ParsedJumpInstruction : ParsedBranchInstruction {
  void Disassemble(StringBuffer* out) const;
};

struct ParsedCallInstruction : ParsedBranchInstruction {
  void Disassemble(StringBuffer* out) const;
};

struct ParsedReturnInstruction {
  uint32_t cf_index = 0;

  void Disassemble(StringBuffer* out) const;
};

struct ParsedAllocInstruction {
  uint32_t cf_index = 0;
  ucode::AllocType type = ucode::AllocType::kNone;
  uint32_t count = 0;
  bool is_vertex_shader = false;

  void Disassemble(StringBuffer* out) const;
};

struct ParsedVertexFetchInstruction {
  ucode::FetchOpcode opcode = ucode::FetchOpcode::kVertexFetch;
  const char* opcode_name = nullptr;
  bool is_mini_fetch = false;
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult result;
  size_t operand_count = 0;
  // 0: the source register holding the vertex index; 1: the vertex fetch constant.
  InstructionOperand operands[2];

  struct Attributes {
    xenos::VertexFormat data_format = xenos::VertexFormat::kUndefined;
    int32_t offset = 0;   // words
    uint32_t stride = 0;  // words
    int32_t exp_adjust = 0;
    uint32_t prefetch_count = 0;
    uint32_t signed_mode = 0;
    bool is_index_rounded = false;
    bool is_signed = false;
    bool is_integer = false;
  };
  Attributes attributes;

  void Disassemble(StringBuffer* out) const;
};

struct ParsedTextureFetchInstruction {
  ucode::FetchOpcode opcode = ucode::FetchOpcode::kTextureFetch;
  const char* opcode_name = nullptr;  // null: the opcode is unknown and nothing was decoded
  xenos::FetchOpDimension dimension = xenos::FetchOpDimension::k1D;
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult result;
  size_t operand_count = 0;
  // 0: the source register; 1: the texture fetch constant (opcodes that have one).
  InstructionOperand operands[2];

  struct Attributes {
    bool fetch_valid_only = true;
    bool unnormalized_coordinates = false;
    xenos::TextureFilter mag_filter = xenos::TextureFilter::kUseFetchConst;
    xenos::TextureFilter min_filter = xenos::TextureFilter::kUseFetchConst;
    xenos::TextureFilter mip_filter = xenos::TextureFilter::kUseFetchConst;
    xenos::AnisoFilter aniso_filter = xenos::AnisoFilter::kUseFetchConst;
    xenos::TextureFilter vol_mag_filter = xenos::TextureFilter::kUseFetchConst;
    xenos::TextureFilter vol_min_filter = xenos::TextureFilter::kUseFetchConst;
    bool use_computed_lod = true;
    bool use_register_lod = false;
    bool use_register_gradients = false;
    float lod_bias = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float offset_z = 0.0f;
  };
  Attributes attributes;

  bool is_decoded() const { return opcode_name != nullptr; }
  // Destination components that can be non-zero, limited to the components the result stores.
  uint32_t GetNonZeroResultComponents() const;

  void Disassemble(StringBuffer* out) const;
};

struct ParsedAluInstruction {
  ucode::AluVectorOpcode vector_opcode = ucode::AluVectorOpcode::kAdd;
  ucode::AluScalarOpcode scalar_opcode = ucode::AluScalarOpcode::kAdds;
  const char* vector_opcode_name = nullptr;
  const char* scalar_opcode_name = nullptr;
  bool is_predicated = false;
  bool predicate_condition = false;
  InstructionResult vector_result;
  InstructionResult scalar_result;
  uint32_t vector_operand_count = 0;
  InstructionOperand vector_operands[3];
  uint32_t scalar_operand_count = 0;
  InstructionOperand scalar_operands[2];

  // The encodings an assembler emits for "no vector / scalar operation".
  bool IsVectorOpDefaultNop() const;
  bool IsScalarOpDefaultNop() const;
  // Writes nothing and changes no state.
  bool IsNop() const;
  // The float constant holding the memory-export stream description of an eA write, or -1.
  int32_t GetMemExportStreamConstant() const;

  void Disassemble(StringBuffer* out) const;
};

// Control flow. The record's cf_index is the given CF index.
void ParseControlFlowExec(const ucode::ControlFlowExecInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
void ParseControlFlowCondExec(const ucode::ControlFlowCondExecInstruction& cf, uint32_t cf_index,
                              ParsedExecInstruction& out);
void ParseControlFlowCondExecPred(const ucode::ControlFlowCondExecPredInstruction& cf, uint32_t cf_index,
                                  ParsedExecInstruction& out);
// Any exec kind, chosen by the instruction's opcode; false (nothing written) for other opcodes.
bool ParseControlFlowExecKind(const ucode::ControlFlowInstruction& cf, uint32_t cf_index, ParsedExecInstruction& out);
void ParseControlFlowLoopStart(const ucode::ControlFlowLoopStartInstruction& cf, uint32_t cf_index,
                               ParsedLoopStartInstruction& out);
void ParseControlFlowLoopEnd(const ucode::ControlFlowLoopEndInstruction& cf, uint32_t cf_index,
                             ParsedLoopEndInstruction& out);
void ParseControlFlowCondJmp(const ucode::ControlFlowCondJmpInstruction& cf, uint32_t cf_index,
                             ParsedJumpInstruction& out);
void ParseControlFlowCondCall(const ucode::ControlFlowCondCallInstruction& cf, uint32_t cf_index,
                              ParsedCallInstruction& out);
void ParseControlFlowReturn(const ucode::ControlFlowReturnInstruction& cf, uint32_t cf_index,
                            ParsedReturnInstruction& out);
void ParseControlFlowAlloc(const ucode::ControlFlowAllocInstruction& cf, uint32_t cf_index, bool is_vertex_shader,
                           ParsedAllocInstruction& out);

// True when op is a full fetch, which the caller then keeps as its previous full fetch.
bool ParseVertexFetchInstruction(const ucode::VertexFetchInstruction& op,
                                 const ucode::VertexFetchInstruction& previous_full_fetch,
                                 ParsedVertexFetchInstruction& out);
// An opcode outside the fetch-opcode table leaves out as it was.
void ParseTextureFetchInstruction(const ucode::TextureFetchInstruction& op, ParsedTextureFetchInstruction& out);
void ParseAluInstruction(const ucode::AluInstruction& op, xenos::ShaderType shader_type, ParsedAluInstruction& out);

// Operand text without separators.
void DisassembleResultOperand(const InstructionResult& result, StringBuffer* out);
void DisassembleSourceOperand(const InstructionOperand& operand, StringBuffer* out);

}  // namespace orvix::graphics
