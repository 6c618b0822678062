#include "game/render/materials/material_graph.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"

namespace tarn::render {
namespace {

using orvix::be;

MaterialGraph& Layer(uint32_t graph) { return core::GuestRef<MaterialGraph>(graph); }
be<uint32_t>& Word(uint32_t address) { return core::GuestRef<be<uint32_t>>(address); }

// How many entries the heap block at entries has room for: a count past it is damage.
uint32_t EntriesHeld(uint32_t entries) {
  return (core::GuestRef<core::HeapBlock>(core::BlockOfPayload(entries)).size() - core::kHeapPayloadOffset) /
         uint32_t(sizeof(VariantEntry));
}

// The entries of a table whose count fits its block; a count past the block is damage, and then
// no entry is trusted (logged).
uint32_t EntriesCounted(uint32_t count, uint32_t entries) {
  const uint32_t held = EntriesHeld(entries);
  if (count <= held) return count;
  ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: {} variants counted in room for {}; none are used", count, held);
  return 0;
}

// Whether the length bytes at name spell the class name of type id exactly.
bool ClassNameIs(uint32_t id, uint32_t name, uint32_t length) {
  const uint32_t text = types::g_type_record_table->records[id].class_name;
  if (text == 0) return false;
  for (uint32_t k = 0; k < length; ++k) {
    if (core::GuestRef<uint8_t>(text + k) != core::GuestRef<uint8_t>(name + k)) return false;
  }
  return core::GuestRef<uint8_t>(text + length) == 0;
}

// A node of the first class named so that can be made; 0 when none.
uint32_t NodeCreateByName(uint32_t name, uint32_t length) {
  for (uint32_t id = 0; id < types::kClassCount; ++id) {
    if (!ClassNameIs(id, name, length)) continue;
    if (const uint32_t node = types::CreateObjectByType(0, id); node != 0) return node;
  }
  return 0;
}

// Reads one node record into entry i of the node array.
bool GraphNodeRead(uint32_t graph, GraphStream& s, uint8_t flags, uint32_t i) {
  uint32_t length = 0, links = 0;
  if (!s.Read(length) || length > kGraphNameLimit) return false;
  const uint32_t name = s.here();
  if (!s.Skip((length + 4) & ~3u) || !s.Read(links)) return false;
  const uint32_t node = NodeCreateByName(name, length);
  if (node == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: node {} names no class that can be made", i);
    return false;
  }
  // Stored at once, so that a failure further on still releases it.
  Word(Layer(graph).nodes + 4 * i) = node;
  types::TypeDescriptor& d = types::Descriptor(node);
  if (links > d.input_count) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: node {} has {} links for {} inputs", i, links,
                    uint32_t(d.input_count));
    return false;
  }
  const bool source_outputs = Layer(graph).options != 0u;
  for (uint32_t j = 0; j < links; ++j) {
    types::DefinitionInput& link = core::GuestRef<types::DefinitionInput>(d.inputs + j * sizeof(types::DefinitionInput));
    uint32_t source = 0, output = 0, swizzle = 0;
    if (!s.Read(source) || (source_outputs && !s.Read(output)) || !s.Read(swizzle)) return false;
    link.source = source;
    link.source_output = output;
    link.selector = swizzle;
  }
  return types::CallSlot<uint8_t>(node, types::kSlotReadData, s.block(), s.cursor(), uint32_t(flags)) != 0;
}

// The node of a 1-based node number; 0 for none or a number past the nodes.
uint32_t NodeOfNumber(uint32_t graph, uint32_t number) {
  if (number == 0 || number > Layer(graph).node_count) return 0;
  return Word(Layer(graph).nodes + 4 * (number - 1));
}

types::DefinitionInput& Link(const types::TypeDescriptor& d, uint32_t j) {
  return core::GuestRef<types::DefinitionInput>(d.inputs + j * uint32_t(sizeof(types::DefinitionInput)));
}

