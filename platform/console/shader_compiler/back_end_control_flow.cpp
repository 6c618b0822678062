// The back end's blocks, branches, merged values and kills.
// Blocks keep SPIR-V's structured order (a header before its arms, the arms before their merge),
// so a value's register is free after its last use in that order on every path. A branch to any
// block but the next is a jump; a conditional one sets the predicate from its condition and jumps
// where it is false. A merged value has a register of its own, which each block writes before it
// branches to the merge: the last block on any path to the merge writes last.
#include "microcode_back_end.h"

namespace orvix::console::back_end {

bool BackEnd::BeginBlock(uint32_t label) {
  CloseExecRun();
  block_cf_[label] = cf_.size();
  auto arm = predicated_arms_.find(label);
  run_condition_ = arm == predicated_arms_.end() ? std::nullopt : std::optional<CfCondition>(arm->second);
  block_ = label;
  ++block_index_;
  selection_header_ = false;
  loop_header_ = false;
  if (auto loop = loops_.find(label); loop != loops_.end()) {
    // A loop left by a break has its merge's values from the header written before it too: a
    // count of 0 goes past it at once.
    if (loop->second.breaks) {
      if (!WriteMergedValues(loop->second.merge, label)) return false;
      CloseExecRun();
    }
    active_loops_.push_back({loop->second, label, cf_.size(), std::nullopt, 0, {}, std::nullopt});
    cf_.push_back({0, 0, loop->second.merge, std::nullopt, CfItem::Loop::kStart, 0, std::nullopt});
  }
  return true;
}

bool BackEnd::SetPredicate(bool value) {
  const std::optional<Location> literal = LiteralRegister({value ? 1.0f : 0.0f});
  if (!literal) return false;
  Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {false, literal->index, "x"}));
  return true;
}

bool BackEnd::SelectionMerge(uint32_t merge) {
  selection_header_ = true;
  selection_merge_ = merge;
  return true;
}

// The slots emitted since the last control-flow instruction become one exec.
void BackEnd::CloseExecRun() {
  if (slots_.size() > exec_run_start_) {
    cf_.push_back({exec_run_start_, slots_.size(), std::nullopt, run_condition_, CfItem::Loop::kNone, 0, std::nullopt});
  }
  exec_run_start_ = slots_.size();
}

// A jump to a block (kProgramEnd: past the last one), where the condition holds when there is one.
// Only forward: every program ends.
bool BackEnd::Jump(uint32_t label, std::optional<CfCondition> condition) {
  if (label != kProgramEnd) {
    auto at = block_indices_.find(label);
    if (at == block_indices_.end() || at->second <= block_index_) {
      return Refuse(kShaderErrorProgram, "a branch back or to no block not supported yet");
    }
    if (const ActiveLoop* loop = InnermostLoop(); loop && at->second >= block_indices_[loop->range.merge]) {
      return Refuse(kShaderErrorProgram, "a break out of a loop not supported yet");
    }
  }
  CloseExecRun();
  cf_.push_back({0, 0, label, condition, CfItem::Loop::kNone, 0, std::nullopt});
  return true;
}

bool BackEnd::Branch(uint32_t target) {
  if (const ActiveLoop* loop = InnermostLoop(); loop && target == loop->header) return LoopEnd(target);
  if (ActiveLoop* loop = InnermostLoop(); loop && target == loop->range.merge && block_ != loop->header) return Break(*loop);
  if (!WriteMergedValues(target)) return false;
  // A predicated arm's merge follows the other arm, which the predicate skips.
  return target == NextBlock() || predicated_arms_.count(block_) || Jump(target);
}

// An arm of one block that goes straight to the merge, next in order: it runs as an exec under
// the predicate, without jumps.
bool BackEnd::PredicatedArm(uint32_t arm, uint32_t next) const {
  auto branch = branches_.find(arm);
  return arm == next && branch != branches_.end() && branch->second == selection_merge_;
}

