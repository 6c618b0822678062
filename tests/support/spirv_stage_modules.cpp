/*
 * Builds small SPIR-V stages by hand, translates guest microcode to SPIR-V, and draws pairs of the
 * two on the Vulkan harness. Hand-built stages open a StageModule, declare variables, emit
 * instructions at its build point and end with Finish. Guest shaders pass through
 * TranslateValidated, so a module reaches a draw only after the validator accepts it. The draw
 * functions ask for the harness first, then translate, then draw, and stop at the first failure
 * with the caller's error string carrying the reason. A hand-built stage fills whichever side of
 * the pair the caller did not supply.
 */
#include "tests/support/spirv_stage_modules.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "tests/support/spirv_validation.h"

namespace orvix::test {

using graphics::SpirvBuilder;

// The words keep the host's byte order: a bare five-word SPIR-V header becomes 20 bytes, and an
// empty list gives an empty vector.
std::vector<uint8_t> ToBytes(const std::vector<unsigned int>& words) {
  std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

namespace {

// Guest memory at set 0, binding 0, as the translator declares it, with the vertex index and the
// position built-ins of a vertex stage.
struct VertexStageIo {
  // Result ids mean something only inside the module that declared them, so these must not be
  // carried over to another StageModule.
  spv::Id memory, vertex_index, position;
};

// All three variables go through StageModule::Variable, which puts them on the entry point's
// interface list. The built-ins get a BuiltIn decoration in place of a location. type_int should
// be the signed 32-bit type the caller also does its index arithmetic in.
VertexStageIo DeclareVertexStageIo(StageModule& m, spv::Id type_int) {
  SpirvBuilder& b = m.b;
  VertexStageIo io;
  io.memory = DeclareWordBlock(m, 0, 0);
  io.vertex_index = m.Variable(spv::StorageClassInput, type_int, "gl_VertexIndex");
  b.addDecoration(io.vertex_index, spv::DecorationBuiltIn, spv::BuiltInVertexIndex);
  io.position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(io.position, spv::DecorationBuiltIn, spv::BuiltInPosition);
  return io;
}

}  // namespace

// The stride of 4 packs the words tightly, so array index i is byte offset 4 * i. Vulkan requires
// the explicit stride, member offset and Block decoration on a storage buffer. NonWritable marks
// the block read-only, so a vertex stage can use it without the device feature for vertex-stage
// stores.
spv::Id DeclareWordBlock(StageModule& m, int set, int binding) {
  SpirvBuilder& b = m.b;
  spv::Id array = b.makeRuntimeArray(m.type_uint);
  b.addDecoration(array, spv::DecorationArrayStride, 4);
  spv::Id block = b.makeStructType({array}, "VnSharedMemory");
  b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
  b.addMemberDecoration(block, 0, spv::DecorationNonWritable);
  b.addDecoration(block, spv::DecorationBlock);
  spv::Id variable = m.Variable(spv::StorageClassStorageBuffer, block, "vn_shared_memory");
  b.addDecoration(variable, spv::DecorationDescriptorSet, set);
  b.addDecoration(variable, spv::DecorationBinding, binding);
  return variable;
}

// Emits its instructions at the current build point, so the load runs in whichever block the
// caller is filling. The index may be a constant or a computed id, and no bounds check is emitted
// for it.
spv::Id LoadMemoryFloat(StageModule& m, spv::Id memory, spv::Id index, spv::Id type_float) {
  SpirvBuilder& b = m.b;
  auto chain = std::make_unique<spv::Instruction>(
      b.getUniqueId(), b.makePointer(spv::StorageClassStorageBuffer, m.type_uint), spv::OpAccessChain);
  chain->addIdOperand(memory);
  // Two indices are needed: constant 0 picks the struct's only member, the runtime array, and the
  // second picks the word within it.
  chain->addIdOperand(b.makeIntConstant(0));
  chain->addIdOperand(index);
  // The id has to be read before the move below, which leaves chain null.
  spv::Id pointer = chain->getResultId();
  b.getBuildPoint()->addInstruction(std::move(chain));
  // A bitcast keeps the bits, so the word 0x3F800000 loads as 1.0; a numeric conversion would give
  // 1065353216.0 instead.
  return b.createUnaryOp(spv::OpBitcast, type_float, b.createLoad(pointer, spv::NoPrecision));
}

// Location 0 on the input side pairs with the colour output of PassThroughVertexShader. Flat hands
// over the provoking vertex's value unblended.
std::vector<uint8_t> FlatColourFragmentShader() {
  StageModule m(spv::ExecutionModelFragment);
  spv::Id in = m.Variable(spv::StorageClassInput, m.type_float4, "colour", 0);
  m.b.addDecoration(in, spv::DecorationFlat);
  spv::Id out = m.Variable(spv::StorageClassOutput, m.type_float4, "target", 0);
  m.b.createStore(m.b.createLoad(in, spv::NoPrecision), out);
  return m.Finish();
}

// The branch is emitted in every variant. Without uniforms its condition is the constant true, so
// the green side, or the memory colour, is taken while the red side stays in the module.
std::vector<uint8_t> UniformBranchFragmentShader(bool uniforms, bool word_block, bool spirv_1_5) {
  StageModule m(spv::ExecutionModelFragment);
  SpirvBuilder& b = m.b;
  spv::Id type_float = b.makeFloatType(32);
  spv::Id out = m.Variable(spv::StorageClassOutput, m.type_float4, "target", 0);
  spv::Id one = b.makeFloatConstant(1.0f), zero = b.makeFloatConstant(0.0f);
  spv::Id red = b.makeCompositeConstant(m.type_float4, {one, zero, zero, one});
  spv::Id green = b.makeCompositeConstant(m.type_float4, {zero, one, zero, one});
  spv::Id set = b.makeBoolConstant(true);
  if (uniforms) {
    spv::Id block = b.makeStructType({m.type_uint}, "Flags");
    b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
    b.addDecoration(block, spv::DecorationBlock);
    // Before 1.4 an entry point lists its inputs and outputs alone.
    spv::Id flags = spirv_1_5 ? m.Variable(spv::StorageClassUniform, block, "flags")
                              : b.createVariable(spv::NoPrecision, spv::StorageClassUniform, block, "flags");
    b.addDecoration(flags, spv::DecorationDescriptorSet, 0);
    b.addDecoration(flags, spv::DecorationBinding, 0);
    auto chain = std::make_unique<spv::Instruction>(
        b.getUniqueId(), b.makePointer(spv::StorageClassUniform, m.type_uint), spv::OpAccessChain);
    chain->addIdOperand(flags);
    chain->addIdOperand(b.makeIntConstant(0));
    const spv::Id pointer = chain->getResultId();
    b.getBuildPoint()->addInstruction(std::move(chain));
    spv::Id word = b.createLoad(pointer, spv::NoPrecision);
    // Any non-zero word counts as set, not just 1.
    set = b.createBinOp(spv::OpINotEqual, b.makeBoolType(), word, b.makeUintConstant(0));
  }
  spv::Id drawn = green;
  if (word_block) {
    // Binding 1, because the flags block takes binding 0 of the same set. The four loads are
    // emitted ahead of the branch, so they run whichever side is taken.
    spv::Id memory = DeclareWordBlock(m, 0, 1);
    std::vector<spv::Id> channels;
    for (int i = 0; i < 4; ++i) {
      channels.push_back(LoadMemoryFloat(m, memory, b.makeIntConstant(i), type_float));
    }
    drawn = b.createCompositeConstruct(m.type_float4, channels);
  }
  SpirvBuilder::IfBuilder branch(set, spv::SelectionControlMaskNone, b);
  b.createStore(drawn, out);
  branch.makeBeginElse();
  b.createStore(red, out);
  branch.makeEndIf();
  std::vector<uint8_t> bytes = m.Finish();
  // The version word holds the major number in bits 16-23 and the minor in bits 8-15: StageModule
  // builds with 0x10500, which is 1.5, and this is 1.0. Only the header changes, so the body must
  // already keep to 1.0. The word block does not, as its StorageBuffer class entered the core in
  // 1.3.
  constexpr uint32_t kVersion1_0 = 0x00010000u;
  if (!spirv_1_5) std::memcpy(bytes.data() + 4, &kVersion1_0, 4);  // the header's version word
  return bytes;
}

// colour_word is baked into the module as constants, so each offset needs a module of its own.
// With colour_word 8 the colour comes from words 8 to 11, and all vertices load the same four.
std::vector<uint8_t> PassThroughVertexShader(uint32_t colour_word) {
  StageModule m(spv::ExecutionModelVertex);
  SpirvBuilder& b = m.b;
  spv::Id type_int = b.makeIntType(32);
  spv::Id type_float = b.makeFloatType(32);
  const VertexStageIo io = DeclareVertexStageIo(m, type_int);
  const spv::Id memory = io.memory, vertex_index = io.vertex_index, position = io.position;
  spv::Id colour = m.Variable(spv::StorageClassOutput, m.type_float4, "vn_out_colour", 0);
  b.addDecoration(colour, spv::DecorationFlat);

  // x = (index & 1) * 4 - 1, y = (index & 2) * 2 - 1: (-1,-1), (3,-1), (-1,3).
  spv::Id index = b.createLoad(vertex_index, spv::NoPrecision);
  // The triangle's long edge runs along x + y = 2 and so touches the clip square only at its
  // corner (1,1), which leaves the whole target covered without a seam.
  spv::Id x = b.createBinOp(spv::OpISub, type_int,
                            b.createBinOp(spv::OpIMul, type_int,
                                          b.createBinOp(spv::OpBitwiseAnd, type_int, index, b.makeIntConstant(1)),
                                          b.makeIntConstant(4)),
                            b.makeIntConstant(1));
  // The factor is 2 here and 4 for x because index & 2 yields 2, not 1: index 2 gives 2 * 2 - 1 =
  // 3.
  spv::Id y = b.createBinOp(spv::OpISub, type_int,
                            b.createBinOp(spv::OpIMul, type_int,
                                          b.createBinOp(spv::OpBitwiseAnd, type_int, index, b.makeIntConstant(2)),
                                          b.makeIntConstant(2)),
                            b.makeIntConstant(1));
  // The integer coordinates are converted by value, unlike the colour words below, whose bits are
  // reinterpreted. With z = 0 and w = 1 the triangle lies at depth 0 and needs no perspective
  // divide.
  b.createStore(b.createCompositeConstruct(m.type_float4, {b.createUnaryOp(spv::OpConvertSToF, type_float, x),
                                                           b.createUnaryOp(spv::OpConvertSToF, type_float, y),
                                                           b.makeFloatConstant(0.0f), b.makeFloatConstant(1.0f)}),
                position);
  std::vector<spv::Id> components;
  for (unsigned i = 0; i < 4; ++i) components.push_back(LoadMemoryFloat(m, memory, b.makeUintConstant(colour_word + i), type_float));
  b.createStore(b.createCompositeConstruct(m.type_float4, components), colour);
  return m.Finish();
}

namespace {

// The guest shader translated and judged by the validator; empty, with error set, when either fails.
std::vector<uint8_t> TranslateValidated(graphics::xenos::ShaderType type, const std::vector<uint32_t>& words,
                                        uint64_t modification, graphics::SpirvShaderTranslator& translator,
                                        std::string& error) {
  // The microcode words are handed over as little-endian, so callers write them as plain integers
  // on such a host instead of in the guest's big-endian order.
  graphics::SpirvShader shader(type, 0, words.data(), words.size(), std::endian::little);
  graphics::StringBuffer listing;
  // Analysis has to come before TranslateAnalyzedShader, which works from its results. The listing
  // it writes is dropped.
  shader.AnalyzeUcode(listing);
  graphics::Shader::Translation& translation = *shader.GetOrCreateTranslation(modification);
  if (!translator.TranslateAnalyzedShader(translation)) {
    error = "the translation failed";
    return {};
  }
  if (::testing::AssertionResult valid = IsValidSpirv(translation.translated_binary()); !valid) {
    error = valid.message();
    return {};
  }
  // Returned by value because the translation belongs to the local shader and goes away with it.
  return translation.translated_binary();
}

// Makes a translator for ordinary colour targets: the fourth argument is false here and true in
// TranslateInterlockPixelShader, and the draw resolution scale is 1 x 1.
std::vector<uint8_t> TranslateValidated(graphics::xenos::ShaderType type, const std::vector<uint32_t>& words,
                                        uint64_t modification,
                                        const graphics::SpirvShaderTranslator::Features& features, bool msaa_2x,
                                        std::string& error) {
  graphics::SpirvShaderTranslator translator(features, msaa_2x, false, false, 1, 1);
  return TranslateValidated(type, words, modification, translator, error);
}

}  // namespace

// Walks the instruction stream once and copies whatever is not about interlock, word for word. The
// begin and end instructions produce no result id, so no remaining instruction can refer to what
// was dropped, and the id bound in the header still holds.
std::vector<uint8_t> WithoutFragmentShaderInterlock(const std::vector<uint8_t>& module) {
  std::vector<uint32_t> words = SpirvWords(module);
  constexpr size_t kHeaderWords = 5;
  std::vector<unsigned int> kept(words.begin(), words.begin() + std::min(kHeaderWords, words.size()));
  // The comparison includes the terminating zero, so a longer name that merely starts the same
  // does not match. With it the name takes 34 bytes, or nine words; the size test comes first so
  // that a shorter string is not read past its end.
  auto is_interlock_string = [&](size_t first, size_t count) {
    const char kName[] = "SPV_EXT_fragment_shader_interlock";
    return count * sizeof(uint32_t) >= sizeof(kName) &&
           std::memcmp(&words[first], kName, sizeof(kName)) == 0;
  };
  for (size_t i = kHeaderWords; i < words.size();) {
    auto opcode = spv::Op(words[i] & 0xFFFF);
    // An instruction's first word holds its length in the high half, itself included, and its
    // opcode in the low half: 0x00020011 is a two-word OpCapability.
    size_t count = words[i] >> 16;
    // A zero length would keep the loop on the same word forever, and one reaching past the end
    // would copy words that do not exist.
    if (count == 0 || i + count > words.size()) return {};
    bool interlock = false;
    switch (opcode) {
      case spv::OpBeginInvocationInterlockEXT:
      case spv::OpEndInvocationInterlockEXT:
        interlock = true;
        break;
      case spv::OpCapability: {
        auto capability = spv::Capability(words[i + 1]);
        interlock = capability == spv::CapabilityFragmentShaderPixelInterlockEXT ||
                    capability == spv::CapabilityFragmentShaderSampleInterlockEXT ||
                    capability == spv::CapabilityFragmentShaderShadingRateInterlockEXT;
        break;
      }
      case spv::OpExecutionMode: {
        // The mode is the second operand; words[i + 1] is the entry point's id.
        auto mode = spv::ExecutionMode(words[i + 2]);
        // The range works because the six modes (pixel, sample and shading rate, each ordered and
        // unordered) have consecutive values.
        interlock = mode >= spv::ExecutionModePixelInterlockOrderedEXT &&
                    mode <= spv::ExecutionModeShadingRateInterlockUnorderedEXT;
        break;
      }
      case spv::OpExtension:
        interlock = is_interlock_string(i + 1, count - 1);
        break;
      default:
        break;
    }
    if (!interlock) kept.insert(kept.end(), words.begin() + i, words.begin() + i + count);
    i += count;
  }
  return ToBytes(kept);
}

std::vector<uint8_t> TranslateInterlockPixelShader(const std::vector<uint32_t>& words, uint64_t modification,
                                                   const InterlockTranslation& options, std::string& error) {
  // The multisampling option goes in the third argument here, where the colour-target translator
  // above takes its own in the second.
  graphics::SpirvShaderTranslator translator(options.features, false, options.msaa_2x_interlock, true,
                                             options.draw_resolution_scale_x, options.draw_resolution_scale_y);
  return TranslateValidated(graphics::xenos::ShaderType::kPixel, words, modification, translator, error);
}

// The validator judges the module with its interlock still in, and the harness then gets the
// stripped copy. When vertex_shader is null, vertex_count is ignored and three vertices are drawn.
bool DrawInterlockPixelShader(const std::vector<uint32_t>& words, uint64_t modification,
                              const InterlockTranslation& options, const VulkanHarness::Resources& resources,
                              uint32_t width, uint32_t height, uint32_t samples, std::vector<uint32_t>& edram,
                              std::string& error, const std::vector<uint8_t>* vertex_shader, uint32_t vertex_count) {
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) {
    error = VulkanHarness::unavailable_reason();
    return false;
  }
  std::vector<uint8_t> binary = TranslateInterlockPixelShader(words, modification, options, error);
  if (binary.empty()) return false;
  // An empty result gets a message here, since the stripping function has no error string of its
  // own.
  binary = WithoutFragmentShaderInterlock(binary);
  if (binary.empty()) {
    error = "the module's instructions do not fit its words";
    return false;
  }
  // Draw needs somewhere to put the colour target, but these pixels are discarded: the caller
  // reads the outcome from edram, which the options point at.
  std::vector<float> pixels;
  VulkanHarness::DrawOptions draw_options;
  draw_options.samples = samples;
  draw_options.edram = &edram;
  if (vertex_shader) {
    return harness->Draw(*vertex_shader, binary, vertex_count, resources, width, height, draw_options, pixels, error);
  }
  return harness->Draw(PassThroughVertexShader(), binary, 3, resources, width, height, draw_options, pixels, error);
}

// Vertex 2 takes words 8 to 11 as x, y, z and w. As w comes from memory too, a test can place
// vertices with perspective. Position is the only output, so it suits pixel shaders that read no
// interpolators.
std::vector<uint8_t> MemoryPositionVertexShader() {
  StageModule m(spv::ExecutionModelVertex);
  SpirvBuilder& b = m.b;
  spv::Id type_int = b.makeIntType(32);
  spv::Id type_float = b.makeFloatType(32);
  const VertexStageIo io = DeclareVertexStageIo(m, type_int);
  const spv::Id memory = io.memory, vertex_index = io.vertex_index, position = io.position;

  spv::Id first = b.createBinOp(spv::OpIMul, type_int, b.createLoad(vertex_index, spv::NoPrecision),
                                b.makeIntConstant(4));
  std::vector<spv::Id> components;
  for (int i = 0; i < 4; ++i) {
    spv::Id word = b.createBinOp(spv::OpIAdd, type_int, first, b.makeIntConstant(i));
    components.push_back(LoadMemoryFloat(m, memory, word, type_float));
  }
  b.createStore(b.createCompositeConstruct(m.type_float4, components), position);
  return m.Finish();
}

std::vector<std::array<float, 4>> DrawTranslatedPixelShaderRow(
    const std::vector<uint32_t>& words, uint64_t modification,
    const graphics::SpirvShaderTranslator::Features& features, const VulkanHarness::Resources& resources,
    uint32_t width, std::string& error) {
  // The empty braces are default draw options, and the vertex shader is left null, which selects
  // the covering triangle.
  return DrawTranslatedPixelShaderRow(words, modification, features, resources, width, {}, false, error);
}

std::vector<std::array<float, 4>> DrawTranslatedPixelShaderRow(
    const std::vector<uint32_t>& words, uint64_t modification,
    const graphics::SpirvShaderTranslator::Features& features, const VulkanHarness::Resources& resources,
    uint32_t width, const VulkanHarness::DrawOptions& options, bool msaa_2x, std::string& error,
    const std::vector<uint8_t>* vertex_shader, uint32_t vertex_count) {
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) {
    error = VulkanHarness::unavailable_reason();
    return {};
  }
  const std::vector<uint8_t> binary =
      TranslateValidated(graphics::xenos::ShaderType::kPixel, words, modification, features, msaa_2x, error);
  if (binary.empty()) return {};
  std::vector<float> pixels;
  // The covering shader loads guest memory words 0 to 3 for its colour output even if the
  // translated pixel shader never reads it.
  const bool drawn = vertex_shader
                         ? harness->Draw(*vertex_shader, binary, vertex_count, resources, width, 1, options, pixels, error)
                         : harness->Draw(PassThroughVertexShader(), binary, 3, resources, width, 1, options, pixels, error);
  if (!drawn) return {};
  std::vector<std::array<float, 4>> row(width);
  // The harness returns four floats per pixel in one flat list, so pixel 2 is made of elements 8
  // to 11.
  for (uint32_t i = 0; i < width; ++i) row[i] = {pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3]};
  return row;
}