// The number of nodes on the longest path of links from node number root (before the links are
// resolved; 0 without a root), or nothing when a path comes back to a node still on it. The
// generator's passes follow links without a visited test, so a cycle would send them round for
// ever, and they recurse once a node along a path. Each node is walked once, a shared one too.
std::optional<uint32_t> GraphDepthFromRoot(uint32_t graph, uint32_t root) {
  const uint32_t count = Layer(graph).node_count;
  if (root == 0 || root > count) return 0;
  // Per node: 0 unseen, kOnPath while on the walk's path, then the depth below and with it.
  constexpr uint32_t kOnPath = UINT32_MAX;
  std::vector<uint32_t> depth(count, 0);
  struct Step {
    uint32_t number, link, deepest;
  };
  std::vector<Step> path{{root, 0, 0}};
  depth[root - 1] = kOnPath;
  while (!path.empty()) {
    Step& step = path.back();
    const types::TypeDescriptor& d = types::Descriptor(NodeOfNumber(graph, step.number));
    if (d.inputs == 0u || step.link >= d.input_count) {
      const uint32_t done = step.deepest + 1;
      depth[step.number - 1] = done;
      path.pop_back();
      if (!path.empty()) path.back().deepest = std::max(path.back().deepest, done);
      continue;
    }
    const uint32_t source = Link(d, step.link++).source;
    if (source == 0 || source > count) continue;
    const uint32_t known = depth[source - 1];
    if (known == kOnPath) return std::nullopt;
    if (known != 0) {
      step.deepest = std::max(step.deepest, known);
      continue;
    }
    depth[source - 1] = kOnPath;
    path.push_back({source, 0, 0});
  }
  return depth[root - 1];
}

void LinksDetach(uint32_t node) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  if (d.inputs == 0u) return;
  for (uint32_t j = 0; j < d.input_count; ++j) {
    core::GuestRef<types::DefinitionInput>(d.inputs + j * sizeof(types::DefinitionInput)).source = 0u;
  }
}

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;

// Default graph nodes and the root inputs they feed (swizzle kind, source output 0).
constexpr uint32_t kDefaultLightClass = 70;
constexpr uint32_t kDefaultNormalClass = 91;
constexpr uint32_t kDefaultConstantInput = 4;
constexpr uint32_t kDefaultLightInput = 5;
constexpr uint32_t kDefaultNormalInput = 15;
constexpr uint32_t kSwizzleAll = 0;
constexpr uint32_t kSwizzleSplatX = 4;

}  // namespace

GraphStream::GraphStream(uint32_t data, uint32_t size, uint32_t cursor)
    : data_(data), size_(size), cursor_(cursor), block_(frame_.Local<types::NodeDataBlock>()) {
  block_->data = data;
  block_->size = size;
}

bool GraphStream::Skip(uint32_t bytes) {
  if (!Fits(bytes)) return false;
  core::GuestRef<orvix::be<uint32_t>>(cursor_) = offset() + bytes;
  return true;
}

void GraphNodesDiscard(uint32_t owner, std::span<const uint32_t> made) {
  types::TypeDescriptorList& list = core::GuestRef<types::TypeDescriptorList>(owner);
  for (const uint32_t node : made) {
    if (node == 0) continue;
    // Registration appends, so the node is near the end of its owner's list.
    for (uint32_t k = list.count; k-- > 0;) {
      if (Word(list.objects + 4 * k) != node) continue;
      for (uint32_t m = k + 1; m < list.count; ++m) Word(list.objects + 4 * (m - 1)) = uint32_t(Word(list.objects + 4 * m));
      list.count = list.count - 1;
      Word(list.objects + 4 * list.count) = 0u;
      break;
    }
    LinksDetach(node);
    types::VirtualDelete(node);
  }
}

