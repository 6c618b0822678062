// The back end's loops over int constants: counters, their steps and compares, ends and breaks.
// A loop whose counter runs from 0 by 1 while below the x of an int constant is a loop over that
// loop constant (its count); loops nest. The counter has a register only when it is read as a
// value: 0.0 before the loop, 1.0 added at the end of each iteration after the other merged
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
  } else if (start->second != 0) {
    return Refuse(kShaderErrorProgram, "a loop over an int constant's count from " + std::to_string(int32_t(start->second)) +
                                           " (the loop instruction counts from 0)");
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
    return Refuse(kShaderErrorProgram, "a loop over an int constant's count stepped by " + std::to_string(offset) +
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
  if (count == int_loads_.end()) {
    return Refuse(kShaderErrorProgram, "a loop that neither unrolls nor counts an int constant's x (a [loop] of a literal "
                                       "count, or a count past what unrolls)");
  }
  if (op != spv::OpSLessThan && op != spv::OpINotEqual) {
    return Refuse(kShaderErrorProgram, std::string("a loop while its counter is ") + kMirrored.at(op).second +
                                           " an int constant's x (the loop instruction runs while below it)");
  }
  loop_conditions_[in[1]] = count->second;
  return true;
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

// Into the header: a counter's 0.0 from before the loop, its step at the end of an iteration.
bool BackEnd::WriteCounter(uint32_t counter) {
  const bool back_edge = values_.count(counter) != 0;
  if (!back_edge && !Define(counter, 1)) return false;
  const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
  if (!zero || !one) return false;
  const Location& r = values_[counter];
  std::string sr, sc;
  const gt::AluSource self = r.Source(sr), constant = (back_edge ? *one : *zero).Source(sc);
  Emit(back_edge ? gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(r.index, 1), {self, constant})
                 : gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(r.index, 1), {constant, constant}));
  return true;
}

}  // namespace orvix::console::back_end
