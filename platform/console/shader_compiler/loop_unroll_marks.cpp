// Which loops the optimiser may unroll: only those whose count the module states outright (an
// integer counter from a constant, stepped by a constant, compared with a constant), and only while
// the bodies unrolled (each loop's count times the counts of the unrolled loops around it, summed
// over the loops) and their words (each such product times the loop's words) stay within bounds,
// so that no text makes the unrolled module grow past what any program of the GPU could hold, nor
// the optimiser's time with it (16 copies of a body of 1,000 writes of one component took 15 s).
#include <cstdint>
#include <utility>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

#include "shader_compiler_internal.h"

namespace orvix::console {
namespace {

constexpr size_t kHeaderWords = 5;
constexpr uint64_t kUnrolledIterationBound = 1024;  // bodies unrolled, over all loops
constexpr uint64_t kUnrolledWordBound = 1u << 16;    // their words, over all loops

struct Definition {
  uint32_t op = 0;
  std::vector<uint32_t> operands;  // after the result id
  size_t at = 0;                   // its first word
};

class LoopCounts {
 public:
  explicit LoopCounts(std::vector<uint32_t>& spirv) : spirv_(spirv) {}

  void Mark() {
    if (!Index()) return;
    uint64_t unrolled = 0, unrolled_words = 0;
    // The unrolled loops around the one being marked: where each ends, and its count.
    std::vector<std::pair<size_t, uint64_t>> around;
    for (const Loop& loop : loops_) {
      while (!around.empty() && around.back().first <= loop.control_word) around.pop_back();
      uint64_t copies = 1;
      for (const auto& [end, count] : around) copies *= count;
      const std::optional<uint64_t> count = Count(loop);
      const auto merge = labels_.find(loop.merge);
      const size_t end = merge != labels_.end() ? merge->second : spirv_.size();
      // copies times count is checked within 1,024 first and a module's words are below 2^32, so
      // the product of the three cannot wrap.
      const uint64_t words = end > loop.control_word ? end - loop.control_word : 0;
      const bool unroll = count && *count <= kUnrolledIterationBound && copies * *count <= kUnrolledIterationBound - unrolled &&
                          copies * *count * words <= kUnrolledWordBound - unrolled_words;
      if (unroll) {
        unrolled += copies * *count;
        unrolled_words += copies * *count * words;
        around.push_back({end, *count});
      }
      uint32_t& control = spirv_[loop.control_word];
      control &= ~uint32_t(spv::LoopControlUnrollMask);
      if (unroll && !(control & spv::LoopControlDontUnrollMask)) control |= spv::LoopControlUnrollMask;
    }
  }

 private:
  struct Loop {
    size_t control_word = 0;
    uint32_t condition = 0;
    uint32_t merge = 0;
  };

  // Result ids to their instructions, integer constants, and each loop with its branch condition.
  bool Index() {
    std::optional<Loop> open;
    uint32_t condition_block = 0;
    for (size_t at = kHeaderWords; at < spirv_.size();) {
      const uint32_t count = spirv_[at] >> 16, op = spirv_[at] & 0xFFFF;
      if (count == 0 || count > spirv_.size() - at) return false;
      const uint32_t* w = &spirv_[at + 1];
      if (op == spv::OpTypeInt && count == 4) int_types_[w[0]] = w[2] != 0;
      if (op == spv::OpConstant && count == 4 && int_types_.count(w[0])) {
        constants_[w[1]] = int_types_[w[0]] ? int64_t(int32_t(w[2])) : int64_t(w[2]);
      }
      if (HasResult(op) && count >= 3) definitions_[w[1]] = {op, std::vector<uint32_t>(w + 2, w + count - 1), at};
      if (op == spv::OpPhi && count >= 3) phi_types_[w[1]] = w[0];
      if (op == spv::OpLabel && count == 2) labels_[w[0]] = at;
      if (op == spv::OpLoopMerge && count == 4) {
        if (open) loops_.push_back(*open);
        open = Loop{at + 3, 0, w[0]};
        condition_block = 0;
      }
      if (op == spv::OpBranchConditional && open && count >= 4) {
        open->condition = w[0];
        loops_.push_back(*open);
        open.reset();
      }
      // The header may branch to a block of the condition alone, which then follows it.
      if (op == spv::OpBranch && open && condition_block == 0 && count == 2) {
        condition_block = w[0];
      } else if ((op == spv::OpBranch && open) || (op == spv::OpLabel && open && condition_block != 0 && w[0] != condition_block)) {
        loops_.push_back(*open);  // no count read
        open.reset();
      }
      at += count;
    }
    if (open) loops_.push_back(*open);
    return true;
  }

  static bool HasResult(uint32_t op) {
    switch (op) {
      case spv::OpPhi:
      case spv::OpIAdd:
      case spv::OpISub:
      case spv::OpSLessThan:
      case spv::OpSLessThanEqual:
      case spv::OpSGreaterThan:
      case spv::OpSGreaterThanEqual:
      case spv::OpULessThan:
      case spv::OpULessThanEqual:
      case spv::OpUGreaterThan:
      case spv::OpUGreaterThanEqual:
      case spv::OpINotEqual:
        return true;
      default:
        return false;
    }
  }

