// The HLSL compiler judged from outside, for any test program: a text compiled by the project's
// compiler runs translated by the plug-in's SPIR-V translation on the software Vulkan device beside
// glslang's own SPIR-V of the same text, over the same inputs and constants.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::test {

using JudgeVector = std::array<float, 4>;

// The compiled code read back: its words in host order, its fetches' usages and its literal
// constants by register.
struct CompiledHlslCode {
  uint32_t type = 0;
  uint32_t parameters = 0;
  std::vector<std::pair<uint8_t, uint8_t>> inputs;  // usage and usage index, in the fetches' order
  std::vector<uint32_t> words;
  std::vector<std::pair<uint32_t, JudgeVector>> constants;
};
CompiledHlslCode ReadCompiledHlsl(const std::vector<uint8_t>& code);

// The values both sides' float registers hold unless a case sets its own.
std::vector<float> JudgeRegisterConstants();
// The translated shader's buffer holds only the registers it reads, in increasing order.
std::vector<float> PackedConstants(graphics::xenos::ShaderType type, const std::vector<uint32_t>& words,
                                   const std::vector<float>& registers);

// The GPU's bool and loop constant words (8, then 32) with the loop constants that the program's
// constant table gives defaults (loops of literal counts), as the library sets them when it binds
// a program of the type: a pixel program's past the vertex stage's 16.
std::vector<uint32_t> JudgeBoolLoopConstants(const std::vector<console::ShaderConstantTableEntry>& table, uint32_t type);

// Vertex v (0 to 2) of the judges' triangle over the target, each at a w of its own other than 1:
// drawn right only where the GPU divides by w as the console library's draws ask it to.
JudgeVector JudgePosition(uint32_t v);
// The system constants of a vertex draw as the console library's draws have them: every index in
// range, the host viewport as it is and the position's w taken as w (PA_CL_VTE_CNTL's w format).
void SetJudgeVertexSystemConstants(graphics::SpirvShaderTranslator::SystemConstants& constants);

struct HlslJudgement {
  std::string entry = "main";
  float tolerance = 0.0f;  // relative; 0: bit for bit
  std::vector<std::pair<uint32_t, JudgeVector>> registers = {};  // float registers over the common values
};

// A pixel program: every TEXCOORDn and COLORn it reads varies over the row, each differently, and
// each sampler register samples a texture of its own (2D, point sampled) through its own fetch
// constant. glslang_text is what glslang's side compiles (the text itself when empty).
::testing::AssertionResult PixelHlslAgrees(const std::string& text, const HlslJudgement& judgement = {},
                                           const std::string& glslang_text = {});

// A vertex program whose entry takes its elements as parameters and gives a structure of outputs
// (or a position): every output but the position is drawn in turn from the provoking vertex of a
// triangle whose elements differ per vertex, both sides reading the same element values; the
// position places the triangle alike.
::testing::AssertionResult VertexHlslAgrees(const std::string& text, const HlslJudgement& judgement = {});

}  // namespace orvix::test
