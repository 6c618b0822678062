/*
 * Runs one HLSL text down two routes and compares the pixels: the console compiler's microcode put
 * through the SPIR-V translator, and glslang's SPIR-V taken directly. PixelHlslAgrees and
 * VertexHlslAgrees hold the flow: compile both ways, fill guest memory, constants and textures
 * with computed values, draw each side on the Vulkan harness and hand the floats to Compare. The
 * two sides share values but not layout, since glslang's module follows declared locations and
 * bindings while the translated one follows packed ranks. Float registers must be filled in order,
 * common values first, then the case's own, then the compiler's literals.
 */
#include "tests/support/hlsl_judge.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/texture_fetch_builder.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::test {
namespace {

using graphics::SpirvBuilder;
using Translator = graphics::SpirvShaderTranslator;
namespace console = orvix::console;

// Float registers have four components, so the full register array is 1024 floats.
constexpr uint32_t kRegisters = 256;
constexpr uint32_t kRowWidth = 8;
constexpr uint32_t kTextureSize = 4;
// A fetch constant takes six dwords, so the whole array is 192. The vertex judge addresses the
// same array in pairs of dwords.
constexpr uint32_t kFetchConstantDwords = 6, kFetchConstantCount = 32;
// TEXCOORD takes the lower half, 0 to 7, and COLOR the upper half, 8 to 15.
constexpr uint32_t kInterpolatorCount = 16;

// The first byte is widened before the shift by 24, which would otherwise happen in a signed int.
// Bytes 00 00 01 02 give 258.
uint32_t BigEndianWord(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// TEXCOORDn is interpolator n, COLORn 8 + n, as the compiler places them.
std::optional<uint32_t> InterpolatorOf(const std::string& semantic) {
  // Case is folded first, as HLSL semantics ignore it: "texcoord3" gives 3 and "Color1" gives 9. A
  // name without digits has index 0, and an index of 8 or more gives nullopt, so it can't run into
  // the other half.
  std::string upper;
  for (char c : semantic) upper += char(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = upper.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1]))) --digits;
  const uint32_t index = digits == upper.size() ? 0 : uint32_t(std::stoul(upper.substr(digits)));
  const std::string word = upper.substr(0, digits);
  if (word == "TEXCOORD" && index < kInterpolatorCount / 2) return index;
  if (word == "COLOR" && index < kInterpolatorCount / 2) return kInterpolatorCount / 2 + index;
  return std::nullopt;
}

// What glslang's module declares: its stage inputs by location with their semantics, and the
// bindings of its textures.
struct ModuleInterface {
  // Ordered by location, which the pixel judge relies on to notice gaps.
  std::map<uint32_t, std::string> inputs;  // location -> semantic
  std::vector<uint32_t> texture_bindings;
};

// Walks the module once and gathers decorations and variables by result id, then joins them at the
// end, because SPIR-V puts an id's decorations ahead of the variable they belong to.
ModuleInterface InterfaceOf(const std::vector<uint32_t>& spirv) {
  constexpr uint32_t kOpDecorateString = 5632, kUserSemantic = 5635;
  std::map<uint32_t, uint32_t> locations, bindings;
  std::map<uint32_t, std::string> semantics;
  std::map<uint32_t, uint32_t> storage;  // variable -> storage class
  // Instructions start after the five header words. Each one's first word has its length in the
  // upper 16 bits and its opcode in the lower 16.
  for (size_t at = 5; at < spirv.size();) {
    const uint32_t count = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
    // A length of zero would keep the loop on the same word forever, and one past the end would
    // read outside the vector, so either ends the walk with what was found so far.
    if (count == 0 || count > spirv.size() - at) break;
    if (op == spv::OpDecorate && count == 4 && spirv[at + 2] == spv::DecorationLocation) locations[spirv[at + 1]] = spirv[at + 3];
    if (op == spv::OpDecorate && count == 4 && spirv[at + 2] == spv::DecorationBinding) bindings[spirv[at + 1]] = spirv[at + 3];
    if (op == kOpDecorateString && count >= 4 && spirv[at + 2] == kUserSemantic) {
      // The literal string starts at the fourth word, packed low byte first and ended by a zero
      // byte, so on a little-endian host its words read directly as a C string.
      semantics[spirv[at + 1]] = reinterpret_cast<const char*>(&spirv[at + 3]);
    }
    if (op == spv::OpVariable && count >= 4) storage[spirv[at + 2]] = spirv[at + 3];
    at += count;
  }
  ModuleInterface out;
  // An input counts only with both a location and a semantic, which leaves out built-ins such as
  // the fragment position. Textures are recognised by their storage class together with a binding.
  for (const auto& [id, storage_class] : storage) {
    if (storage_class == spv::StorageClassInput && locations.count(id) && semantics.count(id)) {
      out.inputs[locations[id]] = semantics[id];
    }
    if (storage_class == spv::StorageClassUniformConstant && bindings.count(id)) out.texture_bindings.push_back(bindings[id]);
  }
  // The variables were visited in id order, so the bindings still need sorting by number.
  std::sort(out.texture_bindings.begin(), out.texture_bindings.end());
  return out;
}

