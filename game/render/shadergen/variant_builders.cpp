/*
 * Turns a material root's input links into shader texts by wiring short-lived nodes and running
 * ShaderSourceGenerate on them. MaterialShaderSetGenerate is the full path: it checks its outputs,
 * flags the nodes behind links 8 and 9, then builds slot 0, the definition network, slots 2 and 3,
 * slots 4 and 5, and slot 6. Between those steps it rewrites bits 4 to 7 of the second state word,
 * which the generator gets by address, so the order matters. A VariantGraph owns the nodes of one
 * builder call and remembers a failed creation, so builders wire freely and test ok() at a few
 * points.
 */
#include "game/render/shadergen/variant_builders.h"

#include <array>
#include <span>

#include "game/core/guest_ref.h"
#include "game/render/describe/definition_network.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/shadergen/shader_source.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "orvix/log.h"

namespace tarn::render {

// The definition network fills slots 1 and 7 of the same buffer.
static_assert(offsetof(NetworkWorkBlock, vertex_first) == offsetof(ShaderSourceSet, vertex) + 1 * kSectionSize);
static_assert(offsetof(NetworkWorkBlock, vertex_second) == offsetof(ShaderSourceSet, vertex) + 7 * kSectionSize);
static_assert(offsetof(NetworkWorkBlock, pixel_first) == offsetof(ShaderSourceSet, pixel) + 1 * kSectionSize);
static_assert(offsetof(NetworkWorkBlock, pixel_second) == offsetof(ShaderSourceSet, pixel) + 7 * kSectionSize);
static_assert(offsetof(NetworkWorkBlock, extra_node) == offsetof(ShaderSourceSet, temporary_node));

namespace {

using types::DefinitionInput;

// The class types of the variant nodes.
enum VariantClass : uint32_t {
  kVariantRoot = 1,
  kFiveValues = 2,
  kClass12 = 12,
  kClass13 = 13,
  kClass16 = 16,
  kClass19 = 19,
  kClass20 = 20,
  kClass21 = 21,
  kClass23 = 23,
  kClass25 = 25,
  kTemporaryClass = 63,
  kClass82 = 82,
};

// The material root's links that the builders read apart.
inline constexpr uint32_t kLinkFirstNode = 8;
inline constexpr uint32_t kLinkSecondNode = 9;
inline constexpr uint32_t kLinkTemporary = 10;
inline constexpr uint32_t kLinkRootSecond = 11;
inline constexpr uint32_t kLinkSwizzleSource = 12;

inline constexpr float kZero = 0.0f;
inline constexpr float kOne = 1.0f;
inline constexpr uint32_t kFiveValueCount = 5;

// Bits of the second state word that the entry sets per builder.
inline constexpr uint32_t kBuilderBits = 0xF0;
inline constexpr uint32_t kKeptBits = 0xE0;
inline constexpr uint32_t kBit4 = 0x10;

// Link k of the material root: its record, or none when the graph has no root or the root no
// such input.
class MaterialLinks {
 public:
  explicit MaterialLinks(uint32_t graph) : root_(graph == 0 ? 0 : uint32_t(core::GuestRef<MaterialGraph>(graph).root)) {}
  const DefinitionInput* operator[](uint32_t k) const {
    if (root_ == 0) return nullptr;
    const types::TypeDescriptor& d = types::Descriptor(root_);
    if (d.inputs == 0 || k >= d.input_count) return nullptr;
    return &core::GuestRef<DefinitionInput>(d.inputs + k * uint32_t(sizeof(DefinitionInput)));
  }
  uint32_t Source(uint32_t k) const {
    const DefinitionInput* link = (*this)[k];
    return link == nullptr ? 0 : uint32_t(link->source);
  }
  bool Connected(uint32_t k) const { return Source(k) != 0; }

