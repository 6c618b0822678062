// Material graphs from the tool's streams: which link shapes load (shared sources, a cycle away
// from the root) and which are refused (a cycle reached from the root), the constant node's own
// data, and the default graph with its release.
#include "game/render/materials/material_graph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/resources/registered_resource.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "tests/game/render/fuzz/material_graph_input.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/material_graph/material_graph_writer.h"

namespace tarn::render {
namespace {

using orvix::be;
using tools::ConstantGraphNode;
using tools::GraphNode;

constexpr uint32_t kTwo = 23;  // a class of two inputs and no data of its own
constexpr uint32_t kMaterialLink = 2;

// A material root whose link 2 reads the first of a chain of nodes, each reading the next: a path
// of depth nodes.
tools::MaterialGraphDesc Chain(uint32_t depth) {
  tools::MaterialGraphDesc desc;
  desc.root = 1;
  std::vector<tools::GraphLinkDesc> links(kMaterialLink + 1);
  links[kMaterialLink] = {2, 0, 0};
  desc.nodes.push_back(GraphNode(kMaterialRootClass, links));
  for (uint32_t i = 2; i < depth; ++i) desc.nodes.push_back(GraphNode(kTwo, {{i + 1, 0, 0}}));
  desc.nodes.push_back(GraphNode(kTwo));
  return desc;
}

class MaterialGraphTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    resource_ = RegisteredResourceCreate(0, 0);
    ASSERT_NE(resource_, 0u);
    graph_ = MaterialGraphAddress(resource_, 0);
    MaterialGraphRelease(graph_);  // the variant block of a new resource, so each release gives back all it took
  }
  void TearDown() override {
    At<RegisteredResource>(resource_).ref_count = 1;
    RegisteredResourceRelease(resource_);
    DefinitionTest::TearDown();
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // Reads the stream into graph 0; the cursor where it stopped, or -1 when refused.
  int64_t Read(const tools::MaterialGraphDesc& desc) {
    const std::vector<uint8_t> bytes = tools::WriteMaterialGraph(desc).bytes;
    const uint32_t data = core::NewLocked(uint32_t(bytes.size()) + 1);
    for (uint32_t i = 0; i < bytes.size(); ++i) At<uint8_t>(data + i) = bytes[i];
    const uint32_t cursor = core::NewLockedZeroed(4);
    const uint8_t ok = MaterialGraphRead(graph_, data, uint32_t(bytes.size()), cursor, 0);
    const uint32_t at = At<be<uint32_t>>(cursor);
    Free(cursor);
    Free(data);
    if (ok != 0) {
      EXPECT_EQ(at, bytes.size());
    }
    return ok != 0 ? int64_t(at) : -1;
  }
  MaterialGraph& Graph() { return At<MaterialGraph>(graph_); }
  uint32_t Node(uint32_t i) { return At<be<uint32_t>>(Graph().nodes + 4 * i); }
  types::DefinitionInput& Input(uint32_t node, uint32_t j) {
    return At<types::DefinitionInput>(types::Descriptor(node).inputs + j * sizeof(types::DefinitionInput));
  }

  uint32_t summary_ = 0, resource_ = 0, graph_ = 0;
};

TEST_F(MaterialGraphTest, CyclesReachedFromTheRootAreRefusedOthersLoad) {
  struct Case {
    const char* name;
    uint32_t root;
    std::vector<tools::GraphNodeDesc> nodes;
    bool loads;
  };
  const Case cases[] = {
      {"a chain", 1, {GraphNode(kTwo, {{2}}), GraphNode(kTwo, {{3}}), GraphNode(kTwo)}, true},
      {"two links to one source, and its source twice",
       1,
       {GraphNode(kTwo, {{2}, {3}}), GraphNode(kTwo, {{3}, {3}}), GraphNode(kTwo)},
       true},
      {"the root reads itself", 1, {GraphNode(kTwo, {{1}})}, false},
      {"the root's source reads the root", 1, {GraphNode(kTwo, {{2}}), GraphNode(kTwo, {{0}, {1}})}, false},
      {"a loop further down", 1, {GraphNode(kTwo, {{2}}), GraphNode(kTwo, {{3}}), GraphNode(kTwo, {{2}})}, false},
      {"a loop the root does not reach", 1, {GraphNode(kTwo), GraphNode(kTwo, {{3}}), GraphNode(kTwo, {{2}})}, true},
      {"no root", 0, {GraphNode(kTwo, {{1}})}, true},
      {"a source past the nodes", 1, {GraphNode(kTwo, {{7}, {1 << 30}})}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    tools::MaterialGraphDesc desc;
    desc.root = c.root;
    desc.nodes = c.nodes;
    EXPECT_EQ(Read(desc) >= 0, c.loads);
    EXPECT_EQ(Graph().node_count, c.nodes.size()) << "the nodes stay for the release";
    MaterialGraphRelease(graph_);
    EXPECT_EQ(UsedBytes(), before);
  }
}

// The generator's passes recurse once a node along a path: a path from the root of more than
// kGraphDepthLimit nodes is refused at load, however many paths sharing makes.
TEST_F(MaterialGraphTest, GraphsDeeperThanTheBoundAreRefusedAtLoad) {
  // Two nodes a level under a material root, each reading both of the level below: 2^levels
  // paths.
  auto ladder = [](uint32_t levels) {
    tools::MaterialGraphDesc desc;
    desc.root = 1;
    std::vector<tools::GraphLinkDesc> links(kMaterialLink + 2);
    links[kMaterialLink] = {2, 0, 0};
    links[kMaterialLink + 1] = {3, 0, 0};
    desc.nodes.push_back(GraphNode(kMaterialRootClass, links));
    for (uint32_t level = 1; level < levels; ++level) {
      for (uint32_t k = 0; k < 2; ++k) {
        const bool last = level + 1 == levels;
        desc.nodes.push_back(last ? GraphNode(kTwo) : GraphNode(kTwo, {{2 * level + 2}, {2 * level + 3}}));
      }
    }
    return desc;  // levels * 2 - 1 nodes, each path levels deep
  };
  tools::MaterialGraphDesc below_the_root = Chain(kGraphDepthLimit + 1);
  below_the_root.root = 2;
  struct Case {
    const char* name;
    tools::MaterialGraphDesc desc;
    bool loads;
  };
  const Case cases[] = {
      {"a chain at the bound", Chain(kGraphDepthLimit), true},
      {"a chain one deeper", Chain(kGraphDepthLimit + 1), false},
      {"the same nodes from the second", below_the_root, true},
      {"a ladder at the bound", ladder(kGraphDepthLimit), true},
      {"a ladder one deeper", ladder(kGraphDepthLimit + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    orvix::test::LogCapture log;
    EXPECT_EQ(Read(c.desc) >= 0, c.loads);
    EXPECT_EQ(log.Count("nodes deep, past 256"), c.loads ? 0u : 1u);
    if (c.loads && c.desc.root == 1) {
      EXPECT_EQ(test::GenerateShaderSet(graph_, 0), 1u) << "the passes walk the whole depth";
    }
    MaterialGraphRelease(graph_);
    EXPECT_EQ(UsedBytes(), before);
  }
}

// A chain of 100,000 nodes (3.2 MB) passes every other check of the reader; walked by the
// generator's passes, it ran the stack out.
TEST_F(MaterialGraphTest, AChainOfAHundredThousandNodesIsRefusedNotWalked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool read = Read(Chain(100000)) >= 0;
        if (read) test::GenerateShaderSet(graph_, 0);
        std::_Exit(read ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MaterialGraphTest, LinksResolveToTheirNodesAndTheRootToItsNumber) {
  tools::MaterialGraphDesc desc;
  desc.root = 2;
  desc.options = 1;
  desc.nodes = {ConstantGraphNode({1, 2, 3, 4, 5}), GraphNode(kTwo, {{1, 3, 6}, {1, 1, 2}})};
  ASSERT_GE(Read(desc), 0);
  EXPECT_EQ(Graph().root, Node(1));
  EXPECT_EQ(Input(Node(1), 0).source, Node(0));
  EXPECT_EQ(Input(Node(1), 0).source_output, 3u);
  EXPECT_EQ(Input(Node(1), 0).selector, 6u);
  EXPECT_EQ(Input(Node(1), 1).source, Node(0)) << "one source, two links";
  EXPECT_EQ(At<be<uint32_t>>(Graph().nodes + 8), 0u) << "the entry after the last node";
  MaterialGraphRelease(graph_);
}

TEST_F(MaterialGraphTest, TheConstantNodeReadsItsFiveValuesLittleEndianInsideTheStream) {
  tools::MaterialGraphDesc desc;
  desc.root = 1;
  desc.nodes = {ConstantGraphNode({-1.5f, 0.0f, 2.0f, 1e-3f, 65504.0f})};
  ASSERT_GE(Read(desc), 0);
  const ConstantNode& c = At<ConstantNode>(Node(0));
  const float expected[] = {-1.5f, 0.0f, 2.0f, 1e-3f, 65504.0f};
  for (uint32_t k = 0; k < kConstantValueCount; ++k) EXPECT_EQ(float(c.values[k]), expected[k]) << k;
  MaterialGraphRelease(graph_);

  // Values that end with the stream, or short of it, are refused; a node without data reads none.
  for (uint32_t values = 0; values < kConstantValueCount; ++values) {
    SCOPED_TRACE(values);
    desc.nodes[0].data = {};
    for (uint32_t k = 0; k < values; ++k) desc.nodes[0].data.F32(1.0f);
    EXPECT_EQ(Read(desc), -1);
    MaterialGraphRelease(graph_);
  }
  desc.nodes = {GraphNode(kTwo)};
  EXPECT_EQ(Read(desc), 4 * 5 + 4 + 16 + 4) << "header, length word, padded name, link count";
  MaterialGraphRelease(graph_);
}

TEST_F(MaterialGraphTest, ANamePadsWithItsNulToWholeWords) {
  // Class 23 renamed: a name of length 0 takes four bytes after its length word, one of 4 eight.
  be<uint32_t>& name = types::g_type_record_table->records[kTwo].class_name;
  const uint32_t saved = name;
  for (const std::string text : {"", "Abcd", "Abcde"}) {
    SCOPED_TRACE(text.size());
    name = GuestText(text);
    tools::MaterialGraphDesc desc;
    desc.version = tools::kGraphVersionUnstamped;
    desc.root = 1;
    desc.nodes = {tools::GraphNodeDesc{text, {}, {}}};
    EXPECT_EQ(Read(desc), 4 * 4 + 4 + int64_t((text.size() + 4) & ~size_t(3)) + 4);
    EXPECT_EQ(types::ClassIdOf(Graph().root), kTwo);
    MaterialGraphRelease(graph_);
  }
  name = saved;
}

TEST_F(MaterialGraphTest, TheDefaultGraphIsItsFourNodesOwnedByTheGraph) {
  const uint32_t before = UsedBytes();
  MaterialGraphCreateDefault(graph_);
  const uint32_t root = Graph().root;
  ASSERT_NE(root, 0u);
  EXPECT_EQ(types::ClassIdOf(root), kMaterialRootClass);
  ASSERT_EQ(Graph().node_count, 4u) << "registered with their owner";
  struct Link {
    uint32_t input, id, swizzle;
  };
  for (const Link& l : {Link{4, 2, 0}, Link{5, 70, 0}, Link{15, 91, 4}}) {
    SCOPED_TRACE(l.input);
    const types::DefinitionInput& in = Input(root, l.input);
    ASSERT_NE(in.source, 0u);
    EXPECT_EQ(types::ClassIdOf(in.source), l.id);
    EXPECT_EQ(in.selector, l.swizzle);
    EXPECT_EQ(in.source_output, 0u);
  }
  const ConstantNode& c = At<ConstantNode>(Input(root, 4).source);
  const float expected[] = {0, 0, 0, 0, 1};
  for (uint32_t k = 0; k < kConstantValueCount; ++k) EXPECT_EQ(float(c.values[k]), expected[k]);
  MaterialGraphRelease(graph_);
  EXPECT_EQ(Graph().root, 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MaterialGraphTest, WithoutRoomTheDefaultGraphMakesNothing) {
  const uint32_t before = UsedBytes();
  ExhaustHeap();
  MaterialGraphCreateDefault(graph_);
  ReleaseHeap();
  EXPECT_EQ(Graph().root, 0u);
  EXPECT_EQ(Graph().node_count, 0u);
  MaterialGraphRelease(graph_);
  EXPECT_EQ(UsedBytes(), before);
}

}  // namespace
}  // namespace tarn::render
