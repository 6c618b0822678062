// The console graphics library's compiled shader code from assembled microcode: the header, the
// vertex program's inputs, the constants the program carries and the words, all big-endian.
//
//   MicrocodeBuilder b;
//   b.Exec({VertexFetch({.dest = 1})}, {.opcode = ControlFlowOpcode::kExecEnd});
//   CompiledShader s;
//   s.words = b.Build();
//   s.inputs = {{b.SlotWord(0), /*usage=*/0, /*usage_index=*/0}};
//   std::vector<uint8_t> code = CompiledShaderCode(s);
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/memory/byte_order.h"

namespace orvix::graphics::test {

struct CompiledShaderInput {
  uint32_t fetch_word;
  uint8_t usage;
  uint8_t usage_index;
};

struct CompiledShaderConstant {
  uint32_t register_index;
  float value[4];
};

struct CompiledShader {
  uint32_t type = console::kGpuShaderTypeVertex;
  uint32_t register_count = 4;
  std::vector<uint32_t> words;  // host order, as MicrocodeBuilder::Build gives them
  std::vector<CompiledShaderInput> inputs;
  std::vector<CompiledShaderConstant> constants;
  std::optional<uint32_t> parameter_register;  // pixel programs: where the position and face arrive
};

inline std::vector<uint8_t> CompiledShaderCode(const CompiledShader& s) {
  console::GpuShaderCode header{};
  header.magic = console::kGpuShaderCodeMagic;
  header.type = s.type;
  header.register_count = s.register_count;
  header.microcode_words = uint32_t(s.words.size());
  header.input_count = uint32_t(s.inputs.size());
  header.constant_count = uint32_t(s.constants.size());
  header.parameters = s.parameter_register ? *s.parameter_register + 1 : 0;
  std::vector<uint8_t> out(sizeof(header));
  std::memcpy(out.data(), &header, sizeof(header));
  auto append = [&out](const auto& record) {
    const size_t at = out.size();
    out.resize(at + sizeof(record));
    std::memcpy(out.data() + at, &record, sizeof(record));
  };
  for (const CompiledShaderInput& i : s.inputs) {
    console::GpuShaderInput input{};
    input.fetch_word = uint16_t(i.fetch_word);
    input.usage = i.usage;
    input.usage_index = i.usage_index;
    append(input);
  }
  for (const CompiledShaderConstant& c : s.constants) {
    console::GpuShaderConstant constant{};
    constant.register_index = c.register_index;
    for (uint32_t k = 0; k < 4; ++k) constant.value[k] = std::bit_cast<uint32_t>(c.value[k]);
    append(constant);
  }
  for (uint32_t w : s.words) append(be<uint32_t>(w));
  return out;
}

}  // namespace orvix::graphics::test