 private:
  uint32_t root_;
};

// The variant nodes of one builder call. Every node made is deleted when the call ends, after
// all of their inputs are let go: the variant root deletes its sources, and those include the
// material's own nodes, which the graph keeps, and the other variant nodes.
class VariantGraph {
 public:
  VariantGraph(uint32_t graph, uint32_t set) : links_(graph), set_(set) {}
  ~VariantGraph() {
    // Cleared before the nodes go, or the set would keep the address of a deleted class-63 node.
    core::GuestRef<ShaderSourceSet>(set_).temporary_node = 0u;
    types::DeleteUnlinked(std::span(nodes_.data(), count_));
  }
  VariantGraph(const VariantGraph&) = delete;
  VariantGraph& operator=(const VariantGraph&) = delete;

  const MaterialLinks& links() const { return links_; }
  bool ok() const { return ok_; }

  // A new node of the class; 0 (the call then fails, logged) when the factory has none.
  uint32_t Make(uint32_t type) {
    // After one failure further calls create nothing, which lets a builder make its whole row of
    // nodes and test ok() once.
    if (!ok_) return 0;
    const uint32_t node = types::CreateObjectByType(0, type);
    if (node == 0 || count_ == nodes_.size()) {
      ORVIX_LOG_ERROR(types::TypesLog(), "Shader variants: no variant node of class {}; the variant is not built", type);
      if (node != 0) types::VirtualDelete(node);
      ok_ = false;
      return 0;
    }
    nodes_[count_++] = node;
    return node;
  }
  uint32_t MakeFiveValues(float value) {
    const uint32_t node = Make(kFiveValues);
    if (node == 0) return 0;
    auto& values = core::GuestRef<be<float>[kFiveValueCount]>(node + types::kClassFieldsOffset);
    for (be<float>& v : values) v = value;
    return node;
  }

  // Input i of node reads output of source through swizzle; a source of 0 leaves it unconnected.
  void Connect(uint32_t node, uint32_t i, uint32_t source, uint32_t swizzle = 0, uint32_t output = 0) const {
    // The node is not tested: Make hands out 0 only together with ok_ false, so this test covers a
    // failed target too.
    if (!ok_ || source == 0) return;
    types::CallSlot<uint32_t>(node, types::kSlotConnectInput, i, source, swizzle, output);
  }
  // Input i of node reads what material link k reads.
  void CopyLink(uint32_t node, uint32_t i, uint32_t k) const {
    if (const DefinitionInput* link = links_[k]; link != nullptr) {
      Connect(node, i, link->source, link->selector, link->source_output);
    }
  }
  // Link 12's source and swizzle kind, but its output 0.
  void CopySwizzleSource(uint32_t node, uint32_t i) const {
    if (const DefinitionInput* link = links_[kLinkSwizzleSource]; link != nullptr) {
      Connect(node, i, link->source, link->selector, 0);
    }
  }
  // R.1 reads link 11 when that has a source.
  void RootSecondInput(uint32_t root) const {
    if (links_.Connected(kLinkRootSecond)) CopyLink(root, 1, kLinkRootSecond);
  }

  // The class-63 node over link 10, kept in the set while the variant is built; 0 without a
  // link-10 source.
  uint32_t MakeTemporary() {
    // A result of 0 also stands for a failed Make, so builders check ok() after this call and
    // before they generate.
    if (!ok_ || !links_.Connected(kLinkTemporary)) return 0;
    const uint32_t node = Make(kTemporaryClass);
    if (node == 0) return 0;
    CopyLink(node, 0, kLinkTemporary);
    core::GuestRef<ShaderSourceSet>(set_).temporary_node = node;
    return node;
  }

 private:
  MaterialLinks links_;
  uint32_t set_;
  // BuildVariants23 fills all twelve: ten nodes at its start, the class-63 node and the late node
  // of ones. One more node there needs a larger array.
  std::array<uint32_t, 12> nodes_{};
  uint32_t count_ = 0;
  bool ok_ = true;
};

struct Generation {
  uint32_t graph, set, streams, draw_state, second_state;

