/*
 * Lets a shader reach a storage buffer of 32-bit words that exceeds the device's range limit, by
 * splitting it over several bindings. Two functions turn the limit into a shift and a buffer's
 * size into a number of ranges; the rewrite takes such values and edits a SPIR-V module to match.
 * It collects the declarations, then the chains and accesses in the functions, and drops a block
 * whose use it cannot split. Only then does it hand out ids and write the module, where each
 * remaining access becomes a switch on the upper bits of its index.
 */
#include "src/storage_ranges.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

#include "src/spirv_words.h"

namespace orvix::metal::detail {

namespace {

using Instruction = SpirvInstruction;

// Instructions whose second word is no value they define, though it may look it: types, labels,
// lines, merges, stores and branches.
bool DefinesNoValue(uint32_t op) {
  switch (op) {
    case spv::OpLine: case spv::OpLoopMerge: case spv::OpSelectionMerge: case spv::OpLabel:
    case spv::OpBranchConditional: case spv::OpSwitch:
    case spv::OpStore: case spv::OpCopyMemory: case spv::OpCopyMemorySized: case spv::OpAtomicStore:
      return true;
    default:
      return SpirvBeforeTypes(op) || (op >= spv::OpTypeVoid && op <= spv::OpTypeForwardPointer);
  }
}

// Where an access to memory takes its pointer, and whether it gives a value; 0 for the rest.
size_t AccessPointerWord(uint32_t op) {
  // An instruction with a result has its type and id in words 1 and 2, so the pointer follows at
  // 3; a store has no result and starts with it. Word 0 is the opcode, which leaves 0 free to mean
  // none.
  if (op == spv::OpLoad || op == spv::OpAtomicLoad || (op >= spv::OpAtomicExchange && op <= spv::OpAtomicXor)) return 3;
  if (op == spv::OpStore || op == spv::OpAtomicStore) return 1;
  return 0;
}
bool AccessGivesValue(uint32_t op) { return op != spv::OpStore && op != spv::OpAtomicStore; }

// The words of an instruction that take a pointer (other than an access to memory through it and
// an access chain's base); a block or chain found there cannot be split.
bool TakesPointer(const uint32_t* w, const Instruction& in, uint32_t id) {
  auto at = [&](size_t i) { return i < in.length && w[i] == id; };
  auto any_from = [&](size_t first, size_t step) {
    for (size_t i = first; i < in.length; i += step) {
      if (w[i] == id) return true;
    }
    return false;
  };
  switch (in.op) {
    case spv::OpLoad: case spv::OpAtomicLoad: case spv::OpStore: case spv::OpAtomicStore:
      return in.op == spv::OpStore && at(2);  // the pointer itself stored
    // A length query rules out the split because it would measure one range and not the whole
    // buffer.
    case spv::OpArrayLength: case spv::OpCopyObject: case spv::OpCopyLogical: case spv::OpConvertPtrToU:
    case spv::OpBitcast:
    case spv::OpPtrAccessChain: case spv::OpInBoundsPtrAccessChain:
      return at(3);
    case spv::OpCopyMemory: case spv::OpCopyMemorySized:
      return at(1) || at(2);
    case spv::OpSelect:
      return at(4) || at(5);
    case spv::OpPtrEqual: case spv::OpPtrNotEqual: case spv::OpPtrDiff:
      return at(3) || at(4);
    case spv::OpFunctionCall:
      return any_from(4, 1);
    case spv::OpPhi:
      // Values stand at words 3, 5, 7 and so on with their parent labels between them, hence the
      // step of 2.
      return any_from(3, 2);
    case spv::OpAccessChain: case spv::OpInBoundsAccessChain:
      return any_from(4, 1);  // as an index
    default:
      if (in.op >= spv::OpAtomicExchange && in.op <= spv::OpAtomicXor) return any_from(4, 1);
      return false;
  }
}

}  // namespace

// The base-two logarithm, rounded down, of the words one range may hold. A limit of 100 MiB is
// 26214400 words, between 2^24 and 2^25, so the shift is 24. A power of two lets the shader split
// an index by shift and mask.
uint32_t RangeWordShift(const VkPhysicalDeviceLimits& limits) {
  // At most 29: the limit is a 32-bit count of bytes.
  return uint32_t(std::bit_width(std::max<uint32_t>(limits.maxStorageBufferRange / 4, 1))) - 1;
}

// Rounds up, and gives an empty buffer one range too. If a range held 64 bytes, 64 bytes would
// need 1 and 65 bytes 2.
uint32_t RangesFor(VkDeviceSize bytes, uint32_t word_shift) {
  const VkDeviceSize range = RangeBytes(word_shift);
  return uint32_t(std::max<VkDeviceSize>((bytes + range - 1) / range, 1));
}

std::vector<uint32_t> WithStorageRanges(const std::vector<uint32_t>& words, uint32_t word_shift,
                                        const std::vector<SplitRequest>& requests, std::vector<SplitBinding>* split) {
  // Stays empty whenever the module comes back unchanged: without requests, with words that cannot
  // be read, or when no block can be split.
  split->clear();
  std::vector<Instruction> instructions;
  if (requests.empty() || !SpirvInstructions(words, &instructions)) return words;
  auto w = [&](const Instruction& in, size_t i) { return i < in.length ? words[in.at + i] : 0u; };

  // The module's types, values, variables and their sets and bindings.
  std::set<uint32_t> int32_types;
  std::map<uint32_t, uint32_t> runtime_arrays, one_member_structs, storage_pointers, value_types;
  std::map<uint32_t, uint32_t> set_of, binding_of;  // by variable
  struct Block {
    uint32_t ranges = 0;
    bool usable = true;
  };
  std::map<uint32_t, Block> blocks;  // by variable
  size_t first_function = instructions.size();
  for (size_t n = 0; n < instructions.size(); ++n) {
    const Instruction& in = instructions[n];
    if (in.op == spv::OpFunction) first_function = std::min(first_function, n);
    // A value is defined before its uses: the first instruction naming it is its definition.
    if (in.length >= 3 && !DefinesNoValue(in.op)) value_types.try_emplace(w(in, 2), w(in, 1));
    if (n > first_function) continue;
    switch (in.op) {
      case spv::OpTypeInt:
        if (w(in, 2) == 32) int32_types.insert(w(in, 1));
        break;
      case spv::OpTypeRuntimeArray: runtime_arrays[w(in, 1)] = w(in, 2); break;
      case spv::OpTypeStruct:
        if (in.length == 3) one_member_structs[w(in, 1)] = w(in, 2);
        break;
      case spv::OpTypePointer:
        if (w(in, 2) == spv::StorageClassStorageBuffer) storage_pointers[w(in, 1)] = w(in, 3);
        break;
      case spv::OpDecorate:
        if (w(in, 2) == spv::DecorationDescriptorSet) set_of[w(in, 1)] = w(in, 3);
        if (w(in, 2) == spv::DecorationBinding) binding_of[w(in, 1)] = w(in, 3);
        break;
      case spv::OpVariable: {
        auto pointee = storage_pointers.find(w(in, 1));
        if (w(in, 3) != spv::StorageClassStorageBuffer || pointee == storage_pointers.end()) break;
        auto member = one_member_structs.find(pointee->second);
        if (member == one_member_structs.end()) break;
        auto element = runtime_arrays.find(member->second);
        // Only a struct whose one member is a runtime array of 32-bit integers qualifies, so an
        // element index counts words, the unit of word_shift. The bare lookup creates the entry,
        // with no ranges yet.
        if (element != runtime_arrays.end() && int32_types.count(element->second)) blocks[w(in, 2)];
        break;
      }
      default: break;
    }
  }
  // Taken over the decorated variables whatever their kind, so that the extra bindings land above
  // those the module already uses in the set.
  std::map<uint32_t, uint32_t> highest_binding;  // by set
  for (const auto& [variable, binding] : binding_of) {
    auto set = set_of.find(variable);
    if (set != set_of.end()) highest_binding[set->second] = std::max(highest_binding[set->second], binding);
  }
  for (auto& [variable, block] : blocks) {
    auto set = set_of.find(variable);
    auto binding = binding_of.find(variable);
    for (const SplitRequest& r : requests) {
      if (set != set_of.end() && binding != binding_of.end() && r.set == set->second && r.binding == binding->second) {
        block.ranges = r.ranges;
      }
    }
    if (block.ranges < 2) block.usable = false;
  }

  // The chains to a word of a block, and the accesses through them, with the block each lies in.
  struct Chain {
    // high and low are result ids, for the range number and the word within that range. They stay
    // 0 until the unusable chains have been dropped.
    uint32_t op, pointer_type, variable, member, index_type, high = 0, low = 0;
  };
  struct Access {
    uint32_t chain, label;
  };
  std::map<uint32_t, Chain> chains;   // by result
  std::map<size_t, Access> accesses;  // by instruction
  std::set<uint32_t> loop_headers;
  uint32_t label = 0;
  for (size_t n = first_function; n < instructions.size(); ++n) {
    const Instruction& in = instructions[n];
    if (in.op == spv::OpLabel) label = w(in, 1);
    if (in.op == spv::OpLoopMerge) loop_headers.insert(label);
    const uint32_t* iw = words.data() + in.at;
    for (auto& [variable, block] : blocks) {
      // An access straight through the variable covers the whole struct, which no single range
      // holds, so it rules the block out.
      if (TakesPointer(iw, in, variable) || (AccessPointerWord(in.op) && w(in, AccessPointerWord(in.op)) == variable)) {
        block.usable = false;
      }
    }
    for (const auto& [id, chain] : chains) {
      if (TakesPointer(iw, in, id)) blocks[chain.variable].usable = false;
    }
    if (const size_t pointer = AccessPointerWord(in.op)) {
      if (chains.count(w(in, pointer))) accesses[n] = {w(in, pointer), label};
    }
    if ((in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain) && blocks.count(w(in, 3))) {
      auto type = value_types.find(w(in, 5));
      // Six words mean a member index and one element index. A shorter chain points at the whole
      // array, and the shift and mask are made for 32-bit indices only.
      if (in.length != 6 || type == value_types.end() || !int32_types.count(type->second)) {
        blocks[w(in, 3)].usable = false;
      } else {
        chains[w(in, 2)] = {in.op, w(in, 1), w(in, 3), w(in, 4), type->second};
      }
    }
  }
  // Splitting an access moves the rest of its code block behind a new label. In a loop header that
  // would carry OpLoopMerge away from the label the loop branches back to, which SPIR-V does not
  // allow, so the buffer stays whole.
  for (const auto& [n, access] : accesses) {
    if (loop_headers.count(access.label)) blocks[chains[access.chain].variable].usable = false;
  }
  // The order counts: chains go with their blocks, then accesses with their chains.
  std::erase_if(blocks, [](const auto& entry) { return !entry.second.usable; });
  std::erase_if(chains, [&](const auto& entry) { return !blocks.count(entry.second.variable); });
  std::erase_if(accesses, [&](const auto& entry) { return !chains.count(entry.second.chain); });
  if (blocks.empty()) return words;

  // New ids: the extra ranges' variables, the constants, each chain's range and word, and each
  // access's cases and merge.
  uint32_t bound = words[3];
  std::map<uint32_t, std::vector<uint32_t>> extras;  // by variable
  std::map<uint32_t, uint32_t> first_extra;          // by variable
  for (const auto& [variable, block] : blocks) {
    const uint32_t set = set_of[variable];
    // If the set's highest binding is 5, a block of 3 ranges keeps its own binding for the first
    // and gets 6 and 7 for the others. The next block in that set starts at 8.
    const SplitBinding s{set, binding_of[variable], block.ranges, highest_binding[set] + 1};
    highest_binding[set] += block.ranges - 1;
    first_extra[variable] = s.first_extra;
    split->push_back(s);
    for (uint32_t k = 1; k < block.ranges; ++k) extras[variable].push_back(bound++);
  }
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> shift_and_mask;  // by index type
  for (auto& [id, chain] : chains) {
    chain.high = bound++;
    chain.low = bound++;
    if (!shift_and_mask.count(chain.index_type)) {
      const uint32_t shift = bound++;
      shift_and_mask[chain.index_type] = {shift, bound++};
    }
  }

  std::vector<uint32_t> out(words.begin(), words.begin() + kSpirvHeaderWords);
  out.reserve(words.size() * 2);
  auto emit = [&](uint32_t op, const std::vector<uint32_t>& operands) { EmitSpirv(out, op, operands); };
  auto copy = [&](const Instruction& in) {
    out.insert(out.end(), words.begin() + ptrdiff_t(in.at), words.begin() + ptrdiff_t(in.at + in.length));
  };
  std::map<uint32_t, uint32_t> last_label;  // a split block's label -> the label its end now has
  label = 0;
  for (size_t n = 0; n < instructions.size(); ++n) {
    const Instruction& in = instructions[n];
    const std::vector<uint32_t> operands(words.begin() + ptrdiff_t(in.at + 1), words.begin() + ptrdiff_t(in.at + in.length));
    if (n == first_function) {
      for (const auto& [type, constants] : shift_and_mask) {
        emit(spv::OpConstant, {type, constants.first, word_shift});
        emit(spv::OpConstant, {type, constants.second, (1u << word_shift) - 1});
      }
    }
    if (in.op == spv::OpLabel) label = w(in, 1);
    switch (in.op) {
      case spv::OpEntryPoint: {
        // Every variable an entry point reaches is in its interface.
        std::vector<uint32_t> interface = operands;
        for (const auto& [variable, ids] : extras) {
          if (std::find(operands.begin() + 2, operands.end(), variable) != operands.end()) {
            interface.insert(interface.end(), ids.begin(), ids.end());
          }
        }
        emit(in.op, interface);
        continue;
      }
      case spv::OpDecorate:
        copy(in);
        if (auto found = extras.find(w(in, 1)); found != extras.end()) {
          // The extra variables take over the original's decorations, its set included. Only the
          // binding differs: first_extra for the first of them, then one more for each that
          // follows.
          for (size_t k = 0; k < found->second.size(); ++k) {
            std::vector<uint32_t> decoration = operands;
            decoration[0] = found->second[k];
            if (w(in, 2) == spv::DecorationBinding) decoration[2] = first_extra[w(in, 1)] + uint32_t(k);
            emit(in.op, decoration);
          }
        }
        continue;
      case spv::OpVariable:
        copy(in);
        if (auto found = extras.find(w(in, 2)); found != extras.end() && n < first_function) {
          for (uint32_t id : found->second) emit(spv::OpVariable, {w(in, 1), id, spv::StorageClassStorageBuffer});
        }
        continue;
      default: break;
    }
    if (auto chain = chains.find(w(in, 2)); chain != chains.end() && n > first_function &&
                                            (in.op == spv::OpAccessChain || in.op == spv::OpInBoundsAccessChain)) {
      // With a shift of 24, index 16777221 gives range 1 and word 5. Both are computed where the
      // chain stands, so they are available wherever its result is. The old chain is kept because
      // names and decorations may still refer to its id.
      const auto [shift, mask] = shift_and_mask[chain->second.index_type];
      emit(spv::OpShiftRightLogical, {chain->second.index_type, chain->second.high, w(in, 5), shift});
      emit(spv::OpBitwiseAnd, {chain->second.index_type, chain->second.low, w(in, 5), mask});
      copy(in);
      continue;
    }
    auto access = accesses.find(n);
    if (access == accesses.end()) {
      copy(in);
      continue;
    }
    // The access in a switch over the ranges, its value (if any) joined after it.
    const Chain& c = chains[access->second.chain];
    const std::vector<uint32_t>& extra = extras[c.variable];
    const uint32_t ranges = uint32_t(extra.size()) + 1;
    const size_t pointer = AccessPointerWord(in.op);
    const bool value = AccessGivesValue(in.op);
    const uint32_t merge = bound++;
    std::vector<uint32_t> cases(ranges), results(ranges);
    for (uint32_t k = 0; k < ranges; ++k) cases[k] = bound++;
    // OpSwitch needs a default, and the last range serves as it. With 3 ranges, 0 and 1 have cases
    // of their own and the rest goes to the third, a range number past the end included.
    std::vector<uint32_t> switch_operands{c.high, cases[ranges - 1]};
    for (uint32_t k = 0; k + 1 < ranges; ++k) {
      switch_operands.push_back(k);
      switch_operands.push_back(cases[k]);
    }
    emit(spv::OpSelectionMerge, {merge, 0});
    emit(spv::OpSwitch, switch_operands);
    // The phi takes the access's own type and result id, so later uses need no change. For a store
    // it is not emitted.
    std::vector<uint32_t> phi{w(in, 1), w(in, 2)};
    for (uint32_t k = 0; k < ranges; ++k) {
      emit(spv::OpLabel, {cases[k]});
      const uint32_t range_pointer = bound++;
      emit(c.op, {c.pointer_type, range_pointer, k == 0 ? c.variable : extra[k - 1], c.member, c.low});
      std::vector<uint32_t> ranged = operands;
      // Operands leave out the opcode word: the pointer of a load, word 3, is operand 2, and that
      // of a store, word 1, is operand 0.
      ranged[pointer - 1] = range_pointer;
      if (value) {
        results[k] = bound++;
        ranged[1] = results[k];
        phi.push_back(results[k]);
        phi.push_back(cases[k]);
      }
      emit(in.op, ranged);
      emit(spv::OpBranch, {merge});
    }
    emit(spv::OpLabel, {merge});
    if (value) emit(spv::OpPhi, phi);
    // A code block with several accesses is split once for each. The last merge overwrites the
    // earlier ones, since the block's original end now stands there.
    last_label[access->second.label] = merge;
  }
  // The blocks that branched from a split block's label now branch from its last merge.
  for (size_t i = kSpirvHeaderWords; i < out.size(); i += out[i] >> 16) {
    // Done on the finished words, because a phi at the head of a loop names a block that comes
    // later. Branches need no such change: a split block still begins at its old label.
    if ((out[i] & 0xFFFF) != spv::OpPhi) continue;
    for (size_t parent = i + 4; parent < i + (out[i] >> 16); parent += 2) {
      if (auto moved = last_label.find(out[parent]); moved != last_label.end()) out[parent] = moved->second;
    }
  }
  // Covers the ids handed out while writing too, such as the cases and range pointers, so it can
  // only be set now.
  out[3] = bound;
  return out;
}

}  // namespace orvix::metal::detail
