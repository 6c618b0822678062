/*
 * Judges shader binaries for tests. IsValidSpirv runs the SPIRV-Tools validator over a module and,
 * when that rejects it, builds the failure text from the collected messages and the disassembly.
 * It and DisassembleSpirv turn the bytes into words through SpirvWords.
 */
#include "tests/support/spirv_validation.h"

#include <cstring>

#include <spirv-tools/libspirv.hpp>

namespace orvix::test {

graphics::SpirvShaderTranslator::Features ProductionFeatures() {
  // These four fields hold whatever the constructor's true argument sets them to.
  graphics::SpirvShaderTranslator::Features features(true);
  features.float32_signed_zero_inf_nan_preserve = false;
  features.float32_rounding_rte = false;
  features.sample_interlock = false;
  features.float32_denorm_flush_to_zero = true;
  return features;
}

std::vector<uint32_t> SpirvWords(const std::vector<uint8_t>& module) {
  // Whole words only: 10 bytes give 2 words and the last 2 bytes are dropped. IsValidSpirv refuses
  // such a size beforehand.
  std::vector<uint32_t> words(module.size() / sizeof(uint32_t));
  if (!words.empty()) std::memcpy(words.data(), module.data(), words.size() * sizeof(uint32_t));
  return words;
}

std::string DisassembleSpirv(const std::vector<uint8_t>& module) {
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
  std::string text;
  std::vector<uint32_t> words = SpirvWords(module);
  if (!tools.Disassemble(words, &text, SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES)) return "(not disassemblable)";
  return text;
}

::testing::AssertionResult IsValidSpirv(const std::vector<uint8_t>& module) {
  if (module.empty() || module.size() % sizeof(uint32_t)) {
    return ::testing::AssertionFailure() << "not a whole number of words: " << module.size() << " bytes";
  }
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
  std::string messages;
  // Registered before Validate so that its messages are collected; the lambda appends to the local
  // string.
  tools.SetMessageConsumer([&messages](spv_message_level_t, const char*, const spv_position_t& position,
                                       const char* message) {
    messages += "word " + std::to_string(position.index) + ": " + message + "\n";
  });
  spvtools::ValidatorOptions options;
  options.SetScalarBlockLayout(true);
  std::vector<uint32_t> words = SpirvWords(module);
  if (tools.Validate(words.data(), words.size(), options)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << messages << DisassembleSpirv(module);
}

}  // namespace orvix::test
