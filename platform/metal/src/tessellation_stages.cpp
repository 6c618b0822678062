// The two stages are small enough to be written as SPIR-V words here, with no compiler at run time.
#include "src/tessellation_stages.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace orvix::metal::detail {
namespace {

// The SPIR-V opcodes and enumerants that these modules use.
namespace op {
constexpr uint32_t kExtInstImport = 11, kExtInst = 12, kMemoryModel = 14, kEntryPoint = 15, kExecutionMode = 16,
                   kCapability = 17, kTypeVoid = 19, kTypeInt = 21, kTypeFloat = 22, kTypeVector = 23,
                   kTypeArray = 28, kTypeRuntimeArray = 29, kTypeStruct = 30, kTypePointer = 32,
                   kTypeFunction = 33, kConstant = 43, kFunction = 54, kFunctionEnd = 56, kVariable = 59,
                   kLoad = 61, kStore = 62, kAccessChain = 65, kDecorate = 71, kMemberDecorate = 72,
                   kCompositeConstruct = 80, kCompositeExtract = 81, kConvertSToF = 111, kBitcast = 124,
                   kIAdd = 128, kIMul = 132, kFOrdGreaterThan = 186, kSelect = 169, kLabel = 248, kReturn = 253;
}  // namespace op
constexpr uint32_t kTypeBool = 20;
constexpr uint32_t kModelVertex = 0, kModelTessControl = 1, kModelTessEval = 2;
constexpr uint32_t kModeOutputVertices = 26, kModeTriangles = 22, kModeQuads = 24, kModeIsolines = 25;
constexpr uint32_t kCapabilityShader = 1, kCapabilityTessellation = 3;
constexpr uint32_t kStorageInput = 1, kStorageOutput = 3, kStorageBuffer = 12;
constexpr uint32_t kDecorationBlock = 2, kDecorationArrayStride = 6, kDecorationBuiltIn = 11, kDecorationPatch = 15,
                   kDecorationNonWritable = 24, kDecorationLocation = 30, kDecorationBinding = 33,
                   kDecorationDescriptorSet = 34, kDecorationOffset = 35;
constexpr uint32_t kBuiltInPrimitiveId = 7, kBuiltInTessLevelOuter = 11, kBuiltInTessLevelInner = 12,
                   kBuiltInVertexIndex = 42;
constexpr uint32_t kGlslUnpackHalf2x16 = 62;
constexpr uint32_t kSpirvMagic = 0x07230203, kSpirvVersion13 = 0x00010300;
constexpr uint32_t kMaxPatchVertices = 32;  // the size of a control stage's input arrays

// A module built section by section, in the order the format asks for.
class Module {
 public:
  uint32_t Id() { return bound_++; }
  void Capability(uint32_t capability) { Put(head_, op::kCapability, {capability}); }
  void Header(uint32_t op, std::initializer_list<uint32_t> words, std::string_view text = {},
              std::initializer_list<uint32_t> after = {}) {
    Put(head_, op, words, text, after);
  }
  void Decorate(uint32_t op, std::initializer_list<uint32_t> words) { Put(decorations_, op, words); }
  void Global(uint32_t op, std::initializer_list<uint32_t> words) { Put(globals_, op, words); }
  void Code(uint32_t op, std::initializer_list<uint32_t> words) { Put(code_, op, words); }
  uint32_t Constant(uint32_t type, uint32_t bits) {
    const uint32_t id = Id();
    Global(op::kConstant, {type, id, bits});
    return id;
  }
  std::vector<uint32_t> Finish() const {
    std::vector<uint32_t> out = {kSpirvMagic, kSpirvVersion13, 0, bound_, 0};
    for (const std::vector<uint32_t>* section : {&head_, &decorations_, &globals_, &code_}) {
      out.insert(out.end(), section->begin(), section->end());
    }
    return out;
  }

