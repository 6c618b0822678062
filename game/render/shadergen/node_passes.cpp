#include "game/render/shadergen/node_passes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/guest_function.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "orvix/log.h"

namespace tarn::render {
namespace {

// Input width codes: 4 takes one component, 1 two, 2 three, anything else four.
uint32_t WidthMask(uint32_t width_code) {
  switch (width_code) {
    case 1:
      return 0x00FF;
    case 2:
      return 0x0FFF;
    case 4:
      return 0x000F;
    default:
      return 0xFFFF;
  }
}

// The nodes whose propagation is under way on this thread, outermost first. Loaded graphs can
// connect a node to itself or close a cycle; following such a link would recurse until the stack
// ran out.
thread_local std::vector<uint32_t> t_propagating;

class PropagationStep {
 public:
  explicit PropagationStep(uint32_t node) { t_propagating.push_back(node); }
  ~PropagationStep() { t_propagating.pop_back(); }
  PropagationStep(const PropagationStep&) = delete;
  PropagationStep& operator=(const PropagationStep&) = delete;
};

bool IsPropagating(uint32_t node) {
  return std::find(t_propagating.begin(), t_propagating.end(), node) != t_propagating.end();
}

// The components already propagated from each node in the outermost propagation under way on
// this thread. Graphs share nodes: following every path again would be exponential in the depth
// of the sharing, and a mask a node has passed on once gives nothing new the second time.
thread_local std::unordered_map<uint32_t, uint8_t> t_propagated;

// The nodes whose use marks the outermost clear under way on this thread has reached: each is
// cleared once, however many paths lead to it (and a cycle ends).
thread_local std::unordered_set<uint32_t> t_cleared;
thread_local uint32_t t_clear_depth = 0;

class ClearStep {
 public:
  ClearStep() {
    if (t_clear_depth++ == 0) t_cleared.clear();
  }
  ~ClearStep() { --t_clear_depth; }
  ClearStep(const ClearStep&) = delete;
  ClearStep& operator=(const ClearStep&) = delete;
};

// The nodes whose emission is under way on this thread, for the same reason.
thread_local std::vector<uint32_t> t_emitting;

class WalkStep {
 public:
  WalkStep(std::vector<uint32_t>& chain, uint32_t node) : chain_(chain) { chain_.push_back(node); }
  ~WalkStep() { chain_.pop_back(); }
  WalkStep(const WalkStep&) = delete;
  WalkStep& operator=(const WalkStep&) = delete;

 private:
  std::vector<uint32_t>& chain_;
};

bool InChain(const std::vector<uint32_t>& chain, uint32_t node) {
  return std::find(chain.begin(), chain.end(), node) != chain.end();
}

// The connected source of input i, or 0; stops (false) past the inputs.
bool SourceAt(uint32_t node, uint32_t i, uint32_t& source) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  if (d.inputs == 0 || i >= d.input_count) return false;
  source = core::GuestRef<types::DefinitionInput>(d.inputs + i * sizeof(types::DefinitionInput)).source;
  return true;
}

// The sources' pass, then (unless deferred) the node's own code and its mark.
uint8_t EmitPass(uint32_t node, uint32_t context, types::ClassSlot source_pass, bool own_code) {
  if (types::Descriptor(node).pending != 0) return 1;
  if (InChain(t_emitting, node)) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: node {:#010x} reads itself through its sources; it cannot be emitted", node);
    return 0;
  }
  const WalkStep step(t_emitting, node);
  uint32_t source = 0;
  for (uint32_t i = 0; SourceAt(node, i, source); ++i) {
    if (source != 0 && types::CallSlot<uint8_t>(source, source_pass, context) == 0) return 0;
  }
  if (!own_code) return 1;
  if (types::CallSlot<uint32_t>(node, types::kSlotDescribe, context) == 0) return 0;
  types::Descriptor(node).pending = 1;
  return 1;
}

}  // namespace

uint32_t SwizzlePattern(uint32_t swizzle_kind) {
  static constexpr uint16_t kPatterns[8] = {0x4321, 0x0321, 0x0021, 0x0043, 0x1111, 0x2222, 0x3333, 0x4444};
  return swizzle_kind < 8 ? kPatterns[swizzle_kind] : 0;  // an unknown kind reads no component
}

