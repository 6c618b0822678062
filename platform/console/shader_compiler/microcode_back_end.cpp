// The back end: legal SPIR-V of one entry function to microcode. Every SPIR-V value
// lives in one register (temporary or constant) with a swizzle, so that extracts and shuffles of
// one vector cost nothing; temporaries are given back after their last use.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <glslang/SPIRV/GLSL.std.450.h>
#include <glslang/SPIRV/spirv.hpp>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_library.h"
#include "shader_compiler_internal.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::console {
namespace {

namespace gt = graphics::test;
namespace ucode = graphics::ucode;
using gt::AluScalarOpcode;
using gt::AluVectorOpcode;

constexpr uint32_t kSpirvHeaderWords = 5;
constexpr uint32_t kExecSlotBound = 6;  // slots one exec instruction may name
constexpr uint32_t kInterpolatorCount = 16;
constexpr uint32_t kColorOutputCount = 4;
constexpr uint32_t kLastVertexFetch = 95;  // stream 0; the library points fetches at their stream when drawing
constexpr uint32_t kFetchesPerConstant = 3;
constexpr uint32_t kSemanticIndexBound = 16;
constexpr uint32_t kTextureFetchConstants = 32;
constexpr uint32_t kVertexIndexRegister = 0;

// Vertex declaration usages, as the game's declarations name them.
constexpr uint8_t kUsagePosition = 0, kUsageNormal = 3, kUsageTexcoord = 5, kUsageTangent = 6, kUsageBinormal = 7,
                  kUsageColor = 10, kUsageBlendWeight = 1, kUsageBlendIndices = 2;

// The names of the extended instructions the back end refuses that HLSL texts reach.
std::string IntrinsicName(uint32_t instruction) {
  static const std::map<uint32_t, const char*> kNames = {{GLSLstd450Modf, "modf"},
                                                         {GLSLstd450ModfStruct, "modf"},
                                                         {GLSLstd450Frexp, "frexp"},
                                                         {GLSLstd450FrexpStruct, "frexp"},
                                                         {GLSLstd450Ldexp, "ldexp"},
                                                         {GLSLstd450Determinant, "determinant"},
                                                         {GLSLstd450MatrixInverse, "the inverse of a matrix"}};
  auto it = kNames.find(instruction);
  return it != kNames.end() ? it->second : "number " + std::to_string(instruction);
}

bool IsIntegerOperation(spv::Op op) {
  switch (op) {
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
    case spv::OpConvertUToF:
    case spv::OpISub:
    case spv::OpIMul:
    case spv::OpSDiv:
    case spv::OpUDiv:
    case spv::OpSMod:
    case spv::OpSRem:
    case spv::OpUMod:
    case spv::OpSNegate:
    case spv::OpBitwiseAnd:
    case spv::OpBitwiseOr:
    case spv::OpBitwiseXor:
    case spv::OpShiftLeftLogical:
    case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic:
    case spv::OpBitcast:
      return true;
    default:
      return false;
  }
}

struct SpirvInstruction {
  spv::Op op;
  const uint32_t* operands;
  uint32_t count;  // operand words
  uint32_t operator[](uint32_t i) const { return i < count ? operands[i] : 0; }
};

std::string LiteralString(const SpirvInstruction& in, uint32_t first) {
  std::string text;
  for (uint32_t i = first; i < in.count; ++i) {
    for (uint32_t b = 0; b < 4; ++b) {
      const char c = char((in.operands[i] >> (8 * b)) & 0xFF);
      if (c == 0) return text;
      text += c;
    }
  }
  return text;
}

// A semantic name split into its word and index ("TEXCOORD3" -> TEXCOORD, 3), upper case.
std::pair<std::string, uint32_t> SplitSemantic(std::string semantic) {
  for (char& c : semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  uint32_t index = 0;
  for (size_t i = digits; i < semantic.size() && index < 1000; ++i) index = index * 10 + uint32_t(semantic[i] - '0');
  return {semantic.substr(0, digits), index};
}

struct Type {
  spv::Op op = spv::OpNop;
  uint32_t components = 0;  // float scalars 1, vectors 2-4
  uint32_t element = 0;     // pointers: the pointee; vectors and arrays: the element type
  uint32_t storage = 0;     // pointers
  uint32_t image_dim = 0;   // images
  std::vector<uint32_t> members;
  uint32_t length = 0;      // arrays
};

// An array among the constants: one register per element from first_register.
struct ConstantArray {
  uint32_t first_register = 0;
  uint32_t length = 0;
  uint32_t components = 0;  // of an element
};

// An element of an array of constants at an index only known when drawing: the array's first
// register relative to aL (the innermost loop's counter), or to a0 set from a float's whole part.
struct RelativeElement {
  ConstantArray array;
  std::optional<uint32_t> address;  // the int made of a float, whose register a0 takes; none: aL
  std::optional<uint32_t> component;
};

// An element of an array of temporaries: its register (the array's first, when relative to aL),
// or one component of it.
struct LocalElement {
  uint32_t first_register = 0;
  uint32_t components = 0;
  bool relative = false;
  std::optional<uint32_t> component;
};

// Where a value is: a register and which of its components makes component i of the value.
struct Location {
  bool temp = true;
  uint32_t index = 0;
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  uint32_t components = 1;
  std::string Swizzle() const {
    std::string s;
    for (uint32_t i = 0; i < 4; ++i) s += "xyzw"[swizzle[std::min(i, components - 1)]];
    return s;
  }
  gt::AluSource Source(std::string& storage) const {
    storage = Swizzle();
    return {temp, index, storage};
  }
};

// One component of a value being gathered: component c of a located value, or none where the
// module leaves it undefined (OpUndef), which then reads whatever costs nothing.
using GatherPart = std::optional<std::pair<Location, uint32_t>>;

// A shuffle's component that the module leaves undefined.
constexpr uint32_t kUndefinedShuffleComponent = 0xFFFFFFFF;

// A matrix among the constants, in SPIR-V's terms: registers from first_register, one per row when
// row_major, else one per column.
struct Matrix {
  uint32_t first_register = 0;
  uint32_t rows = 0, columns = 0;
  bool row_major = false;
  // An element of an array of matrices at a float made an int: the int whose whole part, times
  // the registers of an element, a0 takes.
  std::optional<uint32_t> address{};
  uint32_t Registers() const { return row_major ? rows : columns; }
};

// An array of matrices among the constants: its first element, and how many.
struct MatrixArray {
  Matrix first;
  uint32_t length = 0;
};

struct Interface {
  uint32_t storage = 0;
  std::optional<uint32_t> builtin;
  std::string semantic;
  uint32_t components = 0;
};

// Where a conditional exec or jump goes ahead: the predicate, or a bool constant, equal to value.
struct CfCondition {
  std::optional<uint32_t> bool_constant;
  bool value = true;
  CfCondition Negated() const { return {bool_constant, !value}; }
};

// A control-flow instruction to be: an exec of slots [first_slot, end_slot), or a jump to a block;
// either under a condition when one is given.
struct CfItem {
  size_t first_slot = 0, end_slot = 0;
  std::optional<uint32_t> target;
  std::optional<CfCondition> condition;
  // A loop's start (its target the block after the loop) or end (its target the item after the
  // start; under a condition, it also leaves the loop where the predicate holds it).
  enum class Loop { kNone, kStart, kEnd } loop = Loop::kNone;
  uint32_t loop_constant = 0;
  std::optional<size_t> item_target;  // a jump to an item of cf_ rather than to a block: a break's
};

// A loop of a count from an int constant: the header's block and the loop's range in the body.
struct LoopRange {
  uint32_t merge = 0, continue_target = 0;
  size_t first = 0, last = 0;  // of the body's instructions
  bool breaks = false;  // a block of the body branches to the merge
};

// A loop being selected: its header, its start among the control-flow items, its counter and the
// counter's step.
struct ActiveLoop {
  LoopRange range;
  uint32_t header = 0;
  size_t start_item = 0;
  std::optional<uint32_t> counter;
  uint32_t counter_step = 0;
  std::vector<size_t> breaks;  // jumps of cf_ to the loop's end
  // Counted down from an int constant's x to 0 (the counter read by nothing): that constant.
  std::optional<uint32_t> down_from;
};

// Each stage has its half of the GPU's bool and loop constants, as the library's setters place
// them: a pixel program's register N is constant N past the vertex stage's.
constexpr uint32_t kBoolConstantsPerStage = 128;
constexpr uint32_t kLoopConstantsPerStage = 16;

// Jumps there go past the last block.
constexpr uint32_t kProgramEnd = 0;

class BackEnd {
 public:
  BackEnd(const std::vector<uint32_t>& spirv, uint32_t type, const std::vector<HlslRegisterBinding>& bindings)
      : spirv_(spirv), type_(type), register_bindings_(bindings) {}

  ShaderCompileResult Run() {
    if (!Parse() || !Select()) return Failed();
    return Finish();
  }

 private:
  bool Refuse(uint32_t number, std::string text) {
    if (!error_) error_ = ShaderCompileError{1, 1, number, std::move(text)};
    return false;
  }
  ShaderCompileResult Failed() {
    ShaderCompileResult result;
    result.error = error_ ? error_ : ShaderCompileError{1, 1, kShaderErrorProgram, "the program cannot be compiled"};
    return result;
  }

  bool Parse() {
    if (spirv_.size() < kSpirvHeaderWords || spirv_[0] != spv::MagicNumber) {
      return Refuse(kShaderErrorProgram, "the front end gave no module");
    }
    size_t at = kSpirvHeaderWords;
    bool in_function = false;
    while (at < spirv_.size()) {
      const uint32_t word_count = spirv_[at] >> 16;
      if (word_count == 0 || word_count > spirv_.size() - at) return Refuse(kShaderErrorProgram, "a malformed module");
      const SpirvInstruction in{spv::Op(spirv_[at] & 0xFFFF), &spirv_[at + 1], word_count - 1};
      at += word_count;
      if (!Declaration(in, in_function)) return false;
    }
    return true;
  }

  bool Declaration(const SpirvInstruction& in, bool& in_function) {
    switch (in.op) {
      case spv::OpCapability:
        if (in[0] != spv::CapabilityShader) return Refuse(kShaderErrorProgram, "a capability the GPU lacks");
        return true;
      case spv::OpMemberName:
        member_names_[{in[0], in[1]}] = LiteralString(in, 2);
        return true;
      case spv::OpDecorate:
        if (in[1] == spv::DecorationBuiltIn) builtins_[in[0]] = in[2];
        if (in[1] == spv::DecorationBinding) bindings_[in[0]] = in[2];
        if (in[1] == spv::DecorationArrayStride) array_strides_[in[0]] = in[2];
        return true;
      case spv::OpDecorateString:
        if (in[1] == spv::DecorationUserSemantic) semantics_[in[0]] = LiteralString(in, 2);
        return true;
      case spv::OpMemberDecorate:
        if (in[2] == spv::DecorationOffset) offsets_[{in[0], in[1]}] = in[3];
        if (in[2] == spv::DecorationRowMajor) row_major_members_.insert({in[0], in[1]});
        if (in[2] == spv::DecorationMatrixStride) matrix_strides_[{in[0], in[1]}] = in[3];
        if (in[2] == spv::DecorationBuiltIn) return Refuse(kShaderErrorProgram, "a built-in block is not supported yet");
        return true;
      case spv::OpTypeBool:
        // Booleans live as 1.0 and 0.0, as the ALU's compares give them.
        types_[in[0]] = {in.op, 1, 0, 0, 0, {}};
        return true;
      case spv::OpTypeVoid:
      case spv::OpTypeFunction:
        types_[in[0]].op = in.op;
        return true;
      case spv::OpTypeInt:
        types_[in[0]] = {in.op, 0, 0, 0, 0, {}};
        return true;
      case spv::OpTypeFloat:
        if (in[1] != 32) return Refuse(kShaderErrorProgram, "only 32-bit floats are supported");
        types_[in[0]] = {in.op, 1, 0, 0, 0, {}};
        return true;
      case spv::OpTypeVector:
        if (types_[in[1]].op != spv::OpTypeFloat && types_[in[1]].op != spv::OpTypeBool && types_[in[1]].op != spv::OpTypeInt) {
          return Refuse(kShaderErrorProgram, "only float, bool and int vectors are supported yet");
        }
        types_[in[0]] = {in.op, in[2], in[1], 0, 0, {}};
        return true;
      case spv::OpTypeMatrix:
        if (!IsFloat(types_[in[1]]) || types_[in[1]].op != spv::OpTypeVector) {
          return Refuse(kShaderErrorProgram, "only float matrices are supported yet");
        }
        types_[in[0]] = {in.op, in[2], in[1], 0, 0, {}};  // components: the columns
        return true;
      case spv::OpTypeArray: {
        auto length = integers_.find(in[2]);
        if (length == integers_.end() || length->second == 0) return Refuse(kShaderErrorProgram, "an array of no known length");
        Type t{in.op, 0, in[1], 0, 0, {}};
        t.length = length->second;
        types_[in[0]] = t;
        return true;
      }
      case spv::OpTypeStruct: {
        Type t{in.op, 0, 0, 0, 0, {}};
        for (uint32_t i = 1; i < in.count; ++i) t.members.push_back(in[i]);
        types_[in[0]] = t;
        return true;
      }
      case spv::OpTypePointer:
        types_[in[0]] = {in.op, 0, in[2], in[1], 0, {}};
        return true;
      case spv::OpTypeImage:
        if ((in[2] != spv::Dim2D && in[2] != spv::Dim3D && in[2] != spv::DimCube) || in[4] != 0 || in[5] != 0) {
          return Refuse(kShaderErrorProgram, "only 2D, 3D and cube textures are supported yet");
        }
        types_[in[0]] = {in.op, 0, 0, 0, in[2], {}};
        return true;
      case spv::OpTypeSampledImage:
      case spv::OpTypeSampler:
        types_[in[0]] = {in.op, 0, in[1], 0, 0, {}};
        return true;
      case spv::OpConstant:
        if (types_[in[0]].op == spv::OpTypeFloat) {
          literals_[in[1]] = {std::bit_cast<float>(in[2])};
        } else if (types_[in[0]].op == spv::OpTypeInt) {
          integers_[in[1]] = in[2];
        }
        return true;
      case spv::OpConstantComposite: {
        if (types_[in[0]].op == spv::OpTypeArray && in.count >= 2) {
          array_composites_[in[1]].assign(in.operands + 2, in.operands + in.count);
          return true;
        }
        // Integer vectors are fetch offsets.
        if (types_[in[0]].op == spv::OpTypeVector && types_[types_[in[0]].element].op == spv::OpTypeInt) {
          std::vector<int32_t> values;
          for (uint32_t i = 2; i < in.count; ++i) {
            auto it = integers_.find(in[i]);
            if (it == integers_.end()) return Refuse(kShaderErrorProgram, "a composite constant of unknown integers");
            values.push_back(int32_t(it->second));
          }
          int_vectors_[in[1]] = values;
          return true;
        }
        std::vector<float> values;
        for (uint32_t i = 2; i < in.count; ++i) {
          auto it = literals_.find(in[i]);
          if (it == literals_.end() || it->second.size() != 1) return Refuse(kShaderErrorProgram, "a composite constant that is not a float vector");
          values.push_back(it->second[0]);
        }
        literals_[in[1]] = values;
        return true;
      }
      case spv::OpConstantNull:
        if (types_[in[0]].components == 0) return Refuse(kShaderErrorProgram, "a null constant that is not a float");
        literals_[in[1]] = std::vector<float>(types_[in[0]].components, 0.0f);
        return true;
      case spv::OpVariable:
        return Variable(in);
      case spv::OpFunction:
        if (in_function || functions_++ != 0) return Refuse(kShaderErrorProgram, "function calls are not supported yet");
        in_function = true;
        return true;
      case spv::OpFunctionEnd:
        in_function = false;
        return true;
      case spv::OpExtInstImport:
        if (LiteralString(in, 1) != "GLSL.std.450") return Refuse(kShaderErrorProgram, "an unknown instruction set");
        return true;
      case spv::OpEntryPoint:
      case spv::OpExecutionMode:
      case spv::OpMemoryModel:
      case spv::OpExtension:
      case spv::OpSource:
      case spv::OpSourceExtension:
      case spv::OpName:
        names_[in[0]] = LiteralString(in, 1);
        return true;
      case spv::OpString:
      case spv::OpLine:
      case spv::OpNoLine:
      case spv::OpModuleProcessed:
      case spv::OpConstantTrue:
      case spv::OpConstantFalse:
        literals_[in[1]] = {in.op == spv::OpConstantTrue ? 1.0f : 0.0f};
        return true;
      case spv::OpDecorateId:
        return true;
      case spv::OpUndef:
        undefined_[in[1]] = types_[in[0]].components;
        return true;
      default:
        if (in_function) {
          body_.push_back(in);
          return true;
        }
        return Refuse(kShaderErrorProgram, std::string("a declaration not supported yet (") + std::to_string(uint32_t(in.op)) + ")");
    }
  }

  bool IsFloat(const Type& t) {
    return t.op == spv::OpTypeFloat || (t.op == spv::OpTypeVector && types_[t.element].op == spv::OpTypeFloat);
  }

  bool Variable(const SpirvInstruction& in) {
    const Type& pointer = types_[in[0]];
    const Type& pointee = types_[pointer.element];
    const uint32_t id = in[1];
    switch (in[2]) {
      case spv::StorageClassInput:
      case spv::StorageClassOutput: {
        Interface io;
        io.storage = in[2];
        if (auto b = builtins_.find(id); b != builtins_.end()) io.builtin = b->second;
        if (auto s = semantics_.find(id); s != semantics_.end()) io.semantic = s->second;
        io.components = pointee.components;
        const bool front_facing = io.builtin == spv::BuiltInFrontFacing && pointee.op == spv::OpTypeBool;
        if (!IsFloat(pointee) && !front_facing) return Refuse(kShaderErrorProgram, "an input or output that is not a float vector");
        interface_[id] = io;
        return true;
      }
      case spv::StorageClassUniform:
        return ConstantBlock(id, pointer.element);
      case spv::StorageClassUniformConstant:
        // sampler2D, or a Texture2D whose register names the fetch constant, with its SamplerState.
        if (pointee.op == spv::OpTypeSampledImage || pointee.op == spv::OpTypeImage) {
          samplers_[id] = bindings_.count(id) ? bindings_[id] : 0;
          const Type& image = pointee.op == spv::OpTypeSampledImage ? types_[pointee.element] : pointee;
          if (image.image_dim == spv::Dim3D) volume_fetch_constants_.insert(samplers_[id]);
          if (image.image_dim == spv::DimCube) cube_fetch_constants_.insert(samplers_[id]);
          return true;
        }
        if (pointee.op == spv::OpTypeSampler) {
          sampler_states_.insert(id);
          return true;
        }
        return Refuse(kShaderErrorProgram, "a resource of a kind not supported yet");
      case spv::StorageClassFunction: {
        // What the optimiser leaves of a local variable: an array indexed by a value.
        const Type& element = types_[pointee.element];
        if (pointee.op != spv::OpTypeArray || !IsFloat(element)) {
          return Refuse(kShaderErrorProgram, "a local variable the optimiser could not remove");
        }
        local_arrays_[id] = {0, pointee.length, element.components};
        return true;
      }
      default:
        return Refuse(kShaderErrorProgram, "a variable of a storage class not supported yet");
    }
  }

  // The loose constants: every member one float register or a run of them (at its HLSL offset).
  bool ConstantBlock(uint32_t id, uint32_t block_type) {
    const Type& block = types_[block_type];
    if (block.op != spv::OpTypeStruct) return Refuse(kShaderErrorProgram, "a constant block that is not a structure");
    for (uint32_t m = 0; m < block.members.size(); ++m) {
      const Type& member = types_[block.members[m]];
      const uint32_t offset = offsets_[{block_type, m}];
      if (member.op == spv::OpTypeMatrix) {
        if (!MatrixConstant(block_type, m, member, offset)) return false;
        continue;
      }
      if (member.op == spv::OpTypeArray) {
        if (!ArrayConstant(block_type, m, block.members[m], offset)) return false;
        continue;
      }
      if (member.op == spv::OpTypeInt || (member.op == spv::OpTypeVector && types_[member.element].op == spv::OpTypeInt)) {
        if (!BoolOrIntConstant(member_names_[{block_type, m}], m)) return false;
        continue;
      }
      if (!IsFloat(member)) return Refuse(kShaderErrorProgram, "only float and vector constants are supported yet");
      if (offset % 16 + member.components * 4 > 16) return Refuse(kShaderErrorProgram, "a constant across two registers");
      if (offset / 16 >= kGpuShaderMaxConstants) return Refuse(kShaderErrorLimit, "a constant past register 255");
      uniform_members_[m] = offset;
      ShaderConstantTableEntry entry;
      entry.name = member_names_[{block_type, m}];
      entry.register_index = offset / 16;
      table_.push_back(entry);
      used_constant_registers_.insert(offset / 16);
    }
    uniform_block_ = id;
    return true;
  }

  // A bool or int constant at the b or i register the text binds it to.
  bool BoolOrIntConstant(const std::string& name, uint32_t m) {
    auto binding = std::find_if(register_bindings_.begin(), register_bindings_.end(),
                                [&](const HlslRegisterBinding& b) { return b.name == name; });
    if (binding == register_bindings_.end()) {
      return Refuse(kShaderErrorProgram, "a bool or int constant without a b or i register: " + name);
    }
    const bool is_bool = binding->kind == 'b';
    const uint32_t per_stage = is_bool ? kBoolConstantsPerStage : kLoopConstantsPerStage;
    if (binding->number >= per_stage) {
      return Refuse(kShaderErrorLimit, is_bool ? "a bool constant past register 127" : "an int constant past register 15");
    }
    (is_bool ? bool_members_ : int_members_)[m] = binding->number + (type_ == kGpuShaderTypePixel ? per_stage : 0);
    ShaderConstantTableEntry entry;
    entry.name = name;
    entry.register_set = is_bool ? ShaderRegisterSet::kBool : ShaderRegisterSet::kInt4;
    entry.register_index = binding->number;
    table_.push_back(entry);
    return true;
  }

  // An array of float scalars or vectors takes one register per element from a register boundary
  // on; the table counts its registers.
  bool ArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset) {
    constexpr uint32_t kRegisterBytes = 16;
    const Type& array = types_[array_type];
    const Type& element = types_[array.element];
    if (element.op == spv::OpTypeMatrix) return MatrixArrayConstant(block_type, m, array_type, offset);
    if (!IsFloat(element)) return Refuse(kShaderErrorProgram, "an array of constants that are not floats or float vectors");
    if (offset % kRegisterBytes != 0 || array_strides_[array_type] != kRegisterBytes) {
      return Refuse(kShaderErrorProgram, "an array not packed one register to an element");
    }
    if (array.length > kGpuShaderMaxConstants - offset / kRegisterBytes) return Refuse(kShaderErrorLimit, "a constant past register 255");
    array_members_[m] = {offset / kRegisterBytes, array.length, element.components};
    ShaderConstantTableEntry entry;
    entry.name = member_names_[{block_type, m}];
    entry.register_index = offset / kRegisterBytes;
    entry.register_count = array.length;
    table_.push_back(entry);
    for (uint32_t r = 0; r < array.length; ++r) used_constant_registers_.insert(offset / kRegisterBytes + r);
    return true;
  }

  // An element of an array of constants at an index the module states (an index only known when
  // drawing is relative addressing, not taken yet), or one component of it.
  bool ArrayAccess(const SpirvInstruction& in, const ConstantArray& array) {
    if (in.count < 5 || in.count > 6) return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
    auto index = integers_.find(in[4]);
    if (index == integers_.end()) return RelativeAccess(in, array);
    if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of constants");
    Location l{false, array.first_register + index->second, {0, 1, 2, 3}, array.components};
    if (in.count == 6) {
      auto component = integers_.find(in[5]);
      if (component == integers_.end() || component->second >= array.components) {
        return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
      }
      l.swizzle.fill(uint8_t(component->second));
      l.components = 1;
    }
    constant_pointers_[in[1]] = l;
    return true;
  }

  // An index only known when drawing: the innermost loop's counter from 0 by 1 is aL (the game's
  // loop constants start it at 0 and step it by 1, as the counter runs), a float made an int is a0.
  bool RelativeAccess(const SpirvInstruction& in, const ConstantArray& array) {
    RelativeElement element{array, std::nullopt, std::nullopt};
    const auto [index, offset] = IndexBase(in[4]);
    const std::optional<uint32_t> first = MovedRegister(array.first_register, offset, kGpuShaderMaxConstants);
    if (!first) return false;
    element.array.first_register = *first;
    if (address_indexes_.count(index)) {
      element.address = index;
    } else if (const ActiveLoop* loop = CounterLoop(index); !loop) {
      return Refuse(kShaderErrorProgram, "an array of constants indexed by integer arithmetic not supported yet");
    } else if (loop != InnermostLoop() || loop->down_from) {
      return Refuse(kShaderErrorProgram, "an array of constants indexed by a counter other than the innermost loop's "
                                         "from 0 (aL is that loop's)");
    }
    if (in.count == 6) {
      auto component = integers_.find(in[5]);
      if (component == integers_.end() || component->second >= array.components) {
        return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
      }
      element.component = component->second;
    }
    relative_pointers_[in[1]] = element;
    return true;
  }

  // An int made of a float, for indexing only: its whole part (toward 0, as the conversion is),
  // which a0 takes where it indexes.
  bool AddressIndex(const SpirvInstruction& in) {
    const std::optional<Location> value = Value(in[2]);
    if (!value) return false;
    if (types_[in[0]].op != spv::OpTypeInt) return Refuse(kShaderErrorProgram, "integer vectors are not supported yet");
    if (!Unary(AluVectorOpcode::kTrunc, in[1], 1, *value)) return false;
    address_indexes_.insert(in[1]);
    return true;
  }

  // The element read into a register of its own, after a0 is set when the index is a float's.
  bool RelativeLoad(uint32_t id, const RelativeElement& element) {
    if (element.address) {
      const Location& whole = values_[*element.address];
      const std::optional<Location> scratch = Scratch(1);
      if (!scratch) return false;
      const std::string x(1, "xyzw"[whole.swizzle[0]]);
      Emit(gt::ScalarAlu(AluScalarOpcode::kMaxAsf, gt::RegDest(scratch->index, 1), {true, whole.index, x}));
    }
    const uint32_t n = element.component ? 1 : element.array.components;
    std::string swizzle = "xyzw";
    if (element.component) swizzle.assign(4, "xyzw"[*element.component]);
    const gt::AluSource source = gt::AluSource{false, element.array.first_register, swizzle}.Rel();
    const std::optional<Location> d = Define(id, n);
    if (!d) return false;
    ucode::AluInstruction copy = gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << n) - 1), {source, source});
    Emit(element.address ? gt::ConstantsRelativeToA0(copy) : copy);
    return true;
  }

  // An array of matrices: each element its rows or columns, one register each, the elements one
  // after another.
  bool MatrixArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset) {
    constexpr uint32_t kRegisterBytes = 16;
    const Type& array = types_[array_type];
    const Type& element = types_[array.element];
    Matrix first{offset / kRegisterBytes, types_[element.element].components, element.components,
                 row_major_members_.count({block_type, m}) != 0, std::nullopt};
    const uint32_t registers = first.Registers();
    if (offset % kRegisterBytes != 0 || matrix_strides_[{block_type, m}] != kRegisterBytes ||
        array_strides_[array_type] != registers * kRegisterBytes) {
      return Refuse(kShaderErrorProgram, "an array of matrices not packed one register to a row or column");
    }
    if (array.length > (kGpuShaderMaxConstants - first.first_register) / registers) {
      return Refuse(kShaderErrorLimit, "a constant past register 255");
    }
    matrix_arrays_[m] = {first, array.length};
    ShaderConstantTableEntry entry;
    entry.name = member_names_[{block_type, m}];
    entry.register_index = first.first_register;
    entry.register_count = array.length * registers;
    table_.push_back(entry);
    for (uint32_t r = 0; r < entry.register_count; ++r) used_constant_registers_.insert(first.first_register + r);
    return true;
  }

  // An element of an array of matrices: at a literal index its registers, at a float made an int
  // (plus or less a literal) relative to a0; aL steps one register, not an element's.
  bool MatrixArrayAccess(const SpirvInstruction& in, const MatrixArray& array) {
    if (in.count != 5) return Refuse(kShaderErrorProgram, "a part of an element of an array of matrices not supported yet");
    Matrix element = array.first;
    const uint32_t registers = element.Registers();
    if (auto index = integers_.find(in[4]); index != integers_.end()) {
      if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of constants");
      element.first_register += index->second * registers;
    } else {
      const auto [moved, offset] = IndexBase(in[4]);
      if (!address_indexes_.count(moved)) {
        return Refuse(kShaderErrorProgram, "an array of matrices indexed by other than a float made an int (aL steps one "
                                           "register, not an element's)");
      }
      const std::optional<uint32_t> first = MovedRegister(element.first_register, offset * registers, kGpuShaderMaxConstants);
      if (!first) return false;
      element.first_register = *first;
      element.address = moved;
    }
    matrix_pointers_[in[1]] = element;
    return true;
  }

  // A matrix loaded at a float made an int: the index's whole part times the registers of an
  // element, in a register the loaded matrix owns (its products set a0 from it).
  bool LoadRelativeMatrix(uint32_t id, Matrix matrix) {
    const Location whole = Broadcast(values_[*matrix.address], 1);
    const std::optional<Location> registers = Literal(float(matrix.Registers()), 1);
    const std::optional<Location> d = registers ? Define(id, 1) : std::nullopt;
    if (!d) return false;
    std::string sw, sr;
    Emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(d->index, 1), {whole.Source(sw), registers->Source(sr)}));
    matrix.address = id;
    matrices_[id] = matrix;
    return true;
  }

  // a0 from a relative matrix's register.
  bool SetMatrixAddress(const Matrix& matrix) {
    const Location& scaled = values_[*matrix.address];
    const std::optional<Location> scratch = Scratch(1);
    if (!scratch) return false;
    const std::string x(1, "xyzw"[scaled.swizzle[0]]);
    Emit(gt::ScalarAlu(AluScalarOpcode::kMaxAsf, gt::RegDest(scratch->index, 1), {true, scaled.index, x}));
    return true;
  }

  // A matrix takes one register per row (SPIR-V's row-major decoration) or per column, from a
  // register boundary on; the table counts its registers.
  bool MatrixConstant(uint32_t block_type, uint32_t m, const Type& member, uint32_t offset) {
    constexpr uint32_t kRegisterBytes = 16;
    const bool row_major = row_major_members_.count({block_type, m}) != 0;
    const uint32_t rows = types_[member.element].components, columns = member.components;
    const uint32_t registers = row_major ? rows : columns;
    if (offset % kRegisterBytes != 0 || matrix_strides_[{block_type, m}] != kRegisterBytes) {
      return Refuse(kShaderErrorProgram, "a matrix not packed one register to a row or column");
    }
    if (offset / kRegisterBytes + registers > kGpuShaderMaxConstants) return Refuse(kShaderErrorLimit, "a constant past register 255");
    matrix_members_[m] = {offset / kRegisterBytes, rows, columns, row_major};
    ShaderConstantTableEntry entry;
    entry.name = member_names_[{block_type, m}];
    entry.register_index = offset / kRegisterBytes;
    entry.register_count = registers;
    table_.push_back(entry);
    for (uint32_t r = 0; r < registers; ++r) used_constant_registers_.insert(offset / kRegisterBytes + r);
    return true;
  }

  // ---- Selection

  bool Select() {
    // Interpolators arrive in the registers they are numbered by: temporaries start above them.
    if (type_ == kGpuShaderTypePixel) {
      bool parameters = false;
      for (const auto& [id, io] : interface_) {
        if (io.storage != spv::StorageClassInput) continue;
        if (PixelParameter(io)) {
          parameters = true;
          continue;
        }
        if (io.builtin) continue;  // refused where it is read
        const std::optional<uint32_t> interpolator = Interpolator(io.semantic);
        if (!interpolator) return false;
        first_temp_ = std::max(first_temp_, *interpolator + 1);
      }
      // The pixel's position and face arrive in the register after the interpolators.
      if (parameters) {
        if (first_temp_ >= kGpuShaderParameterRegisterBound) {
          return Refuse(kShaderErrorLimit, "no register below 16 left for the pixel's position and face");
        }
        parameter_register_ = first_temp_++;
      }
      register_count_ = first_temp_;
    } else {
      // r0.x holds the vertex index that every fetch reads.
      first_temp_ = kVertexIndexRegister + 1;
      register_count_ = first_temp_;
    }
    if (!PlaceLocalArrays()) return false;
    std::unordered_map<uint32_t, size_t> first_seen, labels, block_ends, access_chains_, composites, moved_indexes;
    for (const SpirvInstruction& in : body_) {
      const size_t at = size_t(&in - body_.data());
      for (uint32_t i = 0; i < in.count; ++i) {
        last_use_[in[i]] = at;
        first_seen.try_emplace(in[i], at);
      }
      if (in.op == spv::OpLabel) {
        block_indices_[in[0]] = block_order_.size();
        block_order_.push_back(in[0]);
        labels[in[0]] = at;
      }
      if (block_order_.empty()) continue;
      if (in.op == spv::OpPhi) phis_[block_order_.back()].push_back(at);
      if (in.op == spv::OpConvertSToF) counters_read_.insert(in[2]);
      // A whole array's elements are read where it is stored.
      if (in.op == spv::OpCompositeConstruct) composites[in[1]] = at;
      if (auto c = in.op == spv::OpStore ? composites.find(in[1]) : composites.end(); c != composites.end()) {
        for (uint32_t i = 2; i < body_[c->second].count; ++i) last_use_[body_[c->second][i]] = at;
      }
      // An element's index is read where the element is loaded or stored, and so is the index a
      // literal moves.
      if (in.op == spv::OpAccessChain) access_chains_[in[1]] = at;
      if (in.op == spv::OpIAdd || in.op == spv::OpISub) moved_indexes[in[1]] = at;
      const uint32_t pointer = in.op == spv::OpLoad ? in[2] : in.op == spv::OpStore ? in[0] : 0;
      if (auto chain = access_chains_.find(pointer); pointer != 0 && chain != access_chains_.end()) {
        for (uint32_t i = 3; i < body_[chain->second].count; ++i) {
          const uint32_t index = body_[chain->second][i];
          last_use_[index] = at;
          if (auto moved = moved_indexes.find(index); moved != moved_indexes.end()) {
            for (uint32_t k = 2; k < body_[moved->second].count; ++k) last_use_[body_[moved->second][k]] = at;
          }
        }
      }
      if (in.op == spv::OpBranch) branches_[block_order_.back()] = in[0];
      if (in.op == spv::OpBranchConditional) conditional_targets_.insert({{block_order_.back(), in[1]}, {block_order_.back(), in[2]}});
      if (in.op == spv::OpLoopMerge) loops_[block_order_.back()] = {in[0], in[1], labels[block_order_.back()], 0};
      if (in.op == spv::OpBranch || in.op == spv::OpBranchConditional || in.op == spv::OpSwitch) {
        block_ends[block_order_.back()] = at;
      }
    }
    // A merged value's incoming values are copied where their blocks branch: after the merge
    // itself when the branch is a loop's back edge.
    for (const auto& [block, phis] : phis_) {
      for (const size_t at : phis) {
        const SpirvInstruction& phi = body_[at];
        for (uint32_t i = 2; i + 1 < phi.count; i += 2) {
          if (auto end = block_ends.find(phi[i + 1]); end != block_ends.end()) {
            last_use_[phi[i]] = std::max(last_use_[phi[i]], end->second);
          }
        }
      }
    }
    // Around a loop's back edge, what it reads from before it and what its header merges stay live
    // to its end.
    for (auto& [header, loop] : loops_) {
      auto merge = labels.find(loop.merge), next = labels.find(loop.continue_target);
      if (merge == labels.end() || next == labels.end() || merge->second <= next->second) {
        return Refuse(kShaderErrorProgram, "a loop whose blocks are out of order");
      }
      loop.last = merge->second - 1;
      for (size_t n = loop.first; n <= loop.last; ++n) {
        for (uint32_t i = 0; i < body_[n].count; ++i) {
          const uint32_t id = body_[n][i];
          if (first_seen[id] < loop.first) last_use_[id] = std::max(last_use_[id], loop.last);
        }
      }
      for (const size_t at : phis_[header]) last_use_[body_[at][1]] = std::max(last_use_[body_[at][1]], loop.last);
      // A break: a block of the body that branches to the merge (the header's branch there is the count's).
      const auto breaks = [&](uint32_t block, uint32_t target) {
        return target == loop.merge && labels[block] > loop.first && labels[block] < merge->second;
      };
      for (const auto& [block, target] : branches_) loop.breaks = loop.breaks || breaks(block, target);
      for (const auto& [block, target] : conditional_targets_) loop.breaks = loop.breaks || breaks(block, target);
    }
    std::vector<std::vector<uint32_t>> last_uses(body_.size());
    for (const auto& [id, n] : last_use_) last_uses[n].push_back(id);
    for (size_t n = 0; n < body_.size(); ++n) {
      if (!Instruction(body_[n])) return false;
      for (uint32_t id : pending_release_) Release(id);
      pending_release_.clear();
      for (const uint32_t id : last_uses[n]) Release(id);
    }
    return true;
  }

  std::optional<uint32_t> AllocateRegister() {
    for (uint32_t r = first_temp_; r < kGpuShaderMaxRegisters; ++r) {
      if (!register_users_[r]) {
        register_count_ = std::max(register_count_, r + 1);
        return r;
      }
    }
    Refuse(kShaderErrorLimit, "more than 64 registers live at once");
    return std::nullopt;
  }

  // A new temporary holding a value of n components, owned by id.
  std::optional<Location> Define(uint32_t id, uint32_t components) {
    const std::optional<uint32_t> r = AllocateRegister();
    if (!r) return std::nullopt;
    Location l{true, *r, {0, 1, 2, 3}, components};
    Bind(id, l);
    return l;
  }
  void Bind(uint32_t id, const Location& l) {
    values_[id] = l;
    if (l.temp) ++register_users_[l.index];
  }
  void Release(uint32_t id) {
    auto it = values_.find(id);
    if (it == values_.end() || !it->second.temp || released_.count(id)) return;
    released_.insert(id);
    --register_users_[it->second.index];
  }

  std::optional<Location> Value(uint32_t id) {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    if (auto it = literals_.find(id); it != literals_.end()) return LiteralRegister(it->second);
    if (auto b = bool_conditions_.find(id); b != bool_conditions_.end()) return BoolConstantValue(id, b->second);
    if (bool_loads_.count(id)) {
      Refuse(kShaderErrorProgram, "a bool constant's word used other than compared with 0 not supported yet");
      return std::nullopt;
    }
    // An undefined value may be anything; read whole, it is 0.0.
    if (auto u = undefined_.find(id); u != undefined_.end() && u->second != 0) {
      return LiteralRegister(std::vector<float>(u->second, 0.0f));
    }
    Refuse(kShaderErrorProgram, "a value the back end does not know");
    return std::nullopt;
  }

  // A bool constant as a value, 1.0 or 0.0 as compares give them: 0.0 written, then 1.0 under an
  // exec that tests the constant. Neither waits for a predicate the block runs under: the register
  // is a new one, read only where the value is.
  std::optional<Location> BoolConstantValue(uint32_t id, const CfCondition& condition) {
    const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
    if (!zero || !one) return std::nullopt;
    const std::optional<Location> d = Define(id, 1);
    if (!d) return std::nullopt;
    std::string sz, so;
    const gt::AluSource z = zero->Source(sz), o = one->Source(so);
    const std::optional<CfCondition> block_condition = run_condition_;
    CloseExecRun();
    run_condition_.reset();
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, 1), {z, z}));
    CloseExecRun();
    run_condition_ = condition;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, 1), {o, o}));
    CloseExecRun();
    run_condition_ = block_condition;
    return d;
  }

  // Literal constants go to float registers after the program's named constants.
  std::optional<Location> LiteralRegister(const std::vector<float>& values) {
    std::array<float, 4> v{};
    for (size_t i = 0; i < values.size() && i < 4; ++i) v[i] = values[i];
    for (const gt::CompiledShaderConstant& c : literal_constants_) {
      if (std::memcmp(c.value, v.data(), sizeof(c.value)) == 0) {
        return Location{false, c.register_index, {0, 1, 2, 3}, uint32_t(values.size())};
      }
    }
    uint32_t r = used_constant_registers_.empty() ? 0 : *used_constant_registers_.rbegin() + 1;
    if (r >= kGpuShaderMaxConstants) {
      Refuse(kShaderErrorLimit, "no float register left for a literal constant");
      return std::nullopt;
    }
    used_constant_registers_.insert(r);
    literal_constants_.push_back({r, {v[0], v[1], v[2], v[3]}});
    return Location{false, r, {0, 1, 2, 3}, uint32_t(values.size())};
  }

  void Emit(gt::Slot slot) { slots_.push_back(std::move(slot)); }

  // dest = op(a, b) component-wise, over n components.
  bool Binary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a, const Location& b) {
    std::string sa, sb;
    const gt::AluSource source_a = a.Source(sa), source_b = b.Source(sb);
    const std::optional<Location> d = Define(id, n);
    if (!d) return false;
    Emit(gt::VectorAlu(op, gt::RegDest(d->index, (1u << n) - 1), {source_a, source_b}));
    return true;
  }
  bool Unary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a) {
    std::string sa;
    const gt::AluSource source = a.Source(sa);
    const std::optional<Location> d = Define(id, n);
    if (!d) return false;
    Emit(gt::VectorAlu(op, gt::RegDest(d->index, (1u << n) - 1), {source}));
    return true;
  }
  // A scalar opcode per component.
  bool PerComponent(AluScalarOpcode op, uint32_t id, uint32_t n, const Location& a) {
    std::vector<std::string> swizzles(n);
    for (uint32_t i = 0; i < n; ++i) swizzles[i] = std::string(1, "xyzw"[a.swizzle[i]]);
    const std::optional<Location> d = Define(id, n);
    if (!d) return false;
    for (uint32_t i = 0; i < n; ++i) {
      Emit(gt::ScalarAlu(op, gt::RegDest(d->index, 1u << i), {a.temp, a.index, swizzles[i]}));
    }
    return true;
  }
  // id = a . b, of 2 to 4 components (two: dp2add with 0).
  bool Dot(uint32_t id, const Location& a, const Location& b) {
    const uint32_t width = a.components;
    if (width < 2 || width != b.components) return Refuse(kShaderErrorProgram, "a dot product of one component");
    std::string sa, sb, sz;
    const gt::AluSource source_a = a.Source(sa), source_b = b.Source(sb);
    std::optional<Location> zero;
    if (width == 2 && !(zero = LiteralRegister({0.0f}))) return false;
    const std::optional<Location> d = Define(id, 1);
    if (!d) return false;
    if (width == 2) {
      std::optional<Location> addend = Broadcast(*zero, 4);
      if (!WithinConstantReads(a, b, addend)) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kDp2Add, gt::RegDest(d->index, 1), {source_a, source_b, addend->Source(sz)}));
      return true;
    }
    Emit(gt::VectorAlu(width == 4 ? AluVectorOpcode::kDp4 : AluVectorOpcode::kDp3, gt::RegDest(d->index, 1),
                       {source_a, source_b}));
    return true;
  }

  // A value of its own that the instruction being selected gives back at its end.
  std::optional<Location> Scratch(uint32_t components) {
    const uint32_t id = ScratchId();
    const std::optional<Location> l = Define(id, components);
    if (l) pending_release_.push_back(id);
    return l;
  }

  // A register source broadcast: component c of l in all four.
  static Location Broadcast(const Location& l, uint32_t n) {
    Location b = l;
    b.swizzle.fill(l.swizzle[0]);
    b.components = n;
    return b;
  }

  bool Instruction(const SpirvInstruction& in) {
    const uint32_t n = in.count > 0 ? types_[in[0]].components : 0;
    auto value = [&](uint32_t i) { return Value(in[i]); };
    switch (in.op) {
      case spv::OpLabel:
        return BeginBlock(in[0]);
      case spv::OpSelectionMerge:
        return SelectionMerge(in[0]);
      case spv::OpBranch:
        return Branch(in[0]);
      case spv::OpBranchConditional:
        return BranchConditional(in);
      case spv::OpSwitch:
        // The optimiser's single-case construct that returns break out of.
        return in.count == 2 ? Branch(in[1]) : Refuse(kShaderErrorProgram, "a switch not supported yet");
      case spv::OpPhi:
        return Phi(in);
      case spv::OpKill:
      case spv::OpTerminateInvocation:
        return Kill();
      case spv::OpLoopMerge:
        loop_header_ = true;
        return true;
      case spv::OpIAdd:
      case spv::OpISub:
        return CounterStep(in);
      case spv::OpConvertSToF:
        return CounterValue(in);
      case spv::OpConvertFToS:
      case spv::OpConvertFToU:
        return AddressIndex(in);
      case spv::OpSLessThan:
      case spv::OpSGreaterThan:
      case spv::OpSLessThanEqual:
      case spv::OpSGreaterThanEqual:
        return LoopCondition(in);
      case spv::OpReturn:
        return block_index_ + 1 == block_order_.size() ||
               Refuse(kShaderErrorProgram, "a return before the end of the program not supported yet");
      case spv::OpLoad:
        return Load(in);
      case spv::OpStore:
        return Store(in);
      case spv::OpAccessChain:
        return AccessChain(in);
      case spv::OpCopyObject: {
        const std::optional<Location> a = value(2);
        if (!a) return false;
        Bind(in[1], *a);
        return true;
      }
      case spv::OpCompositeExtract: {
        if (undefined_.count(in[2])) {
          undefined_[in[1]] = 1;
          return true;
        }
        std::optional<Location> a = value(2);
        if (!a || in.count != 4 || in[3] >= a->components) return Refuse(kShaderErrorProgram, "an extract not supported yet");
        Location l = *a;
        l.swizzle.fill(a->swizzle[in[3]]);
        l.components = 1;
        Bind(in[1], l);
        return true;
      }
      case spv::OpCompositeInsert: {
        // The composite with one component from the object.
        std::optional<std::vector<GatherPart>> parts = Parts(in[3]);
        const std::optional<std::vector<GatherPart>> object = Parts(in[2]);
        if (!parts || !object) return false;
        if (in.count != 5 || in[4] >= parts->size() || object->size() != 1) {
          return Refuse(kShaderErrorProgram, "an insert not supported yet");
        }
        (*parts)[in[4]] = object->front();
        return Gather(in[1], *parts);
      }
      case spv::OpVectorShuffle:
        return Shuffle(in);
      case spv::OpCompositeConstruct:
        return Construct(in);
      case spv::OpFAdd:
      case spv::OpFSub:
      case spv::OpFMul: {
        std::optional<Location> a = value(2), b = value(3);
        if (!a || !b) return false;
        if (in.op == spv::OpFSub) b = Negated(*b);
        if (!b) return false;
        return Binary(in.op == spv::OpFMul ? AluVectorOpcode::kMul : AluVectorOpcode::kAdd, in[1], n, *a, *b);
      }
      case spv::OpFNegate: {
        const std::optional<Location> a = value(2);
        const std::optional<Location> negated = a ? Negated(*a) : std::nullopt;
        if (!negated) return false;
        Bind(in[1], *negated);
        return true;
      }
      case spv::OpVectorTimesScalar: {
        const std::optional<Location> a = value(2), b = value(3);
        if (!a || !b) return false;
        return Binary(AluVectorOpcode::kMul, in[1], n, *a, Broadcast(*b, n));
      }
      case spv::OpFDiv: {
        const std::optional<Location> a = value(2), b = value(3);
        if (!a || !b) return false;
        const uint32_t reciprocal = ScratchId();
        if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, n, *b)) return false;
        const Location r = values_[reciprocal];
        Release(reciprocal);
        return Binary(AluVectorOpcode::kMul, in[1], n, *a, r);
      }
      case spv::OpDot: {
        const std::optional<Location> a = value(2), b = value(3);
        return a && b && Dot(in[1], *a, *b);
      }
      case spv::OpFOrdLessThan:
      case spv::OpFOrdGreaterThan:
      case spv::OpFOrdLessThanEqual:
      case spv::OpFOrdGreaterThanEqual:
      case spv::OpFOrdEqual:
      case spv::OpFUnordNotEqual:
      case spv::OpLogicalEqual:
      case spv::OpLogicalNotEqual:
        return Compare(in, n);
      case spv::OpLogicalAnd:
      case spv::OpLogicalOr: {
        const std::optional<Location> a = value(2), b = value(3);
        if (!a || !b) return false;
        return Binary(in.op == spv::OpLogicalAnd ? AluVectorOpcode::kMul : AluVectorOpcode::kMax, in[1], n, *a, *b);
      }
      case spv::OpINotEqual:
      case spv::OpIEqual:
        return CounterLoop(in[2]) || CounterLoop(in[3]) ? LoopCondition(in) : BoolConstantCondition(in);
      case spv::OpLogicalNot: {
        if (auto b = bool_conditions_.find(in[2]); b != bool_conditions_.end()) {
          bool_conditions_[in[1]] = b->second.Negated();
          return true;
        }
        const std::optional<Location> a = value(2), zero = LiteralRegister({0.0f});
        if (!a || !zero) return false;
        return Binary(AluVectorOpcode::kSeq, in[1], n, *a, Broadcast(*zero, n));
      }
      case spv::OpSelect:
        return Select(in, n);
      case spv::OpMatrixTimesVector:
      case spv::OpVectorTimesMatrix:
        return MatrixProduct(in, n);
      case spv::OpExtInst:
        return Extended(in, n);
      case spv::OpImageSampleImplicitLod:
      case spv::OpImageSampleExplicitLod:
      case spv::OpImageSampleProjImplicitLod:
      case spv::OpImageSampleProjExplicitLod:
        return TextureSample(in, n);
      case spv::OpAny:
      case spv::OpAll:
        return AnyOrAll(in);
      case spv::OpDPdx:
      case spv::OpDPdxFine:
      case spv::OpDPdxCoarse:
      case spv::OpDPdy:
      case spv::OpDPdyFine:
      case spv::OpDPdyCoarse:
      case spv::OpFwidth:
      case spv::OpFwidthFine:
      case spv::OpFwidthCoarse:
        return Derivative(in, n);
      case spv::OpFMod:
      case spv::OpFRem:
        return Remainder(in, n);
      case spv::OpSampledImage: {
        // The texture's fetch constant holds the filtering: the sampler state adds nothing.
        auto image = sampler_values_.find(in[2]);
        if (image == sampler_values_.end()) return Refuse(kShaderErrorProgram, "a sampled image not supported yet");
        sampler_values_[in[1]] = image->second;
        return true;
      }
      default:
        return Refuse(kShaderErrorProgram, IsIntegerOperation(in.op) ? std::string("integer arithmetic is not supported yet")
                                                                      : std::string("an operation not supported yet (") +
                                                                            std::to_string(uint32_t(in.op)) + ")");
    }
  }

  // A bool constant's word compared with 0: a condition that execs and jumps test themselves.
  bool BoolConstantCondition(const SpirvInstruction& in) {
    auto load = bool_loads_.find(in[2]);
    auto zero = integers_.find(in[3]);
    if (load == bool_loads_.end() || zero == integers_.end() || zero->second != 0) {
      return Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet");
    }
    bool_conditions_[in[1]] = CfCondition{load->second, in.op == spv::OpINotEqual};
    return true;
  }

  // The ALU's compares give 1.0 or 0.0 and are false on NaN but for "not equal": the ordered
  // compares and the unordered inequality are what it does exactly.
  bool Compare(const SpirvInstruction& in, uint32_t n) {
    std::optional<Location> a = Value(in[2]), b = Value(in[3]);
    if (!a || !b) return false;
    switch (in.op) {
      case spv::OpFOrdLessThan:
        return Binary(AluVectorOpcode::kSgt, in[1], n, *b, *a);
      case spv::OpFOrdGreaterThan:
        return Binary(AluVectorOpcode::kSgt, in[1], n, *a, *b);
      case spv::OpFOrdLessThanEqual:
        return Binary(AluVectorOpcode::kSge, in[1], n, *b, *a);
      case spv::OpFOrdGreaterThanEqual:
        return Binary(AluVectorOpcode::kSge, in[1], n, *a, *b);
      case spv::OpFOrdEqual:
      case spv::OpLogicalEqual:
        return Binary(AluVectorOpcode::kSeq, in[1], n, *a, *b);
      default:
        return Binary(AluVectorOpcode::kSne, in[1], n, *a, *b);
    }
  }

  // A branch flattened by the optimiser: cnde gives its second source where the condition is 0.
  bool Select(const SpirvInstruction& in, uint32_t n) {
    std::optional<Location> condition = Value(in[2]);
    std::optional<Location> if_true = Value(in[3]);
    const std::optional<Location> if_false = Value(in[4]);
    if (!condition || !if_true || !if_false || !WithinConstantReads(*condition, *if_false, if_true)) return false;
    if (condition->components == 1 && n > 1) condition = Broadcast(*condition, n);
    std::string s[3];
    const gt::AluSource c = condition->Source(s[0]), f = if_false->Source(s[1]), t = if_true->Source(s[2]);
    const std::optional<Location> d = Define(in[1], n);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kCndEq, gt::RegDest(d->index, (1u << n) - 1), {c, f, t}));
    return true;
  }

  // ---- Branches
  // Blocks keep SPIR-V's structured order (a header before its arms, the arms before their merge),
  // so a value's register is free after its last use in that order on every path. A branch to any
  // block but the next is a jump; a conditional one sets the predicate from its condition and jumps
  // where it is false. A merged value has a register of its own, which each block writes before it
  // branches to the merge: the last block on any path to the merge writes last.

  bool BeginBlock(uint32_t label) {
    CloseExecRun();
    block_cf_[label] = cf_.size();
    auto arm = predicated_arms_.find(label);
    run_condition_ = arm == predicated_arms_.end() ? std::nullopt : std::optional<CfCondition>(arm->second);
    block_ = label;
    ++block_index_;
    selection_header_ = false;
    loop_header_ = false;
    if (auto loop = loops_.find(label); loop != loops_.end()) {
      // A loop left by a break has its merge's values from the header written before it too: a
      // count of 0 goes past it at once.
      if (loop->second.breaks) {
        if (!WriteMergedValues(loop->second.merge, label)) return false;
        CloseExecRun();
      }
      active_loops_.push_back({loop->second, label, cf_.size(), std::nullopt, 0, {}, std::nullopt});
      cf_.push_back({0, 0, loop->second.merge, std::nullopt, CfItem::Loop::kStart, 0, std::nullopt});
    }
    return true;
  }

  // ---- Loops
  // A loop whose counter runs from 0 by 1 while below the x of an int constant is a loop over that
  // loop constant (its count); loops nest. The counter has a register only when it is read as a
  // value: 0.0 before the loop, 1.0 added at the end of each iteration after the other merged
  // values (exact as far as the loop constant counts). The header's other merged values are
  // written before the loop and at the end of each iteration, as a selection's are.

  ActiveLoop* InnermostLoop() { return active_loops_.empty() ? nullptr : &active_loops_.back(); }

  bool CounterPhi(const SpirvInstruction& in) {
    ActiveLoop* loop = InnermostLoop();
    if (!loop || block_ != loop->header || loop->counter || in.count != 6) {
      return Refuse(kShaderErrorProgram, "integer values other than a loop's counter are not supported yet");
    }
    const uint32_t from_before = in[3] == loop->range.continue_target ? 4 : 2;
    auto start = integers_.find(in[from_before]);
    if (auto count = int_loads_.find(in[from_before]); count != int_loads_.end()) {
      if (counters_read_.count(in[1])) {
        return Refuse(kShaderErrorProgram, "a counter run down from an int constant's count read as a value (the loop "
                                           "instruction's own runs up from 0)");
      }
      loop->down_from = count->second;
    } else if (start == integers_.end()) {
      return Refuse(kShaderErrorProgram, "a loop counter from a value (the loop instruction counts from 0)");
    } else if (start->second != 0) {
      return Refuse(kShaderErrorProgram, "a loop over an int constant's count from " + std::to_string(int32_t(start->second)) +
                                             " (the loop instruction counts from 0)");
    }
    loop->counter = in[1];
    loop->counter_step = in[from_before == 2 ? 4 : 2];
    return true;
  }

  // The loop whose counter id is, or null.
  ActiveLoop* CounterLoop(uint32_t id) {
    for (ActiveLoop& loop : active_loops_) {
      if (loop.counter == id) return &loop;
    }
    return nullptr;
  }

  // The counter's step: by 1, or by -1 down to 0. A counter or a float made an int moved by a
  // literal is an index of its own (the literal moves the first register); the step is one too.
  bool CounterStep(const SpirvInstruction& in) {
    const bool literal_first = in.op == spv::OpIAdd && integers_.count(in[2]) && !integers_.count(in[3]);
    const uint32_t value = in[literal_first ? 3 : 2];
    auto by = integers_.find(in[literal_first ? 2 : 3]);
    const ActiveLoop* loop = CounterLoop(value);
    const bool step = loop && in[1] == loop->counter_step && !literal_first;
    if (by == integers_.end() || (!loop && !address_indexes_.count(value))) {
      return Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet");
    }
    // Wider than the words, so that the most negative one negates.
    const int64_t offset = in.op == spv::OpISub ? -int64_t(int32_t(by->second)) : int64_t(int32_t(by->second));
    index_offsets_[in[1]] = {value, offset};
    if (step && offset != (loop->down_from ? -1 : 1)) {
      return Refuse(kShaderErrorProgram, "a loop over an int constant's count stepped by " + std::to_string(offset) +
                                             " (the loop instruction counts by 1)");
    }
    return true;
  }

  // The index an index value moves, and the literal it moves it by.
  std::pair<uint32_t, int64_t> IndexBase(uint32_t id) const {
    auto moved = index_offsets_.find(id);
    return moved == index_offsets_.end() ? std::pair<uint32_t, int64_t>{id, 0} : moved->second;
  }

  // The first register moved by an index's literal, within [0, bound).
  std::optional<uint32_t> MovedRegister(uint32_t first, int64_t offset, uint32_t bound) {
    const int64_t r = int64_t(first) + offset;
    if (r < 0 || r >= int64_t(bound)) {
      Refuse(kShaderErrorProgram, "an index moved before or past the registers");
      return std::nullopt;
    }
    return uint32_t(r);
  }

  // A counter read as a float: its register.
  bool CounterValue(const SpirvInstruction& in) {
    auto counter = values_.find(in[2]);
    if (int_loads_.count(in[2])) {
      return Refuse(kShaderErrorProgram, "an int constant read as a value not supported yet (int constants count loops)");
    }
    if (!CounterLoop(in[2]) || counter == values_.end()) {
      return Refuse(kShaderErrorProgram, "integer values other than a loop's counter are not supported yet");
    }
    Bind(in[1], counter->second);
    return true;
  }

  // The loop runs its constant's count while the counter from 0 is below (or not yet at) the
  // constant's x, or while the counter run down from it is above 0.
  bool LoopCondition(const SpirvInstruction& in) {
    const ActiveLoop* loop = InnermostLoop();
    const bool counter_first = loop && loop->counter && in[2] == *loop->counter;
    if (!loop || !loop->counter || (!counter_first && in[3] != *loop->counter)) {
      return Refuse(kShaderErrorProgram, "integer compares other than a loop's are not supported yet");
    }
    // As counter OP limit.
    static const std::map<spv::Op, std::pair<spv::Op, const char*>> kMirrored = {
        {spv::OpSLessThan, {spv::OpSGreaterThan, "<"}},         {spv::OpSGreaterThan, {spv::OpSLessThan, ">"}},
        {spv::OpSLessThanEqual, {spv::OpSGreaterThanEqual, "<="}}, {spv::OpSGreaterThanEqual, {spv::OpSLessThanEqual, ">="}},
        {spv::OpINotEqual, {spv::OpINotEqual, "!="}},           {spv::OpIEqual, {spv::OpIEqual, "=="}}};
    const spv::Op op = counter_first ? in.op : kMirrored.at(in.op).first;
    const uint32_t limit = in[counter_first ? 3 : 2];
    if (loop->down_from) {
      auto value = integers_.find(limit);
      const bool above_zero = value != integers_.end() && value->second == 0 &&
                              (op == spv::OpSGreaterThan || op == spv::OpINotEqual);
      const bool from_one = value != integers_.end() && value->second == 1 && op == spv::OpSGreaterThanEqual;
      if (!above_zero && !from_one) {
        return Refuse(kShaderErrorProgram, "a loop run down from an int constant's count to other than 0 (the loop "
                                           "instruction runs its count)");
      }
      loop_conditions_[in[1]] = *loop->down_from;
      return true;
    }
    auto count = int_loads_.find(limit);
    if (count == int_loads_.end()) {
      return Refuse(kShaderErrorProgram, "a loop that neither unrolls nor counts an int constant's x (a [loop] of a literal "
                                         "count, or a count past what unrolls)");
    }
    if (op != spv::OpSLessThan && op != spv::OpINotEqual) {
      return Refuse(kShaderErrorProgram, std::string("a loop while its counter is ") + kMirrored.at(op).second +
                                             " an int constant's x (the loop instruction runs while below it)");
    }
    loop_conditions_[in[1]] = count->second;
    return true;
  }

  // The header's branch: into the body, or past the loop when the count is done.
  bool LoopBranch(const SpirvInstruction& in) {
    ActiveLoop& loop = active_loops_.back();
    auto condition = loop_conditions_.find(in[0]);
    if (condition == loop_conditions_.end() || in[2] != loop.range.merge || in[1] != NextBlock()) {
      return Refuse(kShaderErrorProgram, "a loop that neither unrolls nor counts an int constant's x");
    }
    // The header runs once more than the body in SPIR-V, and not at all past the loop here.
    if (slots_.size() != exec_run_start_) return Refuse(kShaderErrorProgram, "a loop whose header computes not supported yet");
    cf_[loop.start_item].loop_constant = condition->second;
    return true;
  }

  // The back edge: the merged values for the next iteration, then the loop's end.
  bool LoopEnd(uint32_t header) {
    const ActiveLoop& loop = active_loops_.back();
    if (block_ != loop.range.continue_target || NextBlock() != loop.range.merge) {
      return Refuse(kShaderErrorProgram, "a loop of a shape not supported yet");
    }
    if (!WriteMergedValues(header)) return false;
    // Leaving when the count is done takes the merge's values from the header, and no break.
    if (loop.range.breaks && (!WriteMergedValues(loop.range.merge, header) || !SetPredicate(false))) return false;
    CloseExecRun();
    const size_t end = cf_.size();
    cf_.push_back({0, 0, std::nullopt, loop.range.breaks ? std::optional<CfCondition>(CfCondition{}) : std::nullopt,
                   CfItem::Loop::kEnd, cf_[loop.start_item].loop_constant, std::nullopt});
    for (const size_t jump : loop.breaks) cf_[jump].item_target = end;
    active_loops_.pop_back();
    return true;
  }

  // A break: the merge's values from this block, then to the loop's end with the predicate set,
  // where the end leaves the loop.
  bool Break(ActiveLoop& loop) {
    if (!WriteMergedValues(loop.range.merge) || !SetPredicate(true)) return false;
    CloseExecRun();
    loop.breaks.push_back(cf_.size());
    cf_.push_back({0, 0, std::nullopt, std::nullopt, CfItem::Loop::kNone, 0, std::nullopt});
    return true;
  }

  // A selection whose one way leaves the innermost loop (a break of the loop the inner one was in,
  // as the optimiser threads it): the other way is jumped to where the break is not taken.
  bool ConditionalBreak(const SpirvInstruction& in, ActiveLoop& loop) {
    const bool break_when = in[1] == loop.range.merge;
    const uint32_t other = in[break_when ? 2 : 1];
    CfCondition stay{std::nullopt, !break_when};
    if (auto constant = bool_conditions_.find(in[0]); constant != bool_conditions_.end()) {
      stay = break_when ? constant->second.Negated() : constant->second;
      if (!WriteMergedValues(other)) return false;
    } else {
      const std::optional<Location> condition = Value(in[0]);
      if (!condition || !WriteMergedValues(other)) return false;
      const std::string swizzle(1, "xyzw"[condition->swizzle[0]]);
      Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {condition->temp, condition->index, swizzle}));
    }
    return Jump(other, stay) && Break(loop);
  }

  bool SetPredicate(bool value) {
    const std::optional<Location> literal = LiteralRegister({value ? 1.0f : 0.0f});
    if (!literal) return false;
    Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {false, literal->index, "x"}));
    return true;
  }

  uint32_t NextBlock() const { return block_index_ + 1 < block_order_.size() ? block_order_[block_index_ + 1] : 0; }

  bool SelectionMerge(uint32_t merge) {
    selection_header_ = true;
    selection_merge_ = merge;
    return true;
  }

  // The slots emitted since the last control-flow instruction become one exec.
  void CloseExecRun() {
    if (slots_.size() > exec_run_start_) {
      cf_.push_back({exec_run_start_, slots_.size(), std::nullopt, run_condition_, CfItem::Loop::kNone, 0, std::nullopt});
    }
    exec_run_start_ = slots_.size();
  }

  // A jump to a block (kProgramEnd: past the last one), where the condition holds when there is one.
  // Only forward: every program ends.
  bool Jump(uint32_t label, std::optional<CfCondition> condition = std::nullopt) {
    if (label != kProgramEnd) {
      auto at = block_indices_.find(label);
      if (at == block_indices_.end() || at->second <= block_index_) {
        return Refuse(kShaderErrorProgram, "a branch back or to no block not supported yet");
      }
      if (const ActiveLoop* loop = InnermostLoop(); loop && at->second >= block_indices_[loop->range.merge]) {
        return Refuse(kShaderErrorProgram, "a break out of a loop not supported yet");
      }
    }
    CloseExecRun();
    cf_.push_back({0, 0, label, condition, CfItem::Loop::kNone, 0, std::nullopt});
    return true;
  }

  bool Branch(uint32_t target) {
    if (const ActiveLoop* loop = InnermostLoop(); loop && target == loop->header) return LoopEnd(target);
    if (ActiveLoop* loop = InnermostLoop(); loop && target == loop->range.merge && block_ != loop->header) return Break(*loop);
    if (!WriteMergedValues(target)) return false;
    // A predicated arm's merge follows the other arm, which the predicate skips.
    return target == NextBlock() || predicated_arms_.count(block_) || Jump(target);
  }

  // An arm of one block that goes straight to the merge, next in order: it runs as an exec under
  // the predicate, without jumps.
  bool PredicatedArm(uint32_t arm, uint32_t next) const {
    auto branch = branches_.find(arm);
    return arm == next && branch != branches_.end() && branch->second == selection_merge_;
  }

  bool BranchConditional(const SpirvInstruction& in) {
    if (const ActiveLoop* loop = InnermostLoop(); loop_header_ && loop && block_ == loop->header) return LoopBranch(in);
    if (!selection_header_) return Refuse(kShaderErrorProgram, "a branch outside a selection not supported yet");
    if (in[1] == in[2]) return Branch(in[1]);
    if (ActiveLoop* loop = InnermostLoop(); loop && (in[1] == loop->range.merge || in[2] == loop->range.merge)) {
      return ConditionalBreak(in, *loop);
    }
    // A bool constant is tested by the exec or jump itself; any other condition sets the predicate.
    CfCondition taken;
    if (auto constant = bool_conditions_.find(in[0]); constant != bool_conditions_.end()) {
      taken = constant->second;
      if (!WriteMergedValues(in[1]) || !WriteMergedValues(in[2])) return false;
    } else {
      const std::optional<Location> condition = Value(in[0]);
      if (!condition || !WriteMergedValues(in[1]) || !WriteMergedValues(in[2])) return false;
      const std::string swizzle(1, "xyzw"[condition->swizzle[0]]);
      Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {condition->temp, condition->index, swizzle}));
    }
    const uint32_t next = NextBlock(), merge = selection_merge_;
    const size_t after_next = block_index_ + 2;
    const uint32_t next_but_one = after_next < block_order_.size() ? block_order_[after_next] : 0;
    std::vector<std::pair<uint32_t, CfCondition>> arms;  // in block order, with the condition each runs under
    if (in[1] != merge) arms.push_back({in[1], taken});
    if (in[2] != merge) arms.push_back({in[2], taken.Negated()});
    if (arms.size() == 2 && arms[1].first == next) std::swap(arms[0], arms[1]);
    bool predicated = !arms.empty();
    for (size_t i = 0; i < arms.size(); ++i) predicated = predicated && PredicatedArm(arms[i].first, i == 0 ? next : next_but_one);
    if (predicated) {
      for (const auto& [arm, condition] : arms) predicated_arms_[arm] = condition;
      return true;
    }
    return Jump(in[2], taken.Negated()) && (in[1] == next || Jump(in[1]));
  }

  // This block's values of the merges in the target into their registers.
  bool WriteMergedValues(uint32_t target) { return WriteMergedValues(target, block_); }
  // The values of the merges in the target that come from the block from.
  bool WriteMergedValues(uint32_t target, uint32_t from) {
    auto phis = phis_.find(target);
    if (phis == phis_.end()) return true;
    std::optional<uint32_t> counter;  // a loop's counter read as a value, written last
    for (const size_t at : phis->second) {
      const SpirvInstruction& phi = body_[at];
      if (types_[phi[0]].op == spv::OpTypeInt) {
        if (counters_read_.count(phi[1])) counter = phi[1];
        continue;
      }
      for (uint32_t i = 2; i + 1 < phi.count; i += 2) {
        if (phi[i + 1] != from || phi[i] == phi[1]) continue;
        // An undefined value costs nothing, but the merged value needs its register from the first
        // block on (a loop's back edge writes it).
        if (undefined_.count(phi[i]) && values_.count(phi[1])) continue;
        // Copies into a loop header's registers in turn: none may read another's.
        if (loops_.count(target) && ReadsMergedRegister(phis->second, phi[1], phi[i])) {
          return Refuse(kShaderErrorProgram, "loop values that trade places not supported yet");
        }
        const std::optional<Location> value = Value(phi[i]);
        if (!value) return false;
        const uint32_t n = types_[phi[0]].components;
        if (value->components != n) return Refuse(kShaderErrorProgram, "a merge of values of different sizes");
        std::optional<Location> merged;
        if (auto it = values_.find(phi[1]); it != values_.end()) merged = it->second;
        if (!merged && !(merged = Define(phi[1], n))) return false;
        std::string s;
        const gt::AluSource source = value->Source(s);
        Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(merged->index, (1u << n) - 1), {source, source}));
      }
    }
    return !counter || WriteCounter(*counter);
  }

  // Into the header: a counter's 0.0 from before the loop, its step at the end of an iteration.
  bool WriteCounter(uint32_t counter) {
    const bool back_edge = values_.count(counter) != 0;
    if (!back_edge && !Define(counter, 1)) return false;
    const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
    if (!zero || !one) return false;
    const Location& r = values_[counter];
    std::string sr, sc;
    const gt::AluSource self = r.Source(sr), constant = (back_edge ? *one : *zero).Source(sc);
    Emit(back_edge ? gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(r.index, 1), {self, constant})
                   : gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(r.index, 1), {constant, constant}));
    return true;
  }

  // Whether value reads the register of a merged value of the block other than merged's (but a
  // counter's, which is written after them).
  bool ReadsMergedRegister(const std::vector<size_t>& phis, uint32_t merged, uint32_t value) {
    auto source = values_.find(value);
    if (source == values_.end() || !source->second.temp) return false;
    for (const size_t at : phis) {
      const uint32_t other = body_[at][1];
      if (types_[body_[at][0]].op == spv::OpTypeInt) continue;
      auto it = values_.find(other);
      if (other != merged && it != values_.end() && it->second.temp && it->second.index == source->second.index) return true;
    }
    return false;
  }

  // The blocks before the merge have written its register.
  bool Phi(const SpirvInstruction& in) {
    if (in.count < 4 || in.count % 2 != 0) return Refuse(kShaderErrorProgram, "a malformed merge of values");
    if (types_[in[0]].op == spv::OpTypeInt) return CounterPhi(in);
    if (!values_.count(in[1])) return Refuse(kShaderErrorProgram, "a merge of values from a block not seen before");
    return true;
  }

  // The pixel is killed, and its program goes no further.
  bool Kill() {
    if (type_ != kGpuShaderTypePixel) return Refuse(kShaderErrorProgram, "discard outside a pixel program");
    const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
    if (!zero || !one) return false;
    std::string sa, sb;
    const gt::AluSource a = Broadcast(*one, 4).Source(sa), b = Broadcast(*zero, 4).Source(sb);
    Emit(gt::VectorAlu(AluVectorOpcode::kKillNe, gt::RegDest(first_temp_, 0), {a, b}));
    return Jump(kProgramEnd);
  }

  // A value in a temporary, as fetches read their sources: copied there when it is a constant.
  std::optional<Location> InTemporary(const Location& value) {
    if (value.temp) return value;
    const uint32_t copy = ScratchId();
    const std::optional<Location> d = Define(copy, value.components);
    if (!d) return std::nullopt;
    std::string s;
    const gt::AluSource source = value.Source(s);
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << value.components) - 1), {source, source}));
    pending_release_.push_back(copy);
    return d;
  }

  // An ALU instruction reads at most two float constants (it has two constant address fields): a
  // third source that is one is read from a copy in a temporary.
  bool WithinConstantReads(const Location& a, const Location& b, std::optional<Location>& c) {
    if (a.temp || b.temp || c->temp) return true;
    return (c = InTemporary(*c)).has_value();
  }

  // What a fetch's image operands ask: a level of detail or a bias (in the fetch's register, or a
  // bias of the instruction's own when it is a literal of sixteenths in its range) and texel
  // offsets (in halves of a texel in the instruction).
  struct FetchOptions {
    std::optional<Location> lod_register;
    std::optional<Location> gradient_h, gradient_v;  // in temporaries
    bool explicit_lod = false;
    int32_t lod_bias = 0;  // sixteenths
    std::array<int32_t, 3> offsets{};
  };

  bool ReadFetchOptions(const SpirvInstruction& in, FetchOptions& options) {
    constexpr int32_t kLodBiasUnits = 16, kLodBiasLow = -64, kLodBiasHigh = 63, kOffsetLow = -8, kOffsetHigh = 7;
    if (in.count <= 4) {
      return in.op == spv::OpImageSampleImplicitLod || in.op == spv::OpImageSampleProjImplicitLod ||
             Refuse(kShaderErrorProgram, "a fetch without its level");
    }
    const uint32_t mask = in[4];
    const uint32_t known = spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask | spv::ImageOperandsGradMask |
                           spv::ImageOperandsConstOffsetMask;
    if ((mask & ~known) != 0) return Refuse(kShaderErrorProgram, "texture fetch offsets that are not constants are not supported yet");
    uint32_t next = 5;
    if (mask & (spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask)) {
      options.explicit_lod = (mask & spv::ImageOperandsLodMask) != 0;
      const uint32_t id = in[next++];
      auto literal = literals_.find(id);
      const float bias = literal != literals_.end() && literal->second.size() == 1 ? literal->second[0] * kLodBiasUnits : 0.5f;
      if (!options.explicit_lod && bias == std::floor(bias) && bias >= kLodBiasLow && bias <= kLodBiasHigh) {
        options.lod_bias = int32_t(bias);
      } else {
        const std::optional<Location> value = Value(id);
        if (!value || !(options.lod_register = InTemporary(*value))) return false;
      }
    }
    if (mask & spv::ImageOperandsGradMask) {
      const std::optional<Location> h = Value(in[next++]), v = Value(in[next++]);
      if (!h || !v || !(options.gradient_h = InTemporary(*h)) || !(options.gradient_v = InTemporary(*v))) return false;
    }
    if (mask & spv::ImageOperandsConstOffsetMask) {
      auto offsets = int_vectors_.find(in[next]);
      auto scalar = integers_.find(in[next]);
      std::vector<int32_t> values;
      if (offsets != int_vectors_.end()) values = offsets->second;
      if (scalar != integers_.end()) values = {int32_t(scalar->second)};
      if (values.empty() || values.size() > 3) return Refuse(kShaderErrorProgram, "a texel offset not supported yet");
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] < kOffsetLow || values[i] > kOffsetHigh) return Refuse(kShaderErrorProgram, "a texel offset past -8 to 7");
        options.offsets[i] = values[i] * 2;
      }
    }
    return true;
  }

  // A projected fetch's coordinates: the first n, times the reciprocal of the one after them (the
  // rest are not read).
  std::optional<Location> Projected(const Location& coordinates, uint32_t n) {
    if (coordinates.components <= n) {
      Refuse(kShaderErrorProgram, "a projected fetch without its divisor");
      return std::nullopt;
    }
    Location divisor = Broadcast(coordinates, 1);
    divisor.swizzle.fill(coordinates.swizzle[n]);
    const uint32_t reciprocal = ScratchId(), projected = ScratchId();
    if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, 1, divisor)) return std::nullopt;
    pending_release_.push_back(reciprocal);
    Location leading = coordinates;
    leading.components = n;
    if (!Binary(AluVectorOpcode::kMul, projected, n, leading, Broadcast(values_[reciprocal], n))) return std::nullopt;
    pending_release_.push_back(projected);
    return values_[projected];
  }

  // ddx, ddy and fwidth: getGradients gives (d/dx, d/dy) of two components at a time, over the
  // pixel's quad.
  bool Derivative(const SpirvInstruction& in, uint32_t n) {
    if (type_ != kGpuShaderTypePixel) return Refuse(kShaderErrorProgram, "a derivative outside a pixel program");
    std::optional<Location> value = Value(in[2]);
    if (!value || !(value = InTemporary(*value))) return false;
    std::vector<Location> gradients;
    for (uint32_t first = 0; first < n; first += 2) {
      const std::optional<Location> g = Scratch(4);
      if (!g) return false;
      std::string swizzle{"xyzw"[value->swizzle[first]], "xyzw"[value->swizzle[std::min(first + 1, n - 1)]]};
      Emit(gt::TextureFetch({.opcode = ucode::FetchOpcode::kGetGradients, .dest = g->index, .src = value->index,
                             .src_swizzle = swizzle}));
      gradients.push_back(*g);
    }
    const bool width = in.op == spv::OpFwidth || in.op == spv::OpFwidthFine || in.op == spv::OpFwidthCoarse;
    const uint32_t axis = in.op == spv::OpDPdy || in.op == spv::OpDPdyFine || in.op == spv::OpDPdyCoarse ? 1 : 0;
    const auto part = [&](uint32_t c, uint32_t a) { return std::pair{gradients[c / 2], (c % 2) * 2 + a}; };
    std::vector<GatherPart> parts;
    for (uint32_t c = 0; c < n; ++c) parts.push_back(part(c, axis));
    if (!width) return Gather(in[1], parts);
    // |d/dx| + |d/dy|
    const uint32_t dx = ScratchId(), dy = ScratchId();
    std::vector<GatherPart> other;
    for (uint32_t c = 0; c < n; ++c) other.push_back(part(c, 1));
    if (!Gather(dx, parts) || !Gather(dy, other)) return false;
    pending_release_.push_back(dx);
    pending_release_.push_back(dy);
    std::string sx, sy;
    const gt::AluSource a = values_[dx].Source(sx).Abs(), b = values_[dy].Source(sy).Abs();
    const std::optional<Location> d = Define(in[1], n);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(d->index, (1u << n) - 1), {a, b}));
    return true;
  }

  // HLSL's fmod, x - y trunc(x / y), with the sign of x: glslang gives it as OpFMod, whose own
  // meaning (the sign of y) the texts were not written for.
  bool Remainder(const SpirvInstruction& in, uint32_t n) {
    const std::optional<Location> x = Value(in[2]), y = Value(in[3]);
    if (!x || !y) return false;
    const uint32_t reciprocal = ScratchId(), quotient = ScratchId(), whole = ScratchId();
    if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, n, *y) ||
        !Binary(AluVectorOpcode::kMul, quotient, n, *x, values_[reciprocal]) ||
        !Unary(AluVectorOpcode::kTrunc, whole, n, values_[quotient])) {
      return false;
    }
    for (const uint32_t scratch : {reciprocal, quotient, whole}) pending_release_.push_back(scratch);
    std::optional<Location> addend = *x;
    if (!WithinConstantReads(values_[whole], *y, addend)) return false;
    std::string s[3];
    const std::optional<Location> d = Define(in[1], n);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1),
                       {values_[whole].Source(s[0]).Neg(), y->Source(s[1]), addend->Source(s[2])}));
    return true;
  }

  // any: the largest of the booleans (1.0 or 0.0); all: none of them 0.
  bool AnyOrAll(const SpirvInstruction& in) {
    std::optional<Location> value = Value(in[2]);
    if (!value) return false;
    const std::optional<Location> zero = LiteralRegister({0.0f});
    if (!zero) return false;
    if (in.op == spv::OpAll) {
      const uint32_t clear = ScratchId();
      if (!Binary(AluVectorOpcode::kSeq, clear, value->components, *value, Broadcast(*zero, value->components))) return false;
      pending_release_.push_back(clear);
      value = values_[clear];
    }
    std::string sv;
    const gt::AluSource source = value->Source(sv);
    const uint32_t largest = in.op == spv::OpAll ? ScratchId() : in[1];
    const std::optional<Location> d = Define(largest, 1);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax4, gt::RegDest(d->index, 1), {source}));
    if (in.op == spv::OpAny) return true;
    pending_release_.push_back(largest);
    return Binary(AluVectorOpcode::kSeq, in[1], 1, values_[largest], Broadcast(*zero, 1));
  }

  // A fetch through the texture's own fetch constant; the coordinates must be in a temporary.
  bool TextureSample(const SpirvInstruction& in, uint32_t n) {
    auto sampler = sampler_values_.find(in[2]);
    if (sampler == sampler_values_.end()) return Refuse(kShaderErrorProgram, "a texture fetch not supported yet");
    if (sampler->second >= kTextureFetchConstants) return Refuse(kShaderErrorLimit, "a sampler past register 31");
    FetchOptions options;
    if (!ReadFetchOptions(in, options)) return false;
    std::optional<Location> coordinates = Value(in[3]);
    const bool volume = volume_fetch_constants_.count(sampler->second) != 0;
    const bool cube = cube_fetch_constants_.count(sampler->second) != 0;
    if (coordinates && (in.op == spv::OpImageSampleProjImplicitLod || in.op == spv::OpImageSampleProjExplicitLod)) {
      if (cube) return Refuse(kShaderErrorProgram, "a projected cube fetch");
      coordinates = Projected(*coordinates, volume ? 3 : 2);
    }
    if (!coordinates || !(coordinates = InTemporary(*coordinates))) return false;
    std::string source_swizzle = coordinates->Swizzle().substr(0, 3);
    if ((volume || cube) && coordinates->components < 3) {
      return Refuse(kShaderErrorProgram, "a 3D or cube fetch without three coordinates");
    }
    if (cube && options.offsets != std::array<int32_t, 3>{}) return Refuse(kShaderErrorProgram, "a cube fetch with a texel offset");
    if (cube) {
      coordinates = CubeFaceCoordinates(*coordinates);
      if (!coordinates) return false;
      source_swizzle = "yxw";
    }
    if (options.lod_register) {
      const std::string lod(3, "xyzw"[options.lod_register->swizzle[0]]);
      Emit(gt::TextureFetch({.opcode = ucode::FetchOpcode::kSetTexLOD,
                             .dest = first_temp_,
                             .dest_swizzle = "____",
                             .src = options.lod_register->index,
                             .src_swizzle = lod,
                             .const_index = sampler->second}));
    }
    // Gradients go to the fetch's gradient registers, which the fetch then reads over the computed ones.
    for (const auto& [gradient, opcode] : {std::pair{options.gradient_h, ucode::FetchOpcode::kSetGradientH},
                                           std::pair{options.gradient_v, ucode::FetchOpcode::kSetGradientV}}) {
      if (!gradient) continue;
      const std::string swizzle = gradient->Swizzle().substr(0, 3);
      Emit(gt::TextureFetch({.opcode = opcode, .dest = first_temp_, .dest_swizzle = "____", .src = gradient->index,
                             .src_swizzle = swizzle, .const_index = sampler->second}));
    }
    const std::optional<Location> d = Define(in[1], n);
    if (!d) return false;
    Emit(gt::TextureFetch({.dest = d->index,
                           .src = coordinates->index,
                           .src_swizzle = source_swizzle,
                           .const_index = sampler->second,
                           .dimension = cube     ? graphics::xenos::FetchOpDimension::kCube
                                        : volume ? graphics::xenos::FetchOpDimension::k3DOrStacked
                                                 : graphics::xenos::FetchOpDimension::k2D,
                           .use_computed_lod = !options.explicit_lod,
                           .use_register_lod = options.lod_register.has_value(),
                           .use_register_gradients = options.gradient_h.has_value(),
                           .lod_bias = options.lod_bias,
                           .offset_x = options.offsets[0],
                           .offset_y = options.offsets[1],
                           .offset_z = options.offsets[2]}));
    // The result reaches the next instruction only after a wait.
    return true;
  }

  uint32_t ScratchId() { return 0x80000000u + scratch_ids_++; }

  // A direction's face coordinates as the cube fetch reads them (.yxw): the cube instruction gives
  // T, S, 2 * major axis and the face; both coordinates divided by twice the major axis's size and
  // moved by 1.5 run from 1 to 2 across the face.
  std::optional<Location> CubeFaceCoordinates(const Location& direction) {
    std::string storage;
    const gt::AluSource source = direction.Source(storage);
    auto swizzled = [&](const char* order, std::string& out) {
      out.clear();
      for (const char* c = order; *c != 0; ++c) out += source.swizzle[uint32_t(*c - 'x')];
      gt::AluSource s = source;
      s.swizzle = out;
      return s;
    };
    std::string zzxy, yxzz;
    const gt::AluSource a = swizzled("zzxy", zzxy), b = swizzled("yxzz", yxzz);
    const uint32_t id = ScratchId();
    const std::optional<Location> face = Define(id, 4);
    if (!face) return std::nullopt;
    pending_release_.push_back(id);
    Emit(gt::VectorAlu(AluVectorOpcode::kCube, gt::RegDest(face->index, 0b1111), {a, b}));
    Emit(gt::ScalarAlu(AluScalarOpcode::kRcp, gt::RegDest(face->index, 0b0100),
                       gt::AluSource{true, face->index, "z"}.Abs()));
    const std::optional<Location> half = LiteralRegister({1.5f});
    if (!half) return std::nullopt;
    std::string sh;
    Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(face->index, 0b0011),
                       {gt::AluSource{true, face->index, "xyzw"}, gt::AluSource{true, face->index, "zzzz"},
                        Broadcast(*half, 4).Source(sh)}));
    return face;
  }

  // A negated source: a register's own negate flag is per source, so the value is copied negated.
  std::optional<Location> Negated(const Location& a) {
    std::string sa;
    gt::AluSource source = a.Source(sa);
    source.negate = true;
    const uint32_t id = ScratchId();
    const std::optional<Location> d = Define(id, a.components);
    if (!d) return std::nullopt;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << a.components) - 1), {source, source}));
    pending_release_.push_back(id);
    return d;
  }

  bool Extended(const SpirvInstruction& in, uint32_t n) {
    const uint32_t id = in[1];
    std::vector<Location> args;
    for (uint32_t i = 4; i < in.count; ++i) {
      const std::optional<Location> a = Value(in[i]);
      if (!a) return false;
      args.push_back(*a);
    }
    auto need = [&](size_t count) {
      return args.size() == count || Refuse(kShaderErrorProgram, "an intrinsic with the wrong arguments");
    };
    switch (in[3]) {
      case GLSLstd450FMin:
      case GLSLstd450NMin:
        return need(2) && Binary(AluVectorOpcode::kMin, id, n, args[0], args[1]);
      case GLSLstd450FMax:
      case GLSLstd450NMax:
        return need(2) && Binary(AluVectorOpcode::kMax, id, n, args[0], args[1]);
      case GLSLstd450FAbs: {
        if (!need(1)) return false;
        const std::optional<Location> negated = Negated(args[0]);
        return negated && Binary(AluVectorOpcode::kMax, id, n, args[0], *negated);
      }
      case GLSLstd450Floor:
        return need(1) && Unary(AluVectorOpcode::kFloor, id, n, args[0]);
      case GLSLstd450Fract:
        return need(1) && Unary(AluVectorOpcode::kFrc, id, n, args[0]);
      case GLSLstd450Trunc:
        return need(1) && Unary(AluVectorOpcode::kTrunc, id, n, args[0]);
      case GLSLstd450Sqrt:
        return need(1) && PerComponent(AluScalarOpcode::kSqrt, id, n, args[0]);
      case GLSLstd450InverseSqrt:
        return need(1) && PerComponent(AluScalarOpcode::kRsq, id, n, args[0]);
      case GLSLstd450Exp2:
        return need(1) && PerComponent(AluScalarOpcode::kExp, id, n, args[0]);
      case GLSLstd450Log2:
        return need(1) && PerComponent(AluScalarOpcode::kLog, id, n, args[0]);
      case GLSLstd450FClamp:
      case GLSLstd450NClamp: {
        if (!need(3)) return false;
        const uint32_t low = ScratchId();
        if (!Binary(AluVectorOpcode::kMax, low, n, args[0], args[1])) return false;
        pending_release_.push_back(low);
        return Binary(AluVectorOpcode::kMin, id, n, values_[low], args[2]);
      }
      case GLSLstd450Fma: {
        if (!need(3)) return false;
        std::optional<Location> addend = args[2];
        if (!WithinConstantReads(args[0], args[1], addend)) return false;
        std::string s[3];
        const gt::AluSource a = args[0].Source(s[0]), b = args[1].Source(s[1]), c = addend->Source(s[2]);
        const std::optional<Location> d = Define(id, n);
        if (!d) return false;
        Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1), {a, b, c}));
        return true;
      }
      case GLSLstd450Ceil: {
        // -floor(-x)
        if (!need(1)) return false;
        const std::optional<Location> negated = Negated(args[0]);
        const uint32_t floor = ScratchId();
        if (!negated || !Unary(AluVectorOpcode::kFloor, floor, n, *negated)) return false;
        pending_release_.push_back(floor);
        const std::optional<Location> result = Negated(values_[floor]);
        if (!result) return false;
        Bind(id, *result);
        return true;
      }
      case GLSLstd450FSign: {
        // (x > 0) - (0 > x)
        const std::optional<Location> zero = LiteralRegister({0.0f});
        if (!need(1) || !zero) return false;
        const uint32_t above = ScratchId(), below = ScratchId();
        if (!Binary(AluVectorOpcode::kSgt, above, n, args[0], Broadcast(*zero, n)) ||
            !Binary(AluVectorOpcode::kSgt, below, n, Broadcast(*zero, n), args[0])) {
          return false;
        }
        pending_release_.push_back(above);
        pending_release_.push_back(below);
        const std::optional<Location> negated = Negated(values_[below]);
        return negated && Binary(AluVectorOpcode::kAdd, id, n, values_[above], *negated);
      }
      case GLSLstd450Step: {
        // x >= edge
        return need(2) && Binary(AluVectorOpcode::kSge, id, n, args[1], args[0]);
      }
      case GLSLstd450Sin:
      case GLSLstd450Cos:
        return need(1) && PerComponent(in[3] == GLSLstd450Sin ? AluScalarOpcode::kSin : AluScalarOpcode::kCos, id, n, args[0]);
      case GLSLstd450Exp:
      case GLSLstd450Log:
      case GLSLstd450Radians:
      case GLSLstd450Degrees: {
        // exp2(x log2 e), log2(x) ln 2, and the angle scales.
        constexpr float kLog2E = 1.44269504f, kLn2 = 0.693147181f, kRadiansPerDegree = 0.0174532925f,
                        kDegreesPerRadian = 57.2957795f;
        if (!need(1)) return false;
        const float scale = in[3] == GLSLstd450Exp ? kLog2E : in[3] == GLSLstd450Log ? kLn2
                            : in[3] == GLSLstd450Radians ? kRadiansPerDegree : kDegreesPerRadian;
        const std::optional<Location> factor = LiteralRegister({scale});
        if (!factor) return false;
        if (in[3] == GLSLstd450Radians || in[3] == GLSLstd450Degrees) {
          return Binary(AluVectorOpcode::kMul, id, n, args[0], Broadcast(*factor, n));
        }
        const uint32_t step = ScratchId();
        if (in[3] == GLSLstd450Exp) {
          if (!Binary(AluVectorOpcode::kMul, step, n, args[0], Broadcast(*factor, n))) return false;
          pending_release_.push_back(step);
          return PerComponent(AluScalarOpcode::kExp, id, n, values_[step]);
        }
        if (!PerComponent(AluScalarOpcode::kLog, step, n, args[0])) return false;
        pending_release_.push_back(step);
        return Binary(AluVectorOpcode::kMul, id, n, values_[step], Broadcast(*factor, n));
      }
      case GLSLstd450Pow: {
        // exp2(log2(x) y)
        if (!need(2)) return false;
        const uint32_t log = ScratchId(), product = ScratchId();
        if (!PerComponent(AluScalarOpcode::kLog, log, n, args[0])) return false;
        pending_release_.push_back(log);
        if (!Binary(AluVectorOpcode::kMul, product, n, values_[log], args[1])) return false;
        pending_release_.push_back(product);
        return PerComponent(AluScalarOpcode::kExp, id, n, values_[product]);
      }
      case GLSLstd450Length:
      case GLSLstd450Distance:
      case GLSLstd450Normalize: {
        // sqrt(v . v) of v, or of a - b; v rsqrt(v . v)
        if (!need(in[3] == GLSLstd450Distance ? 2 : 1)) return false;
        std::optional<Location> v = args[0];
        if (in[3] == GLSLstd450Distance) {
          const std::optional<Location> negated = Negated(args[1]);
          const uint32_t difference = ScratchId();
          if (!negated || !Binary(AluVectorOpcode::kAdd, difference, args[0].components, args[0], *negated)) return false;
          pending_release_.push_back(difference);
          v = values_[difference];
        }
        if (v->components == 1 && in[3] != GLSLstd450Normalize) {
          const std::optional<Location> negated = Negated(*v);
          return negated && Binary(AluVectorOpcode::kMax, id, 1, *v, *negated);
        }
        const uint32_t square = ScratchId();
        if (!Dot(square, *v, *v)) return false;
        pending_release_.push_back(square);
        if (in[3] != GLSLstd450Normalize) return PerComponent(AluScalarOpcode::kSqrt, id, 1, values_[square]);
        const uint32_t inverse = ScratchId();
        if (!PerComponent(AluScalarOpcode::kRsq, inverse, 1, values_[square])) return false;
        pending_release_.push_back(inverse);
        return Binary(AluVectorOpcode::kMul, id, n, *v, Broadcast(values_[inverse], n));
      }
      case GLSLstd450Cross: {
        // a.yzx b.zxy - a.zxy b.yzx
        if (!need(2) || n != 3) return false;
        Location a1 = args[0], b1 = args[1], a2 = args[0], b2 = args[1];
        for (uint32_t c = 0; c < 3; ++c) {
          a1.swizzle[c] = args[0].swizzle[(c + 1) % 3];
          b1.swizzle[c] = args[1].swizzle[(c + 2) % 3];
          a2.swizzle[c] = args[0].swizzle[(c + 2) % 3];
          b2.swizzle[c] = args[1].swizzle[(c + 1) % 3];
        }
        const std::optional<Location> first = Scratch(3);
        if (!first) return false;
        std::string s[5];
        Emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(first->index, 0b0111), {a1.Source(s[0]), b1.Source(s[1])}));
        const std::optional<Location> d = Define(id, 3);
        if (!d) return false;
        Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, 0b0111),
                           {a2.Source(s[2]).Neg(), b2.Source(s[3]), first->Source(s[4])}));
        return true;
      }
      case GLSLstd450Reflect: {
        // i - 2 (n . i) n
        const std::optional<Location> minus_two = LiteralRegister({-2.0f});
        if (!need(2) || !minus_two) return false;
        const uint32_t projection = ScratchId(), scaled = ScratchId();
        if (!Dot(projection, args[1], args[0])) return false;
        pending_release_.push_back(projection);
        if (!Binary(AluVectorOpcode::kMul, scaled, 1, values_[projection], *minus_two)) return false;
        pending_release_.push_back(scaled);
        std::string s[3];
        const std::optional<Location> d = Define(id, n);
        if (!d) return false;
        Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1),
                           {args[1].Source(s[0]), Broadcast(values_[scaled], n).Source(s[1]), args[0].Source(s[2])}));
        return true;
      }
      case GLSLstd450SmoothStep: {
        // t t (3 - 2 t) of t = saturate((x - e0) / (e1 - e0))
        const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f}),
                                      minus_two = LiteralRegister({-2.0f}), three = LiteralRegister({3.0f});
        if (!need(3) || !zero || !one || !minus_two || !three) return false;
        const std::optional<Location> low = Negated(args[0]);
        const uint32_t width = ScratchId(), offset = ScratchId(), inverse = ScratchId(), ratio = ScratchId(),
                       floor = ScratchId(), t = ScratchId(), square = ScratchId();
        for (const uint32_t scratch : {width, offset, inverse, ratio, floor, t, square}) pending_release_.push_back(scratch);
        if (!low || !Binary(AluVectorOpcode::kAdd, width, n, args[1], *low) ||
            !Binary(AluVectorOpcode::kAdd, offset, n, args[2], *low) ||
            !PerComponent(AluScalarOpcode::kRcp, inverse, n, values_[width]) ||
            !Binary(AluVectorOpcode::kMul, ratio, n, values_[offset], values_[inverse]) ||
            !Binary(AluVectorOpcode::kMax, floor, n, values_[ratio], Broadcast(*zero, n)) ||
            !Binary(AluVectorOpcode::kMin, t, n, values_[floor], Broadcast(*one, n)) ||
            !Binary(AluVectorOpcode::kMul, square, n, values_[t], values_[t])) {
          return false;
        }
        const uint32_t polynomial = ScratchId();
        pending_release_.push_back(polynomial);
        const std::optional<Location> p = Define(polynomial, n);
        if (!p) return false;
        std::string s[3];
        Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(p->index, (1u << n) - 1),
                           {values_[t].Source(s[0]), Broadcast(*minus_two, n).Source(s[1]), Broadcast(*three, n).Source(s[2])}));
        return Binary(AluVectorOpcode::kMul, id, n, values_[square], *p);
      }
      case GLSLstd450FMix: {
        // x + (y - x) * a
        if (!need(3)) return false;
        const std::optional<Location> negated = Negated(args[0]);
        const uint32_t difference = ScratchId();
        if (!negated || !Binary(AluVectorOpcode::kAdd, difference, n, args[1], *negated)) return false;
        pending_release_.push_back(difference);
        std::string s[3];
        const gt::AluSource a = values_[difference].Source(s[0]), b = args[2].Source(s[1]), c = args[0].Source(s[2]);
        const std::optional<Location> d = Define(id, n);
        if (!d) return false;
        Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1), {a, b, c}));
        return true;
      }
      case GLSLstd450Round:
      case GLSLstd450RoundEven:
      case GLSLstd450Atan:
      case GLSLstd450Tan:
      case GLSLstd450Asin:
      case GLSLstd450Acos:
      case GLSLstd450Sinh:
      case GLSLstd450Cosh:
      case GLSLstd450Tanh: {
        if (!need(1)) return false;
        const std::optional<Location> result = BuiltIntrinsic(in[3], n, args[0]);
        if (!result) return false;
        Bind(id, *result);
        return true;
      }
      case GLSLstd450Atan2: {
        if (!need(2)) return false;
        const std::optional<Location> result = Atan2(args[0], args[1], n);
        if (!result) return false;
        Bind(id, *result);
        return true;
      }
      case GLSLstd450FaceForward:
      case GLSLstd450Refract: {
        if (!need(3)) return false;
        const std::optional<Location> result =
            in[3] == GLSLstd450FaceForward ? FaceForward(args[0], args[1], args[2], n) : Refract(args[0], args[1], args[2], n);
        if (!result) return false;
        Bind(id, *result);
        return true;
      }
      default:
        return Refuse(kShaderErrorProgram, "the intrinsic " + IntrinsicName(in[3]) + " is not supported yet");
    }
  }

  // ---- Intrinsics built of several instructions, each into a value of its own that the
  // instruction being selected gives back at its end.

  std::optional<Location> Temp(AluVectorOpcode op, uint32_t n, std::vector<Location> sources) {
    if (sources.size() == 3) {
      std::optional<Location> third = sources[2];
      if (!WithinConstantReads(sources[0], sources[1], third)) return std::nullopt;
      sources[2] = *third;
    }
    const std::optional<Location> d = Scratch(n);
    if (!d) return std::nullopt;
    std::string st[3];
    const gt::AluDest dest = gt::RegDest(d->index, (1u << n) - 1);
    const gt::AluSource a = sources[0].Source(st[0]);
    if (sources.size() == 1) {
      Emit(gt::VectorAlu(op, dest, {a}));
    } else if (sources.size() == 2) {
      Emit(gt::VectorAlu(op, dest, {a, sources[1].Source(st[1])}));
    } else {
      Emit(gt::VectorAlu(op, dest, {a, sources[1].Source(st[1]), sources[2].Source(st[2])}));
    }
    return d;
  }
  std::optional<Location> ScalarTemp(AluScalarOpcode op, uint32_t n, const Location& a) {
    const uint32_t id = ScratchId();
    if (!PerComponent(op, id, n, a)) return std::nullopt;
    pending_release_.push_back(id);
    return values_[id];
  }
  std::optional<Location> Literal(float value, uint32_t n) {
    const std::optional<Location> l = LiteralRegister({value});
    if (!l) return std::nullopt;
    return Broadcast(*l, n);
  }
  std::optional<Location> AbsoluteValue(const Location& a, uint32_t n) {
    const std::optional<Location> negated = Negated(a);
    if (!negated) return std::nullopt;
    return Temp(AluVectorOpcode::kMax, n, {a, *negated});
  }
  // Where sign >= 0 the value, else the value negated.
  std::optional<Location> WithSignOf(const Location& sign, const Location& value, uint32_t n) {
    const std::optional<Location> negated = Negated(value);
    if (!negated) return std::nullopt;
    return Temp(AluVectorOpcode::kCndGe, n, {sign, value, *negated});
  }
  // Where condition is 0 if_zero, else otherwise.
  std::optional<Location> Choose(const Location& condition, const Location& if_zero, const Location& otherwise, uint32_t n) {
    return Temp(AluVectorOpcode::kCndEq, n, {condition, if_zero, otherwise});
  }
  // angle - value (pi/2 or pi less an angle).
  std::optional<Location> LessFrom(float angle, const Location& value, uint32_t n) {
    const std::optional<Location> a = Literal(angle, n), negated = Negated(value);
    if (!a || !negated) return std::nullopt;
    return Temp(AluVectorOpcode::kAdd, n, {*a, *negated});
  }

  // atan of z in [0, 1]: z times a polynomial in z^2 (within 2e-8 of it).
  std::optional<Location> AtanOfUnit(const Location& z, uint32_t n) {
    static constexpr float kCoefficients[] = {0.0028662257f,  -0.0161657367f, 0.0429096138f,  -0.0752896400f, 0.1065626393f,
                                              -0.1420889944f, 0.1999355085f,  -0.3333314528f, 1.0f};
    const std::optional<Location> square = Temp(AluVectorOpcode::kMul, n, {z, z});
    std::optional<Location> q = Literal(kCoefficients[0], n);
    if (!square || !q) return std::nullopt;
    for (size_t k = 1; k < std::size(kCoefficients); ++k) {
      const std::optional<Location> c = Literal(kCoefficients[k], n);
      if (!c || !(q = Temp(AluVectorOpcode::kMad, n, {*q, *square, *c}))) return std::nullopt;
    }
    return Temp(AluVectorOpcode::kMul, n, {z, *q});
  }

  // atan2(y, x): the angle of the smaller part over the larger, turned into its octant.
  std::optional<Location> Atan2(const Location& y, const Location& x, uint32_t n) {
    constexpr float kHalfPi = 1.57079632679f, kPi = 3.14159265359f;
    const std::optional<Location> ax = AbsoluteValue(x, n), ay = ax ? AbsoluteValue(y, n) : std::nullopt;
    if (!ay) return std::nullopt;
    const std::optional<Location> larger = Temp(AluVectorOpcode::kMax, n, {*ax, *ay});
    const std::optional<Location> smaller = larger ? Temp(AluVectorOpcode::kMin, n, {*ax, *ay}) : std::nullopt;
    const std::optional<Location> inverse = smaller ? ScalarTemp(AluScalarOpcode::kRcp, n, *larger) : std::nullopt;
    const std::optional<Location> z = inverse ? Temp(AluVectorOpcode::kMul, n, {*smaller, *inverse}) : std::nullopt;
    const std::optional<Location> angle = z ? AtanOfUnit(*z, n) : std::nullopt;
    const std::optional<Location> steep = angle ? Temp(AluVectorOpcode::kSgt, n, {*ay, *ax}) : std::nullopt;
    const std::optional<Location> complement = steep ? LessFrom(kHalfPi, *angle, n) : std::nullopt;
    const std::optional<Location> first = complement ? Choose(*steep, *angle, *complement, n) : std::nullopt;
    const std::optional<Location> back = first ? LessFrom(kPi, *first, n) : std::nullopt;
    const std::optional<Location> half = back ? Temp(AluVectorOpcode::kCndGe, n, {x, *first, *back}) : std::nullopt;
    return half ? WithSignOf(y, *half, n) : std::nullopt;
  }

  // sqrt(1 - x x), of asin and acos.
  std::optional<Location> CoSine(const Location& x, uint32_t n) {
    const std::optional<Location> one = Literal(1.0f, n), negated = Negated(x);
    const std::optional<Location> rest = one && negated ? Temp(AluVectorOpcode::kMad, n, {*negated, x, *one}) : std::nullopt;
    return rest ? ScalarTemp(AluScalarOpcode::kSqrt, n, *rest) : std::nullopt;
  }

  std::optional<Location> BuiltIntrinsic(uint32_t instruction, uint32_t n, const Location& x) {
    constexpr float kHalfPi = 1.57079632679f, kLog2E = 1.44269504f, kTanhBound = 10.0f;
    switch (instruction) {
      case GLSLstd450Round:
      case GLSLstd450RoundEven: {
        // Halves to even, of |x| (where floor and the fraction are exact), with x's sign.
        const std::optional<Location> ax = AbsoluteValue(x, n), half = Literal(0.5f, n), two = Literal(2.0f, n);
        if (!ax || !half || !two) return std::nullopt;
        const std::optional<Location> whole = Temp(AluVectorOpcode::kFloor, n, {*ax});
        const std::optional<Location> fraction = whole ? Temp(AluVectorOpcode::kFrc, n, {*ax}) : std::nullopt;
        const std::optional<Location> up = fraction ? Temp(AluVectorOpcode::kSgt, n, {*fraction, *half}) : std::nullopt;
        const std::optional<Location> tie = up ? Temp(AluVectorOpcode::kSeq, n, {*fraction, *half}) : std::nullopt;
        const std::optional<Location> halved = tie ? Temp(AluVectorOpcode::kMul, n, {*whole, *half}) : std::nullopt;
        const std::optional<Location> odd_half = halved ? Temp(AluVectorOpcode::kFrc, n, {*halved}) : std::nullopt;
        const std::optional<Location> odd = odd_half ? Temp(AluVectorOpcode::kMul, n, {*odd_half, *two}) : std::nullopt;
        const std::optional<Location> nearest = odd ? Temp(AluVectorOpcode::kAdd, n, {*whole, *up}) : std::nullopt;
        const std::optional<Location> even = nearest ? Temp(AluVectorOpcode::kMad, n, {*tie, *odd, *nearest}) : std::nullopt;
        return even ? WithSignOf(x, *even, n) : std::nullopt;
      }
      case GLSLstd450Atan: {
        // atan(min(|x|, 1/|x|)), from pi/2 where |x| > 1, with x's sign.
        const std::optional<Location> ax = AbsoluteValue(x, n), one = Literal(1.0f, n);
        if (!ax || !one) return std::nullopt;
        const std::optional<Location> inverse = ScalarTemp(AluScalarOpcode::kRcp, n, *ax);
        const std::optional<Location> z = inverse ? Temp(AluVectorOpcode::kMin, n, {*ax, *inverse}) : std::nullopt;
        const std::optional<Location> angle = z ? AtanOfUnit(*z, n) : std::nullopt;
        const std::optional<Location> beyond = angle ? Temp(AluVectorOpcode::kSgt, n, {*ax, *one}) : std::nullopt;
        const std::optional<Location> complement = beyond ? LessFrom(kHalfPi, *angle, n) : std::nullopt;
        const std::optional<Location> chosen = complement ? Choose(*beyond, *angle, *complement, n) : std::nullopt;
        return chosen ? WithSignOf(x, *chosen, n) : std::nullopt;
      }
      case GLSLstd450Tan: {
        const std::optional<Location> sine = ScalarTemp(AluScalarOpcode::kSin, n, x);
        const std::optional<Location> cosine = sine ? ScalarTemp(AluScalarOpcode::kCos, n, x) : std::nullopt;
        const std::optional<Location> inverse = cosine ? ScalarTemp(AluScalarOpcode::kRcp, n, *cosine) : std::nullopt;
        return inverse ? Temp(AluVectorOpcode::kMul, n, {*sine, *inverse}) : std::nullopt;
      }
      case GLSLstd450Asin:
      case GLSLstd450Acos: {
        const std::optional<Location> other = CoSine(x, n);
        if (!other) return std::nullopt;
        return instruction == GLSLstd450Asin ? Atan2(x, *other, n) : Atan2(*other, x, n);
      }
      default: {
        // sinh, cosh and tanh of e^x and e^-x; tanh's x within +-10, where it is +-1 in floats.
        std::optional<Location> v = x;
        if (instruction == GLSLstd450Tanh) {
          const std::optional<Location> low = Literal(-kTanhBound, n), high = Literal(kTanhBound, n);
          const std::optional<Location> floor = low && high ? Temp(AluVectorOpcode::kMax, n, {x, *low}) : std::nullopt;
          if (!floor || !(v = Temp(AluVectorOpcode::kMin, n, {*floor, *high}))) return std::nullopt;
        }
        const std::optional<Location> scale = Literal(kLog2E, n), half = Literal(0.5f, n);
        const std::optional<Location> power = scale && half ? Temp(AluVectorOpcode::kMul, n, {*v, *scale}) : std::nullopt;
        const std::optional<Location> e = power ? ScalarTemp(AluScalarOpcode::kExp, n, *power) : std::nullopt;
        const std::optional<Location> inverse = e ? ScalarTemp(AluScalarOpcode::kRcp, n, *e) : std::nullopt;
        const std::optional<Location> negated = inverse ? Negated(*inverse) : std::nullopt;
        const std::optional<Location> sum = negated ? Temp(AluVectorOpcode::kAdd, n, {*e, *inverse}) : std::nullopt;
        const std::optional<Location> difference = sum ? Temp(AluVectorOpcode::kAdd, n, {*e, *negated}) : std::nullopt;
        if (!difference) return std::nullopt;
        if (instruction == GLSLstd450Tanh) {
          const std::optional<Location> over = ScalarTemp(AluScalarOpcode::kRcp, n, *sum);
          return over ? Temp(AluVectorOpcode::kMul, n, {*difference, *over}) : std::nullopt;
        }
        return Temp(AluVectorOpcode::kMul, n, {instruction == GLSLstd450Sinh ? *difference : *sum, *half});
      }
    }
  }

  // faceforward(n, i, nref): n where nref . i < 0, else -n.
  std::optional<Location> FaceForward(const Location& normal, const Location& incident, const Location& reference, uint32_t n) {
    const uint32_t product = ScratchId();
    if (!Dot(product, reference, incident)) return std::nullopt;
    pending_release_.push_back(product);
    const std::optional<Location> negated = Negated(normal);
    if (!negated) return std::nullopt;
    return Temp(AluVectorOpcode::kCndGe, n, {Broadcast(values_[product], n), *negated, normal});
  }

  // refract(i, n, eta): eta i - (eta (n . i) + sqrt(k)) n of k = 1 - eta^2 (1 - (n . i)^2), 0 where k < 0.
  std::optional<Location> Refract(const Location& incident, const Location& normal, const Location& eta, uint32_t n) {
    const uint32_t product = ScratchId();
    if (!Dot(product, normal, incident)) return std::nullopt;
    pending_release_.push_back(product);
    const Location d = Broadcast(values_[product], 1), e = Broadcast(eta, 1);
    const std::optional<Location> one = Literal(1.0f, 1), zero = Literal(0.0f, n);
    const std::optional<Location> minus_d = one && zero ? Negated(d) : std::nullopt;
    const std::optional<Location> rest = minus_d ? Temp(AluVectorOpcode::kMad, 1, {*minus_d, d, *one}) : std::nullopt;
    const std::optional<Location> e2 = rest ? Temp(AluVectorOpcode::kMul, 1, {e, e}) : std::nullopt;
    const std::optional<Location> minus_e2 = e2 ? Negated(*e2) : std::nullopt;
    const std::optional<Location> k = minus_e2 ? Temp(AluVectorOpcode::kMad, 1, {*minus_e2, *rest, *one}) : std::nullopt;
    const std::optional<Location> root = k ? ScalarTemp(AluScalarOpcode::kSqrt, 1, *k) : std::nullopt;
    const std::optional<Location> m = root ? Temp(AluVectorOpcode::kMad, 1, {e, d, *root}) : std::nullopt;
    const std::optional<Location> scaled = m ? Temp(AluVectorOpcode::kMul, n, {incident, Broadcast(e, n)}) : std::nullopt;
    const std::optional<Location> minus_m = scaled ? Negated(Broadcast(*m, n)) : std::nullopt;
    const std::optional<Location> bent = minus_m ? Temp(AluVectorOpcode::kMad, n, {*minus_m, normal, *scaled}) : std::nullopt;
    return bent ? Temp(AluVectorOpcode::kCndGe, n, {Broadcast(*k, n), bent.value(), *zero}) : std::nullopt;
  }

  bool Shuffle(const SpirvInstruction& in) {
    std::optional<std::vector<GatherPart>> from = Parts(in[2]);
    const std::optional<std::vector<GatherPart>> b = Parts(in[3]);
    if (!from || !b) return false;
    from->insert(from->end(), b->begin(), b->end());
    const uint32_t n = in.count - 4;
    if (n == 0 || n > 4) return Refuse(kShaderErrorProgram, "a shuffle not supported yet");
    std::vector<GatherPart> parts;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t c = in[4 + i];
      if (c == kUndefinedShuffleComponent) parts.push_back(std::nullopt);
      else if (c < from->size()) parts.push_back((*from)[c]);
      else return Refuse(kShaderErrorProgram, "a shuffle component out of range");
    }
    return Gather(in[1], parts);
  }

  bool Construct(const SpirvInstruction& in) {
    if (types_[in[0]].op == spv::OpTypeArray && in.count >= 2) {
      array_composites_[in[1]].assign(in.operands + 2, in.operands + in.count);
      return true;
    }
    std::vector<GatherPart> parts;
    for (uint32_t i = 2; i < in.count; ++i) {
      const std::optional<std::vector<GatherPart>> a = Parts(in[i]);
      if (!a) return false;
      parts.insert(parts.end(), a->begin(), a->end());
    }
    if (parts.empty() || parts.size() > 4) return Refuse(kShaderErrorProgram, "a composite not supported yet");
    return Gather(in[1], parts);
  }

  // A value's components to gather from; none defined when the module leaves it undefined.
  std::optional<std::vector<GatherPart>> Parts(uint32_t id) {
    if (auto u = undefined_.find(id); u != undefined_.end()) {
      if (u->second == 0) {
        Refuse(kShaderErrorProgram, "an undefined value that is not a number");
        return std::nullopt;
      }
      return std::vector<GatherPart>(u->second);
    }
    const std::optional<Location> a = Value(id);
    if (!a) return std::nullopt;
    std::vector<GatherPart> parts;
    for (uint32_t c = 0; c < a->components; ++c) parts.push_back(std::pair{*a, c});
    return parts;
  }

  // A value from components of others: free when they are of one register, else one move per run
  // of components that share a register. An undefined component reads what the first defined one
  // reads (in its move), so that it costs nothing and no component is left unwritten.
  bool Gather(uint32_t id, const std::vector<GatherPart>& parts) {
    const auto defined = std::find_if(parts.begin(), parts.end(), [](const GatherPart& p) { return p.has_value(); });
    if (defined == parts.end()) {
      const std::optional<Location> zero = LiteralRegister(std::vector<float>(parts.size(), 0.0f));
      if (!zero) return false;
      Bind(id, *zero);
      return true;
    }
    const Location& first = (*defined)->first;
    bool one_register = true;
    for (const GatherPart& p : parts) {
      one_register = one_register && (!p || (p->first.temp == first.temp && p->first.index == first.index));
    }
    if (one_register) {
      Location l = first;
      const uint8_t any = first.swizzle[(*defined)->second];
      for (uint32_t i = 0; i < parts.size(); ++i) l.swizzle[i] = parts[i] ? parts[i]->first.swizzle[parts[i]->second] : any;
      for (uint32_t i = uint32_t(parts.size()); i < 4; ++i) l.swizzle[i] = l.swizzle[parts.size() - 1];
      l.components = uint32_t(parts.size());
      Bind(id, l);
      return true;
    }
    const std::optional<Location> d = Define(id, uint32_t(parts.size()));
    if (!d) return false;
    std::vector<bool> done(parts.size());
    const size_t first_defined = size_t(defined - parts.begin());
    for (uint32_t i = 0; i < parts.size(); ++i) {
      if (done[i] || !parts[i]) continue;
      Location source = parts[i]->first;
      const uint8_t any = source.swizzle[parts[i]->second];
      uint32_t mask = 0;
      for (uint32_t j = 0; j < parts.size(); ++j) {
        if (done[j]) continue;
        if (parts[j]) {
          const Location& l = parts[j]->first;
          if (l.temp != source.temp || l.index != source.index) continue;
          source.swizzle[j] = l.swizzle[parts[j]->second];
        } else if (i == first_defined) {
          source.swizzle[j] = any;
        } else {
          continue;
        }
        mask |= 1u << j;
        done[j] = true;
      }
      source.components = 4;
      std::string s;
      const gt::AluSource src = source.Source(s);
      Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, mask), {src, src}));
    }
    return true;
  }

  // A named constant, or one component of it.
  // ---- Arrays of temporaries: a run of registers for the whole program, an element at an index
  // the module states its register, at the innermost loop's counter from 0 r[first+aL] (registers
  // are relative to aL only). Loads copy the element, so a later store cannot change them.

  bool PlaceLocalArrays() {
    for (auto& [id, array] : local_arrays_) {
      for (uint32_t k = 0; k < array.length; ++k) {
        const std::optional<uint32_t> r = AllocateRegister();
        if (!r) return false;
        if (k == 0) array.first_register = *r;
        if (*r != array.first_register + k) return Refuse(kShaderErrorLimit, "no run of registers left for an array");
        ++register_users_[*r];
      }
    }
    return true;
  }

  bool LocalAccess(const SpirvInstruction& in, const ConstantArray& array) {
    if (in.count < 4 || in.count > 5) return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
    LocalElement element{array.first_register, array.components, false, std::nullopt};
    const auto [moved, offset] = IndexBase(in[3]);
    if (auto index = integers_.find(in[3]); index != integers_.end()) {
      if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of temporaries");
      element.first_register += index->second;
    } else if (const ActiveLoop* loop = CounterLoop(moved); loop && loop == InnermostLoop() && !loop->down_from) {
      const std::optional<uint32_t> first = MovedRegister(array.first_register, offset, kGpuShaderMaxRegisters);
      if (!first) return false;
      element.first_register = *first;
      element.relative = true;
    } else {
      return Refuse(kShaderErrorProgram, "an array of temporaries indexed by a value other than the innermost loop's "
                                         "counter from 0 (registers are relative to aL only)");
    }
    if (in.count == 5) {
      auto component = integers_.find(in[4]);
      if (component == integers_.end() || component->second >= array.components) {
        return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
      }
      element.component = component->second;
    }
    local_pointers_[in[1]] = element;
    return true;
  }

  bool LocalLoad(uint32_t id, const LocalElement& element) {
    const uint32_t n = element.component ? 1 : element.components;
    std::string swizzle = "xyzw";
    if (element.component) swizzle.assign(4, "xyzw"[*element.component]);
    gt::AluSource source{true, element.first_register, swizzle};
    if (element.relative) source = source.Rel();
    const std::optional<Location> d = Define(id, n);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << n) - 1), {source, source}));
    return true;
  }

  // A store of an element or component, or of the whole array from its composite.
  bool LocalStore(const SpirvInstruction& in) {
    std::vector<std::pair<LocalElement, uint32_t>> writes;  // where, and the value
    if (auto array = local_arrays_.find(in[0]); array != local_arrays_.end()) {
      auto composite = array_composites_.find(in[1]);
      if (composite == array_composites_.end() || composite->second.size() != array->second.length) {
        return Refuse(kShaderErrorProgram, "a store of a whole array not supported yet");
      }
      for (uint32_t k = 0; k < array->second.length; ++k) {
        writes.push_back({{array->second.first_register + k, array->second.components, false, std::nullopt}, composite->second[k]});
      }
    } else {
      writes.push_back({local_pointers_[in[0]], in[1]});
    }
    for (const auto& [element, value_id] : writes) {
      std::optional<Location> value = Value(value_id);
      if (!value) return false;
      const uint32_t mask = element.component ? 1u << *element.component : (1u << element.components) - 1;
      if (element.component) value = Broadcast(*value, 4);
      std::string sv;
      const gt::AluSource source = value->Source(sv);
      gt::AluDest dest = gt::RegDest(element.first_register, mask);
      dest.relative = element.relative;
      Emit(gt::VectorAlu(AluVectorOpcode::kMax, dest, {source, source}));
    }
    return true;
  }

  bool AccessChain(const SpirvInstruction& in) {
    if (auto local = local_arrays_.find(in[2]); local != local_arrays_.end()) return LocalAccess(in, local->second);
    if (in[2] == uniform_block_ && uniform_block_ != 0 && in.count >= 4) {
      auto member = integers_.find(in[3]);
      if (auto array = member == integers_.end() ? array_members_.end() : array_members_.find(member->second);
          array != array_members_.end()) {
        return ArrayAccess(in, array->second);
      }
      if (auto matrices = member == integers_.end() ? matrix_arrays_.end() : matrix_arrays_.find(member->second);
          matrices != matrix_arrays_.end()) {
        return MatrixArrayAccess(in, matrices->second);
      }
    }
    const bool component = in.count == 5;
    if (in[2] != uniform_block_ || uniform_block_ == 0 || (in.count != 4 && !component) || !integers_.count(in[3]) ||
        (component && !integers_.count(in[4]))) {
      return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
    }
    const uint32_t member = integers_[in[3]];
    if (auto b = bool_members_.find(member); b != bool_members_.end() && !component) {
      bool_pointers_[in[1]] = b->second;
      return true;
    }
    if (auto i = int_members_.find(member); i != int_members_.end()) {
      // The count of a loop over the loop constant: its x.
      const bool x = !component ? types_[types_[in[0]].element].op == spv::OpTypeInt : integers_[in[4]] == 0;
      if (!x) return Refuse(kShaderErrorProgram, "int constants other than a loop's count are not supported yet");
      int_pointers_[in[1]] = i->second;
      return true;
    }
    if (auto matrix = matrix_members_.find(member); matrix != matrix_members_.end()) {
      return MatrixAccess(in, matrix->second, component);
    }
    auto it = uniform_members_.find(member);
    if (it == uniform_members_.end()) return Refuse(kShaderErrorProgram, "an access past the constants");
    const uint32_t first = it->second % 16 / 4 + (component ? integers_[in[4]] : 0);
    const uint32_t components = types_[types_[in[0]].element].components;
    if (components == 0 || first + components > 4) return Refuse(kShaderErrorProgram, "an access past a constant");
    Location l{false, it->second / 16, {0, 1, 2, 3}, components};
    for (uint32_t i = 0; i < 4; ++i) l.swizzle[i] = uint8_t(std::min(3u, first + i));
    constant_pointers_[in[1]] = l;
    return true;
  }

  // The whole matrix, or one SPIR-V column of one kept a register to a column.
  bool MatrixAccess(const SpirvInstruction& in, const Matrix& matrix, bool column) {
    if (!column) {
      matrix_pointers_[in[1]] = matrix;
      return true;
    }
    const uint32_t index = integers_[in[4]];
    if (matrix.row_major || index >= matrix.columns) return Refuse(kShaderErrorProgram, "a matrix column not supported yet");
    constant_pointers_[in[1]] = Location{false, matrix.first_register + index, {0, 1, 2, 3}, matrix.rows};
    return true;
  }

  // One register of a matrix, its first n components.
  static Location MatrixRegister(const Matrix& matrix, uint32_t r, uint32_t n) {
    return Location{false, matrix.first_register + r, {0, 1, 2, 3}, n};
  }

  // M * v and v * M in SPIR-V's terms: a dot product per result component where a register holds
  // what the product dots against, else a sum of the registers scaled by v's components.
  bool MatrixProduct(const SpirvInstruction& in, uint32_t n) {
    const bool vector_first = in.op == spv::OpVectorTimesMatrix;
    auto matrix = matrices_.find(in[vector_first ? 3 : 2]);
    const std::optional<Location> v = Value(in[vector_first ? 2 : 3]);
    if (matrix == matrices_.end()) return Refuse(kShaderErrorProgram, "a product with a matrix that is not a constant");
    if (!v) return false;
    const Matrix& m = matrix->second;
    // Row-major registers dot against v in M * v; column-major ones in v * M.
    const bool dots = m.row_major != vector_first;
    const uint32_t width = v->components;
    if (dots && width < 3) return Refuse(kShaderErrorProgram, "a product with rows of two components is not supported yet");
    // A matrix at an index known when drawing reads its registers relative to a0.
    if (m.address && !SetMatrixAddress(m)) return false;
    const auto matrix_register = [&](uint32_t r, uint32_t components, std::string& storage) {
      const gt::AluSource source = MatrixRegister(m, r, components).Source(storage);
      return m.address ? source.Rel() : source;
    };
    const auto emit = [&](ucode::AluInstruction alu) { Emit(m.address ? gt::ConstantsRelativeToA0(alu) : alu); };
    const std::optional<Location> d = Define(in[1], n);
    if (!d) return false;
    std::string sv;
    const gt::AluSource source_v = v->Source(sv);
    if (dots) {
      for (uint32_t k = 0; k < n; ++k) {
        std::string sr;
        const gt::AluSource row = matrix_register(k, width, sr);
        emit(gt::VectorAlu(width == 4 ? AluVectorOpcode::kDp4 : AluVectorOpcode::kDp3, gt::RegDest(d->index, 1u << k),
                           {row, source_v}));
      }
      return true;
    }
    const uint32_t mask = (1u << n) - 1;
    for (uint32_t k = 0; k < width; ++k) {
      std::string sr, sb, sa;
      const gt::AluSource scaled = matrix_register(k, n, sr);
      Location component = *v;
      component.swizzle.fill(v->swizzle[k]);
      const gt::AluSource by = component.Source(sb);
      if (k == 0) {
        emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(d->index, mask), {scaled, by}));
      } else {
        const gt::AluSource sum = Location{true, d->index, {0, 1, 2, 3}, n}.Source(sa);
        emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, mask), {scaled, by, sum}));
      }
    }
    return true;
  }

  bool Load(const SpirvInstruction& in) {
    const uint32_t pointer = in[2];
    if (auto m = matrix_pointers_.find(pointer); m != matrix_pointers_.end()) {
      if (m->second.address) return LoadRelativeMatrix(in[1], m->second);
      matrices_[in[1]] = m->second;
      return true;
    }
    if (auto c = constant_pointers_.find(pointer); c != constant_pointers_.end()) {
      Bind(in[1], c->second);
      return true;
    }
    if (auto r = relative_pointers_.find(pointer); r != relative_pointers_.end()) return RelativeLoad(in[1], r->second);
    if (auto l = local_pointers_.find(pointer); l != local_pointers_.end()) return LocalLoad(in[1], l->second);
    if (local_arrays_.count(pointer)) return Refuse(kShaderErrorProgram, "a load of a whole array not supported yet");
    if (auto s = samplers_.find(pointer); s != samplers_.end()) {
      sampler_values_[in[1]] = s->second;
      return true;
    }
    if (auto b = bool_pointers_.find(pointer); b != bool_pointers_.end()) {
      bool_loads_[in[1]] = b->second;
      return true;
    }
    if (auto i = int_pointers_.find(pointer); i != int_pointers_.end()) {
      int_loads_[in[1]] = i->second;
      return true;
    }
    if (sampler_states_.count(pointer)) return true;
    auto io = interface_.find(pointer);
    if (io == interface_.end() || io->second.storage != spv::StorageClassInput) {
      return Refuse(kShaderErrorProgram, "a load of a kind not supported yet");
    }
    if (type_ == kGpuShaderTypePixel && PixelParameter(io->second)) return ParameterInput(in[1], io->second);
    if (io->second.builtin) return Refuse(kShaderErrorProgram, "system-value inputs other than VPOS and VFACE are not supported yet");
    return type_ == kGpuShaderTypeVertex ? VertexInput(in[1], io->second) : PixelInput(in[1], io->second);
  }

  std::optional<uint8_t> DeclarationUsage(const std::string& word) {
    static const std::map<std::string, uint8_t> kUsages = {
        {"POSITION", kUsagePosition}, {"NORMAL", kUsageNormal},         {"TEXCOORD", kUsageTexcoord},
        {"TANGENT", kUsageTangent},   {"BINORMAL", kUsageBinormal},     {"COLOR", kUsageColor},
        {"BLENDWEIGHT", kUsageBlendWeight}, {"BLENDINDICES", kUsageBlendIndices}};
    auto it = kUsages.find(word);
    if (it == kUsages.end()) return std::nullopt;
    return it->second;
  }

  // A vertex element into a register, through a fetch the library points at the bound declaration.
  bool VertexInput(uint32_t id, const Interface& io) {
    const auto [word, index] = SplitSemantic(io.semantic);
    const std::optional<uint8_t> usage = DeclarationUsage(word);
    if (!usage || index >= kSemanticIndexBound) return Refuse(kShaderErrorProgram, "a vertex input without a declaration usage: " + io.semantic);
    if (inputs_.size() == kGpuShaderMaxInputs) return Refuse(kShaderErrorLimit, "more than 32 vertex inputs");
    const std::optional<Location> d = Define(id, io.components);
    if (!d) return false;
    static constexpr graphics::xenos::VertexFormat kFormats[] = {
        graphics::xenos::VertexFormat::k_32_FLOAT, graphics::xenos::VertexFormat::k_32_32_FLOAT,
        graphics::xenos::VertexFormat::k_32_32_32_FLOAT, graphics::xenos::VertexFormat::k_32_32_32_32_FLOAT};
    const uint32_t offset = uint32_t(inputs_.size()) * 4;
    inputs_.push_back({uint32_t(slots_.size()), *usage, uint8_t(index)});
    Emit(gt::VertexFetch({.dest = d->index,
                          .dest_swizzle = std::string_view("xyzw").substr(0, io.components),
                          .src = kVertexIndexRegister,
                          .const_index = kLastVertexFetch / kFetchesPerConstant,
                          .const_select = kLastVertexFetch % kFetchesPerConstant,
                          .format = kFormats[io.components - 1],
                          .offset = int32_t(offset)}));
    return true;
  }

  // TEXCOORDn is interpolator n, COLORn interpolator 8 + n: both stages place them alike.
  std::optional<uint32_t> Interpolator(const std::string& semantic) {
    const auto [word, index] = SplitSemantic(semantic);
    if (word == "TEXCOORD" && index < kInterpolatorCount / 2) return index;
    if (word == "COLOR" && index < kInterpolatorCount / 2) return kInterpolatorCount / 2 + index;
    Refuse(kShaderErrorProgram, "an interpolated value without a TEXCOORD or COLOR semantic: " + semantic);
    return std::nullopt;
  }

  // The pixel's position (VPOS) and face (VFACE, or SV_IsFrontFace's bool) come from the register
  // the GPU writes them to: x the column with the sign set on back faces, y the row.
  enum class Parameter { kNone, kPosition, kCentre, kFace, kFrontFacing };
  static Parameter PixelParameterOf(const Interface& io) {
    const std::string word = SplitSemantic(io.semantic).first;
    if (io.builtin == spv::BuiltInFrontFacing) return Parameter::kFrontFacing;
    if (io.builtin == spv::BuiltInFragCoord) return Parameter::kCentre;
    if (io.builtin) return Parameter::kNone;
    if (word == "VPOS") return Parameter::kPosition;
    if (word == "VFACE") return Parameter::kFace;
    return Parameter::kNone;
  }
  static bool PixelParameter(const Interface& io) { return PixelParameterOf(io) != Parameter::kNone; }

  bool ParameterInput(uint32_t id, const Interface& io) {
    const Location parameters{true, *parameter_register_, {0, 1, 2, 3}, 4};
    std::string sp;
    const gt::AluSource p = parameters.Source(sp);
    if (PixelParameterOf(io) == Parameter::kCentre) {
      // SV_Position: the pixel's centre; the GPU gives no depth or w with it.
      if (!ReadsOnlyTwoComponents(id)) {
        return Refuse(kShaderErrorProgram, "SV_Position's z or w in a pixel program (the GPU gives the pixel's x and y only)");
      }
      const std::optional<Location> half = LiteralRegister({0.5f});
      const std::optional<Location> d = half ? Define(id, 4) : std::nullopt;
      if (!d) return false;
      std::string sh;
      Emit(gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(d->index, 0b0011), {p.Abs(), Broadcast(*half, 4).Source(sh)}));
      return true;
    }
    if (PixelParameterOf(io) == Parameter::kPosition) {
      // Both without their signs (the row has one for points only).
      if (io.components > 2) return Refuse(kShaderErrorProgram, "a VPOS of more than two components");
      const std::optional<Location> d = Define(id, io.components);
      if (!d) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << io.components) - 1), {p.Abs(), p.Abs()}));
      return true;
    }
    // The column's sign, also of a zero: 1 / x keeps it in its infinities.
    if (io.components != 1) return Refuse(kShaderErrorProgram, "a VFACE of more than one component");
    const std::optional<Location> zero = LiteralRegister({0.0f});
    if (!zero) return false;
    const uint32_t reciprocal = ScratchId();
    const std::optional<Location> r = Define(reciprocal, 1);
    if (!r) return false;
    pending_release_.push_back(reciprocal);
    Emit(gt::ScalarAlu(AluScalarOpcode::kRcp, gt::RegDest(r->index, 1), {true, *parameter_register_, "x"}));
    std::string sr, sz;
    const gt::AluSource rs = Broadcast(*r, 1).Source(sr), zs = Broadcast(*zero, 1).Source(sz);
    if (PixelParameterOf(io) == Parameter::kFrontFacing) {
      const std::optional<Location> d = Define(id, 1);
      if (!d) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kSge, gt::RegDest(d->index, 1), {rs, zs}));
      return true;
    }
    // VFACE: 1.0 for a front face, -1.0 for a back one.
    const std::optional<Location> two = LiteralRegister({2.0f}), minus_one = LiteralRegister({-1.0f});
    if (!two || !minus_one) return false;
    const uint32_t front = ScratchId();
    const std::optional<Location> f = Define(front, 1);
    if (!f) return false;
    pending_release_.push_back(front);
    Emit(gt::VectorAlu(AluVectorOpcode::kSge, gt::RegDest(f->index, 1), {rs, zs}));
    const std::optional<Location> d = Define(id, 1);
    if (!d) return false;
    std::string sf, st, sm;
    Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, 1),
                       {Broadcast(*f, 1).Source(sf), Broadcast(*two, 1).Source(st), Broadcast(*minus_one, 1).Source(sm)}));
    return true;
  }

  // Whether the module reads only x and y of a value: extracts of them and shuffles choosing them.
  bool ReadsOnlyTwoComponents(uint32_t id) const {
    for (const SpirvInstruction& in : body_) {
      if (in.op == spv::OpLoad && in[1] == id) continue;  // its definition
      bool reads = false;
      for (uint32_t i = 0; i < in.count; ++i) reads = reads || in[i] == id;
      if (!reads) continue;
      if (in.op == spv::OpCompositeExtract && in.count == 4 && in[2] == id && in[3] < 2) continue;
      // A shuffle of the value with itself or with another after it (whose components start at 4).
      if (in.op != spv::OpVectorShuffle || in[2] != id) return false;
      for (uint32_t i = 4; i < in.count; ++i) {
        const uint32_t c = in[i];
        const bool from_second = c >= 4 && c != kUndefinedShuffleComponent;
        if ((c < 4 && c >= 2) || (from_second && in[3] == id && c - 4 >= 2)) return false;
      }
    }
    return true;
  }

  bool PixelInput(uint32_t id, const Interface& io) {
    const std::optional<uint32_t> interpolator = Interpolator(io.semantic);
    if (!interpolator) return false;
    Bind(id, Location{true, *interpolator, {0, 1, 2, 3}, io.components});
    return true;
  }

  bool Store(const SpirvInstruction& in) {
    if (local_arrays_.count(in[0]) || local_pointers_.count(in[0])) return LocalStore(in);
    auto io = interface_.find(in[0]);
    if (io == interface_.end() || io->second.storage != spv::StorageClassOutput) {
      return Refuse(kShaderErrorProgram, "a store of a kind not supported yet");
    }
    const std::optional<Location> value = Value(in[1]);
    if (!value) return false;
    const auto [word, index] = SplitSemantic(io->second.semantic);
    const bool position = (io->second.builtin && *io->second.builtin == spv::BuiltInPosition) ||
                          word == "POSITION" || word == "SV_POSITION";
    const bool depth = (io->second.builtin && *io->second.builtin == spv::BuiltInFragDepth) || word == "DEPTH" ||
                       word == "SV_DEPTH";
    uint32_t export_register = 0;
    const bool point_size = (io->second.builtin && *io->second.builtin == spv::BuiltInPointSize) || word == "PSIZE";
    if (type_ == kGpuShaderTypeVertex) {
      if (position) {
        export_register = uint32_t(ucode::ExportRegister::kVSPosition);
      } else if (point_size) {
        // x of the point-size export: its other components are the edge flag and the vertex kill.
        if (value->components != 1) return Refuse(kShaderErrorProgram, "a point size that is not one float");
        export_register = uint32_t(ucode::ExportRegister::kVSPointSizeEdgeFlagKillVertex);
      } else {
        const std::optional<uint32_t> interpolator = Interpolator(io->second.semantic);
        if (!interpolator) return false;
        export_register = *interpolator;
      }
    } else if (depth) {
      export_register = uint32_t(ucode::ExportRegister::kPSDepth);
    } else if ((word == "COLOR" || word == "SV_TARGET") && index < kColorOutputCount) {
      export_register = index;
    } else {
      return Refuse(kShaderErrorProgram, "a pixel output that is not a colour or depth: " + io->second.semantic);
    }
    std::string s;
    const gt::AluSource source = value->Source(s);
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::Export(export_register, (1u << value->components) - 1),
                       {source, source}));
    return true;
  }

  // ---- Output

  ShaderCompileResult Finish() {
    if (slots_.empty()) return Failed();
    // Vertex elements are packed in input order until the library points the fetches at the
    // bound declaration.
    for (gt::Slot& slot : slots_) {
      if (auto* fetch = std::get_if<ucode::VertexFetchInstruction>(&slot.instruction)) {
        fetch->w2.stride = uint32_t(inputs_.size()) * 4;
      }
    }
    if (type_ == kGpuShaderTypePixel) register_count_ = std::max(register_count_, 1u);
    if (!active_loops_.empty()) {
      Refuse(kShaderErrorProgram, "a loop that does not come back to its header");
      return Failed();
    }
    CloseExecRun();
    // Jumps past the last block (or to an empty one at the end) land on an exec of nothing.
    bool exec_past_end = cf_.empty() || cf_.back().target.has_value() || cf_.back().condition.has_value() ||
                         cf_.back().loop != CfItem::Loop::kNone;
    for (const CfItem& item : cf_) {
      exec_past_end = exec_past_end || (item.target && (*item.target == kProgramEnd || block_cf_[*item.target] >= cf_.size()));
    }
    if (exec_past_end) {
      cf_.push_back({slots_.size(), slots_.size(), std::nullopt, std::nullopt, CfItem::Loop::kNone, 0, std::nullopt});
    }
    // Where each item's control-flow instructions begin: an exec names at most six slots.
    std::vector<uint32_t> first_cf(cf_.size());
    uint32_t cf_count = 0;
    for (size_t i = 0; i < cf_.size(); ++i) {
      first_cf[i] = cf_count;
      const size_t slots = cf_[i].end_slot - cf_[i].first_slot;
      cf_count += cf_[i].target || cf_[i].item_target ? 1 : std::max<uint32_t>(1, uint32_t((slots + kExecSlotBound - 1) / kExecSlotBound));
    }
    gt::MicrocodeBuilder builder;
    // An instruction after fetches waits for their results; one at the start of an exec may be
    // reached from any fetch before it.
    bool fetched_before = false;
    std::vector<uint32_t> loop_bodies;
    for (size_t i = 0; i < cf_.size(); ++i) {
      const CfItem& item = cf_[i];
      if (item.loop == CfItem::Loop::kStart) {
        builder.Cf(gt::CfLoopStart(item.loop_constant, first_cf[block_cf_[*item.target]]));
        loop_bodies.push_back(first_cf[i] + 1);
        continue;
      }
      if (item.loop == CfItem::Loop::kEnd) {
        builder.Cf(gt::CfLoopEnd(item.loop_constant, loop_bodies.back(), item.condition.has_value(),
                                 item.condition && item.condition->value));
        loop_bodies.pop_back();
        continue;
      }
      if (item.target || item.item_target) {
        const size_t to = item.item_target        ? *item.item_target
                          : *item.target == kProgramEnd ? cf_.size() - 1
                                                        : block_cf_[*item.target];
        const std::optional<CfCondition>& c = item.condition;
        builder.Cf(gt::CfJump({.target = first_cf[to], .unconditional = !c, .predicated = c && !c->bool_constant,
                               .bool_address = c ? c->bool_constant.value_or(0) : 0, .condition = !c || c->value}));
        continue;
      }
      bool fetched = fetched_before;
      for (size_t k = item.first_slot; k < item.end_slot; ++k) {
        if (slots_[k].is_fetch()) {
          fetched = fetched_before = true;
        } else if (fetched) {
          slots_[k].serialize = true;
          fetched = false;
        }
      }
      size_t first = item.first_slot;
      do {
        const size_t end = std::min(item.end_slot, first + kExecSlotBound);
        const bool last = i + 1 == cf_.size() && end == item.end_slot;
        using gt::ControlFlowOpcode;
        const std::optional<CfCondition>& c = item.condition;
        const ControlFlowOpcode opcode = c && c->bool_constant ? ControlFlowOpcode::kCondExec
                                         : c                   ? ControlFlowOpcode::kCondExecPred
                                         : last                ? ControlFlowOpcode::kExecEnd
                                                               : ControlFlowOpcode::kExec;
        builder.Exec(std::vector<gt::Slot>(slots_.begin() + first, slots_.begin() + end),
                     {.opcode = opcode, .bool_address = c ? c->bool_constant.value_or(0) : 0, .condition = !c || c->value});
        first = end;
      } while (first < item.end_slot);
    }
    gt::CompiledShader shader;
    shader.type = type_;
    shader.register_count = std::max(register_count_, 1u);
    shader.words = builder.Build();
    if (shader.words.size() > kGpuShaderMaxMicrocodeWords) {
      Refuse(kShaderErrorLimit, "more than 12288 microcode words");
      return Failed();
    }
    for (const gt::CompiledShaderInput& input : inputs_) {
      shader.inputs.push_back({builder.SlotWord(input.fetch_word), input.usage, input.usage_index});
    }
    shader.constants = literal_constants_;
    shader.parameter_register = parameter_register_;
    ShaderCompileResult result;
    result.code = gt::CompiledShaderCode(shader);
    result.constant_table = table_;
    for (const auto& [id, binding] : samplers_) {
      ShaderConstantTableEntry entry;
      entry.name = names_.count(id) ? names_[id] : "";
      entry.register_set = ShaderRegisterSet::kSampler;
      entry.register_index = binding;
      result.constant_table.push_back(entry);
    }
    if (result.constant_table.size() > kShaderConstantTableBound) {
      Refuse(kShaderErrorLimit, "more than " + std::to_string(kShaderConstantTableBound) + " named constants");
      return Failed();
    }
    return result;
  }

  const std::vector<uint32_t>& spirv_;
  uint32_t type_;
  std::optional<ShaderCompileError> error_;
  std::unordered_map<uint32_t, Type> types_;
  std::map<std::pair<uint32_t, uint32_t>, std::string> member_names_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> offsets_;
  std::unordered_map<uint32_t, uint32_t> builtins_, bindings_, integers_;
  std::unordered_map<uint32_t, std::string> semantics_, names_;
  std::unordered_map<uint32_t, std::vector<float>> literals_;
  std::unordered_map<uint32_t, std::vector<int32_t>> int_vectors_;
  std::unordered_map<uint32_t, Interface> interface_;
  std::map<uint32_t, uint32_t> samplers_;  // variable -> sampler register
  std::unordered_map<uint32_t, uint32_t> sampler_values_;
  std::set<uint32_t> sampler_states_;
  std::set<uint32_t> volume_fetch_constants_;  // of 3D textures
  std::set<uint32_t> cube_fetch_constants_;    // of cube textures
  std::map<uint32_t, uint32_t> uniform_members_;  // member -> byte offset
  std::set<std::pair<uint32_t, uint32_t>> row_major_members_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> matrix_strides_;
  std::map<uint32_t, Matrix> matrix_members_;
  std::map<uint32_t, MatrixArray> matrix_arrays_;
  std::map<uint32_t, ConstantArray> array_members_;
  std::unordered_map<uint32_t, uint32_t> array_strides_;
  std::unordered_map<uint32_t, Matrix> matrix_pointers_, matrices_;
  uint32_t uniform_block_ = 0;
  std::set<uint32_t> used_constant_registers_;
  std::vector<ShaderConstantTableEntry> table_;
  std::vector<gt::CompiledShaderConstant> literal_constants_;
  std::unordered_map<uint32_t, Location> constant_pointers_;
  std::unordered_map<uint32_t, RelativeElement> relative_pointers_;
  std::map<uint32_t, ConstantArray> local_arrays_;  // arrays of temporaries: their registers
  std::unordered_map<uint32_t, LocalElement> local_pointers_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> array_composites_;  // -> the elements' ids
  std::set<uint32_t> address_indexes_;  // ints made of floats: their whole parts in registers
  std::unordered_map<uint32_t, std::pair<uint32_t, int64_t>> index_offsets_;  // -> the index it moves, and by
  uint32_t functions_ = 0;
  // Blocks in order, the one being selected, and the merges of values at the start of each.
  std::vector<uint32_t> block_order_;
  std::unordered_map<uint32_t, size_t> block_indices_;
  size_t block_index_ = size_t(-1);
  uint32_t block_ = 0;
  bool selection_header_ = false;
  std::unordered_map<uint32_t, std::vector<size_t>> phis_;  // block -> its OpPhi in body_
  std::unordered_map<uint32_t, uint32_t> undefined_;  // -> its components (0: not a number)
  uint32_t selection_merge_ = 0;
  std::unordered_map<uint32_t, uint32_t> branches_;  // block -> the block its unconditional branch goes to
  std::set<std::pair<uint32_t, uint32_t>> conditional_targets_;  // blocks and where their conditional branches go
  std::unordered_map<uint32_t, CfCondition> predicated_arms_;  // block -> the condition it runs under
  std::optional<CfCondition> run_condition_;
  // Bool constants: members -> registers, pointers and loads -> registers, and the conditions made
  // of them; int constants: members -> registers.
  const std::vector<HlslRegisterBinding>& register_bindings_;
  std::map<uint32_t, uint32_t> bool_members_, int_members_;
  std::unordered_map<uint32_t, uint32_t> bool_pointers_, bool_loads_;
  std::unordered_map<uint32_t, CfCondition> bool_conditions_;
  std::unordered_map<uint32_t, uint32_t> int_pointers_, int_loads_, loop_conditions_;
  // Loops: by header; the one being selected, its start among cf_, its counter and the counter's step.
  std::unordered_map<uint32_t, LoopRange> loops_;
  std::vector<ActiveLoop> active_loops_;  // the innermost last
  bool loop_header_ = false;
  std::set<uint32_t> counters_read_;  // int values the module converts to floats
  std::vector<CfItem> cf_;
  size_t exec_run_start_ = 0;
  std::unordered_map<uint32_t, size_t> block_cf_;  // block -> its first item of cf_
  std::vector<SpirvInstruction> body_;
  std::unordered_map<uint32_t, size_t> last_use_;
  std::unordered_map<uint32_t, Location> values_;
  std::set<uint32_t> released_;
  std::array<uint32_t, kGpuShaderMaxRegisters> register_users_{};
  uint32_t first_temp_ = 0;
  std::optional<uint32_t> parameter_register_;  // pixel programs reading their position or face
  uint32_t register_count_ = 0;
  uint32_t scratch_ids_ = 0;
  std::vector<uint32_t> pending_release_;
  std::vector<gt::Slot> slots_;
  std::vector<gt::CompiledShaderInput> inputs_;  // fetch_word holds the slot until the end
};

}  // namespace

ShaderCompileResult CompileSpirvToMicrocode(const std::vector<uint32_t>& spirv, uint32_t type,
                                            const std::vector<HlslRegisterBinding>& bindings) {
  return BackEnd(spirv, type, bindings).Run();
}

}  // namespace orvix::console