  const Definition* Defined(uint32_t id, uint32_t op) const {
    auto it = definitions_.find(id);
    return it != definitions_.end() && it->second.op == op ? &it->second : nullptr;
  }
  std::optional<int64_t> Constant(uint32_t id) const {
    auto it = constants_.find(id);
    if (it == constants_.end()) return std::nullopt;
    return it->second;
  }

  // The counter's start and step: a phi of a constant and of the counter plus or minus a constant.
  std::optional<std::pair<int64_t, int64_t>> Counter(uint32_t id) const {
    const Definition* phi = Defined(id, spv::OpPhi);
    if (!phi || phi->operands.size() != 4) return std::nullopt;
    for (uint32_t i = 0; i < 2; ++i) {
      const std::optional<int64_t> start = Constant(phi->operands[2 * i]);
      const uint32_t next = phi->operands[2 * (1 - i)];
      if (!start) continue;
      for (uint32_t op : {uint32_t(spv::OpIAdd), uint32_t(spv::OpISub)}) {
        const Definition* step = Defined(next, op);
        if (!step || step->operands.size() != 2 || step->operands[0] != id) continue;
        const std::optional<int64_t> by = Constant(step->operands[1]);
        if (by && *by != 0) return std::pair{*start, op == spv::OpIAdd ? *by : -*by};
      }
    }
    return std::nullopt;
  }

  // At most this many passes through the body: the distance to the limit in steps, and one more.
  std::optional<uint64_t> Count(const Loop& loop) {
    auto compare = definitions_.find(loop.condition);
    if (compare == definitions_.end() || compare->second.operands.size() != 2 || compare->second.op == spv::OpPhi ||
        compare->second.op == spv::OpIAdd || compare->second.op == spv::OpISub) {
      return std::nullopt;
    }
    const uint32_t a = compare->second.operands[0], b = compare->second.operands[1];
    std::optional<std::pair<int64_t, int64_t>> counter = Counter(a);
    std::optional<int64_t> limit = Constant(b);
    const bool counter_first = counter && limit;
    if (!counter_first) {
      counter = Counter(b);
      limit = Constant(a);
    }
    if (!counter || !limit) return std::nullopt;
    const auto [start, step] = *counter;
    const int64_t distance = *limit - start;
    if ((distance > 0) != (step > 0) && distance != 0) return std::nullopt;  // never reaches it: not a count
    const uint64_t steps = uint64_t(distance < 0 ? -distance : distance) / uint64_t(step < 0 ? -step : step);
    // The optimiser unrolls only the counter compared first, and in order: != a limit the steps
    // land on is < or > it.
    if (compare->second.op == spv::OpINotEqual && distance % step != 0) return std::nullopt;
    CounterFirst(compare->second, counter_first, step > 0, counter_first ? a : b);
    return steps + 1;
  }

  // The compare as counter OP limit, != ordered the way the counter steps.
  void CounterFirst(const Definition& compare, bool counter_first, bool up, uint32_t counter) {
    constexpr uint32_t kFirstOperandWord = 3;
    static const std::unordered_map<uint32_t, uint32_t> kMirrored = {
        {spv::OpSLessThan, spv::OpSGreaterThan},       {spv::OpSGreaterThan, spv::OpSLessThan},
        {spv::OpSLessThanEqual, spv::OpSGreaterThanEqual}, {spv::OpSGreaterThanEqual, spv::OpSLessThanEqual},
        {spv::OpULessThan, spv::OpUGreaterThan},       {spv::OpUGreaterThan, spv::OpULessThan},
        {spv::OpULessThanEqual, spv::OpUGreaterThanEqual}, {spv::OpUGreaterThanEqual, spv::OpULessThanEqual}};
    uint32_t op = compare.op;
    if (op == spv::OpINotEqual) {
      auto type = phi_types_.find(counter);
      auto is_signed = type == phi_types_.end() ? int_types_.end() : int_types_.find(type->second);
      if (is_signed == int_types_.end()) return;
      op = up ? (is_signed->second ? spv::OpSLessThan : spv::OpULessThan)
              : (is_signed->second ? spv::OpSGreaterThan : spv::OpUGreaterThan);
    } else if (!counter_first) {
      auto mirrored = kMirrored.find(op);
      if (mirrored == kMirrored.end()) return;
      op = mirrored->second;
    }
    uint32_t* words = &spirv_[compare.at];
    words[0] = (words[0] & 0xFFFF0000u) | op;
    if (!counter_first) std::swap(words[kFirstOperandWord], words[kFirstOperandWord + 1]);
  }

  std::vector<uint32_t>& spirv_;
  std::unordered_map<uint32_t, bool> int_types_;  // signedness
  std::unordered_map<uint32_t, int64_t> constants_;
  std::unordered_map<uint32_t, Definition> definitions_;
  std::unordered_map<uint32_t, uint32_t> phi_types_;
  std::unordered_map<uint32_t, size_t> labels_;  // -> where the label is
  std::vector<Loop> loops_;
};

}  // namespace

void MarkLoopsToUnroll(std::vector<uint32_t>& spirv) { LoopCounts(spirv).Mark(); }

}  // namespace orvix::console
