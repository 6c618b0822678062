#include "src/uniform_blocks.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "src/spirv_words.h"

namespace orvix::metal::detail {

bool WithUniformsAsStorage(const std::vector<uint32_t>& words, std::vector<uint32_t>* out) {
  *out = words;
  std::vector<SpirvInstruction> instructions;
  if (!SpirvInstructions(words, &instructions)) return false;
  // Before 1.3 a storage block is a Uniform-class block decorated BufferBlock; from 1.3 on, a block
  // in the StorageBuffer class.
  const bool storage_class = words[1] >= 0x00010300u;
  std::unordered_map<uint32_t, uint32_t> uniform_pointee;  // Uniform-class pointer type -> pointee
  std::set<std::pair<uint32_t, uint32_t>> pointer_types;   // (class, pointee)
  std::set<uint32_t> blocks, uniform_blocks, other_blocks;
  bool buffer_blocks = false;
  for (const SpirvInstruction& in : instructions) {
    const uint32_t* w = &words[in.at];
    if (in.op == spv::OpDecorate && in.length == 3 && w[2] == spv::DecorationBlock) blocks.insert(w[1]);
    if (in.op == spv::OpDecorate && in.length == 3 && w[2] == spv::DecorationBufferBlock) buffer_blocks = true;
    if (in.op == spv::OpTypePointer && in.length == 4) {
      if (!pointer_types.insert({w[2], w[3]}).second) return false;  // declared twice already
      if (w[2] == spv::StorageClassUniform) uniform_pointee[w[1]] = w[3];
    }
  }
  for (const SpirvInstruction& in : instructions) {
    const uint32_t* w = &words[in.at];
    if (in.op != spv::OpVariable || in.length < 4) continue;
    auto pointee = uniform_pointee.find(w[1]);
    if (w[3] == spv::StorageClassUniform && pointee != uniform_pointee.end()) {
      if (blocks.count(pointee->second)) uniform_blocks.insert(pointee->second);
    } else {
      other_blocks.insert(w[1]);  // its pointer type
    }
  }
  if (uniform_blocks.empty()) return false;
  if (storage_class) {
    // Every Uniform-class pointer goes to the StorageBuffer class, unless the class holds storage
    // blocks of the older kind too. One to a type that has a StorageBuffer-class pointer already
    // gives way to that one.
    if (buffer_blocks) return false;
    std::unordered_map<uint32_t, uint32_t> merged;  // Uniform-class pointer -> existing one
    for (const SpirvInstruction& in : instructions) {
      const uint32_t* w = &words[in.at];
      if (in.op == spv::OpTypePointer && in.length == 4 && w[2] == spv::StorageClassStorageBuffer) {
        for (const auto& [pointer, pointee] : uniform_pointee) {
          if (pointee == w[3]) merged[pointer] = w[1];
        }
      }
    }
    auto merge = [&](uint32_t& id) {
      if (auto found = merged.find(id); found != merged.end()) id = found->second;
    };
    out->assign(words.begin(), words.begin() + kSpirvHeaderWords);
    for (const SpirvInstruction& in : instructions) {
      std::vector<uint32_t> w(words.begin() + ptrdiff_t(in.at), words.begin() + ptrdiff_t(in.at + in.length));
      if (in.length >= 2 && merged.count(w[1])) {
        // The merged pointer's own declaration, names and decorations go.
        if (in.op == spv::OpTypePointer || in.op == spv::OpName || in.op == spv::OpDecorate) continue;
      }
      if (in.op == spv::OpTypePointer && in.length == 4 && w[2] == spv::StorageClassUniform) {
        w[2] = spv::StorageClassStorageBuffer;
      } else if (in.op == spv::OpVariable && in.length >= 4 && w[3] == spv::StorageClassUniform) {
        w[3] = spv::StorageClassStorageBuffer;
      }
      if (in.op == spv::OpTypeFunction) {
        for (size_t i = 2; i < w.size(); ++i) merge(w[i]);
      } else if (in.length >= 2 && !SpirvBeforeTypes(in.op)) {
        merge(w[1]);  // a result type (before the types, the second word may be a literal)
      }
      out->insert(out->end(), w.begin(), w.end());
    }
    return true;
  }
  // A block type that another class's variable uses too (through any pointer) stays a uniform block.
  for (const SpirvInstruction& in : instructions) {
    const uint32_t* w = &words[in.at];
    if (in.op == spv::OpTypePointer && in.length == 4 && w[2] != spv::StorageClassUniform &&
        other_blocks.count(w[1]) && uniform_blocks.count(w[3])) {
      return false;
    }
  }
  for (const SpirvInstruction& in : instructions) {
    uint32_t* w = &(*out)[in.at];
    if (in.op == spv::OpDecorate && in.length == 3 && w[2] == spv::DecorationBlock && uniform_blocks.count(w[1])) {
      w[2] = spv::DecorationBufferBlock;
    }
  }
  return true;
}

}  // namespace orvix::metal::detail