void NodePropagateComponentUse(uint32_t node, uint32_t context, uint8_t requested) {
  if (t_propagating.empty()) t_propagated.clear();
  if (const auto done = t_propagated.find(node); done != t_propagated.end()) {
    if ((requested & ~done->second) == 0) return;
    done->second |= requested;
  } else {
    t_propagated.emplace(node, requested);
  }
  const PropagationStep step(node);
  uint32_t mask = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (requested & (1u << c)) mask |= 0xFu << (4 * c);
  }
  for (uint32_t i = 0;; ++i) {
    const types::TypeDescriptor& d = types::Descriptor(node);
    if (d.inputs == 0 || i >= d.input_count) break;
    const types::DefinitionInput& input =
        core::GuestRef<types::DefinitionInput>(d.inputs + i * sizeof(types::DefinitionInput));
    const uint32_t source = input.source;
    if (source == 0) continue;
    if (IsPropagating(source)) {
      ORVIX_LOG_WARN(types::TypesLog(), "Types: node {:#010x} reads {:#010x}, which reads it back; the cycle is not followed",
                     node, source);
      continue;
    }
    const uint32_t pattern = SwizzlePattern(input.selector) & WidthMask(input.kind) & mask;
    uint32_t source_mask = 0;
    for (uint32_t field = 0; field < 4; ++field) {
      const uint32_t n = (pattern >> (4 * field)) & 0xF;
      if (n != 0) source_mask |= 1u << (n - 1);
    }
    types::CallSlot(source, types::kSlotPropagateComponentUse, context, source_mask);
  }
}
TARN_GUEST_FUNCTION(NodePropagateComponentUse);

void NodePropagateComponentUseXyz(uint32_t node, uint32_t context, uint8_t requested) {
  NodePropagateComponentUse(node, context, uint8_t((requested & ~0x07) | 0x07));
}
TARN_GUEST_FUNCTION(NodePropagateComponentUseXyz);

void NodeMarkCoordinateUse(uint32_t node, uint32_t context, uint8_t mask) {
  // An index past the 16 sets marks nothing.
  const uint32_t set = types::CallSlot<uint32_t>(node, types::kSlotTextureCoordinateIndex);
  if (set < kSlotCount) core::GuestRef<ShaderGenContext>(context).coordinate_components[set] |= mask;
}
TARN_GUEST_FUNCTION(NodeMarkCoordinateUse);

void NodeAddUseMarkBits(uint32_t node, uint32_t, uint8_t bits) {
  core::GuestRef<types::MaskedComponentsNode>(node).use_mark |= bits;
}
TARN_GUEST_FUNCTION(NodeAddUseMarkBits);

void NodeClearUseMarks(uint32_t node) {
  core::GuestRef<types::MaskedComponentsNode>(node).use_mark = 0;
  NodeInputsClearUseMarks(node);
}
TARN_GUEST_FUNCTION(NodeClearUseMarks);

void NodeClearEmittedMarks(uint32_t node) {
  if (types::Descriptor(node).pending == 0) return;
  types::Descriptor(node).pending = 0;
  for (uint32_t i = 0;; ++i) {
    const types::TypeDescriptor& d = types::Descriptor(node);
    if (d.inputs == 0 || i >= d.input_count) break;
    const uint32_t source =
        core::GuestRef<types::DefinitionInput>(d.inputs + i * sizeof(types::DefinitionInput)).source;
    if (source != 0) types::CallSlot(source, types::kSlotClearPending);
  }
}
TARN_GUEST_FUNCTION(NodeClearEmittedMarks);

void NodeInputsClearUseMarks(uint32_t node) {
  const ClearStep step;
  if (!t_cleared.insert(node).second) return;
  uint32_t source = 0;
  for (uint32_t i = 0; SourceAt(node, i, source); ++i) {
    if (source != 0) types::CallSlot(source, types::kSlotClearUseMarks);
  }
}
TARN_GUEST_FUNCTION(NodeInputsClearUseMarks);

uint8_t NodeEmitFirstPass(uint32_t node, uint32_t context) {
  return EmitPass(node, context, types::kSlotEmitFirstPass, true);
}
TARN_GUEST_FUNCTION(NodeEmitFirstPass);

uint8_t NodeEmitSecondPass(uint32_t node, uint32_t context) {
  return EmitPass(node, context, types::kSlotEmitSecondPass, true);
}
TARN_GUEST_FUNCTION(NodeEmitSecondPass);

uint8_t NodeEmitFirstPassDeferred(uint32_t node, uint32_t context) {
  return EmitPass(node, context, types::kSlotEmitFirstPass, false);
}
TARN_GUEST_FUNCTION(NodeEmitFirstPassDeferred);

int32_t NodeNoIndex(uint32_t) { return -1; }
TARN_GUEST_FUNCTION(NodeNoIndex);

}  // namespace tarn::render
