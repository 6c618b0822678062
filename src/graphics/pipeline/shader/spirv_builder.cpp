/*
 * Adds instructions to the glslang SPIR-V builder and wraps structured selection in two helpers,
 * one for if/else and one for switch. Both helpers remember the block that was current at
 * construction as the header and move the build point through the arms. They write the header's
 * merge and branch instructions only at the end, when the targets are known. Until then the header
 * has no terminator, so each helper must be finished with its end call, which leaves the build
 * point in the merge block.
 */
#include "orvix/graphics/pipeline/shader/spirv_builder.h"

#include <memory>

namespace orvix::graphics {

SpirvBuilder::~SpirvBuilder() = default;

// In spec constant mode the operation becomes an OpSpecConstantOp and nothing is added to the
// current block. Otherwise all four operands are written as ids, so literal operands cannot be
// passed here.
spv::Id SpirvBuilder::createQuadOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d) {
  if (isInSpecConstCodeGenMode()) return createSpecConstantOp(op, type, {a, b, c, d}, {});
  auto instruction = std::make_unique<spv::Instruction>(getUniqueId(), type, op);
  for (spv::Id operand : {a, b, c, d}) instruction->addIdOperand(operand);
  // Taken before the move, which leaves the pointer empty.
  spv::Id result = instruction->getResultId();
  buildPoint->addInstruction(std::move(instruction));
  return result;
}

// NoContraction keeps the operation from being fused with a neighbour, such as a multiply and an
// add into one operation that rounds once.
spv::Id SpirvBuilder::createNoContractionUnaryOp(spv::Op op, spv::Id type, spv::Id a) {
  spv::Id result = createUnaryOp(op, type, a);
  addDecoration(result, spv::DecorationNoContraction);
  return result;
}

spv::Id SpirvBuilder::createNoContractionBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b) {
  spv::Id result = createBinOp(op, type, a, b);
  addDecoration(result, spv::DecorationNoContraction);
  return result;
}

// Operand 0 of a decoration is the id it targets, so one pass drops every kind of decoration on
// the listed ids, not just NoContraction.
void SpirvBuilder::removeDecorationsOf(const std::unordered_set<spv::Id>& results) {
  if (results.empty()) return;
  std::erase_if(decorations, [&results](const std::unique_ptr<spv::Instruction>& decoration) {
    return results.count(decoration->getIdOperand(0)) != 0;
  });
}

namespace {

// Operands follow the OpExtInst layout: id of the imported set, instruction number as a literal
// word, then the arguments. Unlike createQuadOp, this has no spec constant path.
spv::Id AppendExtInst(spv::Builder& builder, spv::Block& block, spv::Id type, spv::Id instruction_set,
                      int instruction, std::initializer_list<spv::Id> operands) {
  auto inst = std::make_unique<spv::Instruction>(builder.getUniqueId(), type, spv::OpExtInst);
  inst->addIdOperand(instruction_set);
  inst->addImmediateOperand(unsigned(instruction));
  for (spv::Id operand : operands) inst->addIdOperand(operand);
  spv::Id result = inst->getResultId();
  block.addInstruction(std::move(inst));
  return result;
}

}  // namespace

spv::Id SpirvBuilder::createUnaryBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a) {
  return AppendExtInst(*this, *buildPoint, type, instruction_set, instruction, {a});
}

spv::Id SpirvBuilder::createBinBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a,
                                           spv::Id b) {
  return AppendExtInst(*this, *buildPoint, type, instruction_set, instruction, {a, b});
}

spv::Id SpirvBuilder::createTriBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a,
                                           spv::Id b, spv::Id c) {
  return AppendExtInst(*this, *buildPoint, type, instruction_set, instruction, {a, b, c});
}

// IfBuilder

SpirvBuilder::IfBuilder::IfBuilder(spv::Id condition, unsigned int control, SpirvBuilder& builder,
                                   unsigned int then_weight, unsigned int else_weight)
    : builder_(builder),
      condition_(condition),
      control_(control),
      then_weight_(then_weight),
      else_weight_(else_weight),
      function_(builder.getBuildPoint()->getParent()),
      header_block_(*builder.getBuildPoint()),
      then_phi_parent_(header_block_.getId()),
      else_phi_parent_(header_block_.getId()) {
  // Both blocks need ids now, but the merge block joins the function only in makeEndIf, which
  // places it after the blocks of the arms.
  then_block_ = new spv::Block(builder_.getUniqueId(), function_);
  merge_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(then_block_);
  builder_.setBuildPoint(then_block_);
}

void SpirvBuilder::IfBuilder::makeBeginElse(bool branch_to_merge) {
  // Nested control flow may have moved the build point, so the phi parent is the block that really
  // branches to the merge, not necessarily then_block_. With branch_to_merge false, the caller has
  // to terminate the block.
  spv::Block& current = *builder_.getBuildPoint();
  if (branch_to_merge && !current.isTerminated()) {
    then_phi_parent_ = current.getId();
    builder_.createBranch(merge_block_);
  }
  else_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(else_block_);
  builder_.setBuildPoint(else_block_);
}