 private:
  static void Put(std::vector<uint32_t>& to, uint32_t op, std::initializer_list<uint32_t> words,
                  std::string_view text = {}, std::initializer_list<uint32_t> after = {}) {
    // A literal string: its bytes and a terminating zero, padded to whole words.
    const uint32_t text_words = text.empty() ? 0 : uint32_t(text.size() / 4 + 1);
    to.push_back(uint32_t(1 + words.size() + text_words + after.size()) << 16 | op);
    to.insert(to.end(), words);
    if (text_words) {
      std::vector<uint32_t> packed(text_words, 0);
      std::memcpy(packed.data(), text.data(), text.size());
      to.insert(to.end(), packed.begin(), packed.end());
    }
    to.insert(to.end(), after);
  }
  uint32_t bound_ = 1;
  std::vector<uint32_t> head_, decorations_, globals_, code_;
};

}  // namespace

TessDomain TessDomainOf(const std::vector<uint32_t>& words) {
  constexpr size_t kHeaderWords = 5;
  bool evaluation = false;
  TessDomain domain = TessDomain::kNone;
  for (size_t i = kHeaderWords; i < words.size();) {
    const uint32_t length = words[i] >> 16, opcode = words[i] & 0xFFFF;
    if (length == 0 || length > words.size() - i) return TessDomain::kNone;
    if (opcode == op::kEntryPoint && length > 1) evaluation = words[i + 1] == kModelTessEval;
    if (opcode == op::kExecutionMode && length > 2) {
      const uint32_t mode = words[i + 2];
      if (mode == kModeTriangles) domain = TessDomain::kTriangles;
      if (mode == kModeQuads) domain = TessDomain::kQuads;
      if (mode == kModeIsolines) domain = TessDomain::kIsolines;
    }
    if (opcode == op::kFunction) break;  // the modes come before any code
    i += length;
  }
  return evaluation ? domain : TessDomain::kNone;
}

uint32_t FactorRecordBytes(TessDomain domain) { return domain == TessDomain::kQuads ? 12 : 8; }

std::vector<uint32_t> ControlPointVertexStage() {
  Module m;
  const uint32_t main = m.Id(), type_void = m.Id(), type_fn = m.Id(), type_int = m.Id(), type_float = m.Id();
  const uint32_t in_int = m.Id(), out_float = m.Id(), vertex_index = m.Id(), index_out = m.Id();
  m.Capability(kCapabilityShader);
  m.Header(op::kMemoryModel, {0, 1});  // logical, GLSL450
  m.Header(op::kEntryPoint, {kModelVertex, main}, "main", {vertex_index, index_out});
  m.Decorate(op::kDecorate, {vertex_index, kDecorationBuiltIn, kBuiltInVertexIndex});
  m.Decorate(op::kDecorate, {index_out, kDecorationLocation, 0});
  m.Global(op::kTypeVoid, {type_void});
  m.Global(op::kTypeFunction, {type_fn, type_void});
  m.Global(op::kTypeInt, {type_int, 32, 1});
  m.Global(op::kTypeFloat, {type_float, 32});
  m.Global(op::kTypePointer, {in_int, kStorageInput, type_int});
  m.Global(op::kTypePointer, {out_float, kStorageOutput, type_float});
  m.Global(op::kVariable, {in_int, vertex_index, kStorageInput});
  m.Global(op::kVariable, {out_float, index_out, kStorageOutput});
  const uint32_t label = m.Id(), index = m.Id(), as_float = m.Id();
  m.Code(op::kFunction, {type_void, main, 0, type_fn});
  m.Code(op::kLabel, {label});
  m.Code(op::kLoad, {type_int, index, vertex_index});
  m.Code(op::kConvertSToF, {type_float, as_float, index});
  m.Code(op::kStore, {index_out, as_float});
  m.Code(op::kReturn, {});
  m.Code(op::kFunctionEnd, {});
  return m.Finish();
}

