// The back end's loops over int constants: counters, their steps and compares, ends and breaks.
// A loop whose counter runs from 0 by 1 while below the x of an int constant is a loop over that
// loop constant (its count); one below a literal runs over a loop constant of its own, whose count
// the constant table gives; loops nest. The counter has a register only when it is read as a
// value: its start (0.0, or a literal count's start) before the loop, 1.0 added at the end of each iteration after the other merged
// values (exact as far as the loop constant counts). The header's other merged values are
// written before the loop and at the end of each iteration, as a selection's are.
#include "microcode_back_end.h"

namespace orvix::console::back_end {

bool BackEnd::CounterPhi(const SpirvInstruction& in) {
  ActiveLoop* loop = InnermostLoop();
  if (!loop || block_ != loop->header || loop->counter || in.count != 6) {
    return Refuse(kShaderErrorProgram, "integer values other than a loop's counter are not supported yet");
  }
  const uint32_t from_before = in[3] == loop->range.continue_target ? 4 : 2;
  auto start = integers_.find(in[from_before]);
  if (auto count = int_loads_.find(in[from_before]); count != int_loads_.end()) {
    if (counters_read_.count(in[1])) {
      return Refuse(kShaderErrorProgram, "a counter run down from an int constant's count read as a value (the loop "
                                         "instruction's own runs up from 0)");
    }
    loop->down_from = count->second;
  } else if (start == integers_.end()) {
    return Refuse(kShaderErrorProgram, "a loop counter from a value (the loop instruction counts from 0)");
  } else {
    loop->start = int32_t(start->second);  // the compare tells whether the loop constant can start there
  }
  loop->counter = in[1];
  loop->counter_step = in[from_before == 2 ? 4 : 2];
  return true;
}

// The loop whose counter id is, or null.
ActiveLoop* BackEnd::CounterLoop(uint32_t id) {
  for (ActiveLoop& loop : active_loops_) {
    if (loop.counter == id) return &loop;
  }
  return nullptr;
}

// The counter's step: by 1, or by -1 down to 0. A counter or a float made an int moved by a
// literal is an index of its own (the literal moves the first register); the step is one too.
bool BackEnd::CounterStep(const SpirvInstruction& in) {
  const bool literal_first = in.op == spv::OpIAdd && integers_.count(in[2]) && !integers_.count(in[3]);
  const uint32_t value = in[literal_first ? 3 : 2];
  auto by = integers_.find(in[literal_first ? 2 : 3]);
  const ActiveLoop* loop = CounterLoop(value);
  const bool step = loop && in[1] == loop->counter_step && !literal_first;
  if (by == integers_.end() || (!loop && !address_indexes_.count(value))) {
    return Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet");
  }
  // Wider than the words, so that the most negative one negates.
  const int64_t offset = in.op == spv::OpISub ? -int64_t(int32_t(by->second)) : int64_t(int32_t(by->second));
  index_offsets_[in[1]] = {value, offset};
  if (step && offset != (loop->down_from ? -1 : 1)) {
    return Refuse(kShaderErrorProgram, "a loop counter stepped by " + std::to_string(offset) +
                                           " (the loop instruction counts by 1)");
  }
  return true;
}

// The index an index value moves, and the literal it moves it by.
std::pair<uint32_t, int64_t> BackEnd::IndexBase(uint32_t id) const {
  auto moved = index_offsets_.find(id);
  return moved == index_offsets_.end() ? std::pair<uint32_t, int64_t>{id, 0} : moved->second;
}

// The first register moved by an index's literal, within [0, bound).
std::optional<uint32_t> BackEnd::MovedRegister(uint32_t first, int64_t offset, uint32_t bound) {
  const int64_t r = int64_t(first) + offset;
  if (r < 0 || r >= int64_t(bound)) {
    Refuse(kShaderErrorProgram, "an index moved before or past the registers");
    return std::nullopt;
  }
  return uint32_t(r);
}

// A counter read as a float: its register.
bool BackEnd::CounterValue(const SpirvInstruction& in) {
  auto counter = values_.find(in[2]);
  if (int_loads_.count(in[2])) {
    return Refuse(kShaderErrorProgram, "an int constant read as a value not supported yet (int constants count loops)");
  }
  if (!CounterLoop(in[2]) || counter == values_.end()) {
    return Refuse(kShaderErrorProgram, "integer values other than a loop's counter are not supported yet");
  }
  Bind(in[1], counter->second);
  return true;
}

// Whether a compare reads the innermost loop's counter after its step, as a do-while's does after
// the body.
bool BackEnd::ComparesSteppedCounter(const SpirvInstruction& in) {
  const ActiveLoop* loop = InnermostLoop();
  return loop && loop->counter && (in[2] == loop->counter_step || in[3] == loop->counter_step);
}

// The loop runs its constant's count while the counter from 0 is below (or not yet at) the
// constant's x, or while the counter run down from it is above 0.
bool BackEnd::LoopCondition(const SpirvInstruction& in) {
  const ActiveLoop* loop = InnermostLoop();
  const bool counter_first = loop && loop->counter && in[2] == *loop->counter;
  if (ComparesSteppedCounter(in)) {
    const uint32_t limit = in[2] == loop->counter_step ? in[3] : in[2];
    if (int_loads_.count(limit) || loop->down_from) {
      return Refuse(kShaderErrorProgram, "a do-while loop over an int constant's count (the loop instruction tests "
                                         "its count before the body)");
    }
    return Refuse(kShaderErrorProgram, "a do-while loop that does not unroll (a [loop] of a literal count, or a count "
                                       "past what unrolls)");
  }
  if (!loop || !loop->counter || (!counter_first && in[3] != *loop->counter)) {
    return Refuse(kShaderErrorProgram, "integer compares other than a loop's are not supported yet");
  }
  // As counter OP limit.
  static const std::map<spv::Op, std::pair<spv::Op, const char*>> kMirrored = {
      {spv::OpSLessThan, {spv::OpSGreaterThan, "<"}},         {spv::OpSGreaterThan, {spv::OpSLessThan, ">"}},
      {spv::OpSLessThanEqual, {spv::OpSGreaterThanEqual, "<="}}, {spv::OpSGreaterThanEqual, {spv::OpSLessThanEqual, ">="}},
      {spv::OpINotEqual, {spv::OpINotEqual, "!="}},           {spv::OpIEqual, {spv::OpIEqual, "=="}}};
  const spv::Op op = counter_first ? in.op : kMirrored.at(in.op).first;
  const uint32_t limit = in[counter_first ? 3 : 2];
  if (loop->down_from) {
    auto value = integers_.find(limit);
    const bool above_zero = value != integers_.end() && value->second == 0 &&
                            (op == spv::OpSGreaterThan || op == spv::OpINotEqual);
    const bool from_one = value != integers_.end() && value->second == 1 && op == spv::OpSGreaterThanEqual;
    if (!above_zero && !from_one) {
      return Refuse(kShaderErrorProgram, "a loop run down from an int constant's count to other than 0 (the loop "
                                         "instruction runs its count)");
    }
    loop_conditions_[in[1]] = *loop->down_from;
    return true;
  }
  auto count = int_loads_.find(limit);
  if (auto literal = integers_.find(limit); count == int_loads_.end() && literal != integers_.end()) {
    return LiteralCount(in, op, int32_t(literal->second));
  }
  if (count == int_loads_.end()) {
    return Refuse(kShaderErrorProgram, "a loop that neither unrolls nor counts an int constant's x or a literal");
  }
  if (loop->start != 0) {
    return Refuse(kShaderErrorProgram, "a loop over an int constant's count from " + std::to_string(loop->start) +
                                           " (the loop instruction counts from 0)");
  }
  if (op != spv::OpSLessThan && op != spv::OpINotEqual) {
    return Refuse(kShaderErrorProgram, std::string("a loop while its counter is ") + kMirrored.at(op).second +
                                           " an int constant's x (the loop instruction runs while below it)");
  }
  loop_conditions_[in[1]] = count->second;
  return true;
}

// A loop of a literal count (kept by [loop], or past what unrolls) runs over a loop constant of its
// own: the microcode holds no integers, so the constant table gives that register the count as a
// default, with the counter's start (aL is the counter), which the library loads with the program.
bool BackEnd::LiteralCount(const SpirvInstruction& in, spv::Op op, int32_t limit) {
  constexpr int64_t kLoopConstantByte = 255;  // the count's and the start's bits
  const ActiveLoop& loop = *InnermostLoop();
  if (op != spv::OpSLessThan && op != spv::OpSLessThanEqual && op != spv::OpINotEqual) {
    return Refuse(kShaderErrorProgram, "a loop counted up while its counter is not below a literal");
  }
  if (loop.start < 0 || loop.start > kLoopConstantByte) {
    return Refuse(kShaderErrorProgram, "a loop counter from " + std::to_string(loop.start) +
                                           " (the loop instruction's counter starts from 0 to 255)");
  }
  const int64_t count = int64_t(limit) - loop.start + (op == spv::OpSLessThanEqual ? 1 : 0);
  if (op == spv::OpINotEqual && count < 0) return Refuse(kShaderErrorProgram, "a != loop whose steps pass its limit");
  if (count > kLoopConstantByte) return Refuse(kShaderErrorLimit, "a loop of more than 255 iterations (the loop constant's count)");
  const std::optional<uint32_t> constant = LiteralLoopConstant(uint32_t(std::max<int64_t>(count, 0)), uint32_t(loop.start));
  if (!constant) return false;
  loop_conditions_[in[1]] = *constant;
  return true;
}

// The GPU's loop constant of a literal count and start: one per count and start, in the first int
// register of the stage that the text leaves free.
std::optional<uint32_t> BackEnd::LiteralLoopConstant(uint32_t count, uint32_t start) {
  const uint32_t stage_base = type_ == kGpuShaderTypePixel ? kLoopConstantsPerStage : 0;
  if (auto known = literal_loop_constants_.find({count, start}); known != literal_loop_constants_.end()) {
    return stage_base + known->second;
  }
  for (uint32_t r = 0; r < kLoopConstantsPerStage; ++r) {
    const bool bound = std::any_of(register_bindings_.begin(), register_bindings_.end(), [&](const HlslRegisterBinding& b) {
      return b.kind == 'i' && b.NumberFor(type_) == r;
    });
    const bool taken = std::any_of(literal_loop_constants_.begin(), literal_loop_constants_.end(),
                                   [&](const auto& given) { return given.second == r; });
    if (bound || taken) continue;
    literal_loop_constants_[{count, start}] = r;
    ShaderConstantTableEntry entry;
    entry.name = "$loop" + std::to_string(count) + (start != 0 ? "from" + std::to_string(start) : "");
    entry.register_set = ShaderRegisterSet::kInt4;
    entry.register_index = r;
    entry.default_value = {count, start, 1, 0};  // count, start, step and one not read
    table_.push_back(entry);
    return stage_base + r;
  }
  Refuse(kShaderErrorLimit, "no int register left for a loop's literal count");
  return std::nullopt;
}

// The header's branch: into the body, or past the loop when the count is done.
bool BackEnd::LoopBranch(const SpirvInstruction& in) {
  ActiveLoop& loop = active_loops_.back();
  auto condition = loop_conditions_.find(in[0]);
  if (condition == loop_conditions_.end() || in[2] != loop.range.merge || in[1] != NextBlock()) {
    return Refuse(kShaderErrorProgram, "a loop that neither unrolls nor counts an int constant's x");
  }
  // The header runs once more than the body in SPIR-V, and not at all past the loop here.
  if (slots_.size() != exec_run_start_) return Refuse(kShaderErrorProgram, "a loop whose header computes not supported yet");
  cf_[loop.start_item].loop_constant = condition->second;
  return true;
}

// The back edge: the merged values for the next iteration, then the loop's end.
bool BackEnd::LoopEnd(uint32_t header) {
  const ActiveLoop& loop = active_loops_.back();
  if (block_ != loop.range.continue_target || NextBlock() != loop.range.merge) {
    return Refuse(kShaderErrorProgram, "a loop of a shape not supported yet");
  }
  if (!WriteMergedValues(header)) return false;
  // Leaving when the count is done takes the merge's values from the header, and no break.
  if (loop.range.breaks && (!WriteMergedValues(loop.range.merge, header) || !SetPredicate(false))) return false;
  CloseExecRun();
  const size_t end = cf_.size();
  cf_.push_back({0, 0, std::nullopt, loop.range.breaks ? std::optional<CfCondition>(CfCondition{}) : std::nullopt,
                 CfItem::Loop::kEnd, cf_[loop.start_item].loop_constant, std::nullopt});
  for (const size_t jump : loop.breaks) cf_[jump].item_target = end;
  active_loops_.pop_back();
  return true;
}

// A break: the merge's values from this block, then to the loop's end with the predicate set,
// where the end leaves the loop.
bool BackEnd::Break(ActiveLoop& loop) {
  if (!WriteMergedValues(loop.range.merge) || !SetPredicate(true)) return false;
  CloseExecRun();
  loop.breaks.push_back(cf_.size());
  cf_.push_back({0, 0, std::nullopt, std::nullopt, CfItem::Loop::kNone, 0, std::nullopt});
  return true;
}

// A selection whose one way leaves the innermost loop (a break of the loop the inner one was in,
// as the optimiser threads it): the other way is jumped to where the break is not taken.
bool BackEnd::ConditionalBreak(const SpirvInstruction& in, ActiveLoop& loop) {
  const bool break_when = in[1] == loop.range.merge;
  const uint32_t other = in[break_when ? 2 : 1];
  CfCondition stay{std::nullopt, !break_when};
  if (auto constant = bool_conditions_.find(in[0]); constant != bool_conditions_.end()) {
    stay = break_when ? constant->second.Negated() : constant->second;
    if (!WriteMergedValues(other)) return false;
  } else {
    const std::optional<Location> condition = Value(in[0]);
    if (!condition || !WriteMergedValues(other)) return false;
    const std::string swizzle(1, "xyzw"[condition->swizzle[0]]);
    Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {condition->temp, condition->index, swizzle}));
  }
  return Jump(other, stay) && Break(loop);
}

// Into the header: a counter's start (the literal it takes from before the loop), its step at the
// end of an iteration.
bool BackEnd::WriteCounter(uint32_t counter, uint32_t incoming) {
  const bool back_edge = values_.count(counter) != 0;
  if (!back_edge && !Define(counter, 1)) return false;
  auto start = integers_.find(incoming);
  const float first = start != integers_.end() ? float(int32_t(start->second)) : 0.0f;
  const std::optional<Location> zero = LiteralRegister({first}), one = LiteralRegister({1.0f});
  if (!zero || !one) return false;
  const Location& r = values_[counter];
  std::string sr, sc;
  const gt::AluSource self = r.Source(sr), constant = (back_edge ? *one : *zero).Source(sc);
  Emit(back_edge ? gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(r.index, 1), {self, constant})
                 : gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(r.index, 1), {constant, constant}));
  return true;
}

}  // namespace orvix::console::back_end