  uint8_t operator()(uint32_t slot, uint32_t root, uint32_t first, uint32_t second, uint32_t temporary) const {
    return ShaderSourceGenerate(graph, draw_state, root, streams, VertexTextAddress(set, slot),
                                PixelTextAddress(set, slot), first, second, temporary, second_state);
  }
};

// The sum is taken in 64 bits so that a range past the end of the 32-bit address space is refused
// instead of wrapping: 0xFFFFFFF0 plus 0x20 gives 0x100000010, above the limit.
bool Writable(uint32_t address, uint32_t size) {
  return uint64_t(address) + size <= (uint64_t(1) << 32) && core::GuestWritable(address, size);
}

// The generation flags of a node that feeds link 8 or 9, where its class has room for them.
void MarkGenerationNode(uint32_t node, uint8_t bit) {
  if (node == 0) return;
  // The flags word ends at byte 440, so a smaller object has none and a write would land behind
  // it.
  if (types::CallSlot<uint32_t>(node, types::kSlotGetObjectSize) < kGenerationFlagsOffset + 4) {
    ORVIX_LOG_WARN(types::TypesLog(), "Shader variants: node {:#010x} of class {} has no generation flags", node,
                   types::ClassIdOf(node));
    return;
  }
  // This is the first byte of a big-endian word: bit 0x01 here reads as 0x01000000 in the whole
  // word.
  core::GuestRef<uint8_t>(node + kGenerationFlagsOffset) |= bit;
}

void ClearGenerationFlags(uint32_t node) {
  if (node == 0 || types::CallSlot<uint32_t>(node, types::kSlotGetObjectSize) < kGenerationFlagsOffset + 4) return;
  core::GuestRef<be<uint32_t>>(node + kGenerationFlagsOffset) = 0u;
}

uint8_t BuildSlot0(const Generation& generate, uint32_t first, uint32_t second) {
  VariantGraph g(generate.graph, generate.set);
  const uint32_t r = g.Make(kVariantRoot), a = g.Make(kClass23), b = g.Make(kClass25), c = g.Make(kClass25);
  const uint32_t d = g.Make(kClass13), e = g.Make(kClass12), f = g.Make(kClass82);
  if (!g.ok()) return 0;
  const MaterialLinks& links = g.links();
  // With links 0 and 1 both connected, the single node f serves both sides: its output 0 feeds a
  // and its output 1 feeds c. With just one of them, e carries link 0 or d carries link 1.
  const bool both = links.Connected(0) && links.Connected(1);
  g.Connect(r, 0, b);
  g.RootSecondInput(r);
  g.Connect(b, 0, a);
  g.Connect(b, 1, c);
  g.CopyLink(a, 1, 2);
  g.CopyLink(c, 0, 5);
  g.CopyLink(d, 0, 1);
  // f takes the inputs of e on 0 to 3 and those of d on 4 to 6 (links 6, 7 and 1). All three nodes
  // are wired in each case; the ones that a and c do not read stay outside the tree under r.
  g.CopyLink(f, 6, 1);
  if (links.Connected(1)) {
    if (both) {
      g.Connect(c, 1, f, 0, 1);
    } else {
      g.Connect(c, 1, d);
    }
  }
  g.CopyLink(d, 1, 6);
  g.CopyLink(f, 4, 6);
  g.CopyLink(d, 2, 7);
  g.CopyLink(f, 5, 7);
  g.CopyLink(e, 0, 0);
  g.CopyLink(f, 0, 0);
  if (links.Connected(0)) {
    g.Connect(a, 0, both ? f : e);
  } else {
    // Without link 0 there is nothing for e to carry, and a reads link 4's source directly, at
    // swizzle 0 and output 0.
    g.Connect(a, 0, links.Source(4));
  }
  g.CopySwizzleSource(e, 1);
  g.CopySwizzleSource(f, 1);
  g.CopyLink(e, 2, 3);
  g.CopyLink(f, 2, 3);
  g.CopyLink(e, 3, 4);
  g.CopyLink(f, 3, 4);
  const uint32_t temporary = g.MakeTemporary();
  if (!g.ok()) return 0;
  return generate(0, r, first, second, temporary);
}

// Two slots come from one set of nodes: slot 2 is generated first, then a few inputs are rewired
// for slot 3, so a change made before the first generate call affects both.
uint8_t BuildVariants23(const Generation& generate, uint32_t first, uint32_t second) {
  VariantGraph g(generate.graph, generate.set);
  const uint32_t r = g.Make(kVariantRoot), a = g.Make(kClass23), b = g.Make(kClass25), c = g.Make(kClass13);
  const uint32_t d = g.Make(kClass12), f = g.MakeFiveValues(kZero), i = g.Make(kClass19), j = g.Make(kClass20);
  const uint32_t k = g.Make(kClass23), l = g.Make(kClass23);
  if (!g.ok()) return 0;
  const MaterialLinks& links = g.links();
  g.Connect(r, 0, b);
  g.RootSecondInput(r);
  g.Connect(b, 0, a);
  g.CopyLink(a, 1, 2);
  g.CopyLink(c, 0, 1);
  if (links.Connected(1)) {
    g.Connect(k, 1, c);
    g.Connect(b, 1, k);
  }
  g.CopyLink(c, 1, 6);
  g.CopyLink(c, 2, 7);
  g.CopyLink(d, 0, 0);
  if (links.Connected(0)) {
    g.Connect(l, 1, d);
    g.Connect(a, 0, l);
  } else {
    g.Connect(a, 0, f);
  }
  // Slot 0 feeds these two inputs of its class-12 node from links 12 and 4; here both read zeros.
  g.Connect(d, 1, f);
  g.Connect(d, 3, f);
  g.CopyLink(d, 2, 3);
  constexpr uint32_t kSwizzleXyz = 1, kSwizzleXxxx = 4;
  g.Connect(l, 0, i, kSwizzleXyz);
  g.Connect(k, 0, i, kSwizzleXyz);
  const uint32_t temporary = g.MakeTemporary();
  if (!g.ok()) return 0;
  const uint8_t slot2 = generate(2, r, first, second, temporary);

  const uint32_t ones = g.MakeFiveValues(kOne);
  if (ones == 0) return 0;
  // Ones replace the class-19 node on both class-23 nodes, and d gains an input 4 that slot 2 left
  // unconnected.
  g.Connect(l, 0, ones, kSwizzleXyz);
  g.Connect(k, 0, ones, kSwizzleXyz);
  g.Connect(d, 4, j, kSwizzleXxxx);
  const uint8_t slot3 = generate(3, r, first, second, temporary);
  // Slot 3 is generated even when slot 2 failed; the result is 1 just when both answered 1.
  return slot2 & slot3;
}

// Apart from links 10 and 11 nothing of the material root is wired, and no first or second node is
// passed on. The two slots differ in which class-21 node the variant root reads.
uint8_t BuildVariants45(const Generation& generate) {
  VariantGraph g(generate.graph, generate.set);
  const uint32_t r = g.Make(kVariantRoot), t1 = g.Make(kClass21), t2 = g.Make(kClass21);
  if (!g.ok()) return 0;
  g.Connect(r, 0, t1);
  g.RootSecondInput(r);
  const uint32_t temporary = g.MakeTemporary();
  if (!g.ok()) return 0;
  const uint8_t slot4 = generate(4, r, 0, 0, temporary);
  g.Connect(r, 0, t2);
  const uint8_t slot5 = generate(5, r, 0, 0, temporary);
  return slot4 & slot5;
}

// Wired like slot 0, but input 0 of a reads a class-16 node over links 12 and 4, and links 0 and 1
// are not used.
uint8_t BuildVariant6(const Generation& generate) {
  VariantGraph g(generate.graph, generate.set);
  const uint32_t r = g.Make(kVariantRoot), a = g.Make(kClass23), p = g.Make(kClass25), q = g.Make(kClass25);
  const uint32_t n = g.Make(kClass16);
  if (!g.ok()) return 0;
  g.Connect(r, 0, p);
  g.RootSecondInput(r);
  g.Connect(p, 0, a);
  g.Connect(p, 1, q);
  g.CopyLink(a, 1, 2);
  g.CopyLink(q, 0, 5);
  g.CopySwizzleSource(n, 0);
  g.CopyLink(n, 1, 4);
  g.Connect(a, 0, n);
  const uint32_t temporary = g.MakeTemporary();
  if (!g.ok()) return 0;
  return generate(6, r, 0, 0, temporary);
}

}  // namespace

uint8_t BuildShaderVariants23(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                              uint32_t first_node, uint32_t second_node, uint32_t second_state) {
  return BuildVariants23(Generation{graph, set, streams, draw_state, second_state}, first_node, second_node);
}

uint8_t BuildShaderVariants45(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                              uint32_t second_state) {
  return BuildVariants45(Generation{graph, set, streams, draw_state, second_state});
}

uint8_t BuildShaderVariant6(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                            uint32_t second_state) {
  return BuildVariant6(Generation{graph, set, streams, draw_state, second_state});
}

uint8_t MaterialShaderSetGenerate(uint32_t graph, uint32_t set, uint32_t streams, uint32_t draw_state,
                                  uint32_t second_state) {
  // Tested before the first write, so a refused call changes neither the set nor the state word.
  if (!Writable(set, sizeof(ShaderSourceSet)) || !Writable(second_state, 4)) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Shader variants: set {:#010x} or second state {:#010x} cannot be written", set,
                    second_state);
    return 0;
  }
  ShaderSourceSet& s = core::GuestRef<ShaderSourceSet>(set);
  for (char(&text)[kSectionSize] : s.pixel) text[0] = 0;
  s.temporary_node = 0u;

