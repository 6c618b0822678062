// The back end's selection: the body's last uses and merges, then each instruction to slots.
#include <algorithm>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

namespace {

bool IsIntegerOperation(spv::Op op) {
  switch (op) {
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
    case spv::OpConvertUToF:
    case spv::OpISub:
    case spv::OpIMul:
    case spv::OpSDiv:
    case spv::OpUDiv:
    case spv::OpSMod:
    case spv::OpSRem:
    case spv::OpUMod:
    case spv::OpSNegate:
    case spv::OpBitwiseAnd:
    case spv::OpBitwiseOr:
    case spv::OpBitwiseXor:
    case spv::OpShiftLeftLogical:
    case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic:
    case spv::OpBitcast:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool BackEnd::Select() {
  // Interpolators arrive in the registers they are numbered by: temporaries start above them.
  if (type_ == kGpuShaderTypePixel) {
    bool parameters = false;
    for (const auto& [id, io] : interface_) {
      if (io.storage != spv::StorageClassInput) continue;
      if (PixelParameter(io)) {
        parameters = true;
        continue;
      }
      if (io.builtin) continue;  // refused where it is read
      const std::optional<uint32_t> interpolator = Interpolator(io.semantic);
      if (!interpolator) return false;
      first_temp_ = std::max(first_temp_, *interpolator + 1);
    }
    // The pixel's position and face arrive in the register after the interpolators.
    if (parameters) {
      if (first_temp_ >= kGpuShaderParameterRegisterBound) {
        return Refuse(kShaderErrorLimit, "no register below 16 left for the pixel's position and face");
      }
      parameter_register_ = first_temp_++;
    }
    register_count_ = first_temp_;
  } else {
    // r0.x holds the vertex index that every fetch reads.
    first_temp_ = kVertexIndexRegister + 1;
    register_count_ = first_temp_;
  }
  if (!PlaceLocalArrays()) return false;
  std::unordered_map<uint32_t, size_t> first_seen, labels, block_ends, access_chains_, composites, moved_indexes;
  for (const SpirvInstruction& in : body_) {
    const size_t at = size_t(&in - body_.data());
    for (uint32_t i = 0; i < in.count; ++i) {
      // A merge's incoming values are read where their blocks branch to it (below), not at the merge.
      if (in.op != spv::OpPhi || i < 2) last_use_[in[i]] = at;
      first_seen.try_emplace(in[i], at);
    }
    if (in.op == spv::OpLabel) {
      block_indices_[in[0]] = block_order_.size();
      block_order_.push_back(in[0]);
      labels[in[0]] = at;
    }
    if (block_order_.empty()) continue;
    if (in.op == spv::OpPhi) phis_[block_order_.back()].push_back(at);
    if (in.op == spv::OpConvertSToF) counters_read_.insert(in[2]);
    // A whole array's elements are read where it is stored.
    if (in.op == spv::OpCompositeConstruct) composites[in[1]] = at;
    if (auto c = in.op == spv::OpStore ? composites.find(in[1]) : composites.end(); c != composites.end()) {
      for (uint32_t i = 2; i < body_[c->second].count; ++i) last_use_[body_[c->second][i]] = at;
    }
    // An element's index is read where the element is loaded or stored, and so is the index a
    // literal moves.
    if (in.op == spv::OpAccessChain) access_chains_[in[1]] = at;
    if (in.op == spv::OpIAdd || in.op == spv::OpISub) moved_indexes[in[1]] = at;
    const uint32_t pointer = in.op == spv::OpLoad ? in[2] : in.op == spv::OpStore ? in[0] : 0;
    if (auto chain = access_chains_.find(pointer); pointer != 0 && chain != access_chains_.end()) {
      for (uint32_t i = 3; i < body_[chain->second].count; ++i) {
        const uint32_t index = body_[chain->second][i];
        last_use_[index] = at;
        if (auto moved = moved_indexes.find(index); moved != moved_indexes.end()) {
          for (uint32_t k = 2; k < body_[moved->second].count; ++k) last_use_[body_[moved->second][k]] = at;
        }
      }
    }
    if (in.op == spv::OpBranch) branches_[block_order_.back()] = in[0];
    if (in.op == spv::OpBranchConditional) conditional_targets_.insert({{block_order_.back(), in[1]}, {block_order_.back(), in[2]}});
    if (in.op == spv::OpLoopMerge) loops_[block_order_.back()] = {in[0], in[1], labels[block_order_.back()], 0};
    if (in.op == spv::OpBranch || in.op == spv::OpBranchConditional || in.op == spv::OpSwitch) {
      block_ends[block_order_.back()] = at;
    }
  }
  // A loop whose back edge is never taken (a do-while whose test fails after the first pass, which
  // the optimiser folds to a constant) runs its body once: its blocks are plain ones.
  for (auto loop = loops_.begin(); loop != loops_.end();) {
    auto end = block_ends.find(loop->second.continue_target);
    const SpirvInstruction* latch = end == block_ends.end() ? nullptr : &body_[end->second];
    auto constant = latch && latch->op == spv::OpBranchConditional ? literals_.find((*latch)[0]) : literals_.end();
    const bool once = constant != literals_.end() && (*latch)[constant->second[0] != 0.0f ? 1 : 2] != loop->first;
    loop = once ? loops_.erase(loop) : std::next(loop);
  }
  // A merged value's incoming values are copied where their blocks branch: after the merge
  // itself when the branch is a loop's back edge.
  for (const auto& [block, phis] : phis_) {
    for (const size_t at : phis) {
      const SpirvInstruction& phi = body_[at];
      for (uint32_t i = 2; i + 1 < phi.count; i += 2) {
        if (auto end = block_ends.find(phi[i + 1]); end != block_ends.end()) {
          last_use_[phi[i]] = std::max(last_use_[phi[i]], end->second);
        }
      }
    }
  }
  // A merged value whose block goes straight on to another merge that takes it shares that one's
  // register (its value is read nowhere else: its block leads nowhere else), unless more than one
  // merge takes it, which would then share one register between values that differ.
  std::unordered_map<uint32_t, uint32_t> merges_taking;
  for (const auto& [block, phis] : phis_) {
    for (const size_t at : phis) {
      for (uint32_t i = 2; i + 1 < body_[at].count; i += 2) ++merges_taking[body_[at][i]];
    }
  }
  for (const auto& [block, phis] : phis_) {
    if (loops_.count(block)) continue;
    for (const size_t at : phis) {
      const SpirvInstruction& outer = body_[at];
      for (uint32_t i = 2; i + 1 < outer.count; i += 2) {
        const uint32_t from = outer[i + 1];
        auto inner = phis_.find(from);
        auto branch = branches_.find(from);
        if (inner == phis_.end() || loops_.count(from) || branch == branches_.end() || branch->second != block) continue;
        for (const size_t inner_at : inner->second) {
          if (body_[inner_at][1] == outer[i] && types_[body_[inner_at][0]].op != spv::OpTypeInt &&
              types_[body_[inner_at][0]].op != spv::OpTypeMatrix && merges_taking[outer[i]] == 1 &&
              last_use_[outer[i]] <= at) {
            merge_shares_.push_back({outer[i], outer[1]});
          }
        }
      }
    }
  }
  // Around a loop's back edge, what it reads from before it and what its header merges stay live
  // to its end.
  for (auto& [header, loop] : loops_) {
    auto merge = labels.find(loop.merge), next = labels.find(loop.continue_target);
    if (merge == labels.end() || next == labels.end() || merge->second <= next->second) {
      return Refuse(kShaderErrorProgram, "a loop whose blocks are out of order");
    }
    loop.last = merge->second - 1;
    for (size_t n = loop.first; n <= loop.last; ++n) {
      for (uint32_t i = 0; i < body_[n].count; ++i) {
        const uint32_t id = body_[n][i];
        if (first_seen[id] < loop.first) last_use_[id] = std::max(last_use_[id], loop.last);
      }
    }
    for (const size_t at : phis_[header]) last_use_[body_[at][1]] = std::max(last_use_[body_[at][1]], loop.last);
    // A break: a block of the body that branches to the merge (the header's branch there is the count's).
    // Copies: a structured binding cannot be captured by a lambda on every compiler we build with.
    const auto loop_merge = loop.merge;
    const auto loop_first = loop.first;
    const auto merge_label = merge->second;
    const auto breaks = [&](uint32_t block, uint32_t target) {
      return target == loop_merge && labels[block] > loop_first && labels[block] < merge_label;
    };
    for (const auto& [block, target] : branches_) loop.breaks = loop.breaks || breaks(block, target);
    for (const auto& [block, target] : conditional_targets_) loop.breaks = loop.breaks || breaks(block, target);
  }
  // A matrix of values holds them: what it is made of lives as long as it does (the body read
  // backwards, so that a matrix made of another keeps that one's values too).
  for (size_t n = body_.size(); n-- > 0;) {
    const SpirvInstruction& in = body_[n];
    auto type = types_.find(in[0]);
    // (A merge copies its incoming matrices where their blocks branch to it: they need not live on.)
    if (in.count < 2 || in.op == spv::OpPhi || type == types_.end() || type->second.op != spv::OpTypeMatrix ||
        !last_use_.count(in[1])) {
      continue;
    }
    for (uint32_t i = 2; i < in.count; ++i) last_use_[in[i]] = std::max(last_use_[in[i]], last_use_[in[1]]);
  }
  std::vector<std::vector<uint32_t>> last_uses(body_.size());
  for (const auto& [id, n] : last_use_) last_uses[n].push_back(id);
  for (size_t n = 0; n < body_.size(); ++n) {
    position_ = body_positions_[n];
    if (RefusedAtUse(body_[n])) return false;
    // What is read of a declaration refused at its use is refused where it is used in turn.
    const bool passed_on = (body_[n].op == spv::OpLoad || body_[n].op == spv::OpAccessChain) && refused_ids_.count(body_[n][1]);
    if (!passed_on && !Instruction(body_[n])) return false;
    for (uint32_t id : pending_release_) Release(id);
    pending_release_.clear();
    for (const uint32_t id : last_uses[n]) Release(id);
  }
  return true;
}

bool BackEnd::Instruction(const SpirvInstruction& in) {
  const uint32_t n = in.count > 0 ? types_[in[0]].components : 0;
  auto value = [&](uint32_t i) { return Value(in[i]); };
  switch (in.op) {
    case spv::OpLabel:
      return BeginBlock(in[0]);
    case spv::OpSelectionMerge:
      return SelectionMerge(in[0]);
    case spv::OpBranch:
      return Branch(in[0]);
    case spv::OpBranchConditional:
      return BranchConditional(in);
    case spv::OpSwitch:
      // The optimiser's single-case construct that returns break out of.
      return in.count == 2 ? Branch(in[1]) : Refuse(kShaderErrorProgram, "a switch not supported yet");
    case spv::OpPhi:
      return Phi(in);
    case spv::OpKill:
    case spv::OpTerminateInvocation:
      return Kill();
    case spv::OpLoopMerge:
      loop_header_ = true;
      return true;
    case spv::OpIAdd:
    case spv::OpISub:
      // Of ints made of floats: arithmetic, and where a literal moves one, an index too.
      if (int_values_.count(in[2]) || int_values_.count(in[3])) {
        if (!IntegerArithmetic(in, n)) return false;
        const bool moved_index = (address_indexes_.count(in[2]) && integers_.count(in[3])) ||
                                 (in.op == spv::OpIAdd && address_indexes_.count(in[3]) && integers_.count(in[2]));
        return !moved_index || CounterStep(in);
      }
      return CounterStep(in);
    case spv::OpIMul:
    case spv::OpSNegate:
      return IntegerArithmetic(in, n);
    case spv::OpSDiv:
    case spv::OpSRem:
    case spv::OpSMod:
      return IntegerQuotient(in, n);
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
      if (int_values_.count(in[2])) {
        const std::optional<Location> a = value(2);
        if (!a) return false;
        Bind(in[1], *a);
        return true;
      }
      return in.op == spv::OpConvertSToF ? CounterValue(in) : Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet");
    case spv::OpConvertFToS:
    case spv::OpConvertFToU:
      return AddressIndex(in);
    case spv::OpSLessThan:
    case spv::OpSGreaterThan:
    case spv::OpSLessThanEqual:
    case spv::OpSGreaterThanEqual:
      return IntCompare(in) ? IntegerCompare(in, n) : LoopCondition(in);
    case spv::OpReturn:
      return block_index_ + 1 == block_order_.size() ||
             Refuse(kShaderErrorProgram, "a return before the end of the program not supported yet");
    case spv::OpLoad:
      return Load(in);
    case spv::OpStore:
      return Store(in);
    case spv::OpAccessChain:
      return AccessChain(in);
    case spv::OpCopyObject: {
      if (auto m = matrices_.find(in[2]); m != matrices_.end()) {
        matrices_[in[1]] = m->second;
        return true;
      }
      const std::optional<Location> a = value(2);
      if (!a) return false;
      Bind(in[1], *a);
      return true;
    }
    case spv::OpCompositeExtract: {
      if (auto m = matrices_.find(in[2]); m != matrices_.end()) return MatrixExtract(in, m->second);
      if (undefined_.count(in[2])) {
        undefined_[in[1]] = 1;
        return true;
      }
      std::optional<Location> a = value(2);
      if (!a || in.count != 4 || in[3] >= a->components) return Refuse(kShaderErrorProgram, "an extract not supported yet");
      Location l = *a;
      l.swizzle.fill(a->swizzle[in[3]]);
      l.components = 1;
      Bind(in[1], l);
      return KeepsIntValues(in);
    }
    case spv::OpCompositeInsert: {
      if (auto m = matrices_.find(in[3]); m != matrices_.end()) return MatrixInsert(in, m->second);
      // The composite with one component from the object.
      std::optional<std::vector<GatherPart>> parts = Parts(in[3]);
      const std::optional<std::vector<GatherPart>> object = Parts(in[2]);
      if (!parts || !object) return false;
      if (in.count != 5 || in[4] >= parts->size() || object->size() != 1) {
        return Refuse(kShaderErrorProgram, "an insert not supported yet");
      }
      (*parts)[in[4]] = object->front();
      return Gather(in[1], *parts);
    }
    case spv::OpVectorShuffle:
      return Shuffle(in) && KeepsIntValues(in);
    case spv::OpCompositeConstruct:
      return Construct(in) && KeepsIntValues(in);
    case spv::OpFAdd:
    case spv::OpFSub:
    case spv::OpFMul: {
      std::optional<Location> a = value(2), b = value(3);
      if (!a || !b) return false;
      if (in.op == spv::OpFSub) b = Negated(*b);
      if (!b) return false;
      return Binary(in.op == spv::OpFMul ? AluVectorOpcode::kMul : AluVectorOpcode::kAdd, in[1], n, *a, *b);
    }
    case spv::OpFNegate: {
      const std::optional<Location> a = value(2);
      const std::optional<Location> negated = a ? Negated(*a) : std::nullopt;
      if (!negated) return false;
      Bind(in[1], *negated);
      return true;
    }
    case spv::OpVectorTimesScalar: {
      const std::optional<Location> a = value(2), b = value(3);
      if (!a || !b) return false;
      return Binary(AluVectorOpcode::kMul, in[1], n, *a, Broadcast(*b, n));
    }
    case spv::OpFDiv: {
      const std::optional<Location> a = value(2), b = value(3);
      if (!a || !b) return false;
      const uint32_t reciprocal = ScratchId();
      if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, n, *b)) return false;
      const Location r = values_[reciprocal];
      Release(reciprocal);
      return Binary(AluVectorOpcode::kMul, in[1], n, *a, r);
    }
    case spv::OpDot: {
      const std::optional<Location> a = value(2), b = value(3);
      return a && b && Dot(in[1], *a, *b);
    }
    case spv::OpFOrdLessThan:
    case spv::OpFOrdGreaterThan:
    case spv::OpFOrdLessThanEqual:
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpFOrdEqual:
    case spv::OpFUnordNotEqual:
    case spv::OpLogicalEqual:
    case spv::OpLogicalNotEqual:
      return Compare(in, n);
    // NaN alone is not equal to itself.
    case spv::OpIsNan: {
      const std::optional<Location> a = value(2);
      return a && Binary(AluVectorOpcode::kSne, in[1], n, *a, *a);
    }
    case spv::OpLogicalAnd:
    case spv::OpLogicalOr: {
      const std::optional<Location> a = value(2), b = value(3);
      if (!a || !b) return false;
      return Binary(in.op == spv::OpLogicalAnd ? AluVectorOpcode::kMul : AluVectorOpcode::kMax, in[1], n, *a, *b);
    }
    case spv::OpINotEqual:
    case spv::OpIEqual:
      if (CounterLoop(in[2]) || CounterLoop(in[3]) || ComparesSteppedCounter(in)) return LoopCondition(in);
      return IntCompare(in) ? IntegerCompare(in, n) : BoolConstantCondition(in);
    case spv::OpLogicalNot: {
      if (auto b = bool_conditions_.find(in[2]); b != bool_conditions_.end()) {
        bool_conditions_[in[1]] = b->second.Negated();
        return true;
      }
      const std::optional<Location> a = value(2), zero = LiteralRegister({0.0f});
      if (!a || !zero) return false;
      return Binary(AluVectorOpcode::kSeq, in[1], n, *a, Broadcast(*zero, n));
    }
    case spv::OpSelect:
      return Select(in, n);
    case spv::OpTranspose:
      return Transpose(in);
    case spv::OpMatrixTimesScalar:
      return MatrixTimesScalar(in);
    case spv::OpMatrixTimesVector:
    case spv::OpVectorTimesMatrix:
      return MatrixProduct(in, n);
    case spv::OpMatrixTimesMatrix:
      return MatrixTimesMatrix(in);
    case spv::OpExtInst:
      return Extended(in, n);
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
      return TextureSample(in, n);
    case spv::OpAny:
    case spv::OpAll:
      return AnyOrAll(in);
    case spv::OpDPdx:
    case spv::OpDPdxFine:
    case spv::OpDPdxCoarse:
    case spv::OpDPdy:
    case spv::OpDPdyFine:
    case spv::OpDPdyCoarse:
    case spv::OpFwidth:
    case spv::OpFwidthFine:
    case spv::OpFwidthCoarse:
      return Derivative(in, n);
    case spv::OpFMod:
    case spv::OpFRem:
      return Remainder(in, n);
    case spv::OpSampledImage: {
      // The texture's fetch constant holds the filtering: the sampler state adds nothing.
      auto image = sampler_values_.find(in[2]);
      if (image == sampler_values_.end()) return Refuse(kShaderErrorProgram, "a sampled image not supported yet");
      sampler_values_[in[1]] = image->second;
      return true;
    }
    default:
      return IsIntegerOperation(in.op) ? Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet")
                                       : Unsupported(in.op, "an operation");
  }
}

}  // namespace orvix::console::back_end
