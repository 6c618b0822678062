// Control flow of the guest program inside main's loop: exec conditionals, instruction
// predication, loops over the counter and index stacks, jumps and allocations.
#include <bit>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// Members of "vn_uniform_bool_loop_constants".
constexpr uint32_t kBoolConstantsMember = 0;
constexpr uint32_t kLoopConstantsMember = 1;

// Bits of a loop-constant word.
constexpr int kLoopCountShift = 0;
// The word 0x00FF0A05 holds count 5, start 10 and step -1: count and start are extracted unsigned,
// the step with its sign.
constexpr int kLoopStartShift = 8;
constexpr int kLoopStepShift = 16;
constexpr int kLoopFieldWidth = 8;

// Branch weights that favour running the loop body.
constexpr unsigned kLikelyWeight = 2;
constexpr unsigned kUnlikelyWeight = 1;

}  // namespace

// Ends the open body and continues in its merge block. A body that already ended in a jump gets no
// second terminator; the merge block is still reached by the header's other edge. Clearing the
// reference marks the conditional as closed, so a repeated call does nothing.
void SpirvShaderTranslator::CloseConditional(spv::Block*& merge) {
  if (!merge) return;
  SpirvBuilder& b = builder();
  if (!b.getBuildPoint()->isTerminated()) b.createBranch(merge);
  function_main_->addBlock(merge);
  b.setBuildPoint(merge);
  merge = nullptr;
}

void SpirvShaderTranslator::CloseExecConditionals() {
  // Instruction predication is nested within the exec conditional, so the inner merge block has to
  // be placed first.
  CloseConditional(instruction_predication_merge_);
  CloseConditional(exec_conditional_merge_);
  // The next conditional loads the predicate afresh, so earlier writes no longer matter.
  exec_predicate_written_ = false;
}

void SpirvShaderTranslator::CloseInstructionPredication() { CloseConditional(instruction_predication_merge_); }

// After a jump or an end the current block is terminated, and nothing may follow a terminator.
// Code that still gets translated goes to a new block marked unreachable.
void SpirvShaderTranslator::EnsureBuildPointAvailable() {
  SpirvBuilder& b = builder();
  if (!b.getBuildPoint()->isTerminated()) return;
  auto* block = new spv::Block(b.getUniqueId(), *function_main_);
  block->setUnreachable();
  function_main_->addBlock(block);
  b.setBuildPoint(block);
}

void SpirvShaderTranslator::BranchToMainLoopContinue(uint32_t next_address) {
  SpirvBuilder& b = builder();
  // Records the next address with the block it comes from, the pair a phi needs for each edge into
  // the continue block.
  main_loop_.pc_next_sources.emplace_back(b.makeIntConstant(int(next_address)), b.getBuildPoint()->getId());
  b.createBranch(main_loop_.continue_block);
}

// Words are packed four to a vector: word 13 is component 1 of vector 3.
spv::Id SpirvShaderTranslator::LoadBoolLoopConstantWord(uint32_t member, uint32_t word_index) {
  SpirvBuilder& b = builder();
  return b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_bool_loop_constants_,
                                        {b.makeIntConstant(int(member)), b.makeIntConstant(int(word_index >> 2)),
                                         b.makeIntConstant(int(word_index & 3))},
                                        type_uint_),
                      spv::NoPrecision);
}

spv::Id SpirvShaderTranslator::LoadLoopConstant(uint32_t loop_constant_index) {
  // 32 loop constants; the parsed index is 5 bits wide, the mask keeps a wider one in the block.
  return LoadBoolLoopConstantWord(kLoopConstantsMember, loop_constant_index & 31);
}

// Makes a control flow index a target of the main loop's switch, which must already exist for a
// nonzero index. Open conditionals are closed first, because the switch may not branch into the
// middle of another selection.
void SpirvShaderTranslator::ProcessLabel(uint32_t cf_index) {
  if (cf_index == 0) return;
  SpirvBuilder& b = builder();
  CloseExecConditionals();
  auto* block = new spv::Block(b.getUniqueId(), *function_main_);
  main_loop_.switch_op->addImmediateOperand(cf_index);
  main_loop_.switch_op->addIdOperand(block->getId());
  block->addPredecessor(main_loop_.switch_header);
  // Falling through from the code before the label.
  if (!b.getBuildPoint()->isTerminated()) b.createBranch(block);
  function_main_->addBlock(block);
  b.setBuildPoint(block);
}