void MaterialGraphCreateDefault(uint32_t graph) {
  const uint32_t root = types::CreateObjectByType(graph, kMaterialRootClass);
  Layer(graph).root = root;
  const uint32_t light = types::CreateObjectByType(graph, kDefaultLightClass);
  const uint32_t constant = types::CreateObjectByType(graph, kConstantNodeClass);
  const uint32_t normal = types::CreateObjectByType(graph, kDefaultNormalClass);
  if (root == 0 || light == 0 || constant == 0 || normal == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph {:#010x}: the factory made no default node; no default graph",
                    graph);
    const uint32_t made[] = {root, light, constant, normal};
    GraphNodesDiscard(graph, made);
    Layer(graph).root = 0u;
    return;
  }
  ConstantNode& c = core::GuestRef<ConstantNode>(constant);
  c.values[0] = kZero, c.values[1] = kZero, c.values[2] = kZero, c.values[3] = kZero, c.values[4] = kOne;
  types::CallSlot(root, types::kSlotConnectInput, kDefaultConstantInput, constant, kSwizzleAll, 0u);
  types::CallSlot(root, types::kSlotConnectInput, kDefaultLightInput, light, kSwizzleAll, 0u);
  types::CallSlot(root, types::kSlotConnectInput, kDefaultNormalInput, normal, kSwizzleSplatX, 0u);
}

uint8_t MaterialGraphRead(uint32_t graph, uint32_t data, uint32_t size, uint32_t cursor, uint8_t flags) {
  GraphStream s(data, size, cursor);
  uint32_t version = 0, stamp = 0, options = 0, count = 0, root = 0;
  if (!s.Read(version)) return 0;
  if (version > kGraphStampedVersion && !s.Read(stamp)) return 0;
  if (!s.Read(options) || !s.Read(count) || !s.Read(root)) return 0;
  Layer(graph).stamp = stamp;
  Layer(graph).options = options > kGraphOptionsLimit ? 0 : options;
  // A count the block cannot hold would also wrap the node array's size.
  if (count > s.left() / kGraphNodeRecordMinimum) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: {} nodes claimed in {} bytes", count, s.left());
    return 0;
  }
  const uint32_t nodes = core::NewLockedZeroed(4 * (count + 1));
  if (nodes == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: no room for {} nodes", count);
    return 0;
  }
  Layer(graph).nodes = nodes;
  Layer(graph).node_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (!GraphNodeRead(graph, s, flags, i)) return 0;
  }
  const std::optional<uint32_t> depth = GraphDepthFromRoot(graph, root);
  if (!depth) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: the nodes reached from root {} feed themselves", root);
    return 0;
  }
  if (*depth > kGraphDepthLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Material graph: a path from root {} runs {} nodes deep, past {}", root, *depth,
                    kGraphDepthLimit);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const types::TypeDescriptor& d = types::Descriptor(Word(nodes + 4 * i));
    for (uint32_t j = 0; j < d.input_count; ++j) {
      types::DefinitionInput& link = Link(d, j);
      if (link.source != 0u) link.source = NodeOfNumber(graph, link.source);
    }
  }
  Layer(graph).root = NodeOfNumber(graph, root);
  return 1;
}

void MaterialGraphRelease(uint32_t graph) {
  Layer(graph).options = 0u;
  if (const uint32_t nodes = Layer(graph).nodes; nodes != 0) {
    const uint32_t count = Layer(graph).node_count;
    // The node array owns the nodes; a node's destruction would also delete its sources, which
    // other links and the array still name.
    for (uint32_t i = 0; i < count; ++i) {
      if (const uint32_t node = Word(nodes + 4 * i); node != 0) LinksDetach(node);
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (const uint32_t node = Word(nodes + 4 * i); node != 0) types::VirtualDelete(node);
    }
    core::HeapFreeLocked(nodes);
  }
  ProgramTableRelease(VariantTableAddress(graph));
  Layer(graph).root = 0u;
  Layer(graph).nodes = 0u;
  Layer(graph).node_count = 0u;
  Layer(graph).cleared = 0u;
}

