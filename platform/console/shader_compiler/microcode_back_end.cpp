// The back end: legal SPIR-V of one entry function to microcode. Every SPIR-V value
// lives in one register (temporary or constant) with a swizzle, so that extracts and shuffles of
// one vector cost nothing; temporaries are given back after their last use. This file holds the
// entry, its errors and the code emitted: the slots, control flow and constant table as one program.
#include <algorithm>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

ShaderCompileResult BackEnd::Run() {
  if (!Parse() || !Select()) return Failed();
  return Finish();
}

bool BackEnd::Refuse(uint32_t number, std::string text) {
  const auto [line, column] = position_.first != 0 ? position_ : entry_position_;
  if (!error_) error_ = ShaderCompileError{line, column, number, std::move(text)};
  return false;
}

bool BackEnd::RefuseAtUse(uint32_t id, std::string text) {
  refused_ids_.try_emplace(id, std::move(text));
  return true;
}

namespace {

// Whether operand i of an instruction of the body is an id (the others are literal numbers).
bool IsIdOperand(const SpirvInstruction& in, uint32_t i) {
  switch (in.op) {
    case spv::OpCompositeExtract:
      return i < 3;
    case spv::OpCompositeInsert:
    case spv::OpVectorShuffle:
      return i < 4;
    case spv::OpExtInst:
      return i != 3;
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
      return i != 4;
    case spv::OpLoad:
      return i < 3;
    case spv::OpStore:
    case spv::OpLoopMerge:
      return i < 2;
    case spv::OpSelectionMerge:
      return i < 1;
    case spv::OpBranchConditional:
      return i < 3;
    case spv::OpSwitch:
      return i < 2 || i % 2 == 1;
    default:
      return true;
  }
}

}  // namespace

bool BackEnd::RefusedAtUse(const SpirvInstruction& in) {
  // An input read in the entry's wrapper (at the entry's place) is refused where its value is
  // used; an output is refused where the value stored in it is made.
  if ((in.op == spv::OpLoad || in.op == spv::OpAccessChain) && refused_ids_.count(in[2])) {
    refused_ids_[in[1]] = refused_ids_[in[2]];
    return false;
  }
  if (in.op == spv::OpStore && refused_ids_.count(in[0])) {
    // The value's definition comes first among the instructions that name it second.
    for (size_t n = 0; n < body_.size(); ++n) {
      if (body_[n].count < 2 || body_[n][1] != in[1]) continue;
      if (body_positions_[n].first != 0) position_ = body_positions_[n];
      break;
    }
    return !Refuse(kShaderErrorProgram, refused_ids_[in[0]]);
  }
  for (uint32_t i = 0; i < in.count; ++i) {
    if (!IsIdOperand(in, i)) continue;
    if (auto refused = refused_ids_.find(in[i]); refused != refused_ids_.end()) {
      return !Refuse(kShaderErrorProgram, refused->second);
    }
    // An access chain's first index names the member of the constants' block.
    if (in.op == spv::OpAccessChain && i == 2 && in[2] == uniform_block_ && in.count > 3) {
      auto member = integers_.find(in[3]);
      auto refused = member == integers_.end() ? refused_members_.end() : refused_members_.find(member->second);
      if (refused != refused_members_.end()) return !Refuse(refused->second.number, refused->second.text);
    }
  }
  return false;
}

ShaderCompileResult BackEnd::Failed() {
  ShaderCompileResult result;
  if (!error_) Refuse(kShaderErrorProgram, "the program cannot be compiled");
  result.error = error_;
  result.diagnostic = diagnostic_;
  return result;
}