// Makes the build point run under the given condition, keeping the open conditional if it already
// tests the same thing. Otherwise the old one is closed and a new body is opened, to be closed by
// a later call.
void SpirvShaderTranslator::UpdateExecConditionals(ParsedExecInstruction::Type type, uint32_t bool_constant_index,
                                                   bool condition) {
  bool is_open = exec_conditional_merge_ != nullptr;
  switch (type) {
    case ParsedExecInstruction::Type::kConditional:
      // Only the index and the expected value are compared here; a predicate write does not affect
      // a test of a bool constant.
      if (is_open && exec_conditional_bool_index_ == bool_constant_index && exec_conditional_value_ == condition) {
        return;
      }
      break;
    case ParsedExecInstruction::Type::kPredicated:
      // Once the predicate has been written, the open body was entered on an old value and can't
      // stand for a new test.
      if (is_open && !exec_predicate_written_ && exec_conditional_bool_index_ == kExecConditionalPredicate &&
          exec_conditional_value_ == condition) {
        return;
      }
      break;
    default:
      if (is_open) CloseExecConditionals();
      return;
  }
  CloseExecConditionals();

  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();
  spv::Id test;
  if (type == ParsedExecInstruction::Type::kConditional) {
    // 256 bool constants: bit (b & 31) of word (b >> 5).
    bool_constant_index &= 255;
    // Bool constant 77 is bit 13 of word 2, tested with the mask 0x2000.
    spv::Id word = LoadBoolLoopConstantWord(kBoolConstantsMember, bool_constant_index >> 5);
    spv::Id bit = b.createBinOp(spv::OpBitwiseAnd, type_uint_, word,
                                b.makeUintConstant(1u << (bool_constant_index & 31)));
    test = b.createBinOp(spv::OpINotEqual, type_bool_, bit, const_uint_0_);
  } else {
    test = b.createLoad(var_main_.predicate, spv::NoPrecision);
    // This marker shares a field with the bool constant indices, so it must differ from 0 to 255.
    bool_constant_index = kExecConditionalPredicate;
  }
  exec_conditional_bool_index_ = bool_constant_index;
  exec_conditional_value_ = condition;

  exec_conditional_merge_ = new spv::Block(b.getUniqueId(), *function_main_);
  auto* body = new spv::Block(b.getUniqueId(), *function_main_);
  b.createSelectionMerge(exec_conditional_merge_, spv::SelectionControlDontFlattenMask);
  // An expected value of false swaps the targets instead of negating the test.
  if (condition) {
    b.createConditionalBranch(test, body, exec_conditional_merge_);
  } else {
    b.createConditionalBranch(test, exec_conditional_merge_, body);
  }
  function_main_->addBlock(body);
  b.setBuildPoint(body);
}

void SpirvShaderTranslator::ProcessExecInstructionBegin(const ParsedExecInstruction& instr) {
  UpdateExecConditionals(instr.type, instr.bool_constant_index, instr.condition);
}

void SpirvShaderTranslator::ProcessExecInstructionEnd(const ParsedExecInstruction& instr) {
  SpirvBuilder& b = builder();
  if (instr.is_end) {
    // The end belongs to the whole exec, so it must not stay under the predicate of its last
    // instruction. It does stay inside the exec conditional: if that fails, translation goes on in
    // the merge block.
    CloseInstructionPredication();
    if (!b.getBuildPoint()->isTerminated()) {
      b.createBranch(main_loop_.switch_header ? main_loop_.switch_merge : main_loop_.end);
    }
  }
  // Keeps the conditional open for a following exec with the same condition. If this exec wrote
  // the predicate it was testing, a new conditional on the current value replaces the old one.
  UpdateExecConditionals(instr.type, instr.bool_constant_index, instr.condition);
}

