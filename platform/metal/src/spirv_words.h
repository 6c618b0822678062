// Reading a SPIR-V module's words for the stand-in's rewrites of translated shaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The opcodes and enumerants, as the shader compiler takes them.
#include <glslang/SPIRV/spirv.hpp>

namespace orvix::metal::detail {

inline constexpr size_t kSpirvHeaderWords = 5;

struct SpirvInstruction {
  size_t at;  // its first word
  uint32_t op, length;
};

// The module's instructions after its header; false when one has no length or runs past the end.
inline bool SpirvInstructions(const std::vector<uint32_t>& words, std::vector<SpirvInstruction>* out) {
  out->clear();
  if (words.size() < kSpirvHeaderWords) return false;
  for (size_t i = kSpirvHeaderWords; i < words.size();) {
    const uint32_t length = words[i] >> 16;
    if (length == 0 || length > words.size() - i) return false;
    out->push_back({i, words[i] & 0xFFFF, length});
    i += length;
  }
  return true;
}

// Those of the sections before the types: capabilities to annotations.
inline bool SpirvBeforeTypes(uint32_t op) {
  switch (op) {
    case spv::OpSourceContinued: case spv::OpSource: case spv::OpSourceExtension: case spv::OpString:
    case spv::OpName: case spv::OpMemberName: case spv::OpModuleProcessed: case spv::OpExtension:
    case spv::OpExtInstImport: case spv::OpMemoryModel: case spv::OpEntryPoint: case spv::OpExecutionMode:
    case spv::OpExecutionModeId: case spv::OpCapability: case spv::OpDecorate: case spv::OpMemberDecorate:
    case spv::OpDecorationGroup: case spv::OpGroupDecorate: case spv::OpGroupMemberDecorate:
    case spv::OpDecorateId: case spv::OpDecorateString: case spv::OpMemberDecorateString:
      return true;
    default:
      return false;
  }
}

// Appends an instruction of `op` with its operands.
inline void EmitSpirv(std::vector<uint32_t>& out, uint32_t op, const std::vector<uint32_t>& operands) {
  out.push_back(uint32_t(1 + operands.size()) << 16 | op);
  out.insert(out.end(), operands.begin(), operands.end());
}

}  // namespace orvix::metal::detail
