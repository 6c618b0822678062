// Writes the seeds of the material graph fuzz target into a folder: each file is the reader flags
// byte, then one graph stream.
//   make_material_graph_seeds tools/fuzz/corpus/material_graph_fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/material_graph/material_graph_writer.h"

namespace {

using namespace tarn::tools;

constexpr uint32_t kRootClass = 39;
constexpr uint32_t kTwoInputClass = 23;
constexpr uint32_t kLightClass = 70;
constexpr uint32_t kNormalClass = 91;

struct Seed {
  const char* name;
  uint8_t flags;
  MaterialGraphDesc graph;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  {
    // The device layer's default graph, as a stream: a constant, a light and a splatted normal.
    MaterialGraphDesc g;
    g.stamp = 7;
    g.options = 1;
    g.root = 1;
    std::vector<GraphLinkDesc> links(16);
    links[4] = {2, 0, 0};
    links[5] = {3, 0, 0};
    links[15] = {4, 0, 4};
    g.nodes = {GraphNode(kRootClass, links), ConstantGraphNode({0, 0, 0, 0, 1}), GraphNode(kLightClass),
               GraphNode(kNormalClass)};
    seeds.push_back({"default-graph", 0, g});
  }
  {
    // Two links of the root and one of its first source read the same constant.
    MaterialGraphDesc g;
    g.root = 1;
    g.nodes = {GraphNode(kTwoInputClass, {{2, 0, 1}, {3, 0, 4}}), GraphNode(kTwoInputClass, {{3, 0, 0}, {3, 0, 7}}),
               ConstantGraphNode({1, 2, 3, 4, 5})};
    seeds.push_back({"shared-constant", 1, g});
  }
  {
    // The root's source reads the root: refused.
    MaterialGraphDesc g;
    g.options = 2;
    g.root = 1;
    g.nodes = {GraphNode(kTwoInputClass, {{2, 1, 0}}), GraphNode(kTwoInputClass, {{1, 0, 0}, {3, 2, 0}}),
               ConstantGraphNode({0, 0, 0, 0, 0})};
    seeds.push_back({"cycle-through-the-root", 0, g});
  }
  {
    // No stamp word, and options above the limit: the links carry no source output.
    MaterialGraphDesc g;
    g.version = kGraphVersionUnstamped;
    g.options = kGraphOptionsLimit + 1;
    g.root = 2;
    g.nodes = {ConstantGraphNode({-1, 0.5f, 2, 8, 1}), GraphNode(kTwoInputClass, {{1, 0, 5}, {9, 0, 0}})};
    seeds.push_back({"unstamped-options-above-the-limit", 2, g});
  }
  {
    // A constant whose values end with the stream.
    MaterialGraphDesc g;
    g.root = 1;
    g.nodes = {GraphNode(kTwoInputClass, {{2, 0, 0}}), GraphNodeDesc{GraphClassName(2), {}, {}}};
    g.nodes[1].data.F32(1).F32(2);
    seeds.push_back({"constant-cut-short", 0, g});
  }
  {
    // A chain one node deeper than the reader takes: refused at load, where the generator's
    // passes would recurse once a node.
    MaterialGraphDesc g;
    g.root = 1;
    for (uint32_t i = 1; i <= kGraphDepthLimit; ++i) g.nodes.push_back(GraphNode(kTwoInputClass, {{i + 1, 0, 0}}));
    g.nodes.push_back(ConstantGraphNode({1, 2, 3, 4, 5}));
    seeds.push_back({"chain-past-the-depth-bound", 0, g});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const Seed& seed : Seeds()) {
    const MaterialStream stream = WriteMaterialGraph(seed.graph);
    std::ofstream f(folder / seed.name, std::ios::binary);
    f.put(char(seed.flags));
    f.write(reinterpret_cast<const char*>(stream.bytes.data()), std::streamsize(stream.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], (folder / seed.name).c_str());
      return 1;
    }
  }
  return 0;
}