// Puts single instructions under the predicate, inside any exec conditional. Neighbours with the
// same expected value share one body.
void SpirvShaderTranslator::UpdateInstructionPredication(bool predicated, bool condition) {
  if (!predicated) {
    CloseInstructionPredication();
    return;
  }
  if (instruction_predication_merge_) {
    // This reuse does not check for predicate writes, so code that changes the predicate has to
    // close the predication itself.
    if (instruction_predication_value_ == condition) return;
    CloseInstructionPredication();
  }
  // The exec conditional may already test the same.
  if (exec_conditional_merge_ && !exec_predicate_written_ &&
      exec_conditional_bool_index_ == kExecConditionalPredicate && exec_conditional_value_ == condition) {
    return;
  }

  SpirvBuilder& b = builder();
  instruction_predication_value_ = condition;
  EnsureBuildPointAvailable();
  spv::Id predicate = b.createLoad(var_main_.predicate, spv::NoPrecision);
  auto* body = new spv::Block(b.getUniqueId(), *function_main_);
  instruction_predication_merge_ = new spv::Block(b.getUniqueId(), *function_main_);
  b.createSelectionMerge(instruction_predication_merge_, spv::SelectionControlMaskNone);
  if (condition) {
    b.createConditionalBranch(predicate, body, instruction_predication_merge_);
  } else {
    b.createConditionalBranch(predicate, instruction_predication_merge_, body);
  }
  function_main_->addBlock(body);
  b.setBuildPoint(body);
}

// Pushes a new level onto both stacks, then either enters the body or, for a count of zero, undoes
// the push and goes to the skip address. The innermost loop is always in x.
void SpirvShaderTranslator::ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) {
  SpirvBuilder& b = builder();
  CloseExecConditionals();
  EnsureBuildPointAvailable();

  spv::Id loop_constant = LoadLoopConstant(instr.loop_constant_index);

  // Push the count and the index; the stacks hold the four levels that console loops nest.
  spv::Id count_stack = b.createLoad(var_main_.loop_count, spv::NoPrecision);
  spv::Id count = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, loop_constant,
                                b.makeIntConstant(kLoopCountShift), b.makeIntConstant(kLoopFieldWidth));
  // Shuffle indices 0 to 3 pick from the old stack and 4 from the new value, so pushing 5 onto (3,
  // 7, 0, 0) gives (5, 3, 7, 0). The old w is lost.
  b.createStore(b.createOp(spv::OpVectorShuffle, type_uint4_,
                           std::vector<spv::IdImmediate>{{true, count_stack},
                                                         {true, b.smearScalar(spv::NoPrecision, count, type_uint4_)},
                                                         {false, 4},
                                                         {false, 0},
                                                         {false, 1},
                                                         {false, 2}}),
                var_main_.loop_count);
  spv::Id address_stack = b.createLoad(var_main_.loop_address, spv::NoPrecision);
  spv::Id address;
  // A repeat loop starts from the index of the enclosing loop, still in x of the stack loaded
  // before the push.
  if (instr.is_repeat) {
    address = b.createCompositeExtract(address_stack, type_int_, 0);
  } else {
    address = b.createUnaryOp(
        spv::OpBitcast, type_int_,
        b.createTriOp(spv::OpBitFieldUExtract, type_uint_, loop_constant, b.makeIntConstant(kLoopStartShift),
                      b.makeIntConstant(kLoopFieldWidth)));
  }
  b.createStore(b.createOp(spv::OpVectorShuffle, type_int4_,
                           std::vector<spv::IdImmediate>{{true, address_stack},
                                                         {true, b.smearScalar(spv::NoPrecision, address, type_int4_)},
                                                         {false, 4},
                                                         {false, 0},
                                                         {false, 1},
                                                         {false, 2}}),
                var_main_.loop_address);

  spv::Id skip_condition = b.createBinOp(spv::OpIEqual, type_bool_, count, const_uint_0_);
  spv::Block& head = *b.getBuildPoint();
  auto* skip = new spv::Block(b.getUniqueId(), *function_main_);
  auto* body = new spv::Block(b.getUniqueId(), *function_main_);
  // The body doubles as the merge block, because the skip arm leaves for the main loop's continue
  // block and never rejoins.
  b.createSelectionMerge(body, spv::SelectionControlMaskNone);
  auto branch = std::make_unique<spv::Instruction>(spv::OpBranchConditional);
  branch->addIdOperand(skip_condition);
  branch->addIdOperand(skip->getId());
  branch->addIdOperand(body->getId());
  branch->addImmediateOperand(kUnlikelyWeight);
  branch->addImmediateOperand(kLikelyWeight);
  head.addInstruction(std::move(branch));
  skip->addPredecessor(&head);
  body->addPredecessor(&head);

  // A loop that runs no iteration leaves the stacks as they were: the enclosing loop's end reads
  // its own counter and index in x.
  function_main_->addBlock(skip);
  b.setBuildPoint(skip);
  b.createStore(count_stack, var_main_.loop_count);
  b.createStore(address_stack, var_main_.loop_address);
  BranchToMainLoopContinue(instr.loop_skip_address);

  function_main_->addBlock(body);
  b.setBuildPoint(body);
}

