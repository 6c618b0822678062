// Writes material graph load streams as the graph reader takes them (little-endian words): the
// version, the stamp past version 0x101, the options, the node count and the root number, then
// each node's class name padded with its NUL to a multiple of four bytes, its links (source
// number, the source output only while the stored options are not 0, swizzle kind) and its own
// data. And registered resources, which hold four graphs.
//   MaterialGraphDesc g;
//   g.root = 1;
//   g.nodes = {GraphNode(39, {{2, 0, 0}}), ConstantGraphNode({0, 0, 0, 0, 1})};
//   archive.Add(0x100, type, {}, WriteMaterialGraph(g).bytes);
// Counts that a desc leaves at their "computed" value follow from its contents; tests of damaged
// data set them to anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint32_t kGraphVersionUnstamped = 0x101;
inline constexpr uint32_t kGraphVersionStamped = 0x102;
// Options above this are stored as 0 by the reader, and the links then carry no source output.
inline constexpr uint32_t kGraphOptionsLimit = 0x100;
inline constexpr uint32_t kGraphClassCount = 103;
// The reader refuses a graph with a path of more nodes than this from its root.
inline constexpr uint32_t kGraphDepthLimit = 256;

struct GraphLinkDesc {
  uint32_t source = 0;  // 1-based node number, 0 for none
  uint32_t output = 0;
  uint32_t swizzle = 0;
};
struct GraphNodeDesc {
  std::string name;
  std::vector<GraphLinkDesc> links;
  MaterialStream data;  // the node's own data
};
struct MaterialGraphDesc {
  uint32_t version = kGraphVersionStamped, stamp = 0, options = 0;
  std::optional<uint32_t> node_count;  // computed from the nodes
  uint32_t root = 0;
  std::vector<GraphNodeDesc> nodes;
};
MaterialStream WriteMaterialGraph(const MaterialGraphDesc& graph);

// The name of class id in the title's class table ("Definition000" to "Definition102").
std::string GraphClassName(uint32_t id);
// A node of class id with no data of its own (every class but 2).
GraphNodeDesc GraphNode(uint32_t id, std::vector<GraphLinkDesc> links = {});
// A constant node (class 2) with its five values.
GraphNodeDesc ConstantGraphNode(const std::array<float, 5>& values, std::vector<GraphLinkDesc> links = {});

// A registered resource: its header word, the 64 skipped bytes when the header's low byte is 2 or
// more, then per graph its parameter (when the header is not 0) and the graph.
struct RegisteredResourceDesc {
  uint32_t header = 0;
  float parameters[4] = {0, 0, 0, 0};
  MaterialGraphDesc graphs[4];
};
MaterialStream WriteRegisteredResource(const RegisteredResourceDesc& resource);

}  // namespace tarn::tools
