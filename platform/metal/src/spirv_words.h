// Reading a SPIR-V module's words for the stand-in's rewrites of translated shaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvix::metal::detail {

inline constexpr size_t kSpirvHeaderWords = 5;

inline constexpr uint32_t kDecorationBinding = 33;
inline constexpr uint32_t kDecorationDescriptorSet = 34;

// The opcodes the rewrites read and write.
enum SpirvOpcode : uint32_t {
  kOpName = 5,
  kOpMemberName = 6,
  kOpExtension = 10,
  kOpEntryPoint = 15,
  kOpCapability = 17,
  kOpTypeInt = 21,
  kOpTypeVector = 23,
  kOpTypeImage = 25,
  kOpTypeRuntimeArray = 29,
  kOpTypeStruct = 30,
  kOpTypePointer = 32,
  kOpConstant = 43,
  kOpFunction = 54,
  kOpFunctionCall = 57,
  kOpVariable = 59,
  kOpLoad = 61,
  kOpStore = 62,
  kOpCopyMemory = 63,
  kOpCopyMemorySized = 64,
  kOpAccessChain = 65,
  kOpInBoundsAccessChain = 66,
  kOpPtrAccessChain = 67,
  kOpArrayLength = 68,
  kOpInBoundsPtrAccessChain = 70,
  kOpDecorate = 71,
  kOpMemberDecorate = 72,
  kOpCompositeConstruct = 80,
  kOpCompositeExtract = 81,
  kOpCopyObject = 83,
  kOpImageFetch = 95,
  kOpConvertPtrToU = 117,
  kOpBitcast = 124,
  kOpSelect = 169,
  kOpShiftRightLogical = 194,
  kOpBitwiseAnd = 199,
  kOpAtomicLoad = 227,
  kOpAtomicStore = 228,
  kOpAtomicExchange = 229,
  kOpAtomicXor = 242,
  kOpPhi = 245,
  kOpLoopMerge = 246,
  kOpSelectionMerge = 247,
  kOpLabel = 248,
  kOpBranch = 249,
  kOpSwitch = 251,
  kOpCopyLogical = 400,
  kOpPtrEqual = 401,
  kOpPtrDiff = 403,
};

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

// Appends an instruction of `op` with its operands.
inline void EmitSpirv(std::vector<uint32_t>& out, uint32_t op, const std::vector<uint32_t>& operands) {
  out.push_back(uint32_t(1 + operands.size()) << 16 | op);
  out.insert(out.end(), operands.begin(), operands.end());
}

}  // namespace orvix::metal::detail
