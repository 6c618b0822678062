// The built-in material definitions: each graph node by node (class, parameters, the links of
// every node) in the set's node list, the root as the set's definition; and a factory that fails
// part-way leaves no definition and gives back what was made.
#include "game/render/materials/builtin_materials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/material_graph.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "tests/support/definition_fixture.h"

namespace tarn::render {
namespace {

using orvix::be;

// A link as "node.input=source/mode", nodes by their 1-based creation number.
using Links = std::vector<std::string>;

// A definition routine fills the zeroed set, and the helpers turn its node list into plain vectors
// that can be compared with literals.
class BuiltinMaterialsTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    set_ = core::NewLockedZeroed(sizeof(MaterialGraph));
    // The summary record is allocated once, before any reading, so it weighs the same in each
    // result of UsedBytes.
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  MaterialGraph& Set() { return At<MaterialGraph>(set_); }
  // n counts from 1, as in the link texts, while the list starts at index 0; n = 0 would read the
  // word before the list.
  uint32_t Node(uint32_t n) { return At<be<uint32_t>>(Set().nodes + 4 * (n - 1)); }
  std::vector<uint32_t> Classes() {
    std::vector<uint32_t> out;
    for (uint32_t n = 1; n <= Set().node_count; ++n) out.push_back(types::ClassIdOf(Node(n)));
    return out;
  }
  // Lists the linked inputs in node order, then input order. A class whose descriptor has no input
  // table is passed over, and so is an input without a source.
  Links AllLinks() {
    Links out;
    for (uint32_t n = 1; n <= Set().node_count; ++n) {
      const types::TypeDescriptor& d = types::Descriptor(Node(n));
      for (uint32_t i = 0; d.inputs != 0 && i < d.input_count; ++i) {
        const types::DefinitionInput& in = *types::CheckedInput(Node(n), i);
        if (in.source == 0u) continue;
        // Stays 0 when the source is not in the set's list, so a link to a foreign node reads as
        // "=0/" and matches no expected text.
        uint32_t from = 0;
        for (uint32_t m = 1; m <= Set().node_count; ++m) from = Node(m) == in.source ? m : from;
        out.push_back(std::to_string(n) + "." + std::to_string(i) + "=" + std::to_string(from) + "/" +
                      std::to_string(uint32_t(in.selector)));
      }
    }
    return out;
  }
  // Reads the node as a ConstantNode, so n must be a node of class 2, as it is in every call
  // below.
  std::vector<float> Values(uint32_t n) {
    std::vector<float> out;
    for (const auto& v : At<ConstantNode>(Node(n)).values) out.push_back(v);
    return out;
  }
  uint32_t Word(uint32_t n, uint32_t k) { return At<be<uint32_t>>(Node(n) + types::kClassFieldsOffset + 4 * k); }

  uint32_t set_ = 0, summary_ = 0;
};

// The links each graph asks for that the classes' inputs take (a link a class's input refuses is
// left out by the class itself).
bool Has(const Links& links, const std::string& link) {
  return std::find(links.begin(), links.end(), link) != links.end();
}

TEST_F(BuiltinMaterialsTest, TheFallbackMaterialsGraph) {
  FallbackMaterialDefine(set_);
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{39, 5, 29, 57, 11, 2, 23}));
  EXPECT_EQ(Set().root, Node(1));
  EXPECT_EQ(Values(6), (std::vector<float>{kBuiltinUnit, kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinC1}));
  const Links links = AllLinks();
  // "1.0=5/1" says that input 0 of node 1 takes node 5 with selector 1. The constants of node 6
  // reach node 1 through node 7.
  for (const char* l : {"1.0=5/1", "1.2=7/1", "7.1=6/1"}) EXPECT_TRUE(Has(links, l)) << l;
}

TEST_F(BuiltinMaterialsTest, MaterialBsGraph) {
  BuiltinMaterialDefineB(set_);
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{39, 70, 2, 5, 102}));
  EXPECT_EQ(Values(3), (std::vector<float>{kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinUnit, kBuiltinUnit}));
  const Links links = AllLinks();
  for (const char* l : {"1.4=3/0", "1.5=2/0"}) EXPECT_TRUE(Has(links, l)) << l;
}

TEST_F(BuiltinMaterialsTest, MaterialCsGraphOfElevenNodesOneUnlinked) {
  BuiltinMaterialDefineC(set_);
  EXPECT_EQ(Classes(), (std::vector<uint32_t>{39, 5, 5, 29, 29, 24, 2, 52, 2, 2, 33}));
  // Nodes 2 and 3 are of the same class, and this word tells them apart: 0 in the first, 1 in the
  // second.
  EXPECT_EQ(Word(2, 3), 0u);
  EXPECT_EQ(Word(3, 3), 1u);
  EXPECT_EQ(Word(5, 0), 1u);
  EXPECT_EQ(Values(7), (std::vector<float>{kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinUnit}));
  EXPECT_EQ(Values(9), (std::vector<float>{0, 0, 0, 0, kBuiltinUnit}));
  EXPECT_EQ(Values(10), (std::vector<float>{kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinUnit}));
  const Links links = AllLinks();
  // The equals sign and the slash enclose the whole number, so a source such as 17 would not be
  // taken for 7.
  for (const auto& l : links) EXPECT_EQ(l.find("=7/"), std::string::npos) << "node 7 feeds nothing: " << l;
  for (const char* l : {"1.2=9/1", "1.4=9/1", "1.6=9/1"}) EXPECT_TRUE(Has(links, l)) << l;
}

TEST_F(BuiltinMaterialsTest, AFactoryThatFailsPartWayLeavesNoDefinition) {
  using Define = void (*)(uint32_t);
  struct Case {
    const char* name;
    Define define;
    std::vector<uint32_t> classes;
  };
  // The classes chosen fail at different depths. For the fallback graph, 39 is the first node, 2
  // the sixth and 23 the last, so the clean-up is tried with nothing made, with most of the graph
  // made and with all but one node made.
  const Case cases[] = {
      {"fallback", &FallbackMaterialDefine, {39, 23, 2}},
      {"B", &BuiltinMaterialDefineB, {39, 2, 102}},
      {"C", &BuiltinMaterialDefineC, {5, 52, 33}},
  };
  for (const Case& c : cases) {
    for (const uint32_t id : c.classes) {
      SCOPED_TRACE(testing::Message() << c.name << ", class " << id << " cannot be made");
      // Clearing the class's init routine makes its nodes impossible to create. The table is
      // shared by the whole process, so the saved word goes back right after the call, before
      // anything else needs the class.
      be<uint32_t>& init = types::g_class_tables->classes[id].slots[types::kSlotInitDefinition];
      const uint32_t saved = init;
      init = 0;
      const uint32_t before = UsedBytes();
      c.define(set_);
      init = saved;
      EXPECT_EQ(Set().root, 0u);
      EXPECT_EQ(Set().node_count, 0u) << "what was made is gone";
      // Releasing the set first means that storage the node list itself still holds does not count
      // as lost.
      MaterialGraphRelease(set_);
      EXPECT_EQ(UsedBytes(), before);
    }
  }
}

}  // namespace
}  // namespace tarn::render
