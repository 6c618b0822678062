// Game shaders are outside input: analyse and walk arbitrary microcode. The first byte picks the
// shader type, the byte order of the words and the register values of the interpolator query;
// the rest are the microcode words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <orvix/log.h>

#include <cstdlib>

#include <spirv-tools/libspirv.hpp>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/translator.h"

namespace {

// The framework with its default hooks, plus a hook that reads every parsed record.
class WalkingTranslator : public orvix::graphics::ShaderTranslator {
 protected:
  void ProcessAluInstruction(const orvix::graphics::ParsedAluInstruction& instr, uint8_t) override {
    orvix::graphics::StringBuffer text;
    instr.Disassemble(&text);
    sink_ += text.length() + uint32_t(instr.GetMemExportStreamConstant() + 1);
  }
  void ProcessTextureFetchInstruction(const orvix::graphics::ParsedTextureFetchInstruction& instr) override {
    sink_ += instr.GetNonZeroResultComponents();
  }

 private:
  size_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Malformed microcode logs an error per instruction; keep the fuzzer fast.
  for (orvix::LogCategoryId id : {orvix::log::gpu(), orvix::log::core()}) {
    if (spdlog::logger* logger = orvix::GetLoggerRaw(id)) logger->set_level(spdlog::level::off);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvix::graphics;
  if (size < 1) return 0;
  uint8_t control = data[0];
  std::vector<uint32_t> words((size - 1) / sizeof(uint32_t));
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * sizeof(uint32_t));

  xenos::ShaderType type = (control & 1) ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
  std::endian order = (control & 2) ? std::endian::big : std::endian::little;
  Shader shader(type, 0, words.data(), words.size(), order);
  StringBuffer buffer;
  shader.AnalyzeUcode(buffer);

  reg::SQ_PROGRAM_CNTL program_cntl{uint32_t(control) << 10 | uint32_t(control) << 16};
  reg::SQ_CONTEXT_MISC context_misc{uint32_t(control >> 2) << 8};
  uint32_t param_gen_interpolator = 0;
  shader.GetInterpolatorInputMask(program_cntl, context_misc, param_gen_interpolator);

  WalkingTranslator translator;
  translator.TranslateAnalyzedShader(*shader.GetOrCreateTranslation(control));

  // Whatever the microcode, the SPIR-V back end must emit a module that validates, with guest
  // memory in one buffer and split into four.
  static SpirvShaderTranslator spirv_translators[] = {
      SpirvShaderTranslator(SpirvShaderTranslator::Features(true), false, false, false, 1, 1),
      SpirvShaderTranslator(SpirvShaderTranslator::Features(false), false, false, false, 1, 1)};
  SpirvShaderTranslator::Modification modification;
  if (type == xenos::ShaderType::kVertex) {
    modification.vertex.host_vertex_shader_type = static_cast<Shader::HostVertexShaderType>(control >> 4);
  } else {
    modification.pixel.depth_stencil_mode =
        static_cast<SpirvShaderTranslator::Modification::DepthStencilMode>((control >> 4) & 3);
  }
  for (SpirvShaderTranslator& spirv_translator : spirv_translators) {
    SpirvShader spirv_shader(type, 0, words.data(), words.size(), order);
    spirv_shader.AnalyzeUcode(buffer);
    Shader::Translation& translation = *spirv_shader.GetOrCreateTranslation(modification.value);
    spirv_translator.TranslateAnalyzedShader(translation);
    const std::vector<uint8_t>& module = translation.translated_binary();
    std::vector<uint32_t> module_words(module.size() / sizeof(uint32_t));
    if (!module_words.empty()) std::memcpy(module_words.data(), module.data(), module.size());
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    spvtools::ValidatorOptions options;
    options.SetScalarBlockLayout(true);
    if (!tools.Validate(module_words.data(), module_words.size(), options)) std::abort();
  }
  return 0;
}
