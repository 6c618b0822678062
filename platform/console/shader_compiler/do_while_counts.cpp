// Do-while loops of a stated count, tested first. The optimiser's unroller counts only a loop
// tested before its body; a do-while tests its stepped counter after it. Where the counter starts
// from a constant that already passes the test, the body runs for the same counter values when
// the counter itself is tested in the header (i + s < L after the body for i, is i < L before
// the body for the next i), so the test moves there and the values read after the loop are the
// header's. Loops left by other ways than the test, or whose body values are read after the loop
// without a header value of their own, stay as they are.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/libspirv.h>

#include "shader_compiler_internal.h"

namespace orvix::console {
namespace {

struct Instruction {
  uint32_t op = 0;
  size_t at = 0, count = 0;
  uint32_t result = 0, type = 0;
  std::vector<size_t> ids;  // words of id operands, the result's excepted
};

struct Module {
  std::vector<Instruction> instructions;
  std::unordered_map<uint32_t, size_t> definitions;  // result id -> instruction
  std::unordered_map<uint32_t, size_t> labels;       // label id -> instruction
};

spv_result_t Parsed(void* user, const spv_parsed_instruction_t* parsed) {
  auto* module = static_cast<std::pair<Module*, const uint32_t*>*>(user);
  Instruction in{parsed->opcode, size_t(parsed->words - module->second), parsed->num_words, parsed->result_id,
                 parsed->type_id, {}};
  for (uint16_t i = 0; i < parsed->num_operands; ++i) {
    const spv_parsed_operand_t& operand = parsed->operands[i];
    const bool id = operand.type == SPV_OPERAND_TYPE_ID || operand.type == SPV_OPERAND_TYPE_SCOPE_ID ||
                    operand.type == SPV_OPERAND_TYPE_MEMORY_SEMANTICS_ID;
    if (id && parsed->words[operand.offset] != parsed->result_id) in.ids.push_back(in.at + operand.offset);
  }
  Module& m = *module->first;
  if (in.result) m.definitions[in.result] = m.instructions.size();
  if (in.op == spv::OpLabel) m.labels[in.result] = m.instructions.size();
  m.instructions.push_back(std::move(in));
  return SPV_SUCCESS;
}

std::optional<Module> Parse(const std::vector<uint32_t>& spirv) {
  Module module;
  std::pair<Module*, const uint32_t*> user{&module, spirv.data()};
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  const spv_result_t result = spvBinaryParse(context, &user, spirv.data(), spirv.size(), nullptr, Parsed, nullptr);
  spvContextDestroy(context);
  if (result != SPV_SUCCESS) return std::nullopt;
  return module;
}

bool IsTerminator(uint32_t op) {
  return op == spv::OpBranch || op == spv::OpBranchConditional || op == spv::OpSwitch || op == spv::OpReturn ||
         op == spv::OpReturnValue || op == spv::OpKill || op == spv::OpUnreachable || op == spv::OpTerminateInvocation;
}

// Whether a compare of two constants holds.
std::optional<bool> Holds(uint32_t op, int64_t a, int64_t b) {
  switch (op) {
    case spv::OpSLessThan:
    case spv::OpULessThan: return a < b;
    case spv::OpSGreaterThan:
    case spv::OpUGreaterThan: return a > b;
    case spv::OpSLessThanEqual:
    case spv::OpULessThanEqual: return a <= b;
    case spv::OpSGreaterThanEqual:
    case spv::OpUGreaterThanEqual: return a >= b;
    case spv::OpINotEqual: return a != b;
    default: return std::nullopt;
  }
}

class DoWhile {
 public:
  DoWhile(std::vector<uint32_t>& spirv, const Module& m) : spirv_(spirv), m_(m) {
    std::unordered_map<uint32_t, bool> int_types;  // signedness
    for (const Instruction& in : m.instructions) {
      const uint32_t* w = &spirv[in.at];
      if (in.op == spv::OpTypeInt && in.count == 4) int_types[w[1]] = w[3] != 0;
      if (in.op == spv::OpConstant && in.count == 4 && int_types.count(w[1])) {
        constants_[w[2]] = int_types[w[1]] ? int64_t(int32_t(w[3])) : int64_t(w[3]);
      }
    }
  }

  // The first do-while of a stated count moved to a test in its header, if any.
  bool RewriteOne() {
    for (size_t k = 0; k < m_.instructions.size(); ++k) {
      if (m_.instructions[k].op == spv::OpLoopMerge && Rewrite(k)) return true;
    }
    return false;
  }

 private:
  uint32_t Word(size_t at) const { return spirv_[at]; }
  const Instruction* Defined(uint32_t id, uint32_t op) const {
    auto it = m_.definitions.find(id);
    return it != m_.definitions.end() && m_.instructions[it->second].op == op ? &m_.instructions[it->second] : nullptr;
  }
  std::optional<int64_t> Constant(uint32_t id) const {
    auto it = constants_.find(id);
    return it == constants_.end() ? std::nullopt : std::optional<int64_t>(it->second);
  }
  // The terminator of the block whose label is at instruction first.
  size_t Terminator(size_t first) const {
    size_t t = first;
    while (t < m_.instructions.size() && !IsTerminator(m_.instructions[t].op)) ++t;
    return t;
  }

