// The SPIR-V module builder of the translator: glslang's builder with the few instructions it lacks,
// and structured if and switch helpers that emit a selection's header last, once every target is
// known. Every structured selection of the translator goes through IfBuilder or SwitchBuilder.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glslang/SPIRV/SpvBuilder.h>

namespace orvix::graphics {

class SpirvBuilder : public spv::Builder {
 public:
  SpirvBuilder(unsigned int spirv_version, unsigned int generator_word, spv::SpvBuildLogger* logger)
      : spv::Builder(spirv_version, generator_word, logger) {}
  // Out of line: glslang is built without RTTI, so this class's vtable may only be emitted by the
  // translation unit compiled the same way.
  ~SpirvBuilder() override;

  // The translator emits loop and selection headers of its own blocks.
  using spv::Builder::createSelectionMerge;

  // Four id operands, such as a two-way OpPhi; an OpSpecConstantOp while generating
  // specialisation-constant code.
  spv::Id createQuadOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b, spv::Id c, spv::Id d);

  // Decorated NoContraction, so that the host compiler rounds it like the guest's separate operation.
  spv::Id createNoContractionUnaryOp(spv::Op op, spv::Id type, spv::Id a);
  spv::Id createNoContractionBinOp(spv::Op op, spv::Id type, spv::Id a, spv::Id b);

  // Drops the decorations of these results (of blocks the module leaves out).
  void removeDecorationsOf(const std::unordered_set<spv::Id>& results);

  spv::Id createUnaryBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a);
  spv::Id createBinBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a, spv::Id b);
  spv::Id createTriBuiltinCall(spv::Id type, spv::Id instruction_set, int instruction, spv::Id a, spv::Id b,
                               spv::Id c);

  class IfBuilder {
   public:
    // Opens the then block after the current (header) block; the header stays open until makeEndIf.
    IfBuilder(spv::Id condition, unsigned int control, SpirvBuilder& builder, unsigned int then_weight = 0,
              unsigned int else_weight = 0);
    IfBuilder(const IfBuilder&) = delete;
    IfBuilder& operator=(const IfBuilder&) = delete;

    void makeBeginElse(bool branch_to_merge = true);
    void makeEndIf(bool branch_to_merge = true);
    // In the merge block: then_value when control came through the then side, else_value otherwise.
    spv::Id createMergePhi(spv::Id then_value, spv::Id else_value) const;

    spv::Block& getHeaderBlock() const { return header_block_; }
    spv::Block& getMergeBlock() const { return *merge_block_; }

   private:
    SpirvBuilder& builder_;
    spv::Id condition_;
    unsigned int control_;
    unsigned int then_weight_;
    unsigned int else_weight_;
    spv::Function& function_;
    spv::Block& header_block_;
    spv::Block* then_block_ = nullptr;
    spv::Block* else_block_ = nullptr;
    spv::Block* merge_block_ = nullptr;
    spv::Id then_phi_parent_;
    spv::Id else_phi_parent_;
  };

  class SwitchBuilder {
   public:
    SwitchBuilder(spv::Id selector, unsigned int control, SpirvBuilder& builder);
    SwitchBuilder(const SwitchBuilder&) = delete;
    SwitchBuilder& operator=(const SwitchBuilder&) = delete;

    void makeBeginDefault();
    void makeBeginCase(unsigned int literal);
    // One more literal for the block of the last case begun.
    void addCurrentCaseLiteral(unsigned int literal);
    void makeEndSwitch();

    // The block from which the default segment reaches the merge (the header without a default).
    spv::Id getDefaultPhiParent() const { return default_phi_parent_; }

   private:
    enum class SegmentState { kNone, kDefault, kCase, kEnded };

    void endSegment();

    SpirvBuilder& builder_;
    spv::Id selector_;
    unsigned int control_;
    spv::Function& function_;
    spv::Block& header_block_;
    spv::Block* merge_block_;
    spv::Block* default_block_ = nullptr;
    std::vector<std::pair<unsigned int, spv::Id>> cases_;
    spv::Id default_phi_parent_;
    SegmentState segment_state_ = SegmentState::kNone;
  };
};

}  // namespace orvix::graphics