void SpirvBuilder::IfBuilder::makeEndIf(bool branch_to_merge) {
  spv::Block& current = *builder_.getBuildPoint();
  if (branch_to_merge && !current.isTerminated()) {
    (else_block_ ? else_phi_parent_ : then_phi_parent_) = current.getId();
    builder_.createBranch(merge_block_);
  }

  // SPIR-V wants the selection merge directly before the branch, so both are appended to the
  // header together.
  builder_.setBuildPoint(&header_block_);
  builder_.createSelectionMerge(merge_block_, control_);
  // Without an else the false edge runs from the header straight to the merge block, which is why
  // else_phi_parent_ starts as the header's id.
  spv::Block& false_block = else_block_ ? *else_block_ : *merge_block_;
  // Built by hand: the base builder's conditional branch takes no weights.
  auto branch = std::make_unique<spv::Instruction>(spv::OpBranchConditional);
  branch->addIdOperand(condition_);
  branch->addIdOperand(then_block_->getId());
  branch->addIdOperand(false_block.getId());
  // SPIR-V takes either two weights or none, and they may not both be zero.
  if (then_weight_ || else_weight_) {
    branch->addImmediateOperand(then_weight_);
    branch->addImmediateOperand(else_weight_);
  }
  header_block_.addInstruction(std::move(branch));
  then_block_->addPredecessor(&header_block_);
  false_block.addPredecessor(&header_block_);

  function_.addBlock(merge_block_);
  builder_.setBuildPoint(merge_block_);
}

// Call this right after makeEndIf, since phis must come first in a block, and only if both ways
// reach the merge. With header 5, a then arm ending in block 7 and no else, the pairs are
// (then_value, 7) and (else_value, 5).
spv::Id SpirvBuilder::IfBuilder::createMergePhi(spv::Id then_value, spv::Id else_value) const {
  return builder_.createQuadOp(spv::OpPhi, builder_.getTypeId(then_value), then_value, then_phi_parent_, else_value,
                               else_phi_parent_);
}

// SwitchBuilder

SpirvBuilder::SwitchBuilder::SwitchBuilder(spv::Id selector, unsigned int control, SpirvBuilder& builder)
    : builder_(builder),
      selector_(selector),
      control_(control),
      function_(builder.getBuildPoint()->getParent()),
      header_block_(*builder.getBuildPoint()),
      merge_block_(new spv::Block(builder.getUniqueId(), function_)),
      default_phi_parent_(header_block_.getId()) {}

// Closes the open default or case by branching to the merge block, so segments never fall through
// into each other. Without an open segment it does nothing.
void SpirvBuilder::SwitchBuilder::endSegment() {
  if (segment_state_ != SegmentState::kDefault && segment_state_ != SegmentState::kCase) return;
  spv::Block& current = *builder_.getBuildPoint();
  if (!current.isTerminated()) {
    if (segment_state_ == SegmentState::kDefault) default_phi_parent_ = current.getId();
    builder_.createBranch(merge_block_);
  }
  segment_state_ = SegmentState::kNone;
}

void SpirvBuilder::SwitchBuilder::makeBeginDefault() {
  endSegment();
  default_block_ = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(default_block_);
  default_block_->addPredecessor(&header_block_);
  builder_.setBuildPoint(default_block_);
  segment_state_ = SegmentState::kDefault;
}

void SpirvBuilder::SwitchBuilder::makeBeginCase(unsigned int literal) {
  endSegment();
  auto* case_block = new spv::Block(builder_.getUniqueId(), function_);
  function_.addBlock(case_block);
  cases_.emplace_back(literal, case_block->getId());
  case_block->addPredecessor(&header_block_);
  builder_.setBuildPoint(case_block);
  segment_state_ = SegmentState::kCase;
}

// Lets several literals share a block: makeBeginCase(1) followed by this with 2 yields two entries
// with the same block id. Before the first case there is nothing to share and the literal is
// dropped.
void SpirvBuilder::SwitchBuilder::addCurrentCaseLiteral(unsigned int literal) {
  if (cases_.empty()) return;
  cases_.emplace_back(literal, cases_.back().second);
}

void SpirvBuilder::SwitchBuilder::makeEndSwitch() {
  endSegment();
  builder_.setBuildPoint(&header_block_);
  builder_.createSelectionMerge(merge_block_, control_);
  auto switch_op = std::make_unique<spv::Instruction>(spv::OpSwitch);
  switch_op->addIdOperand(selector_);
  // OpSwitch must name a default target; without a default segment, unmatched selectors go to the
  // merge block, with the header as phi parent.
  if (default_block_) {
    switch_op->addIdOperand(default_block_->getId());
  } else {
    switch_op->addIdOperand(merge_block_->getId());
    merge_block_->addPredecessor(&header_block_);
  }
  for (const auto& [literal, block_id] : cases_) {
    // Each literal takes one word, which fits selectors of up to 32 bits.
    switch_op->addImmediateOperand(literal);
    switch_op->addIdOperand(block_id);
  }
  header_block_.addInstruction(std::move(switch_op));
  function_.addBlock(merge_block_);
  builder_.setBuildPoint(merge_block_);
  segment_state_ = SegmentState::kEnded;
}

}  // namespace orvix::graphics