// The location should be one the paired vertex shader writes. Without blending between vertices, a
// test can compare the exact value that shader put out.
std::vector<uint8_t> FlatInterpolatorPixelShader(uint32_t location) {
  StageModule m(spv::ExecutionModelFragment);
  SpirvBuilder& b = m.b;
  spv::Id input = m.Variable(spv::StorageClassInput, m.type_float4, "vn_in_interpolator", int(location));
  b.addDecoration(input, spv::DecorationFlat);
  spv::Id colour = m.Variable(spv::StorageClassOutput, m.type_float4, "vn_out_colour", 0);
  b.createStore(b.createLoad(input, spv::NoPrecision), colour);
  return m.Finish();
}

// Here the translated shader is the vertex side, so there is no covering triangle: which pixels
// are drawn depends on the positions the guest shader computes.
std::vector<float> DrawTranslatedVertexShader(const std::vector<uint32_t>& words, uint64_t modification,
                                              const graphics::SpirvShaderTranslator::Features& features,
                                              uint32_t location, uint32_t vertex_count,
                                              const VulkanHarness::Resources& resources, uint32_t width,
                                              uint32_t height, const VulkanHarness::DrawOptions& options,
                                              std::string& error) {
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) {
    error = VulkanHarness::unavailable_reason();
    return {};
  }
  const std::vector<uint8_t> binary =
      TranslateValidated(graphics::xenos::ShaderType::kVertex, words, modification, features, false, error);
  if (binary.empty()) return {};
  std::vector<float> pixels;
  // Pixels are returned only after a successful draw, so a partly filled list never reaches the
  // caller.
  if (!harness->Draw(binary, FlatInterpolatorPixelShader(location), vertex_count, resources, width, height, options,
                     pixels, error)) {
    return {};
  }
  return pixels;
}

}  // namespace orvix::test