// Value set s at vertex v, as four floats from guest memory dwords (3s + v) * 4 on: each set and
// component runs its own way over the triangle.
JudgeVector InterpolatorValue(uint32_t s, uint32_t v) {
  // Vertex 0 holds the base, vertex 1 adds the step and vertex 2 takes a quarter of it the other
  // way. Set 0, component 0 gives 0.125, -0.25 and 0.21875. The terms are small binary fractions,
  // so the floats are exact and add no rounding of their own.
  JudgeVector value;
  for (uint32_t k = 0; k < 4; ++k) {
    const float base = 0.125f + 0.0625f * float(s) + 0.1875f * float(k) - (k == 3 ? 0.75f : 0.0f);
    const float step = (s + k) % 2 ? 0.5f + 0.03125f * float(s) : -0.375f - 0.0625f * float(k);
    value[k] = base + (v == 1 ? step : v == 2 ? -0.25f * step : 0.0f);
  }
  return value;
}

// The covering triangle with a smooth output at each location, location l carrying value set
// sets[l].
std::vector<uint8_t> VaryingInterpolatorsVertexShader(const std::vector<uint32_t>& sets) {
  // The shader reads its outputs from the storage buffer, so one memory image serves both sides
  // and just the order in sets differs between them.
  StageModule m(spv::ExecutionModelVertex);
  SpirvBuilder& b = m.b;
  const spv::Id type_int = b.makeIntType(32), type_float = b.makeFloatType(32);
  const spv::Id array = b.makeRuntimeArray(m.type_uint);
  // The stride of 4 packs the uints tightly, so an array index equals a guest memory dword index.
  b.addDecoration(array, spv::DecorationArrayStride, 4);
  const spv::Id block = b.makeStructType({array}, "VnSharedMemory");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  // Vulkan wants storage buffers in the vertex stage marked as not written unless the device
  // enables vertex stage stores.
  b.addMemberDecoration(block, 0, spv::DecorationNonWritable);
  b.addDecoration(block, spv::DecorationBlock);
  const spv::Id memory = m.Variable(spv::StorageClassStorageBuffer, block, "vn_shared_memory");
  b.addDecoration(memory, spv::DecorationDescriptorSet, 0);
  b.addDecoration(memory, spv::DecorationBinding, 0);
  const spv::Id vertex_index = m.Variable(spv::StorageClassInput, type_int, "gl_VertexIndex");
  b.addDecoration(vertex_index, spv::DecorationBuiltIn, spv::BuiltInVertexIndex);
  const spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);

  const spv::Id index = b.createLoad(vertex_index, spv::NoPrecision);
  // Computes (index & mask) * scale - 1. For x, vertex 1 gives 1 * 4 - 1 = 3 and the others -1;
  // for y, vertex 2 gives 2 * 2 - 1 = 3. The long edge passes through (1, 1), so the triangle
  // covers the whole target.
  const auto corner = [&](int mask, int scale) {
    const spv::Id bit = b.createBinOp(spv::OpBitwiseAnd, type_int, index, b.makeIntConstant(mask));
    const spv::Id at = b.createBinOp(spv::OpISub, type_int, b.createBinOp(spv::OpIMul, type_int, bit, b.makeIntConstant(scale)),
                                     b.makeIntConstant(1));
    return b.createUnaryOp(spv::OpConvertSToF, type_float, at);
  };
  // (-1,-1), (3,-1), (-1,3) for vertices 0 to 2.
  b.createStore(b.createCompositeConstruct(m.type_float4, {corner(1, 4), corner(2, 2), b.makeFloatConstant(0.0f),
                                                           b.makeFloatConstant(1.0f)}),
                position);
  // The dword index has to match the way PixelHlslAgrees fills shared memory: set 2 at vertex 1
  // starts at (1 + 2 * 3) * 4 = 28.
  for (size_t l = 0; l < sets.size(); ++l) {
    const spv::Id output = m.Variable(spv::StorageClassOutput, m.type_float4, "vn_out_value", int(l));
    const spv::Id first = b.createBinOp(spv::OpIMul, type_int,
                                        b.createBinOp(spv::OpIAdd, type_int, index, b.makeIntConstant(int(sets[l] * 3))),
                                        b.makeIntConstant(4));
    std::vector<spv::Id> components;
    for (int k = 0; k < 4; ++k) {
      // The chain's index 0 picks the block's sole member, the runtime array, and the next index
      // picks the dword. The word is loaded as a uint and bitcast, so the float keeps its exact
      // bits.
      auto chain = std::make_unique<spv::Instruction>(
          b.getUniqueId(), b.makePointer(spv::StorageClassStorageBuffer, m.type_uint), spv::OpAccessChain);
      chain->addIdOperand(memory);
      chain->addIdOperand(b.makeIntConstant(0));
      chain->addIdOperand(b.createBinOp(spv::OpIAdd, type_int, first, b.makeIntConstant(k)));
      const spv::Id pointer = chain->getResultId();
      b.getBuildPoint()->addInstruction(std::move(chain));
      components.push_back(b.createUnaryOp(spv::OpBitcast, type_float, b.createLoad(pointer, spv::NoPrecision)));
    }
    b.createStore(b.createCompositeConstruct(m.type_float4, components), output);
  }
  return m.Finish();
}

