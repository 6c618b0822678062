// The two stages are small enough to be written as SPIR-V words here, with no compiler at run time.
#include "src/tessellation_stages.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "src/spirv_words.h"

namespace orvix::metal::detail {
namespace {

// The version these modules declare.
constexpr uint32_t kSpirvVersion13 = 0x00010300;
// It sizes the input array whatever the patch's real count, and 32 is also the smallest patch size
// limit Vulkan lets a device report.
constexpr uint32_t kMaxPatchVertices = 32;  // the size of a control stage's input arrays

// A module built section by section, in the order the format asks for.
class Module {
 public:
  // Ids start at 1, since SPIR-V has no id 0, and bound_ stays one above the highest handed out.
  // Every id in a module has to come from here, or the bound that Finish() writes would be too
  // low.
  uint32_t Id() { return bound_++; }
  void Capability(uint32_t capability) { Put(head_, spv::OpCapability, {capability}); }
  // Operands go out as `words`, then `text`, then `after`, which is the shape of OpEntryPoint:
  // model and function, name, interface ids. Everything in this section is written in call order,
  // so the caller keeps the format's order: capabilities, imports, memory model, entry point,
  // execution modes.
  void Header(uint32_t op, std::initializer_list<uint32_t> words, std::string_view text = {},
              std::initializer_list<uint32_t> after = {}) {
    Put(head_, op, words, text, after);
  }
  // The sections are joined only in Finish(), so a decoration may be added after the globals it
  // names and still come before them in the module.
  void Decorate(uint32_t op, std::initializer_list<uint32_t> words) { Put(decorations_, op, words); }
  // Call order matters here: a type or constant has to be declared before the global that uses it.
  void Global(uint32_t op, std::initializer_list<uint32_t> words) { Put(globals_, op, words); }
  void Code(uint32_t op, std::initializer_list<uint32_t> words) { Put(code_, op, words); }
  // `bits` is the raw 32-bit pattern, so a float constant is passed as its bits. Only one word is
  // written, which limits it to types of 32 bits or fewer.
  uint32_t Constant(uint32_t type, uint32_t bits) {
    const uint32_t id = Id();
    Global(spv::OpConstant, {type, id, bits});
    return id;
  }
  // The five header words are the magic number, version, generator, id bound and schema. The bound
  // is read here, so call this after the last Id().
  std::vector<uint32_t> Finish() const {
    std::vector<uint32_t> out = {spv::MagicNumber, kSpirvVersion13, 0, bound_, 0};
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
    // The first word holds the instruction's whole length in its upper half and the opcode in its
    // lower half. For an entry point named "main" with two interface ids, the name takes 4 / 4 + 1
    // = 2 words and the length is 1 + 2 + 2 + 2 = 7.
    to.push_back(uint32_t(1 + words.size() + text_words + after.size()) << 16 | op);
    to.insert(to.end(), words);
    if (text_words) {
      // The zero fill supplies both the terminator and the padding, so only the characters are
      // copied.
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

// Walks the module one instruction at a time. Malformed input gives kNone, as does a module too
// short to hold any instruction.
TessDomain TessDomainOf(const std::vector<uint32_t>& words) {
  // Kept apart from the domain because a mode alone proves nothing: geometry stages also declare
  // Triangles, for their input primitive.
  bool evaluation = false;
  TessDomain domain = TessDomain::kNone;
  for (size_t i = kSpirvHeaderWords; i < words.size();) {
    const uint32_t length = words[i] >> 16, opcode = words[i] & 0xFFFF;
    // A zero length would never advance the loop, and a length past the end would read outside
    // `words`. The subtraction cannot wrap, as i is below the size here.
    if (length == 0 || length > words.size() - i) return TessDomain::kNone;
    if (opcode == spv::OpEntryPoint && length > 1) {
      evaluation = words[i + 1] == spv::ExecutionModelTessellationEvaluation;
    }
    if (opcode == spv::OpExecutionMode && length > 2) {
      // The word before this one is the entry point's id. Other modes, such as spacing or winding,
      // leave the domain as it is.
      const uint32_t mode = words[i + 2];
      if (mode == spv::ExecutionModeTriangles) domain = TessDomain::kTriangles;
      if (mode == spv::ExecutionModeQuads) domain = TessDomain::kQuads;
      if (mode == spv::ExecutionModeIsolines) domain = TessDomain::kIsolines;
    }
    if (opcode == spv::OpFunction) break;  // the modes come before any code
    i += length;
  }
  return evaluation ? domain : TessDomain::kNone;
}

// Four edges and two insides are six halves, 12 bytes; three and one are four halves, 8 bytes.
// Both are whole words, which FactorControlStage relies on when it divides by 4.
uint32_t FactorRecordBytes(TessDomain domain) { return domain == TessDomain::kQuads ? 12 : 8; }

// The stage does no more than store float(VertexIndex) to its output. The float is exact for
// indices up to 2^24 = 16777216.
std::vector<uint32_t> ControlPointVertexStage() {
  Module m;
  // These ids are reserved up front because the entry point and the decorations name objects that
  // are declared further down.
  const uint32_t main = m.Id(), type_void = m.Id(), type_fn = m.Id(), type_int = m.Id(), type_float = m.Id();
  const uint32_t in_int = m.Id(), out_float = m.Id(), vertex_index = m.Id(), index_out = m.Id();
  m.Capability(spv::CapabilityShader);
  m.Header(spv::OpMemoryModel, {spv::AddressingModelLogical, spv::MemoryModelGLSL450});
  m.Header(spv::OpEntryPoint, {spv::ExecutionModelVertex, main}, "main", {vertex_index, index_out});
  m.Decorate(spv::OpDecorate, {vertex_index, spv::DecorationBuiltIn, spv::BuiltInVertexIndex});
  m.Decorate(spv::OpDecorate, {index_out, spv::DecorationLocation, 0});
  m.Global(spv::OpTypeVoid, {type_void});
  m.Global(spv::OpTypeFunction, {type_fn, type_void});
  m.Global(spv::OpTypeInt, {type_int, 32, 1});
  m.Global(spv::OpTypeFloat, {type_float, 32});
  m.Global(spv::OpTypePointer, {in_int, spv::StorageClassInput, type_int});
  m.Global(spv::OpTypePointer, {out_float, spv::StorageClassOutput, type_float});
  m.Global(spv::OpVariable, {in_int, vertex_index, spv::StorageClassInput});
  m.Global(spv::OpVariable, {out_float, index_out, spv::StorageClassOutput});
  const uint32_t label = m.Id(), index = m.Id(), as_float = m.Id();
  m.Code(spv::OpFunction, {type_void, main, 0, type_fn});
  m.Code(spv::OpLabel, {label});
  m.Code(spv::OpLoad, {type_int, index, vertex_index});
  m.Code(spv::OpConvertSToF, {type_float, as_float, index});
  m.Code(spv::OpStore, {index_out, as_float});
  m.Code(spv::OpReturn, {});
  m.Code(spv::OpFunctionEnd, {});
  return m.Finish();
}

// Builds straight-line code: find the patch's record, unpack and limit its factors, store them as
// levels, then pack the control point indices. The loops below run while the module is built, so
// the domain, control point count, binding and limit are fixed in the result, and a change to any
// of them needs another module.
std::vector<uint32_t> FactorControlStage(TessDomain domain, uint32_t control_points, uint32_t factor_binding,
                                         float max_factor) {
  const bool quads = domain == TessDomain::kQuads;
  // 3 words for quads, else 2. Two halves a word give 6 or 4 levels, exactly outer_count +
  // inner_count.
  const uint32_t record_words = FactorRecordBytes(domain) / 4;
  const uint32_t outer_count = quads ? 4 : 3, inner_count = quads ? 2 : 1;
  Module m;
  const uint32_t glsl = m.Id(), main = m.Id(), type_void = m.Id(), type_fn = m.Id(), type_uint = m.Id(),
                 type_int = m.Id(), type_float = m.Id(), type_bool = m.Id(), type_vec2 = m.Id(), type_vec4 = m.Id();
  m.Capability(spv::CapabilityShader);
  m.Capability(spv::CapabilityTessellation);
  m.Header(spv::OpExtInstImport, {glsl}, "GLSL.std.450");
  m.Header(spv::OpMemoryModel, {spv::AddressingModelLogical, spv::MemoryModelGLSL450});
  m.Global(spv::OpTypeVoid, {type_void});
  m.Global(spv::OpTypeFunction, {type_fn, type_void});
  m.Global(spv::OpTypeInt, {type_uint, 32, 0});
  m.Global(spv::OpTypeInt, {type_int, 32, 1});
  m.Global(spv::OpTypeFloat, {type_float, 32});
  m.Global(spv::OpTypeBool, {type_bool});
  m.Global(spv::OpTypeVector, {type_vec2, type_float, 2});
  m.Global(spv::OpTypeVector, {type_vec4, type_float, 4});
  std::vector<uint32_t> uints;
  // uints[i] is the id of the constant i, not its value. The constants serve as array lengths, as
  // indices and as word offsets.
  for (uint32_t i = 0; i < 6; ++i) uints.push_back(m.Constant(type_uint, i));
  const uint32_t uint_patch_vertices = m.Constant(type_uint, kMaxPatchVertices);
  const uint32_t uint_record_words = m.Constant(type_uint, record_words);
  const uint32_t float_zero = m.Constant(type_float, 0);
  const uint32_t float_max = m.Constant(type_float, std::bit_cast<uint32_t>(max_factor));

  const uint32_t type_inputs = m.Id(), type_outer = m.Id(), type_inner = m.Id(), type_words = m.Id(),
                 type_block = m.Id();
  m.Global(spv::OpTypeArray, {type_inputs, type_float, uint_patch_vertices});
  // The built-in level arrays have fixed lengths, 4 and 2, for every domain. Triangles fill only
  // the first three outer levels and the first inner one.
  m.Global(spv::OpTypeArray, {type_outer, type_float, uints[4]});
  m.Global(spv::OpTypeArray, {type_inner, type_float, uints[2]});
  m.Global(spv::OpTypeRuntimeArray, {type_words, type_uint});
  m.Global(spv::OpTypeStruct, {type_block, type_words});
  const uint32_t in_inputs = m.Id(), in_float = m.Id(), in_int = m.Id(), out_vec4 = m.Id(), out_outer = m.Id(),
                 out_inner = m.Id(), out_float = m.Id(), sb_block = m.Id(), sb_uint = m.Id();
  m.Global(spv::OpTypePointer, {in_inputs, spv::StorageClassInput, type_inputs});
  m.Global(spv::OpTypePointer, {in_float, spv::StorageClassInput, type_float});
  m.Global(spv::OpTypePointer, {in_int, spv::StorageClassInput, type_int});
  m.Global(spv::OpTypePointer, {out_vec4, spv::StorageClassOutput, type_vec4});
  m.Global(spv::OpTypePointer, {out_outer, spv::StorageClassOutput, type_outer});
  m.Global(spv::OpTypePointer, {out_inner, spv::StorageClassOutput, type_inner});
  m.Global(spv::OpTypePointer, {out_float, spv::StorageClassOutput, type_float});
  // The StorageBuffer class is core from SPIR-V 1.3, so the module declares no extension for it.
  m.Global(spv::OpTypePointer, {sb_block, spv::StorageClassStorageBuffer, type_block});
  m.Global(spv::OpTypePointer, {sb_uint, spv::StorageClassStorageBuffer, type_uint});
  const uint32_t indices_in = m.Id(), indices_out = m.Id(), outer = m.Id(), inner = m.Id(), primitive = m.Id(),
                 factors = m.Id();
  m.Global(spv::OpVariable, {in_inputs, indices_in, spv::StorageClassInput});
  m.Global(spv::OpVariable, {out_vec4, indices_out, spv::StorageClassOutput});
  m.Global(spv::OpVariable, {out_outer, outer, spv::StorageClassOutput});
  m.Global(spv::OpVariable, {out_inner, inner, spv::StorageClassOutput});
  m.Global(spv::OpVariable, {in_int, primitive, spv::StorageClassInput});
  m.Global(spv::OpVariable, {sb_block, factors, spv::StorageClassStorageBuffer});

  // `factors` is not listed: up to SPIR-V 1.3 the interface names only Input and Output variables.
  m.Header(spv::OpEntryPoint, {spv::ExecutionModelTessellationControl, main}, "main",
           {indices_in, indices_out, outer, inner, primitive});
  // With one output vertex the stage runs once per patch, so its per-patch outputs need neither an
  // invocation check nor a barrier.
  m.Header(spv::OpExecutionMode, {main, spv::ExecutionModeOutputVertices, 1});
  // Has to match the location of index_out in ControlPointVertexStage.
  m.Decorate(spv::OpDecorate, {indices_in, spv::DecorationLocation, 0});
  m.Decorate(spv::OpDecorate, {indices_out, spv::DecorationLocation, 0});
  // A per-patch output is a single value, which is why its type is a plain vec4 and not an array
  // over output vertices.
  m.Decorate(spv::OpDecorate, {indices_out, spv::DecorationPatch});
  m.Decorate(spv::OpDecorate, {outer, spv::DecorationBuiltIn, spv::BuiltInTessLevelOuter});
  m.Decorate(spv::OpDecorate, {outer, spv::DecorationPatch});
  m.Decorate(spv::OpDecorate, {inner, spv::DecorationBuiltIn, spv::BuiltInTessLevelInner});
  m.Decorate(spv::OpDecorate, {inner, spv::DecorationPatch});
  m.Decorate(spv::OpDecorate, {primitive, spv::DecorationBuiltIn, spv::BuiltInPrimitiveId});
  m.Decorate(spv::OpDecorate, {type_words, spv::DecorationArrayStride, 4});
  m.Decorate(spv::OpMemberDecorate, {type_block, 0, spv::DecorationOffset, 0});
  // Without this, Vulkan asks for the vertexPipelineStoresAndAtomics feature before a tessellation
  // stage may use a storage buffer.
  m.Decorate(spv::OpMemberDecorate, {type_block, 0, spv::DecorationNonWritable});
  m.Decorate(spv::OpDecorate, {type_block, spv::DecorationBlock});
  m.Decorate(spv::OpDecorate, {factors, spv::DecorationDescriptorSet, 0});
  m.Decorate(spv::OpDecorate, {factors, spv::DecorationBinding, factor_binding});

  m.Code(spv::OpFunction, {type_void, main, 0, type_fn});
  m.Code(spv::OpLabel, {m.Id()});
  const uint32_t primitive_int = m.Id(), patch = m.Id(), first_word = m.Id();
  m.Code(spv::OpLoad, {type_int, primitive_int, primitive});
  m.Code(spv::OpBitcast, {type_uint, patch, primitive_int});
  // Records lie back to back, so patch 2 of a quad draw starts at word 2 * 3 = 6, byte 24.
  m.Code(spv::OpIMul, {type_uint, first_word, patch, uint_record_words});
  // The record's halves, in order: the edges, then the inside.
  std::vector<uint32_t> levels;
  for (uint32_t w = 0; w < record_words; ++w) {
    const uint32_t index = m.Id(), pointer = m.Id(), word = m.Id(), pair = m.Id();
    m.Code(spv::OpIAdd, {type_uint, index, first_word, uints[w]});
    // Index 0 picks the block's only member, the runtime array, and the second index picks the
    // word in it.
    m.Code(spv::OpAccessChain, {sb_uint, pointer, factors, uints[0], index});
    m.Code(spv::OpLoad, {type_uint, word, pointer});
    // The low 16 bits come out as component 0, so halves keep their memory order. For triangles,
    // word 0 gives edges 0 and 1, and word 1 gives edge 2 and the inside.
    m.Code(spv::OpExtInst, {type_vec2, pair, glsl, GLSLstd450UnpackHalf2x16, word});
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t value = m.Id(), above = m.Id(), level = m.Id();
      m.Code(spv::OpCompositeExtract, {type_float, value, pair, half});
      // Ordered: a NaN stays NaN.
      m.Code(spv::OpFOrdGreaterThan, {type_bool, above, value, float_max});
      // Compare and select stand where FMin would leave the result for a NaN undefined. With a
      // limit of 64, a factor of 100 or infinity becomes 64, while 0 passes through.
      m.Code(spv::OpSelect, {type_float, level, above, float_max, value});
      levels.push_back(level);
    }
  }
  for (uint32_t i = 0; i < outer_count + inner_count; ++i) {
    const bool is_outer = i < outer_count;
    const uint32_t pointer = m.Id();
    // Inner levels count again from 0: for quads, i = 5 goes to inner[1].
    m.Code(spv::OpAccessChain, {out_float, pointer, is_outer ? outer : inner, uints[is_outer ? i : i - outer_count]});
    m.Code(spv::OpStore, {pointer, levels[i]});
  }
  uint32_t indices[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // An input past the patch's own control points has no defined value, so the constant zero
    // stands in and no load is emitted. A patch of three gets 0 as its fourth component.
    if (i >= control_points) {
      indices[i] = float_zero;
      continue;
    }
    const uint32_t pointer = m.Id();
    indices[i] = m.Id();
    m.Code(spv::OpAccessChain, {in_float, pointer, indices_in, uints[i]});
    m.Code(spv::OpLoad, {type_float, indices[i], pointer});
  }
  const uint32_t packed = m.Id();
  m.Code(spv::OpCompositeConstruct, {type_vec4, packed, indices[0], indices[1], indices[2], indices[3]});
  m.Code(spv::OpStore, {indices_out, packed});
  m.Code(spv::OpReturn, {});
  m.Code(spv::OpFunctionEnd, {});
  return m.Finish();
}

}  // namespace orvix::metal::detail
