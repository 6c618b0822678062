/*
 * Turns a graph desc into bytes that are read front to back, with no offsets or block lengths, so
 * each write has to keep its place. A registered resource puts four such graphs one after the
 * other, and the node helpers build descs for the graph writer to store.
 */
#include "tools/material_graph/material_graph_writer.h"

#include <cstdio>

namespace tarn::tools {
namespace {

constexpr uint32_t kConstantClass = 2;
constexpr uint32_t kFormatWithExtraBlock = 2;
constexpr int kExtraBlockSize = 64;
constexpr uint8_t kExtraBlockFill = 0xEE;

}  // namespace

MaterialStream WriteMaterialGraph(const MaterialGraphDesc& graph) {
  MaterialStream s;
  s.U32(graph.version);
  if (graph.version > kGraphVersionUnstamped) s.U32(graph.stamp);
  s.U32(graph.options).U32(graph.node_count.value_or(uint32_t(graph.nodes.size()))).U32(graph.root);
  // The links follow the options as the reader stores them.
  const bool outputs = graph.options != 0 && graph.options <= kGraphOptionsLimit;
  for (const GraphNodeDesc& node : graph.nodes) {
    s.U32(uint32_t(node.name.size()));
    for (char c : node.name) s.U8(uint8_t(c));
    // Rounds the name up past its NUL: 13 characters give (13 + 4) & ~3 = 16, so three zeros
    // follow, while 12 characters still get four.
    for (size_t k = node.name.size(); k < ((node.name.size() + 4) & ~size_t(3)); ++k) s.U8(0);
    s.U32(uint32_t(node.links.size()));
    for (const GraphLinkDesc& link : node.links) {
      s.U32(link.source);
      // Options of 0x101 are stored as given in the header, yet the links then hold two words
      // instead of three.
      if (outputs) s.U32(link.output);
      s.U32(link.swizzle);
    }
    s.Append(node.data);
  }
  return s;
}

std::string GraphClassName(uint32_t id) {
  // Room for the ten letters, up to five digits and the NUL; snprintf cuts a longer id short.
  char name[16];
  std::snprintf(name, sizeof(name), "Definition%03u", id);
  return name;
}

GraphNodeDesc GraphNode(uint32_t id, std::vector<GraphLinkDesc> links) {
  return GraphNodeDesc{GraphClassName(id), std::move(links), {}};
}

GraphNodeDesc ConstantGraphNode(const std::array<float, 5>& values, std::vector<GraphLinkDesc> links) {
  GraphNodeDesc node = GraphNode(kConstantClass, std::move(links));
  for (float v : values) node.data.F32(v);
  return node;
}

MaterialStream WriteRegisteredResource(const RegisteredResourceDesc& resource) {
  MaterialStream s;
  s.U32(resource.header);
  // The low byte alone decides: 0x0102 adds the block, 0x0201 does not.
  if ((resource.header & 0xFF) >= kFormatWithExtraBlock) {
    for (int k = 0; k < kExtraBlockSize; ++k) s.U8(kExtraBlockFill);
  }
  for (int i = 0; i < 4; ++i) {
    if (resource.header != 0) s.F32(resource.parameters[i]);
    s.Append(WriteMaterialGraph(resource.graphs[i]));
  }
  return s;
}

}  // namespace tarn::tools