// A 2D texture of the register's own texels.
VulkanHarness::Resources::Texture RegisterTexture(uint32_t n) {
  VulkanHarness::Resources::Texture texture;
  texture.width = texture.height = kTextureSize;
  // With 16 texels to a texture, n * 16 + i differs for every register and texel, so sampling the
  // wrong texture or the wrong texel shows in the first component. Register 2, texel 5 holds (37,
  // 0.5, -0.375, 102).
  for (uint32_t i = 0; i < kTextureSize * kTextureSize; ++i) {
    texture.texels.insert(texture.texels.end(),
                          {float(n * 16 + i), 0.5f * float(i) - float(n), 0.25f - float(i) * 0.125f, 100.0f + float(n)});
  }
  return texture;
}

::testing::AssertionResult Compare(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                                   uint32_t components = 4) {
  // Checked before the loop, which indexes both vectors by the size of actual.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " values drawn for " << expected.size();
  }
  std::ostringstream faults;
  uint32_t count = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    // Values come four to a pixel. Components past the count are skipped, as a narrower output
    // defines nothing there.
    if (i % 4 >= components) continue;
    // A tolerance of 0 compares bit patterns, so +0 and -0 differ and NaNs need the same bits.
    // Otherwise the margin scales with the expected value but doesn't shrink below 1: at tolerance
    // 0.01, 50 may be off by 0.5 and 0.1 by 0.01. There any NaN matches any NaN.
    const float want = expected[i], got = actual[i];
    // Equal infinities differ by NaN: they agree as themselves.
    const bool same = tolerance == 0.0f ? std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want)
                                        : got == want || std::fabs(got - want) <= tolerance * std::max(1.0f, std::fabs(want)) ||
                                              (std::isnan(got) && std::isnan(want));
    // The count goes up for every difference, while just the first eight are written out, which
    // keeps the message short without hiding the total.
    if (!same && count++ < 8) faults << "\n  pixel " << i / 4 << " component " << i % 4 << ": " << got << " for " << want;
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " values differ:" << faults.str();
}

// One parameter or member: its type's component count, name and semantic, and whether it is read
// as ints (an int4 of BLENDINDICES).
struct Declared {
  uint32_t components = 4;
  std::string name, semantic;
  bool integer = false;
};

// A string of nothing but white space comes back empty, which SignatureOf uses to skip blank items
// between separators.
std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// "float3 normal : NORMAL" (a direction word before it, if any).
std::optional<Declared> ParseDeclared(const std::string& text) {
  // An item without a colon has no semantic and is refused, and that makes SignatureOf refuse the
  // whole entry.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::istringstream words(text.substr(0, colon));
  std::vector<std::string> parts;
  for (std::string w; words >> w;) parts.push_back(w);
  if (parts.size() < 2) return std::nullopt;
  // Type and name are the last two words, so whatever precedes them, such as "in", is ignored.
  const std::string& type = parts[parts.size() - 2];
  // The prefix must stand at the start of the type, so "uint4" is refused although it contains
  // "int". The length found here also locates the component digit: "float3" has its '3' at index
  // 5, while a bare "float" ends there and counts as one component.
  const size_t scalar = type.rfind("float", 0) == 0 ? 5 : type.rfind("int", 0) == 0 ? 3 : 0;
  if (scalar == 0) return std::nullopt;
  Declared d;
  d.integer = scalar == 3;
  d.components = type.size() == scalar ? 1 : uint32_t(type[scalar] - '0');
  d.name = parts.back();
  d.semantic = Trimmed(text.substr(colon + 1));
  return d;
}

// The entry's parameters and outputs, from a text whose entry takes its elements one by one.
struct EntrySignature {
  std::string result;  // the structure's name, or empty for a position alone
  std::vector<Declared> parameters, outputs;
};