// Counts the innermost loop down, then either steps its index and returns to the body through the
// main loop, or pops both stacks and falls through. A count of 3 runs the body three times: 2 and
// 1 go round again, 0 leaves.
void SpirvShaderTranslator::ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) {
  SpirvBuilder& b = builder();
  CloseExecConditionals();
  EnsureBuildPointAvailable();

  spv::Id count_stack = b.createLoad(var_main_.loop_count, spv::NoPrecision);
  spv::Id address_stack = b.createLoad(var_main_.loop_address, spv::NoPrecision);
  spv::Id count = b.createBinOp(spv::OpISub, type_uint_, b.createCompositeExtract(count_stack, type_uint_, 0),
                                b.makeUintConstant(1));
  spv::Id count_not_zero = b.createBinOp(spv::OpINotEqual, type_bool_, count, const_uint_0_);
  // Whether the condition means going round again or leaving.
  bool condition_loops = true;
  spv::Id condition = count_not_zero;
  // A predicated break also leaves when the predicate equals predicate_condition. For true, the
  // condition is the one for leaving, count == 0 or predicate; for false, it is the one for
  // looping, count != 0 and predicate. This avoids negating the predicate.
  if (instr.is_predicated_break) {
    spv::Id predicate = b.createLoad(var_main_.predicate, spv::NoPrecision);
    if (instr.predicate_condition) {
      condition = b.createBinOp(spv::OpLogicalOr, type_bool_,
                                b.createBinOp(spv::OpIEqual, type_bool_, count, const_uint_0_), predicate);
      condition_loops = false;
    } else {
      condition = b.createBinOp(spv::OpLogicalAnd, type_bool_, count_not_zero, predicate);
    }
  }

  spv::Block& head = *b.getBuildPoint();
  auto* again = new spv::Block(b.getUniqueId(), *function_main_);
  auto* exit = new spv::Block(b.getUniqueId(), *function_main_);
  b.createSelectionMerge(exit, spv::SelectionControlMaskNone);
  auto branch = std::make_unique<spv::Instruction>(spv::OpBranchConditional);
  branch->addIdOperand(condition);
  // Targets and weights swap together with the meaning of the condition, so going round again
  // keeps the larger weight.
  branch->addIdOperand(condition_loops ? again->getId() : exit->getId());
  branch->addIdOperand(condition_loops ? exit->getId() : again->getId());
  branch->addImmediateOperand(condition_loops ? kLikelyWeight : kUnlikelyWeight);
  branch->addImmediateOperand(condition_loops ? kUnlikelyWeight : kLikelyWeight);
  head.addInstruction(std::move(branch));
  again->addPredecessor(&head);
  exit->addPredecessor(&head);

  function_main_->addBlock(again);
  b.setBuildPoint(again);
  // Only x is replaced; the levels of the enclosing loops stay in y, z and w.
  b.createStore(b.createCompositeInsert(count, count_stack, type_uint4_, 0), var_main_.loop_count);
  // OpBitFieldSExtract repeats the top bit of the field, so a step byte of 0xFF becomes -1 and the
  // index counts down.
  spv::Id step = b.createTriOp(spv::OpBitFieldSExtract, type_int_,
                               b.createUnaryOp(spv::OpBitcast, type_int_, LoadLoopConstant(instr.loop_constant_index)),
                               b.makeIntConstant(kLoopStepShift), b.makeIntConstant(kLoopFieldWidth));
  spv::Id address =
      b.createBinOp(spv::OpIAdd, type_int_, b.createCompositeExtract(address_stack, type_int_, 0), step);
  b.createStore(b.createCompositeInsert(address, address_stack, type_int4_, 0), var_main_.loop_address);
  BranchToMainLoopContinue(instr.loop_body_address);

  function_main_->addBlock(exit);
  b.setBuildPoint(exit);
  // Moves each level down by one and fills w from the zero vector: (5, 3, 7, 0) becomes (3, 7, 0,
  // 0), which brings the enclosing loop back to x.
  auto pop = [&](spv::Id stack, spv::Id type, spv::Id zero_stack) {
    return b.createOp(spv::OpVectorShuffle, type,
                      std::vector<spv::IdImmediate>{
                          {true, stack}, {true, zero_stack}, {false, 1}, {false, 2}, {false, 3}, {false, 4}});
  };
  b.createStore(pop(count_stack, type_uint4_, const_uint4_0_), var_main_.loop_count);
  b.createStore(pop(address_stack, type_int4_, const_int4_0_), var_main_.loop_address);
}