bool BackEnd::BranchConditional(const SpirvInstruction& in) {
  if (const ActiveLoop* loop = InnermostLoop(); loop_header_ && loop && block_ == loop->header) return LoopBranch(in);
  // A branch on a constant goes one way: a loop's latch whose back edge is never taken.
  if (auto constant = literals_.find(in[0]); constant != literals_.end() && !selection_header_) {
    return Branch(in[constant->second[0] != 0.0f ? 1 : 2]);
  }
  if (!selection_header_) return Refuse(kShaderErrorProgram, "a branch outside a selection not supported yet");
  if (in[1] == in[2]) return Branch(in[1]);
  if (ActiveLoop* loop = InnermostLoop(); loop && (in[1] == loop->range.merge || in[2] == loop->range.merge)) {
    return ConditionalBreak(in, *loop);
  }
  // A bool constant is tested by the exec or jump itself; any other condition sets the predicate.
  CfCondition taken;
  if (auto constant = bool_conditions_.find(in[0]); constant != bool_conditions_.end()) {
    taken = constant->second;
    if (!WriteMergedValues(in[1]) || !WriteMergedValues(in[2])) return false;
  } else {
    const std::optional<Location> condition = Value(in[0]);
    if (!condition || !WriteMergedValues(in[1]) || !WriteMergedValues(in[2])) return false;
    const std::string swizzle(1, "xyzw"[condition->swizzle[0]]);
    Emit(gt::ScalarAlu(AluScalarOpcode::kSetpNe, gt::RegDest(first_temp_, 0), {condition->temp, condition->index, swizzle}));
  }
  const uint32_t next = NextBlock(), merge = selection_merge_;
  const size_t after_next = block_index_ + 2;
  const uint32_t next_but_one = after_next < block_order_.size() ? block_order_[after_next] : 0;
  std::vector<std::pair<uint32_t, CfCondition>> arms;  // in block order, with the condition each runs under
  if (in[1] != merge) arms.push_back({in[1], taken});
  if (in[2] != merge) arms.push_back({in[2], taken.Negated()});
  if (arms.size() == 2 && arms[1].first == next) std::swap(arms[0], arms[1]);
  bool predicated = !arms.empty();
  for (size_t i = 0; i < arms.size(); ++i) predicated = predicated && PredicatedArm(arms[i].first, i == 0 ? next : next_but_one);
  if (predicated) {
    for (const auto& [arm, condition] : arms) predicated_arms_[arm] = condition;
    return true;
  }
  return Jump(in[2], taken.Negated()) && (in[1] == next || Jump(in[1]));
}

// The values of the merges in the target that come from the block from.
bool BackEnd::WriteMergedValues(uint32_t target, uint32_t from) {
  auto phis = phis_.find(target);
  if (phis == phis_.end()) return true;
  // A loop's counter read as a value, written last, and what it takes from this block.
  std::optional<std::pair<uint32_t, uint32_t>> counter;
  for (const size_t at : phis->second) {
    const SpirvInstruction& phi = body_[at];
    if (types_[phi[0]].op == spv::OpTypeInt) {
      for (uint32_t i = 2; i + 1 < phi.count && counters_read_.count(phi[1]); i += 2) {
        if (phi[i + 1] == from) counter = {phi[1], phi[i]};
      }
      continue;
    }
    if (types_[phi[0]].op == spv::OpTypeMatrix) {
      for (uint32_t i = 2; i + 1 < phi.count; i += 2) {
        if (phi[i + 1] != from || phi[i] == phi[1]) continue;
        if (loops_.count(target) && MatrixReadsMergedRegister(phis->second, phi[1], phi[i])) {
          return Refuse(kShaderErrorProgram, "loop values that trade places not supported yet");
        }
        if (!WriteMergedMatrix(phi[1], phi[i])) return false;
      }
      continue;
    }
    for (uint32_t i = 2; i + 1 < phi.count; i += 2) {
      if (phi[i + 1] != from || phi[i] == phi[1]) continue;
      // An undefined value costs nothing, but the merged value needs its register from the first
      // block on (a loop's back edge writes it).
      if (undefined_.count(phi[i]) && values_.count(phi[1])) continue;
      // Copies into a loop header's registers in turn: none may read another's.
      if (loops_.count(target) && ReadsMergedRegister(phis->second, phi[1], phi[i])) {
        return Refuse(kShaderErrorProgram, "loop values that trade places not supported yet");
      }
      const std::optional<Location> value = Value(phi[i]);
      if (!value) return false;
      const uint32_t n = types_[phi[0]].components;
      if (value->components != n) return Refuse(kShaderErrorProgram, "a merge of values of different sizes");
      std::optional<Location> merged;
      if (auto it = values_.find(phi[1]); it != values_.end()) merged = it->second;
      if (!merged && !(merged = MergedRegister(phi[1], n))) return false;
      if (value->temp && value->index == merged->index && value->Swizzle() == merged->Swizzle()) continue;
      std::string s;
      const gt::AluSource source = value->Source(s);
      Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(merged->index, (1u << n) - 1), {source, source}));
    }
  }
  return !counter || WriteCounter(counter->first, counter->second);
}