std::optional<EntrySignature> SignatureOf(const std::string& text, const std::string& entry) {
  // Takes the first place where the name stands between a space and an opening parenthesis, so the
  // entry has to be written that way and no earlier call may look alike.
  const size_t call = text.find(" " + entry + "(");
  if (call == std::string::npos) return std::nullopt;
  const size_t line = text.rfind('\n', call);
  EntrySignature s;
  // The result type is whatever stands between the start of the line and the entry's name, so both
  // must share a line with nothing else before the type.
  const std::string result = Trimmed(text.substr(line == std::string::npos ? 0 : line + 1,
                                                 call - (line == std::string::npos ? 0 : line + 1)));
  // The 2 skips the space and the parenthesis. The list ends at the first closing parenthesis, so
  // no parameter may contain one.
  const size_t open = call + entry.size() + 2, close = text.find(')', open);
  if (close == std::string::npos) return std::nullopt;
  std::istringstream list(text.substr(open, close - open));
  for (std::string item; std::getline(list, item, ',');) {
    if (Trimmed(item).empty()) continue;
    const std::optional<Declared> d = ParseDeclared(item);
    if (!d) return std::nullopt;
    s.parameters.push_back(*d);
  }
  // A bare position leaves both result and outputs empty.
  if (result == "float4") return s;
  s.result = result;
  const size_t body = text.find("struct " + result);
  if (body == std::string::npos) return std::nullopt;
  // The structure ends at its first closing brace and its members are split at semicolons. Each
  // member needs a semantic, or the signature is refused.
  const size_t begin = text.find('{', body), end = text.find('}', body);
  if (begin == std::string::npos || end == std::string::npos) return std::nullopt;
  std::istringstream members(text.substr(begin + 1, end - begin - 1));
  for (std::string item; std::getline(members, item, ';');) {
    if (Trimmed(item).empty()) continue;
    const std::optional<Declared> d = ParseDeclared(item);
    if (!d) return std::nullopt;
    s.outputs.push_back(*d);
  }
  return s;
}

bool IsPosition(const std::string& semantic) { return semantic == "POSITION" || semantic == "SV_Position"; }

// Usage and index of a vertex element's semantic, as the compiled fetches name them.
std::pair<uint8_t, uint8_t> UsageOf(const std::string& semantic) {
  static const std::map<std::string, uint8_t> kUsages = {{"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2},
                                                          {"NORMAL", 3},   {"TEXCOORD", 5},    {"TANGENT", 6},
                                                          {"BINORMAL", 7}, {"COLOR", 10},   {"SV_Position", 0}};
  // Splits off the trailing index: "TEXCOORD3" gives {5, 3} and "NORMAL" gives {3, 0}. An unknown
  // name gets usage 0xFF instead of an error.
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  const auto it = kUsages.find(semantic.substr(0, digits));
  const uint8_t index = digits == semantic.size() ? 0 : uint8_t(std::stoul(semantic.substr(digits)));
  return {it == kUsages.end() ? uint8_t(0xFF) : it->second, index};
}

// Has to stay equal to the BLENDINDICES entry of kUsages, since ElementValue picks whole numbers
// by it.
constexpr uint8_t kBlendIndicesUsage = 2;

// An element's value at a vertex: the position keeps the triangle over the target.
JudgeVector ElementValue(std::pair<uint8_t, uint8_t> usage, uint32_t v) {
  if (usage.first == 0 && usage.second == 0) return JudgePosition(v);
  // Makes the values depend on usage and index, so elements fetched in the wrong order tend to
  // show. Both sides derive an element's value from this alone, whatever place it has in their
  // layout.
  const uint32_t seed = usage.first * 4u + usage.second;
  JudgeVector value;
  // Whole numbers for the elements a program reads as ints, small enough to index arrays.
  if (usage.first == kBlendIndicesUsage) {
    // Stays within 0 to 3. BLENDINDICES0 has seed 8 and gives (0, 1, 2, 3) at vertex 0 and (2, 3,
    // 0, 1) at vertex 1.
    for (uint32_t k = 0; k < 4; ++k) value[k] = float((seed + 2 * v + k) % 4);
    return value;
  }
  // TEXCOORD1 has seed 21, so at vertex 1 its first two components are 0.125 and 0.125 + 0.25 -
  // 0.5 = -0.125.
  for (uint32_t k = 0; k < 4; ++k) value[k] = 0.125f * float(seed % 7 + 1) + 0.25f * float(k) - 0.5f * float(v) * float((seed + k) % 3);
  return value;
}

}  // namespace

JudgeVector JudgePosition(uint32_t v) {
  // (-0.5, -1), (2, -1) and (-0.5, 2) once divided by w.
  static constexpr JudgeVector kCorners[3] = {{-1.0f, -2.0f, 0.0f, 2.0f}, {1.0f, -0.5f, 0.0f, 0.5f}, {-2.0f, 8.0f, 0.0f, 4.0f}};
  // The modulo keeps a larger index inside the table.
  return kCorners[v % 3];
}

