// SPIR-V modules judged by SPIRV-Tools in process, in the environment the translator targets
// (Vulkan 1.2, scalar block layout), and read back as text for failure messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::test {

// Success, or failure with the validator's messages and the module's disassembly.
::testing::AssertionResult IsValidSpirv(const std::vector<uint8_t>& module);
std::string DisassembleSpirv(const std::vector<uint8_t>& module);
std::vector<uint32_t> SpirvWords(const std::vector<uint8_t>& module);

// The feature set the command processor translates with.
graphics::SpirvShaderTranslator::Features ProductionFeatures();

}  // namespace orvix::test