void MaterialGraphGcVisit(uint32_t graph) {
  core::GcRelocateField(Layer(graph).owner);
  core::GcRelocateField(Layer(graph).root);
  const uint32_t nodes = core::GcRelocateField(Layer(graph).nodes);
  if (nodes >= core::kGcPlainNumberLimit && core::GcVisitObject(nodes)) {
    const uint32_t count = Layer(graph).node_count;
    const uint32_t capacity =
        (core::GuestRef<core::HeapBlock>(core::BlockOfPayload(nodes)).size() - core::kHeapPayloadOffset) / 4;
    for (uint32_t i = 0; i < count && i < capacity; ++i) {
      const uint32_t node = core::GcRelocateField(Word(nodes + 4 * i));
      if (node >= core::kGcPlainNumberLimit && core::GcVisitObject(node)) types::CallSlot(node, types::kSlotGcVisit);
    }
  }
  const uint32_t entries = core::GcRelocateField(Layer(graph).variants.entries);
  if (entries >= core::kGcPlainNumberLimit && core::GcVisitObject(entries)) {
    const uint32_t n = EntriesCounted(Layer(graph).variants.count, entries);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t entry = entries + i * uint32_t(sizeof(VariantEntry));
      VariantEntryGcVisit(entry, 0, 1);
      core::GcRelocateField(core::GuestRef<VariantEntry>(entry).owner, 1);
    }
  }
}

void ProgramTableRelease(uint32_t table_address) {
  VariantTable& table = core::GuestRef<VariantTable>(table_address);
  if (const uint32_t entries = table.entries; entries != 0) {
    const uint32_t n = EntriesCounted(table.count, entries);
    for (uint32_t i = 0; i < n; ++i) {
      if (const uint32_t pair = core::GuestRef<VariantEntry>(entries + i * uint32_t(sizeof(VariantEntry))).pair; pair != 0) {
        BufferPairRelease(pair);
      }
    }
    core::HeapFreeLocked(entries);
  }
  table.count = 0u;
  table.entries = 0u;
}

void VariantEntryGcVisit(uint32_t entry, uint32_t interior, uint32_t) {
  VariantEntry& e = core::GuestRef<VariantEntry>(entry);
  const uint32_t pair = core::GcRelocateField(e.pair, interior);
  if (pair < core::kGcPlainNumberLimit || !core::GcVisitObject(pair)) return;
  BufferPairRecord& p = core::GuestRef<BufferPairRecord>(pair);
  for (be<uint32_t>* shader : {&p.shader_b, &p.shader_a}) {
    const uint32_t record = core::GcRelocateField(*shader);
    if (record >= core::kGcPlainNumberLimit) core::GcVisitObject(record);
  }
}

void MaterialGraphMarkUsage(uint32_t graph, uint32_t context, uint32_t node) {
  if (node == 0 || types::Descriptor(node).pending != 0) return;
  types::Descriptor(node).pending = 1;
  ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  // Indices past the 16-entry tables mark nothing.
  const uint32_t sampler = types::CallSlot<uint32_t>(node, types::kSlotSamplerIndex);
  if (sampler < kSlotCount) c.sampler_used[sampler] = 1;
  const uint32_t coordinate = types::CallSlot<uint32_t>(node, types::kSlotTextureCoordinateIndex);
  if (coordinate < kSlotCount) c.coordinate_used[coordinate] = 1;
  for (uint32_t j = 0;; ++j) {
    const types::TypeDescriptor& d = types::Descriptor(node);
    if (d.inputs == 0 || j >= d.input_count) break;
    MaterialGraphMarkUsage(graph, context,
                           core::GuestRef<types::DefinitionInput>(d.inputs + j * sizeof(types::DefinitionInput)).source);
  }
}


}  // namespace tarn::render
