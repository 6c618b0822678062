// The shader library's text of a compiled shader: what the run-time compiler reads back into the
// same compiled code (see orvix/console/shader_library.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/microcode/compiled_shader.h"

namespace orvix::graphics::test {

inline std::string CompiledShaderText(const CompiledShader& s) {
  char line[64];
  std::string text = s.type == console::kGpuShaderTypeVertex ? "shader vertex\n" : "shader pixel\n";
  text += "registers " + std::to_string(s.register_count) + "\n";
  if (s.parameter_register) text += "parameters " + std::to_string(*s.parameter_register) + "\n";
  for (const CompiledShaderInput& i : s.inputs) {
    std::snprintf(line, sizeof(line), "input 0x%04X %u %u\n", i.fetch_word, unsigned(i.usage), unsigned(i.usage_index));
    text += line;
  }
  for (const CompiledShaderConstant& c : s.constants) {
    text += "constant " + std::to_string(c.register_index);
    for (float v : c.value) {
      std::snprintf(line, sizeof(line), " 0x%08X", std::bit_cast<uint32_t>(v));
      text += line;
    }
    text += "\n";
  }
  for (uint32_t w : s.words) {
    std::snprintf(line, sizeof(line), "code 0x%08X\n", w);
    text += line;
  }
  return text;
}

}  // namespace orvix::graphics::test
