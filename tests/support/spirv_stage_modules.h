// Hand-built shader stages for running translated shaders on the Vulkan harness: a module
// skeleton, the vertex shader that covers the whole target, and translated pixel shaders drawn
// with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_builder.h"
#include "tests/support/vulkan_harness.h"

namespace orvix::test {

std::vector<uint8_t> ToBytes(const std::vector<unsigned int>& words);

// A stage of the pass-through pair: guest memory at set 0, binding 0, as the translator declares it.
struct StageModule {
  explicit StageModule(spv::ExecutionModel model) : model(model), b(0x10500, 1, nullptr) {
    b.addCapability(spv::CapabilityShader);
    b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
    type_uint = b.makeUintType(32);
    type_float4 = b.makeVectorType(b.makeFloatType(32), 4);
    spv::Block* entry = nullptr;
    main = b.makeFunctionEntry(spv::NoPrecision, b.makeVoidType(), "main", {}, {}, {}, &entry);
    b.setBuildPoint(entry);
  }

  spv::Id Variable(spv::StorageClass storage_class, spv::Id type, const char* name, int location = -1) {
    spv::Id variable = b.createVariable(spv::NoPrecision, storage_class, type, name);
    if (location >= 0) b.addDecoration(variable, spv::DecorationLocation, location);
    interface.push_back(variable);
    return variable;
  }

  std::vector<uint8_t> Finish() {
    b.leaveFunction();
    spv::Instruction* entry_point = b.addEntryPoint(model, main, "main");
    for (spv::Id id : interface) entry_point->addIdOperand(id);
    if (model == spv::ExecutionModelFragment) b.addExecutionMode(main, spv::ExecutionModeOriginUpperLeft);
    std::vector<unsigned int> words;
    b.dump(words);
    return ToBytes(words);
  }

  spv::ExecutionModel model;
  graphics::SpirvBuilder b;
  spv::Function* main;
  spv::Id type_uint, type_float4;
  std::vector<spv::Id> interface;
};

// A storage block of 32-bit words at set, binding, as the translator declares guest memory.
spv::Id DeclareWordBlock(StageModule& m, int set, int binding);
// Word `index` of such a block, loaded and taken as a float.
spv::Id LoadMemoryFloat(StageModule& m, spv::Id memory, spv::Id index, spv::Id type_float);

// One triangle covering the target (from the vertex index), and a flat colour at location 0 read
// as four float words from guest memory dwords colour_word to colour_word + 3.
std::vector<uint8_t> PassThroughVertexShader(uint32_t colour_word = 0);
// Its flat colour at location 0 in, to colour target 0.
std::vector<uint8_t> FlatColourFragmentShader();
// Green to colour target 0 where the word of the uniform block at set 0, binding 0 is set (always
// without `uniforms`), else red; with word_block, guest memory's words 0-3 (set 0, binding 1) in
// place of green. Without spirv_1_5, SPIR-V 1.0 (and no word block).
std::vector<uint8_t> UniformBranchFragmentShader(bool uniforms, bool word_block, bool spirv_1_5);

// Translates microcode words as a pixel shader for modification with the given features, checks
// the module with the validator, and draws it over width x 1 pixels with the covering vertex
// shader. Pixel i of the result is colour target 0 at x = i; empty with error on failure.
std::vector<std::array<float, 4>> DrawTranslatedPixelShaderRow(
    const std::vector<uint32_t>& words, uint64_t modification,
    const graphics::SpirvShaderTranslator::Features& features, const VulkanHarness::Resources& resources,
    uint32_t width, std::string& error);
// The same into a target with options.samples samples, resolved, translated for a host whose
// two-sample targets have two samples (msaa_2x) or four; over vertex_count vertices of another
// vertex shader when one is given.
std::vector<std::array<float, 4>> DrawTranslatedPixelShaderRow(
    const std::vector<uint32_t>& words, uint64_t modification,
    const graphics::SpirvShaderTranslator::Features& features, const VulkanHarness::Resources& resources,
    uint32_t width, const VulkanHarness::DrawOptions& options, bool msaa_2x, std::string& error,
    const std::vector<uint8_t>* vertex_shader = nullptr, uint32_t vertex_count = 3);

// The module without fragment-shader interlock (its instructions, capabilities, execution modes
// and extension), for a device that has none: right only for fragments that do not overlap.
// Empty when the module is malformed.
std::vector<uint8_t> WithoutFragmentShaderInterlock(const std::vector<uint8_t>& module);

// A translator that is the render back end itself.
struct InterlockTranslation {
  graphics::SpirvShaderTranslator::Features features;
  bool msaa_2x_interlock = false;
  uint32_t draw_resolution_scale_x = 1;
  uint32_t draw_resolution_scale_y = 1;
};
// Translates microcode words as an interlock pixel shader and checks the module with the
// validator; empty with error on failure.
std::vector<uint8_t> TranslateInterlockPixelShader(const std::vector<uint32_t>& words, uint64_t modification,
                                                   const InterlockTranslation& options, std::string& error);
// The same, drawn without its interlock over width x height pixels of samples samples with the
// covering vertex shader (or vertex_count vertices of another); edram holds the embedded render
// memory before and after the draw.
bool DrawInterlockPixelShader(const std::vector<uint32_t>& words, uint64_t modification,
                              const InterlockTranslation& options, const VulkanHarness::Resources& resources,
                              uint32_t width, uint32_t height, uint32_t samples, std::vector<uint32_t>& edram,
                              std::string& error, const std::vector<uint8_t>* vertex_shader = nullptr,
                              uint32_t vertex_count = 3);
// Vertex i at the clip-space position in guest memory dwords 4i to 4i + 3, as floats.
std::vector<uint8_t> MemoryPositionVertexShader();

// Colour target 0 takes the vec4 at the location, from the provoking vertex (flat).
std::vector<uint8_t> FlatInterpolatorPixelShader(uint32_t location);

// Translates microcode words as a guest vertex shader for modification with the given features,
// checks the module with the validator, and draws vertex_count vertices of it into a width x
// height target with FlatInterpolatorPixelShader(location). Pixels as VulkanHarness::Draw gives
// them; empty with error on failure.
std::vector<float> DrawTranslatedVertexShader(const std::vector<uint32_t>& words, uint64_t modification,
                                              const graphics::SpirvShaderTranslator::Features& features,
                                              uint32_t location, uint32_t vertex_count,
                                              const VulkanHarness::Resources& resources, uint32_t width,
                                              uint32_t height, const VulkanHarness::DrawOptions& options,
                                              std::string& error);

}  // namespace orvix::test