  bool Rewrite(size_t merge_at) {
    const Instruction& merge_in = m_.instructions[merge_at];
    const uint32_t merge = Word(merge_in.at + 1), continue_target = Word(merge_in.at + 2);
    if (Word(merge_in.at + 3) & spv::LoopControlDontUnrollMask) return false;  // [loop]: the back end's
    size_t header_at = merge_at;
    while (header_at > 0 && m_.instructions[header_at].op != spv::OpLabel) --header_at;
    const uint32_t header = m_.instructions[header_at].result;
    if (merge_at + 1 >= m_.instructions.size()) return false;
    const Instruction& into_body = m_.instructions[merge_at + 1];
    if (into_body.op != spv::OpBranch) return false;  // tested in the header already
    auto cont = m_.labels.find(continue_target), exit = m_.labels.find(merge);
    if (cont == m_.labels.end() || exit == m_.labels.end() || cont->second < header_at || exit->second < cont->second) {
      return false;
    }
    const size_t latch_at = Terminator(cont->second);
    if (latch_at >= m_.instructions.size()) return false;
    const Instruction& latch = m_.instructions[latch_at];
    if (latch.op != spv::OpBranchConditional || latch.count != 4 || Word(latch.at + 2) != header ||
        Word(latch.at + 3) != merge) {
      return false;
    }
    // The test: the counter stepped by a constant, against a constant.
    auto compare_at = m_.definitions.find(Word(latch.at + 1));
    if (compare_at == m_.definitions.end()) return false;
    const Instruction& compare = m_.instructions[compare_at->second];
    if (!Holds(compare.op, 0, 0).has_value() || compare.count != 5) return false;
    const uint32_t a = Word(compare.at + 3), b = Word(compare.at + 4);
    const bool stepped_first = !Constant(a);
    const uint32_t stepped = stepped_first ? a : b;
    const std::optional<int64_t> limit = Constant(stepped_first ? b : a);
    const Instruction* step = Defined(stepped, spv::OpIAdd);
    if (!step) step = Defined(stepped, spv::OpISub);
    if (!limit || !step || !Constant(Word(step->at + 4))) return false;
    const uint32_t counter = Word(step->at + 3);
    const Instruction* phi = Defined(counter, spv::OpPhi);
    if (!phi || phi->count != 7 || m_.definitions.at(counter) < header_at || m_.definitions.at(counter) > merge_at) {
      return false;
    }
    const bool latch_second = Word(phi->at + 6) == continue_target;
    if (Word(phi->at + (latch_second ? 5 : 3)) != stepped) return false;
    const std::optional<int64_t> start = Constant(Word(phi->at + (latch_second ? 3 : 5)));
    if (!start) return false;
    const std::optional<bool> first = stepped_first ? Holds(compare.op, *start, *limit) : Holds(compare.op, *limit, *start);
    if (!first || !*first) return false;  // it runs once: the header's test would run it never

    // Only the test leaves the loop.
    const size_t loop_end = latch_at;  // the loop's blocks are laid out from its header to its latch
    for (size_t i = header_at; i < loop_end; ++i) {
      const Instruction& in = m_.instructions[i];
      if (in.op != spv::OpBranch && in.op != spv::OpBranchConditional && in.op != spv::OpSwitch) continue;
      for (const size_t word : in.ids) {
        if (Word(word) == merge) return false;
      }
    }
    // Values of the body read after the loop: the header's value that takes them.
    std::unordered_map<uint32_t, uint32_t> header_value;
    for (size_t i = header_at + 1; i < merge_at; ++i) {
      const Instruction& in = m_.instructions[i];
      if (in.op != spv::OpPhi || in.count != 7) continue;
      const bool second = Word(in.at + 6) == continue_target;
      header_value[Word(in.at + (second ? 5 : 3))] = in.result;
    }
    std::unordered_set<uint32_t> body;
    for (size_t i = merge_at; i <= loop_end; ++i) {
      if (m_.instructions[i].result) body.insert(m_.instructions[i].result);
    }
    std::vector<std::pair<size_t, uint32_t>> edits;  // word, new value
    for (size_t i = 0; i < m_.instructions.size(); ++i) {
      if (i >= header_at && i <= loop_end) continue;
      const Instruction& in = m_.instructions[i];
      for (const size_t word : in.ids) {
        const uint32_t id = Word(word);
        if (in.op == spv::OpPhi && id == continue_target && ((word - in.at) % 2) == 0) {
          edits.push_back({word, header});  // the merge is entered from the header now
          continue;
        }
        if (!body.count(id)) continue;
        auto value = header_value.find(id);
        if (value == header_value.end()) return false;
        edits.push_back({word, value->second});
      }
    }

    for (const auto& [word, value] : edits) spirv_[word] = value;
    const uint32_t test = spirv_[3]++;
    const uint32_t body_label = Word(into_body.at + 1);
    std::vector<uint32_t> out(spirv_.begin(), spirv_.begin() + merge_in.at);
    out.insert(out.end(), {(5u << 16) | compare.op, compare.type, test, stepped_first ? counter : a,
                           stepped_first ? b : counter});
    out.insert(out.end(), spirv_.begin() + merge_in.at, spirv_.begin() + merge_in.at + merge_in.count);
    out.insert(out.end(), {(4u << 16) | spv::OpBranchConditional, test, body_label, merge});
    out.insert(out.end(), spirv_.begin() + into_body.at + into_body.count, spirv_.begin() + latch.at);
    out.insert(out.end(), {(2u << 16) | spv::OpBranch, header});
    out.insert(out.end(), spirv_.begin() + latch.at + latch.count, spirv_.end());
    spirv_ = std::move(out);
    return true;
  }

  std::vector<uint32_t>& spirv_;
  const Module& m_;
  std::unordered_map<uint32_t, int64_t> constants_;
};

}  // namespace

void TestDoWhileCountsFirst(std::vector<uint32_t>& spirv) {
  for (size_t loops = 0; loops < spirv.size(); ++loops) {
    const std::optional<Module> module = Parse(spirv);
    if (!module || !DoWhile(spirv, *module).RewriteOne()) return;
  }
}

}  // namespace orvix::console