void SetJudgeVertexSystemConstants(Translator::SystemConstants& constants) {
  // The judges draw three vertices, so their indices stay far below this limit.
  constants.vertex_index_max = 0xFFFFFF;
  for (float& scale : constants.ndc_scale) scale = 1.0f;
  // Or-ed in, so flags already set are kept. JudgePosition stores w itself (2, 0.5 and 4), and
  // taking it for a reciprocal would move the corners.
  constants.flags |= Translator::SystemFlag::w_not_reciprocal;
}

// Expects the code of a compile that reported no error, as the counts in the header alone steer
// the walk. Inputs, constants and microcode follow one another and one offset runs through all
// three loops, so their order can't change.
CompiledHlslCode ReadCompiledHlsl(const std::vector<uint8_t>& code) {
  CompiledHlslCode out;
  // Copied out because a byte vector promises no alignment for the structure.
  console::GpuShaderCode header{};
  std::memcpy(&header, code.data(), sizeof(header));
  out.type = header.type;
  out.parameters = header.parameters;
  size_t at = sizeof(header);
  // Bytes 2 and 3 of an input record are its usage and usage index, the same pair that UsageOf
  // builds from a semantic.
  for (uint32_t i = 0; i < header.input_count; ++i, at += sizeof(console::GpuShaderInput)) {
    out.inputs.emplace_back(code[at + 2], code[at + 3]);
  }
  for (uint32_t i = 0; i < header.constant_count; ++i, at += sizeof(console::GpuShaderConstant)) {
    // A constant record starts with its register number, followed by four floats stored as
    // big-endian words.
    std::pair<uint32_t, JudgeVector> c{BigEndianWord(&code[at]), {}};
    for (uint32_t k = 0; k < 4; ++k) c.second[k] = std::bit_cast<float>(BigEndianWord(&code[at + 4 + 4 * k]));
    out.constants.push_back(c);
  }
  for (uint32_t i = 0; i < header.microcode_words; ++i, at += 4) out.words.push_back(BigEndianWord(&code[at]));
  return out;
}

std::vector<float> JudgeRegisterConstants() {
  std::vector<float> values(kRegisters * 4);
  // The periods 13 and 5 together repeat after 65 floats, so neighbouring registers differ. Values
  // run from 0 to 5; float 7, the last component of register 1, is 0.5 + 2.625 - 0.25 = 2.875.
  for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0.5f + float(i % 13) * 0.375f - float(i % 5) * 0.125f;
  return values;
}

std::vector<float> PackedConstants(graphics::xenos::ShaderType type, const std::vector<uint32_t>& words,
                                   const std::vector<float>& registers) {
  std::unique_ptr<graphics::Shader> shader = graphics::test::MakeAnalyzedShader(type, words);
  std::vector<float> packed;
  for (uint32_t r = 0; r < kRegisters; ++r) {
    // The map has 64 registers to a word, so register 70 is bit 6 of word 1. A shader reading just
    // registers 2 and 70 gets eight floats, with register 70 starting at the fifth.
    if ((shader->constant_register_map().float_bitmap[r / 64] >> (r % 64)) & 1) {
      packed.insert(packed.end(), registers.begin() + r * 4, registers.begin() + r * 4 + 4);
    }
  }
  // A shader that reads no float register still gets one zero register, so the buffer isn't empty.
  if (packed.empty()) packed.assign(4, 0.0f);
  return packed;
}

std::vector<uint32_t> JudgeBoolLoopConstants(const std::vector<console::ShaderConstantTableEntry>& table, uint32_t type) {
  constexpr uint32_t kBoolWords = 8, kLoopWords = 32, kLoopsPerStage = 16;
  std::vector<uint32_t> words(kBoolWords + kLoopWords, 0);
  // Loop words start at 8 for the vertex stage and at 24 for the pixel stage.
  const uint32_t first = kBoolWords + (type == console::kGpuShaderTypePixel ? kLoopsPerStage : 0);
  for (const console::ShaderConstantTableEntry& e : table) {
    // Stops once fewer than four default dwords remain, so an entry without defaults leaves its
    // words 0.
    for (uint32_t r = 0; r < e.register_count && (r + 1) * 4 <= e.default_value.size(); ++r) {
      const uint32_t* v = &e.default_value[r * 4];
      // A register of 16 or more is dropped; written, it would land in the other stage's words or
      // past the end.
      if (e.register_index + r < kLoopsPerStage) {
        // Packs the low bytes of the first three dwords: {4, 0, 1, 0} becomes 0x010004.
        words[first + e.register_index + r] = (v[0] & 0xFF) | (v[1] & 0xFF) << 8 | (v[2] & 0xFF) << 16;
      }
    }
  }
  return words;
}

