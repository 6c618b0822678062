/*
 * Rewrites a SPIR-V module in two scans and one copy. The first scan gathers types, variables,
 * decorations and the types of values. The second finds the loads of multisampled images and the
 * fetches from them, and strikes out an image type when it meets a use that the rewrite does not
 * handle. The remaining types are changed for all their variables at once, which is why nothing is
 * written before the second scan ends. New ids come from above the module's bound.
 */
#include "src/sample_layers.h"

#include <algorithm>
#include <map>
#include <set>

#include "src/spirv_words.h"

namespace orvix::metal::detail {

std::vector<uint32_t> WithSampleLayers(const std::vector<uint32_t>& words,
                                       std::vector<std::pair<uint32_t, uint32_t>>* bindings) {
  bindings->clear();
  std::vector<SpirvInstruction> instructions;
  if (!SpirvInstructions(words, &instructions)) return words;
  // A word past the instruction's end reads as 0, which SPIR-V gives to no id, so a missing
  // operand is not mistaken for one.
  auto w = [&](const SpirvInstruction& in, size_t i) { return i < in.length ? words[in.at + i] : 0u; };

  std::set<uint32_t> images;                       // multisampled 2D image types, one layer
  std::map<uint32_t, uint32_t> int32_types;        // id -> signedness
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> vectors;  // (component, count) -> id
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> vector_of;  // id -> (component, count)
  std::map<uint32_t, uint32_t> pointers, variables, value_types;  // -> image type
  std::map<uint32_t, uint32_t> set_of, binding_of;
  size_t first_function = instructions.size();
  for (size_t n = 0; n < instructions.size(); ++n) {
    const SpirvInstruction& in = instructions[n];
    switch (in.op) {
      case spv::OpTypeInt:
        if (w(in, 2) == 32) int32_types[w(in, 1)] = w(in, 3);
        break;
      case spv::OpTypeVector:
        vectors[{w(in, 2), w(in, 3)}] = w(in, 1);
        vector_of[w(in, 1)] = {w(in, 2), w(in, 3)};
        break;
      case spv::OpTypeImage:
        if (w(in, 3) == spv::Dim2D && w(in, 5) == 0 && w(in, 6) == 1 && w(in, 7) == 1) images.insert(w(in, 1));
        break;
      case spv::OpTypePointer:
        if (w(in, 2) == spv::StorageClassUniformConstant && images.count(w(in, 3))) pointers[w(in, 1)] = w(in, 3);
        break;
      case spv::OpVariable:
        if (n < first_function && pointers.count(w(in, 1))) variables[w(in, 2)] = pointers[w(in, 1)];
        break;
      case spv::OpDecorate:
        if (w(in, 2) == spv::DecorationDescriptorSet) set_of[w(in, 1)] = w(in, 3);
        if (w(in, 2) == spv::DecorationBinding) binding_of[w(in, 1)] = w(in, 3);
        break;
      case spv::OpFunction: first_function = std::min(first_function, n); break;
      default: break;
    }
    // Values: constants, and those of functions (result type, then result), defined before their uses.
    if ((n >= first_function || in.op == spv::OpConstant || in.op == spv::OpConstantComposite) && in.length >= 3) {
      value_types.try_emplace(w(in, 2), w(in, 1));
    }
  }
  if (images.empty() || first_function == instructions.size()) return words;

  // The loads of such images, and the fetches of a sample from them; a type used any other way
  // (as an operand anywhere else, or its values) stays as it was.
  struct Fetch {
    uint32_t image_type, component, vector3 = 0, zero = 0, x = 0, y = 0, sample = 0, coordinate = 0;
  };
  std::map<uint32_t, uint32_t> loaded;  // value -> image type
  std::map<size_t, Fetch> fetches;      // by instruction
  std::set<uint32_t> unusable;
  for (size_t n = 0; n < instructions.size(); ++n) {
    const SpirvInstruction& in = instructions[n];
    if (n < first_function) {
      // Declarations: the pointer to it, names and decorations only.
      if (in.op == spv::OpTypePointer || in.op == spv::OpName || in.op == spv::OpDecorate) continue;
      // Word 1 is skipped because an image type's own declaration has its id there. A sampled
      // image or an array made of the type names it from word 2 on, and so rules it out.
      for (size_t i = 2; i < in.length; ++i) {
        if (images.count(w(in, i))) unusable.insert(w(in, i));
      }
      continue;
    }
    if (in.op == spv::OpLoad && variables.count(w(in, 3)) && w(in, 1) == variables[w(in, 3)]) {
      loaded[w(in, 2)] = w(in, 1);
      continue;
    }
    auto image = in.op == spv::OpImageFetch ? loaded.find(w(in, 3)) : loaded.end();
    if (image != loaded.end()) {
      auto coordinate = vector_of.find(value_types[w(in, 4)]);
      // Seven words are the opcode, result type, result, image, coordinate, operand mask and one
      // sample id; a further image operand would make it longer. A value with no recorded type
      // looks up as 0, which is neither a vector nor an integer type.
      const bool usable = in.length == 7 && w(in, 5) == spv::ImageOperandsSampleMask && coordinate != vector_of.end() &&
                          coordinate->second.second == 2 && int32_types.count(coordinate->second.first) &&
                          int32_types.count(value_types[w(in, 6)]);
      if (usable) {
        fetches[n] = {image->second, coordinate->second.first};
      } else {
        unusable.insert(image->second);
      }
      continue;
    }
    // Another instruction that names the loaded image or its variable, such as a size query, rules
    // out the type and with it the other variables that share it.
    for (size_t i = 1; i < in.length; ++i) {
      if (auto value = loaded.find(w(in, i)); value != loaded.end()) unusable.insert(value->second);
      if (auto variable = variables.find(w(in, i)); variable != variables.end()) unusable.insert(variable->second);
    }
  }
  for (uint32_t type : unusable) images.erase(type);
  std::erase_if(fetches, [&](const auto& entry) { return !images.count(entry.second.image_type); });
  if (images.empty()) return words;

  // Word 3 of the header is the bound that the module's ids lie below, so counting up from it
  // gives unused ones.
  uint32_t bound = words[3];
  std::map<uint32_t, uint32_t> new_vectors, zeros;  // by component type
  for (auto& [n, fetch] : fetches) {
    // SPIR-V forbids declaring the same vector type twice, so one that the module has is reused,
    // and a new one is shared by the fetches of that component type.
    auto existing = vectors.find({fetch.component, 3});
    if (existing != vectors.end()) {
      fetch.vector3 = existing->second;
    } else {
      if (!new_vectors.count(fetch.component)) new_vectors[fetch.component] = bound++;
      fetch.vector3 = new_vectors[fetch.component];
    }
    if (!zeros.count(fetch.component)) zeros[fetch.component] = bound++;
    fetch.zero = zeros[fetch.component];
    fetch.x = bound++;
    fetch.y = bound++;
    fetch.sample = bound++;
    fetch.coordinate = bound++;
  }
  // Goes by variable, not by fetch: one that no fetch reads is reported too, since its declared
  // type has changed as well.
  for (const auto& [variable, type] : variables) {
    if (images.count(type) && set_of.count(variable) && binding_of.count(variable)) {
      bindings->emplace_back(set_of[variable], binding_of[variable]);
    }
  }

  std::vector<uint32_t> out(words.begin(), words.begin() + kSpirvHeaderWords);
  // A rewritten fetch takes at most 27 words (5 + 5 + 4 + 6 + 7) in place of 7, so 24 covers the
  // growth of 20. The 16 hold a vector type and a zero, 4 words each, for two component types.
  out.reserve(words.size() + fetches.size() * 24 + 16);
  for (size_t n = 0; n < instructions.size(); ++n) {
    const SpirvInstruction& in = instructions[n];
    std::vector<uint32_t> operands(words.begin() + ptrdiff_t(in.at + 1), words.begin() + ptrdiff_t(in.at + in.length));
    if (n == first_function) {
      for (const auto& [component, id] : new_vectors) EmitSpirv(out, spv::OpTypeVector, {id, component, 3});
      for (const auto& [component, id] : zeros) EmitSpirv(out, spv::OpConstant, {component, id, 0});
    }
    // Changed under its own id, so the pointers and loads that name the type need no edit. Operand
    // n is word n + 1 of the instruction.
    if (in.op == spv::OpTypeImage && images.count(w(in, 1))) {
      operands[4] = 1;  // arrayed
      operands[5] = 0;  // single-sample
      EmitSpirv(out, in.op, operands);
      continue;
    }
    auto fetch = fetches.find(n);
    if (fetch == fetches.end()) {
      EmitSpirv(out, in.op, operands);
      continue;
    }
    const Fetch& f = fetch->second;
    const uint32_t coordinate = w(in, 4), sample = w(in, 6);
    EmitSpirv(out, spv::OpCompositeExtract, {f.component, f.x, coordinate, 0});
    EmitSpirv(out, spv::OpCompositeExtract, {f.component, f.y, coordinate, 1});
    // The parts must have the vector's exact component type. An unsigned sample beside signed
    // coordinates goes through a bitcast, which leaves the bits alone: 3 stays 3.
    if (value_types[sample] == f.component) {
      EmitSpirv(out, spv::OpCompositeConstruct, {f.vector3, f.coordinate, f.x, f.y, sample});
    } else {
      EmitSpirv(out, spv::OpBitcast, {f.component, f.sample, sample});
      EmitSpirv(out, spv::OpCompositeConstruct, {f.vector3, f.coordinate, f.x, f.y, f.sample});
    }
    // Keeps the original result id, so later uses need no change. Sample 2 at (5, 7) is read at
    // (5, 7, 2).
    EmitSpirv(out, spv::OpImageFetch, {w(in, 1), w(in, 2), w(in, 3), f.coordinate, spv::ImageOperandsLodMask, f.zero});
  }
  out[3] = bound;
  return out;
}

}  // namespace orvix::metal::detail
