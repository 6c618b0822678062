// Material graphs from the tool's streams: which link shapes load (shared sources, a cycle away
// from the root) and which are refused (a cycle reached from the root), the constant node's own
// data, and the default graph with its release.
#include "game/render/materials/material_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/resources/registered_resource.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "tests/support/definition_fixture.h"
#include "tools/material_graph/material_graph_writer.h"

namespace tarn::render {
namespace {

using orvix::be;
using tools::ConstantGraphNode;
using tools::GraphNode;

constexpr uint32_t kTwo = 23;  // a class of two inputs and no data of its own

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