::testing::AssertionResult PixelHlslAgrees(const std::string& text, const HlslJudgement& judgement,
                                           const std::string& glslang_text) {
  VulkanHarness* harness = VulkanHarness::Get();
  // An unavailable device is reported as a failure with its reason, not as agreement.
  if (!harness) return ::testing::AssertionFailure() << VulkanHarness::unavailable_reason();
  const console::ShaderCompileResult compiled = console::CompileHlsl(text, judgement.entry, console::kGpuShaderTypePixel);
  if (compiled.error) return ::testing::AssertionFailure() << "refused: " << compiled.error->text << "\n" << text;
  const CompiledHlslCode code = ReadCompiledHlsl(compiled.code);
  console::ShaderCompileError error;
  const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel, Translator::kDescriptorSetTexturesPixel,
                                        0, kFetchConstantCount};
  const std::vector<uint32_t> direct = console::HlslToSpirv(glslang_text.empty() ? text : glslang_text, judgement.entry,
                                                            console::kGpuShaderTypePixel, layout, error);
  if (direct.empty()) return ::testing::AssertionFailure() << "glslang: " << error.text;
  const ModuleInterface io = InterfaceOf(direct);

  // Glslang's inputs at their declaration's locations, ours at their interpolator's rank.
  std::vector<uint32_t> direct_sets;
  uint32_t mask = 0;
  // Locations arrive in increasing order, so comparing with the size so far finds a gap. Gaps are
  // refused because the vertex shader numbers its outputs 0, 1, 2 and on. COLOR0 at location 0 and
  // TEXCOORD1 at 1 give direct_sets {8, 1} and mask 0x102.
  for (const auto& [location, semantic] : io.inputs) {
    const std::optional<uint32_t> interpolator = InterpolatorOf(semantic);
    if (!interpolator) return ::testing::AssertionFailure() << "the judge feeds no " << semantic;
    if (location != direct_sets.size()) return ::testing::AssertionFailure() << "glslang's inputs skip a location";
    direct_sets.push_back(*interpolator);
    mask |= 1u << *interpolator;
  }
  // The translated side takes the same interpolators by rank: mask 0x102 gives {1, 8}, whatever
  // order the text declares them in.
  std::vector<uint32_t> sets;
  for (uint32_t i = 0; i < kInterpolatorCount; ++i) {
    if (mask >> i & 1) sets.push_back(i);
  }

  std::vector<float> registers = JudgeRegisterConstants();
  for (const auto& [r, value] : judgement.registers) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  // Literals go in last because the microcode reads them from these registers, and a case's value
  // left on top would change the program.
  for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  VulkanHarness::Resources resources;
  resources.bool_loop_constants = JudgeBoolLoopConstants(compiled.constant_table, console::kGpuShaderTypePixel);
  // All sixteen sets are written whether read or not, so a set's place in memory doesn't depend on
  // the program.
  for (uint32_t s = 0; s < kInterpolatorCount; ++s) {
    for (uint32_t v = 0; v < 3; ++v) {
      const JudgeVector value = InterpolatorValue(s, v);
      for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[(s * 3 + v) * 4 + k] = std::bit_cast<uint32_t>(value[k]);
    }
  }
  // Copied here so both sides share memory and loop constants. Float constants and textures are
  // added separately below, as their layouts differ.
  VulkanHarness::Resources direct_resources = resources;
  direct_resources.float_constants_pixel = registers;
  for (const uint32_t n : io.texture_bindings) {
    if (n >= kFetchConstantCount) return ::testing::AssertionFailure() << "a separate sampler object at " << n;
    direct_resources.pixel_textures.push_back(RegisterTexture(n));
    // glslang's module finds a texture by its register number, while the translated side below
    // numbers its textures in sequence.
    direct_resources.pixel_textures.back().binding = n;
    direct_resources.pixel_textures.back().view = VulkanHarness::Resources::Texture::View::k2D;
    direct_resources.pixel_textures.back().combined = true;
  }
  std::vector<float> expected;
  std::string draw_error;
  if (!harness->Draw(VaryingInterpolatorsVertexShader(direct_sets),
                     ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())), 3, direct_resources, kRowWidth, 1,
                     expected, draw_error)) {
    return ::testing::AssertionFailure() << "glslang's side: " << draw_error;
  }

  // The translated shader indexes a packed buffer, unlike glslang's side, which got the full
  // register array.
  resources.float_constants_pixel = PackedConstants(graphics::xenos::ShaderType::kPixel, code.words, registers);
  Translator::Features features = harness->features();
  features.view_format_swizzle = true;
  Translator::Modification modification;
  // Must name exactly the interpolators in sets, or the translated inputs and the vertex shader's
  // outputs would no longer line up.
  modification.pixel.interpolator_mask = mask;
  auto shader = graphics::test::MakeAnalyzedShader<graphics::SpirvShader>(graphics::xenos::ShaderType::kPixel, code.words);
  Translator translator(features, false, false, false, 1, 1);
  // This translation is needed for its texture and sampler bindings, known only afterwards. The
  // draw below gets the same words, modification and features, so the bindings listed here fit
  // what it runs.
  if (!translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(modification.value))) {
    return ::testing::AssertionFailure() << "the translation failed";
  }
  resources.fetch_constants.assign(kFetchConstantCount * kFetchConstantDwords, 0);
  for (const auto& binding : shader->GetTextureBindingsAfterTranslation()) {
    resources.pixel_textures.push_back(RegisterTexture(binding.fetch_constant));
    // The texture is already in the list, so the first one gets binding 0.
    resources.pixel_textures.back().binding = uint32_t(resources.pixel_textures.size() - 1);
    TextureFetchBuilder fetch;
    fetch.format = graphics::xenos::TextureFormat::k_32_32_32_32_FLOAT;
    fetch.width = fetch.height = kTextureSize;
    const graphics::xenos::vn_gpu_texture_fetch_t words = fetch.Build();
    const uint32_t dwords[kFetchConstantDwords] = {words.dword_0.value, words.dword_1.value, words.dword_2.value,
                                                   words.dword_3.value, words.dword_4.value, words.dword_5.value};
    // Each descriptor goes to the slot of the fetch constant the shader names: constant 3 starts
    // at dword 18.
    std::copy(std::begin(dwords), std::end(dwords), resources.fetch_constants.begin() + binding.fetch_constant * kFetchConstantDwords);
  }
  const size_t texture_count = resources.pixel_textures.size();
  for (size_t i = 0; i < shader->GetSamplerBindingsAfterTranslation().size(); ++i) {
    // Samplers are numbered on from the textures: with two textures the first sampler has binding
    // 2.
    resources.pixel_samplers.push_back({uint32_t(texture_count + i), false});
  }
  const std::vector<uint8_t> vertex_shader = VaryingInterpolatorsVertexShader(sets);
  const std::vector<std::array<float, 4>> row = DrawTranslatedPixelShaderRow(
      code.words, modification.value, features, resources, kRowWidth, {}, false, draw_error, &vertex_shader, 3);
  // A row of any other length means the draw gave no full result, and draw_error then says why.
  if (row.size() != kRowWidth) return ::testing::AssertionFailure() << "our side: " << draw_error;
  std::vector<float> actual;
  for (const auto& pixel : row) actual.insert(actual.end(), pixel.begin(), pixel.end());
  ::testing::AssertionResult same = Compare(actual, expected, judgement.tolerance);
  if (!same) return same << "\n" << text;
  return same;
}