  be<uint32_t>& w = core::GuestRef<be<uint32_t>>(second_state);
  // A word of 0x35 shows the steps: kept is 0x20 and s_bits is 1, slot 0 and the definition
  // network see 0x25, slots 2 and 3 see 0x15, slots 4 and 5 see 0x05, and slot 6 sees 0x25 again.
  const uint32_t kept = uint32_t(w) & kKeptBits;
  const uint32_t s_bits = kept >> 5;
  w = uint32_t(w) & ~kBit4;

  const MaterialLinks links(graph);
  const uint32_t first = links.Source(kLinkFirstNode), second = links.Source(kLinkSecondNode);
  // Both nodes are cleared before either is marked, since one node may feed both links and must
  // then end with both bits, 0x03.
  ClearGenerationFlags(first);
  ClearGenerationFlags(second);
  MarkGenerationNode(first, kGenerationFirstNode);
  MarkGenerationNode(second, kGenerationSecondNode);

  const Generation generate{graph, set, streams, draw_state, second_state};
  uint8_t ok = BuildSlot0(generate, first, second);
  auto step = [&](uint32_t bits, auto build) {
    // Written even after a failure, so bits 4 to 7 end the same whether or not the builders ran.
    w = (uint32_t(w) & ~kBuilderBits) | bits;
    if (ok != 0) ok &= build();
  };
  step(kept, [&] { return uint8_t(DefinitionNetworkBuild(graph, set, streams, draw_state, first, second, second_state)); });
  step((s_bits & 1) << 4, [&] { return BuildVariants23(generate, first, second); });
  step(0, [&] { return BuildVariants45(generate); });
  step(kept, [&] { return BuildVariant6(generate); });
  return ok;
}

}  // namespace tarn::render