ShaderCompileResult BackEnd::Finish() {
  position_ = {0, 0};  // what follows is the whole program's
  if (slots_.empty()) return Failed();
  // Vertex elements are packed in input order until the library points the fetches at the
  // bound declaration.
  for (gt::Slot& slot : slots_) {
    if (auto* fetch = std::get_if<ucode::VertexFetchInstruction>(&slot.instruction)) {
      fetch->w2.stride = uint32_t(inputs_.size()) * 4;
    }
  }
  if (type_ == kGpuShaderTypePixel) register_count_ = std::max(register_count_, 1u);
  if (!active_loops_.empty()) {
    Refuse(kShaderErrorProgram, "a loop that does not come back to its header");
    return Failed();
  }
  CloseExecRun();
  // Jumps past the last block (or to an empty one at the end) land on an exec of nothing.
  bool exec_past_end = cf_.empty() || cf_.back().target.has_value() || cf_.back().condition.has_value() ||
                       cf_.back().loop != CfItem::Loop::kNone;
  for (const CfItem& item : cf_) {
    exec_past_end = exec_past_end || (item.target && (*item.target == kProgramEnd || block_cf_[*item.target] >= cf_.size()));
  }
  if (exec_past_end) {
    cf_.push_back({slots_.size(), slots_.size(), std::nullopt, std::nullopt, CfItem::Loop::kNone, 0, std::nullopt});
  }
  // Where each item's control-flow instructions begin: an exec names at most six slots.
  std::vector<uint32_t> first_cf(cf_.size());
  uint32_t cf_count = 0;
  for (size_t i = 0; i < cf_.size(); ++i) {
    first_cf[i] = cf_count;
    const size_t slots = cf_[i].end_slot - cf_[i].first_slot;
    cf_count += cf_[i].target || cf_[i].item_target ? 1 : std::max<uint32_t>(1, uint32_t((slots + kExecSlotBound - 1) / kExecSlotBound));
  }
  gt::MicrocodeBuilder builder;
  // An instruction after fetches waits for their results; one at the start of an exec may be
  // reached from any fetch before it.
  bool fetched_before = false;
  std::vector<uint32_t> loop_bodies;
  for (size_t i = 0; i < cf_.size(); ++i) {
    const CfItem& item = cf_[i];
    if (item.loop == CfItem::Loop::kStart) {
      builder.Cf(gt::CfLoopStart(item.loop_constant, first_cf[block_cf_[*item.target]]));
      loop_bodies.push_back(first_cf[i] + 1);
      continue;
    }
    if (item.loop == CfItem::Loop::kEnd) {
      builder.Cf(gt::CfLoopEnd(item.loop_constant, loop_bodies.back(), item.condition.has_value(),
                               item.condition && item.condition->value));
      loop_bodies.pop_back();
      continue;
    }
    if (item.target || item.item_target) {
      const size_t to = item.item_target        ? *item.item_target
                        : *item.target == kProgramEnd ? cf_.size() - 1
                                                      : block_cf_[*item.target];
      const std::optional<CfCondition>& c = item.condition;
      builder.Cf(gt::CfJump({.target = first_cf[to], .unconditional = !c, .predicated = c && !c->bool_constant,
                             .bool_address = c ? c->bool_constant.value_or(0) : 0, .condition = !c || c->value}));
      continue;
    }
    bool fetched = fetched_before;
    for (size_t k = item.first_slot; k < item.end_slot; ++k) {
      if (slots_[k].is_fetch()) {
        fetched = fetched_before = true;
      } else if (fetched) {
        slots_[k].serialize = true;
        fetched = false;
      }
    }
    size_t first = item.first_slot;
    do {
      const size_t end = std::min(item.end_slot, first + kExecSlotBound);
      const bool last = i + 1 == cf_.size() && end == item.end_slot;
      using gt::ControlFlowOpcode;
      const std::optional<CfCondition>& c = item.condition;
      const ControlFlowOpcode opcode = c && c->bool_constant ? ControlFlowOpcode::kCondExec
                                       : c                   ? ControlFlowOpcode::kCondExecPred
                                       : last                ? ControlFlowOpcode::kExecEnd
                                                             : ControlFlowOpcode::kExec;
      builder.Exec(std::vector<gt::Slot>(slots_.begin() + first, slots_.begin() + end),
                   {.opcode = opcode, .bool_address = c ? c->bool_constant.value_or(0) : 0, .condition = !c || c->value});
      first = end;
    } while (first < item.end_slot);
  }
  gt::CompiledShader shader;
  shader.type = type_;
  shader.register_count = std::max(register_count_, 1u);
  shader.words = builder.Build();
  if (shader.words.size() > kGpuShaderMaxMicrocodeWords) {
    Refuse(kShaderErrorLimit, "more than 12288 microcode words");
    return Failed();
  }
  for (const gt::CompiledShaderInput& input : inputs_) {
    shader.inputs.push_back({builder.SlotWord(input.fetch_word), input.usage, input.usage_index});
  }
  shader.constants = literal_constants_;
  shader.parameter_register = parameter_register_;
  ShaderCompileResult result;
  result.code = gt::CompiledShaderCode(shader);
  result.constant_table = table_;
  for (const auto& [id, binding] : samplers_) {
    ShaderConstantTableEntry entry;
    entry.name = names_.count(id) ? names_[id] : "";
    entry.register_set = ShaderRegisterSet::kSampler;
    entry.register_index = binding;
    result.constant_table.push_back(entry);
  }
  if (result.constant_table.size() > kShaderConstantTableBound) {
    Refuse(kShaderErrorLimit, "more than " + std::to_string(kShaderConstantTableBound) + " named constants");
    return Failed();
  }
  return result;
}

}  // namespace orvix::console::back_end

namespace orvix::console {

ShaderCompileResult CompileSpirvToMicrocode(const std::vector<uint32_t>& spirv, uint32_t type,
                                            const std::vector<HlslRegisterBinding>& bindings) {
  return back_end::BackEnd(spirv, type, bindings).Run();
}

}  // namespace orvix::console