std::vector<uint32_t> FactorControlStage(TessDomain domain, uint32_t control_points, uint32_t factor_binding,
                                         float max_factor) {
  const bool quads = domain == TessDomain::kQuads;
  const uint32_t record_words = FactorRecordBytes(domain) / 4;
  const uint32_t outer_count = quads ? 4 : 3, inner_count = quads ? 2 : 1;
  Module m;
  const uint32_t glsl = m.Id(), main = m.Id(), type_void = m.Id(), type_fn = m.Id(), type_uint = m.Id(),
                 type_int = m.Id(), type_float = m.Id(), type_bool = m.Id(), type_vec2 = m.Id(), type_vec4 = m.Id();
  m.Capability(kCapabilityShader);
  m.Capability(kCapabilityTessellation);
  m.Header(op::kExtInstImport, {glsl}, "GLSL.std.450");
  m.Header(op::kMemoryModel, {0, 1});
  m.Global(op::kTypeVoid, {type_void});
  m.Global(op::kTypeFunction, {type_fn, type_void});
  m.Global(op::kTypeInt, {type_uint, 32, 0});
  m.Global(op::kTypeInt, {type_int, 32, 1});
  m.Global(op::kTypeFloat, {type_float, 32});
  m.Global(kTypeBool, {type_bool});
  m.Global(op::kTypeVector, {type_vec2, type_float, 2});
  m.Global(op::kTypeVector, {type_vec4, type_float, 4});
  std::vector<uint32_t> uints;
  for (uint32_t i = 0; i < 6; ++i) uints.push_back(m.Constant(type_uint, i));
  const uint32_t uint_patch_vertices = m.Constant(type_uint, kMaxPatchVertices);
  const uint32_t uint_record_words = m.Constant(type_uint, record_words);
  const uint32_t float_zero = m.Constant(type_float, 0);
  const uint32_t float_max = m.Constant(type_float, std::bit_cast<uint32_t>(max_factor));

  const uint32_t type_inputs = m.Id(), type_outer = m.Id(), type_inner = m.Id(), type_words = m.Id(),
                 type_block = m.Id();
  m.Global(op::kTypeArray, {type_inputs, type_float, uint_patch_vertices});
  m.Global(op::kTypeArray, {type_outer, type_float, uints[4]});
  m.Global(op::kTypeArray, {type_inner, type_float, uints[2]});
  m.Global(op::kTypeRuntimeArray, {type_words, type_uint});
  m.Global(op::kTypeStruct, {type_block, type_words});
  const uint32_t in_inputs = m.Id(), in_float = m.Id(), in_int = m.Id(), out_vec4 = m.Id(), out_outer = m.Id(),
                 out_inner = m.Id(), out_float = m.Id(), sb_block = m.Id(), sb_uint = m.Id();
  m.Global(op::kTypePointer, {in_inputs, kStorageInput, type_inputs});
  m.Global(op::kTypePointer, {in_float, kStorageInput, type_float});
  m.Global(op::kTypePointer, {in_int, kStorageInput, type_int});
  m.Global(op::kTypePointer, {out_vec4, kStorageOutput, type_vec4});
  m.Global(op::kTypePointer, {out_outer, kStorageOutput, type_outer});
  m.Global(op::kTypePointer, {out_inner, kStorageOutput, type_inner});
  m.Global(op::kTypePointer, {out_float, kStorageOutput, type_float});
  m.Global(op::kTypePointer, {sb_block, kStorageBuffer, type_block});
  m.Global(op::kTypePointer, {sb_uint, kStorageBuffer, type_uint});
  const uint32_t indices_in = m.Id(), indices_out = m.Id(), outer = m.Id(), inner = m.Id(), primitive = m.Id(),
                 factors = m.Id();
  m.Global(op::kVariable, {in_inputs, indices_in, kStorageInput});
  m.Global(op::kVariable, {out_vec4, indices_out, kStorageOutput});
  m.Global(op::kVariable, {out_outer, outer, kStorageOutput});
  m.Global(op::kVariable, {out_inner, inner, kStorageOutput});
  m.Global(op::kVariable, {in_int, primitive, kStorageInput});
  m.Global(op::kVariable, {sb_block, factors, kStorageBuffer});

  m.Header(op::kEntryPoint, {kModelTessControl, main}, "main", {indices_in, indices_out, outer, inner, primitive});
  m.Header(op::kExecutionMode, {main, kModeOutputVertices, 1});
  m.Decorate(op::kDecorate, {indices_in, kDecorationLocation, 0});
  m.Decorate(op::kDecorate, {indices_out, kDecorationLocation, 0});
  m.Decorate(op::kDecorate, {indices_out, kDecorationPatch});
  m.Decorate(op::kDecorate, {outer, kDecorationBuiltIn, kBuiltInTessLevelOuter});
  m.Decorate(op::kDecorate, {outer, kDecorationPatch});
  m.Decorate(op::kDecorate, {inner, kDecorationBuiltIn, kBuiltInTessLevelInner});
  m.Decorate(op::kDecorate, {inner, kDecorationPatch});
  m.Decorate(op::kDecorate, {primitive, kDecorationBuiltIn, kBuiltInPrimitiveId});
  m.Decorate(op::kDecorate, {type_words, kDecorationArrayStride, 4});
  m.Decorate(op::kMemberDecorate, {type_block, 0, kDecorationOffset, 0});
  m.Decorate(op::kMemberDecorate, {type_block, 0, kDecorationNonWritable});
  m.Decorate(op::kDecorate, {type_block, kDecorationBlock});
  m.Decorate(op::kDecorate, {factors, kDecorationDescriptorSet, 0});
  m.Decorate(op::kDecorate, {factors, kDecorationBinding, factor_binding});

  m.Code(op::kFunction, {type_void, main, 0, type_fn});
  m.Code(op::kLabel, {m.Id()});
  const uint32_t primitive_int = m.Id(), patch = m.Id(), first_word = m.Id();
  m.Code(op::kLoad, {type_int, primitive_int, primitive});
  m.Code(op::kBitcast, {type_uint, patch, primitive_int});
  m.Code(op::kIMul, {type_uint, first_word, patch, uint_record_words});
  // The record's halves, in order: the edges, then the inside.
  std::vector<uint32_t> levels;
  for (uint32_t w = 0; w < record_words; ++w) {
    const uint32_t index = m.Id(), pointer = m.Id(), word = m.Id(), pair = m.Id();
    m.Code(op::kIAdd, {type_uint, index, first_word, uints[w]});
    m.Code(op::kAccessChain, {sb_uint, pointer, factors, uints[0], index});
    m.Code(op::kLoad, {type_uint, word, pointer});
    m.Code(op::kExtInst, {type_vec2, pair, glsl, kGlslUnpackHalf2x16, word});
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t value = m.Id(), above = m.Id(), level = m.Id();
      m.Code(op::kCompositeExtract, {type_float, value, pair, half});
      // Ordered: a NaN stays NaN.
      m.Code(op::kFOrdGreaterThan, {type_bool, above, value, float_max});
      m.Code(op::kSelect, {type_float, level, above, float_max, value});
      levels.push_back(level);
    }
  }
  for (uint32_t i = 0; i < outer_count + inner_count; ++i) {
    const bool is_outer = i < outer_count;
    const uint32_t pointer = m.Id();
    m.Code(op::kAccessChain, {out_float, pointer, is_outer ? outer : inner, uints[is_outer ? i : i - outer_count]});
    m.Code(op::kStore, {pointer, levels[i]});
  }
  uint32_t indices[4];
  for (uint32_t i = 0; i < 4; ++i) {
    if (i >= control_points) {
      indices[i] = float_zero;
      continue;
    }
    const uint32_t pointer = m.Id();
    indices[i] = m.Id();
    m.Code(op::kAccessChain, {in_float, pointer, indices_in, uints[i]});
    m.Code(op::kLoad, {type_float, indices[i], pointer});
  }
  const uint32_t packed = m.Id();
  m.Code(op::kCompositeConstruct, {type_vec4, packed, indices[0], indices[1], indices[2], indices[3]});
  m.Code(op::kStore, {indices_out, packed});
  m.Code(op::kReturn, {});
  m.Code(op::kFunctionEnd, {});
  return m.Finish();
}

}  // namespace orvix::metal::detail