::testing::AssertionResult VertexHlslAgrees(const std::string& text, const HlslJudgement& judgement) {
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) return ::testing::AssertionFailure() << VulkanHarness::unavailable_reason();
  constexpr uint32_t kSize = 8, kVertices = 3;
  const console::ShaderCompileResult compiled = console::CompileHlsl(text, judgement.entry, console::kGpuShaderTypeVertex);
  if (compiled.error) return ::testing::AssertionFailure() << "refused: " << compiled.error->text << "\n" << text;
  const CompiledHlslCode code = ReadCompiledHlsl(compiled.code);
  const std::optional<EntrySignature> signature = SignatureOf(text, judgement.entry);
  if (!signature) return ::testing::AssertionFailure() << "the judge reads no entry of one element per parameter";

  std::vector<float> registers = JudgeRegisterConstants();
  for (const auto& [r, value] : judgement.registers) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  // Both sides read the elements packed four words each: the wrapper in the parameters' order,
  // our fetches in the program's (only the elements it reads).
  const auto lay_out = [&](const std::vector<std::pair<uint8_t, uint8_t>>& order, VulkanHarness::Resources& r) {
    // Vertices are interleaved: with three elements, element 1 of vertex 2 starts at dword (2 * 3
    // + 1) * 4 = 28.
    for (uint32_t v = 0; v < kVertices; ++v) {
      for (uint32_t i = 0; i < order.size(); ++i) {
        const JudgeVector value = ElementValue(order[i], v);
        for (uint32_t k = 0; k < 4; ++k) r.shared_memory[(v * order.size() + i) * 4 + k] = std::bit_cast<uint32_t>(value[k]);
      }
    }
  };
  std::vector<std::pair<uint8_t, uint8_t>> parameter_order;
  std::string arguments;
  // In bytes, as Load4 addresses them. Sixteen per element matches the four words lay_out writes.
  const uint32_t stride = uint32_t(signature->parameters.size()) * 16;
  for (size_t i = 0; i < signature->parameters.size(); ++i) {
    const Declared& p = signature->parameters[i];
    parameter_order.push_back(UsageOf(p.semantic));
    // Memory holds floats even for int elements, so the wrapper converts the value with a cast and
    // doesn't reinterpret its bits.
    const std::string cast = p.integer ? "(int" + (p.components > 1 ? std::to_string(p.components) : "") + ")" : "";
    arguments += std::string(i ? ", " : "") + cast + "asfloat(judge_memory.Load4(at + " + std::to_string(i * 16) + "))." +
                 std::string("xyzw").substr(0, p.components);
  }

  uint32_t judged = 0;
  // Each output gets a wrapper and a pair of draws of its own, so a failure names the output at
  // fault.
  for (const Declared& output : signature->outputs) {
    if (IsPosition(output.semantic) || output.semantic == "FOG") continue;  // a fog output is exported nowhere
    const std::optional<uint32_t> interpolator = InterpolatorOf(output.semantic);
    if (!interpolator) return ::testing::AssertionFailure() << "the judge draws no " << output.semantic;
    ++judged;
    std::string value = "o." + output.name;
    // Each ", 0.0" is five characters, so a float2 takes ten of them and becomes float4(o.name,
    // 0.0, 0.0).
    if (output.components < 4) value = "float4(" + value + std::string(", 0.0, 0.0, 0.0").substr(0, 5 * (4 - output.components)) + ")";
    std::string position;
    for (const Declared& o : signature->outputs) {
      if (IsPosition(o.semantic)) position = "o." + o.name;
    }
    // The macro renames the program's entry so that judge_main can be the entry and call it. The
    // text has to end with a line break, since #undef must begin its own line. The output is flat,
    // so every covered pixel holds one vertex's exact value and interpolation can't blur the
    // comparison.
    const std::string judged_text = "#define " + judgement.entry + " program_main\n" + text + "#undef " + judgement.entry +
                                    "\nByteAddressBuffer judge_memory : register(t0);\n"
                                    "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
                                    "JudgeOut judge_main(uint id : SV_VertexID) {\n  uint at = id * " +
                                    std::to_string(stride) + ";\n  " + signature->result + " o = program_main(" + arguments +
                                    ");\n  JudgeOut j; j.pos = " + position + "; j.v = " + value + "; return j; }\n";
    console::ShaderCompileError error;
    const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatVertex, 0, 0, 0};
    const std::vector<uint32_t> direct =
        console::HlslToSpirv(judged_text, "judge_main", console::kGpuShaderTypeVertex, layout, error);
    if (direct.empty()) return ::testing::AssertionFailure() << "glslang: " << error.text << "\n" << judged_text;

    VulkanHarness::Resources resources, direct_resources;
    resources.bool_loop_constants = JudgeBoolLoopConstants(compiled.constant_table, console::kGpuShaderTypeVertex);
    // glslang's wrapper loads every parameter in declared order, while the microcode fetches
    // follow code.inputs, so the same element values are laid out twice.
    lay_out(parameter_order, direct_resources);
    lay_out(code.inputs, resources);
    direct_resources.float_constants_vertex = registers;
    std::vector<float> expected;
    std::string draw_error;
    if (!harness->Draw(ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())), FlatInterpolatorPixelShader(0),
                       kVertices, direct_resources, kSize, kSize, expected, draw_error)) {
      return ::testing::AssertionFailure() << "glslang's side: " << draw_error;
    }
    // Counted in pairs of dwords, entry 95 is dwords 190 and 191, the end of the 192 assigned
    // below.
    constexpr uint32_t kLastVertexFetchDwords = 95 * 2;
    resources.fetch_constants.assign(kFetchConstantCount * kFetchConstantDwords, 0);
    resources.fetch_constants[kLastVertexFetchDwords] = 3;
    // The buffer's size in dwords, placed above the two low bits: two inputs give 3 * 2 * 4 = 24,
    // stored as 96.
    resources.fetch_constants[kLastVertexFetchDwords + 1] = uint32_t(kVertices * code.inputs.size() * 4) << 2;
    SetJudgeVertexSystemConstants(resources.system_constants);
    resources.float_constants_vertex = PackedConstants(graphics::xenos::ShaderType::kVertex, code.words, registers);
    Translator::Modification modification;
    // Exports just the output being judged: TEXCOORD2 gives mask 4.
    modification.vertex.interpolator_mask = 1u << *interpolator;
    const std::vector<float> actual = DrawTranslatedVertexShader(code.words, modification.value, harness->features(), 0,
                                                                 kVertices, resources, kSize, kSize, {}, draw_error);
    if (actual.empty()) return ::testing::AssertionFailure() << "our side: " << draw_error;
    ::testing::AssertionResult same = Compare(actual, expected, judgement.tolerance, output.components);
    if (!same) return same << "\nthe output " << output.name << " of\n" << text;
    // Both sides agree by now, but two blank targets would agree as well, so an all-zero picture
    // is rejected as proving nothing.
    if (std::none_of(expected.begin(), expected.end(), [](float f) { return f != 0.0f; })) {
      return ::testing::AssertionFailure() << "the triangle covers nothing, or " << output.name << " is 0 everywhere";
    }
  }
  // Reached when the entry returns a bare position or has just position and fog outputs. Nothing
  // was compared then, so it can't count as success.
  if (judged == 0) return ::testing::AssertionFailure() << "no output but the position";
  return ::testing::AssertionSuccess();
}

}  // namespace orvix::test