// Opens or reuses a conditional for the jump's own condition and branches from inside it, so the
// path not taken goes on in the merge block. An unconditional jump closes any open conditional
// first.
void SpirvShaderTranslator::ProcessJumpInstruction(const ParsedJumpInstruction& instr) {
  ParsedExecInstruction::Type type = ParsedExecInstruction::Type::kUnconditional;
  if (instr.type == ParsedJumpInstruction::Type::kConditional) type = ParsedExecInstruction::Type::kConditional;
  if (instr.type == ParsedJumpInstruction::Type::kPredicated) type = ParsedExecInstruction::Type::kPredicated;
  UpdateExecConditionals(type, instr.bool_constant_index, instr.condition);
  // A reused exec conditional may still contain an open predicated body, which would wrongly guard
  // the jump as well.
  CloseInstructionPredication();
  // An earlier jump or end already left this block, so this one can't be reached.
  if (builder().getBuildPoint()->isTerminated()) return;
  BranchToMainLoopContinue(instr.target_address);
}

// Finishes the previous memory export before a new allocation begins. Bit i of export_eM stands
// for data[i], so 0b00101 exports and then clears elements 0 and 2.
void SpirvShaderTranslator::ProcessAllocInstruction(const ParsedAllocInstruction& instr, uint8_t export_eM) {
  SpirvBuilder& b = builder();
  bool start_memexport = instr.type == ucode::AllocType::kMemExport && current_shader().uses_memexport();
  // Done before the storage check, so conditionals are closed even if this stage can't write
  // memory. The export and resets then don't depend on the condition of a previous exec.
  if (export_eM || start_memexport) CloseExecConditionals();
  // Without storage writes of the stage there are no export registers to reset.
  if (!memexport_allowed_) return;
  if (export_eM) {
    EnsureBuildPointAvailable();
    ExportToMemory(export_eM);
    // The resets follow the export, so that they can't wipe values still to be exported.
    b.createStore(const_uint_0_, var_main_memexport_.data_written);
    for (uint32_t i = 0; i < var_main_memexport_.data.size(); ++i) {
      // An element without a variable holds NoResult and can't be stored to.
      if ((export_eM >> i) & 1 && var_main_memexport_.data[i] != spv::NoResult) {
        b.createStore(const_float_vectors_0_[3], var_main_memexport_.data[i]);
      }
    }
  }
  if (start_memexport) {
    EnsureBuildPointAvailable();
    // An export without a new address goes nowhere.
    b.createStore(const_float_vectors_0_[3], var_main_memexport_.address);
  }
}

// Passes the packed texture and sampler bindings to the shader. A failed translation leaves them
// untouched, and so does a shader of another class, for which the cast gives null.
void SpirvShaderTranslator::PostTranslation() {
  Shader::Translation& translation = *current_translation();
  if (!translation.is_valid()) return;
  auto* shader = dynamic_cast<SpirvShader*>(&translation.shader());
  if (!shader) return;
  shader->SetBindingsOnce(PackedTextureBindings(), PackedSamplerBindings());
}

}  // namespace orvix::graphics