// A matrix merged from the arms of a branch: registers of the merge's own, each arm's matrix
// copied into them where the arm branches to the merge.
bool BackEnd::WriteMergedMatrix(uint32_t merged_id, uint32_t value) {
  auto source = matrices_.find(value);
  if (source == matrices_.end()) return Refuse(kShaderErrorProgram, "a merge of a matrix of a kind not supported yet");
  const std::optional<Matrix> from = Materialised(source->second, merged_id);
  if (!from) return false;
  const uint32_t n = from->row_major ? from->columns : from->rows;
  if (!matrices_.count(merged_id)) {
    Matrix merged = *from;
    merged.values.clear();
    for (uint32_t r = 0; r < from->Registers(); ++r) {
      const uint32_t id = ScratchId();
      if (!Define(id, n)) return false;
      owned_[merged_id].push_back(id);
      merged.values.push_back(id);
    }
    matrices_[merged_id] = merged;
  }
  const Matrix& merged = matrices_[merged_id];
  if (merged.row_major != from->row_major || merged.Registers() != from->Registers()) {
    return Refuse(kShaderErrorProgram, "a merge of a matrix of rows and one of columns not supported yet");
  }
  for (uint32_t r = 0; r < from->Registers(); ++r) {
    const std::optional<Location> register_value = MatrixRegister(*from, r, n);
    if (!register_value) return false;
    const Location& to = values_[merged.values[r]];
    if (register_value->temp && register_value->index == to.index && register_value->Swizzle() == to.Swizzle()) continue;
    std::string s;
    const gt::AluSource source_register = register_value->Source(s);
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(to.index, (1u << n) - 1), {source_register, source_register}));
  }
  return true;
}

// A merged value's register: that of the merge it only goes on to, where that one has its register
// already (or the other way round). An else-if chain merges each arm's value into the next outer
// merge: sharing one register, its merges take one register rather than one each.
std::optional<Location> BackEnd::MergedRegister(uint32_t phi, uint32_t n) {
  for (const auto& [inner, outer] : merge_shares_) {
    const uint32_t other = inner == phi ? outer : outer == phi ? inner : 0;
    if (other == 0) continue;
    if (auto it = values_.find(other); it != values_.end() && it->second.temp && it->second.components == n &&
                                       !released_.count(other)) {
      Bind(phi, it->second);
      return it->second;
    }
  }
  return Define(phi, n);
}

// Whether value reads the register of a merged value of the block other than merged's (but a
// counter's, which is written after them).
bool BackEnd::ReadsMergedRegister(const std::vector<size_t>& phis, uint32_t merged, uint32_t value) {
  auto source = values_.find(value);
  return source != values_.end() && source->second.temp && IsMergedRegister(phis, source->second.index, merged, std::nullopt);
}

// Whether a register of the matrix value, copied into merged's, reads the register of another
// merged value of the block, or another register of merged (a matrix whose registers change places
// round a loop).
bool BackEnd::MatrixReadsMergedRegister(const std::vector<size_t>& phis, uint32_t merged, uint32_t value) {
  auto source = matrices_.find(value);
  if (source == matrices_.end() || !matrices_.count(merged)) return false;  // merged's registers are new
  const Matrix& m = source->second;
  for (uint32_t r = 0; r < m.values.size(); ++r) {
    auto l = values_.find(m.values[r]);
    if (l != values_.end() && l->second.temp && IsMergedRegister(phis, l->second.index, merged, r)) return true;
  }
  return false;
}

// Whether temporary index holds a merged value of the block (a matrix's registers each one), but
// merged's own: its register `slot`, or all of it when it is no matrix.
bool BackEnd::IsMergedRegister(const std::vector<size_t>& phis, uint32_t index, uint32_t merged,
                               std::optional<uint32_t> slot) {
  for (const size_t at : phis) {
    const uint32_t other = body_[at][1];
    const spv::Op type = types_[body_[at][0]].op;
    if (type == spv::OpTypeInt) continue;
    if (type == spv::OpTypeMatrix) {
      auto m = matrices_.find(other);
      if (m == matrices_.end()) continue;
      for (uint32_t r = 0; r < m->second.values.size(); ++r) {
        if (other == merged && slot && *slot == r) continue;
        auto l = values_.find(m->second.values[r]);
        if (l != values_.end() && l->second.temp && l->second.index == index) return true;
      }
      continue;
    }
    auto it = values_.find(other);
    if (other != merged && it != values_.end() && it->second.temp && it->second.index == index) return true;
  }
  return false;
}

// The blocks before the merge have written its register.
bool BackEnd::Phi(const SpirvInstruction& in) {
  if (in.count < 4 || in.count % 2 != 0) return Refuse(kShaderErrorProgram, "a malformed merge of values");
  if (types_[in[0]].op == spv::OpTypeInt) return CounterPhi(in);
  if (types_[in[0]].op == spv::OpTypeMatrix) {
    return matrices_.count(in[1]) || Refuse(kShaderErrorProgram, "a merge of matrices from blocks not seen before");
  }
  if (!values_.count(in[1])) return Refuse(kShaderErrorProgram, "a merge of values from a block not seen before");
  return true;
}

// The pixel is killed, and its program goes no further.
bool BackEnd::Kill() {
  if (type_ != kGpuShaderTypePixel) return Refuse(kShaderErrorProgram, "discard outside a pixel program");
  const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
  if (!zero || !one) return false;
  std::string sa, sb;
  const gt::AluSource a = Broadcast(*one, 4).Source(sa), b = Broadcast(*zero, 4).Source(sb);
  Emit(gt::VectorAlu(AluVectorOpcode::kKillNe, gt::RegDest(first_temp_, 0), {a, b}));
  return Jump(kProgramEnd);
}

}  // namespace orvix::console::back_end
