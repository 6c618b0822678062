#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_values.h"
#include "game/render/materials/builtin_materials.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/shadergen/input_formatters.h"
#include "game/render/shadergen/shader_source.h"
#include "game/render/shadergen/variant_builders.h"
#include "game/types/append_formatted.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/describe_members.h"
#include "game/types/image_data.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/hlsl_judge.h"
#include "tests/support/vulkan_harness.h"
#include "tests/support/log_capture.h"

namespace tarn::render {

using orvix::be;

namespace {

// What the test's node code saw of each generation, in order.
struct Seen {
  std::vector<std::string> links;  // "node.input=source:output:swizzle", variant nodes by class and order met
  uint32_t second_state = 0;
  uint32_t extra_node = 0;
  uint32_t extra_class = 0;
};
std::vector<Seen>& Generations() {
  static std::vector<Seen> seen;
  return seen;
}
// Generations from this index on fail their root's code.
uint32_t& FailFrom() {
  static uint32_t from = ~0u;
  return from;
}
std::map<uint32_t, std::string>& MaterialLabels() {
  static std::map<uint32_t, std::string> labels;
  return labels;
}

// The connections reachable from root, each node labelled once in the order the walk meets it.
std::vector<std::string> LinksFrom(uint32_t root) {
  std::map<uint32_t, std::string> labels;
  std::map<uint32_t, uint32_t> per_class;
  std::vector<std::string> out;
  auto label = [&](uint32_t node) {
    if (auto m = MaterialLabels().find(node); m != MaterialLabels().end()) return m->second;
    if (auto it = labels.find(node); it != labels.end()) return it->second;
    const uint32_t id = types::ClassIdOf(node);
    return labels[node] = std::to_string(id) + char('a' + per_class[id]++);
  };
  std::vector<uint32_t> pending{root};
  std::map<uint32_t, bool> walked;
  label(root);
  while (!pending.empty()) {
    const uint32_t node = pending.front();
    pending.erase(pending.begin());
    if (walked[node] || MaterialLabels().count(node) != 0) continue;
    walked[node] = true;
    const types::TypeDescriptor& d = types::Descriptor(node);
    for (uint32_t i = 0; d.inputs != 0 && i < d.input_count; ++i) {
      const types::DefinitionInput& in = core::GuestRef<types::DefinitionInput>(d.inputs + 20 * i);
      if (in.source == 0u) continue;
      const std::string from = label(node), to = label(in.source);
      out.push_back(from + "." + std::to_string(i) + "=" + to + ":" + std::to_string(uint32_t(in.source_output)) + ":" +
                    std::to_string(uint32_t(in.selector)));
      pending.push_back(in.source);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void AppendLine(uint32_t context, uint32_t section, const std::string& line) {
  const uint32_t text = core::NewLockedZeroed(uint32_t(line.size()) + 1);
  std::memcpy(&core::GuestRef<char>(text), line.data(), line.size());
  types::AppendFormatted(SectionAddress(context, section), text);
  core::HeapFreeLocked(text);
}
std::string Text(uint32_t address) { return &core::GuestRef<char>(address); }

// The variant root's code: it records the generation's graph and sets the pixel result from its
// inputs.
uint32_t VariantTestRootCode(uint32_t node, uint32_t context) {
  const ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  Seen seen{LinksFrom(node), c.second_state, c.extra_node, 0};
  if (seen.extra_node != 0) seen.extra_class = types::ClassIdOf(seen.extra_node);
  Generations().push_back(seen);
  const types::TypeDescriptor& d = types::Descriptor(node);
  // Two components of interpolator 3 carry a value from the vertex program.
  ShaderGenContext& writable = core::GuestRef<ShaderGenContext>(context);
  writable.occupancy[3][0] = writable.occupancy[3][1] = 1;
  AppendLine(context, 3, "  o.v3 = world_position.xy;\n");
  AppendLine(context, 7, "  result = result * " + Text(FormatInputFloat4(d.inputs, 1, 1, 1, 1)) + " + " +
                             Text(FormatInputFloat1(d.inputs + 20, 0)) + " + v3.y;\n");
  return Generations().size() > FailFrom() ? 0 : 1;
}
TARN_GUEST_FUNCTION(VariantTestRootCode);

// Every other node's code: its outputs declared as the sum of its inputs.
uint32_t VariantTestNodeCode(uint32_t node, uint32_t context) {
  const types::TypeDescriptor& d = types::Descriptor(node);
  std::string value = "float4(0.25, 0.5, 0.75, 1)";
  for (uint32_t i = 0; d.inputs != 0 && i < d.input_count; ++i) {
    value += " + " + Text(FormatInputFloat4(d.inputs + 20 * i, 0, 0, 0, 0));
  }
  for (uint32_t k = 0; k < types::kOutputCount; ++k) {
    if (k == 0 || d.output_kind[k] != 0u) {
      AppendLine(context, 7, "  float4 " + std::string(d.output_name[k]) + " = " + value + ";\n");
    }
  }
  return 1;
}
TARN_GUEST_FUNCTION(VariantTestNodeCode);

constexpr uint32_t kRootClass = 1, kMaterialRoot = 39, kMaterialNode = 3;
constexpr uint32_t kCodeClasses[] = {2, 3, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25, 63, 82, 90, 91};

class ShaderVariantsTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    Generations().clear();
    MaterialLabels().clear();
    FailFrom() = ~0u;
    if (TestNodeCode()) {
      Swap(kRootClass, TARN_GUEST_ADDRESS(VariantTestRootCode));
      for (const uint32_t id : kCodeClasses) Swap(id, TARN_GUEST_ADDRESS(VariantTestNodeCode));
    }
    graph_ = core::NewLockedZeroed(sizeof(MaterialGraph));
    root_ = types::CreateObjectByType(0, kMaterialRoot);
    At<MaterialGraph>(graph_).root = root_;
    set_ = core::NewLockedZeroed(sizeof(ShaderSourceSet));
    state_ = core::NewLockedZeroed(4);
    draw_ = core::NewLockedZeroed(sizeof(DrawStateRecord));
    streams_ = core::NewLockedZeroed(12);
    At<be<uint32_t>>(streams_) = 2;
    At<be<uint32_t>>(streams_ + 4) = kStreamKindNormal;
    At<be<uint32_t>>(streams_ + 8) = kStreamKindColour;
  }
  // The node classes write the test's code; the real classes' own code otherwise.
  virtual bool TestNodeCode() const { return true; }
  void TearDown() override {
    for (auto [slot, value] : saved_) *slot = value;
    DefinitionTest::TearDown();
  }
  void Swap(uint32_t id, uint32_t member) {
    be<uint32_t>& slot = types::g_class_tables->classes[id].slots[types::kSlotDescribe];
    saved_.emplace_back(&slot, uint32_t(slot));
    slot = member;
  }
  // Material link k reads a new node of class type through swizzle.
  uint32_t Link(uint32_t k, uint32_t type = kMaterialNode, uint32_t swizzle = 0, uint32_t output = 0) {
    const uint32_t node = types::CreateObjectByType(0, type);
    types::DefinitionInput& link = *types::CheckedInput(root_, k);
    link.source = node;
    link.source_output = output;
    link.selector = swizzle;
    MaterialLabels()[node] = "L" + std::to_string(k);
    return node;
  }
  uint8_t Generate(uint32_t second_state = 0) {
    At<be<uint32_t>>(state_) = second_state;
    return MaterialShaderSetGenerate(graph_, set_, streams_, draw_, state_);
  }
  std::string Vertex(uint32_t slot) { return &At<char>(VertexTextAddress(set_, slot)); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The header line the class's code starts with.
  static std::string Header(uint32_t id) {
    char name[32];
    std::snprintf(name, sizeof(name), "  // Definition%03u\n", id);
    return name;
  }
  std::string Pixel(uint32_t slot) { return &At<char>(PixelTextAddress(set_, slot)); }

  // The text goes through the library's compile entry to the project's compiler, and through
  // glslang's HLSL front end on its own.
  void ExpectCompiles(const std::string& text, bool vertex, bool library = true, bool front_end = true) {
    if (library) ExpectLibraryCompiles(text, vertex);
    if (!front_end) return;
    orvix::console::ShaderCompileError error;
    const std::vector<uint32_t> spirv = orvix::console::HlslToSpirv(
        text, "main", vertex ? orvix::console::kGpuShaderTypeVertex : orvix::console::kGpuShaderTypePixel, {}, error);
    EXPECT_FALSE(spirv.empty()) << error.text << "\n" << text;
  }
  void ExpectLibraryCompiles(const std::string& text, bool vertex) {
    const uint32_t code_out = core::NewLockedZeroed(4), errors_out = core::NewLockedZeroed(4);
    const uint32_t source = core::NewLockedZeroed(uint32_t(text.size()) + 1);
    std::memcpy(&At<char>(source), text.data(), text.size());
    const char* profile_name = vertex ? "vs_3_0" : "ps_3_0";
    const uint32_t profile = core::NewLockedZeroed(8);
    std::memcpy(&At<char>(profile), profile_name, 6);
    const uint32_t result = orvix::console::ShaderLibCompileEntryB(source, uint32_t(text.size()), 0, 0, profile, 0,
                                                                   code_out, errors_out);
    std::string errors;
    if (const uint32_t e = At<be<uint32_t>>(errors_out); e != 0) {
      errors = &At<char>(e + sizeof(orvix::console::ShaderBuffer));
    }
    EXPECT_EQ(result, orvix::console::kShaderLibOk) << errors << "\n" << text;
    EXPECT_NE(uint32_t(At<be<uint32_t>>(code_out)), 0u);
  }

  uint32_t graph_ = 0, root_ = 0, set_ = 0, state_ = 0, draw_ = 0, streams_ = 0;
  std::vector<std::pair<be<uint32_t>*, uint32_t>> saved_;
};

using Links = std::vector<std::string>;
Links Sorted(Links links) {
  std::sort(links.begin(), links.end());
  return links;
}

// The order of the generations: slot 0, the resource side's slots 1 and 7, then 2 to 6.
constexpr uint32_t kSlot0 = 0, kSlot2 = 3, kSlot3 = 4, kSlot4 = 5, kSlot5 = 6, kSlot6 = 7, kGenerationCount = 8;

TEST_F(ShaderVariantsTest, SlotZeroReadsBothResultsOfOneNodeWhenLinksZeroAndOneAreConnected) {
  for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u}) Link(k, kMaterialNode, k == 12 ? 5 : 0);
  ASSERT_EQ(Generate(), 1u);
  ASSERT_EQ(Generations().size(), kGenerationCount);
  // R = 1a, B = 25a, A = 23a, C = 25b, F = 82a; link 12 keeps its swizzle kind.
  EXPECT_EQ(Generations()[kSlot0].links,
            Sorted({"1a.0=25a:0:0", "1a.1=L11:0:0", "25a.0=23a:0:0", "25a.1=25b:0:0", "23a.0=82a:0:0", "23a.1=L2:0:0",
                    "25b.0=L5:0:0", "25b.1=82a:1:0", "82a.0=L0:0:0", "82a.1=L12:0:5", "82a.2=L3:0:0", "82a.3=L4:0:0",
                    "82a.4=L6:0:0", "82a.5=L7:0:0", "82a.6=L1:0:0"}));
}

TEST_F(ShaderVariantsTest, SlotZeroWithOnlyLinkOneTakesTheTypeThirteenNodeAndLinkFour) {
  for (uint32_t k : {1u, 2u, 4u, 5u, 6u, 7u}) Link(k);
  ASSERT_EQ(Generate(), 1u);
  EXPECT_EQ(Generations()[kSlot0].links,
            Sorted({"1a.0=25a:0:0", "25a.0=23a:0:0", "25a.1=25b:0:0", "23a.0=L4:0:0", "23a.1=L2:0:0", "25b.0=L5:0:0",
                    "25b.1=13a:0:0", "13a.0=L1:0:0", "13a.1=L6:0:0", "13a.2=L7:0:0"}));
}

TEST_F(ShaderVariantsTest, TheOtherBuildersFollowTheirGraphs) {
  for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u}) Link(k, kMaterialNode, k == 12 ? 6 : 0);
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  const uint32_t before = At<core::HeapSummaryRecord>(summary).used_bytes;
  ASSERT_EQ(Generate(), 1u);
  // Every variant node is gone again; the material's own nodes stay (the variant root lets go
  // of them before it is deleted).
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, before);
  EXPECT_EQ(types::ClassIdOf(types::CheckedInput(root_, 11)->source), kMaterialNode);
  ASSERT_EQ(Generations().size(), kGenerationCount);
  // Slot 2: R, B = 25a, A = 23a, K = 23 (B.1), L = 23 (A.0), C = 13a, D = 12a, F = 2a (ZERO), I = 19a.
  const Links slot2 = {"1a.0=25a:0:0", "1a.1=L11:0:0", "25a.0=23a:0:0", "25a.1=23b:0:0", "23a.0=23c:0:0",
                       "23a.1=L2:0:0",  "23b.0=19a:0:1", "23b.1=13a:0:0", "23c.0=19a:0:1", "23c.1=12a:0:0",
                       "13a.0=L1:0:0",  "13a.1=L6:0:0",  "13a.2=L7:0:0",  "12a.0=L0:0:0",  "12a.1=2a:0:0",
                       "12a.2=L3:0:0",  "12a.3=2a:0:0"};
  EXPECT_EQ(Generations()[kSlot2].links, Sorted(slot2));
  // Slot 3: K.0 and L.0 read G (ONE) in place of I, and D.4 reads J through swizzle kind 4.
  const Links slot3 = {"1a.0=25a:0:0", "1a.1=L11:0:0", "25a.0=23a:0:0", "25a.1=23b:0:0", "23a.0=23c:0:0",
                       "23a.1=L2:0:0",  "23b.0=2a:0:1",  "23b.1=13a:0:0", "23c.0=2a:0:1",  "23c.1=12a:0:0",
                       "13a.0=L1:0:0",  "13a.1=L6:0:0",  "13a.2=L7:0:0",  "12a.0=L0:0:0",  "12a.1=2b:0:0",
                       "12a.2=L3:0:0",  "12a.3=2b:0:0",  "12a.4=20a:0:4"};
  EXPECT_EQ(Generations()[kSlot3].links, Sorted(slot3));
  EXPECT_EQ(Generations()[kSlot4].links, Sorted({"1a.0=21a:0:0", "1a.1=L11:0:0"}));
  EXPECT_EQ(Generations()[kSlot5].links, Sorted({"1a.0=21a:0:0", "1a.1=L11:0:0"}));
  // Slot 6: P = 25a, A = 23a, Q = 25b, N = 16a over link 12's source (its swizzle, output 0).
  EXPECT_EQ(Generations()[kSlot6].links,
            Sorted({"1a.0=25a:0:0", "1a.1=L11:0:0", "25a.0=23a:0:0", "25a.1=25b:0:0", "23a.0=16a:0:0", "23a.1=L2:0:0",
                    "25b.0=L5:0:0", "16a.0=L12:0:6", "16a.1=L4:0:0"}));
}

TEST_F(ShaderVariantsTest, TheTemporaryNodeReadsLinkTenAndIsTheExtraNodeOfEveryVariant) {
  Link(5);
  ASSERT_EQ(Generate(), 1u);
  for (const Seen& g : Generations()) EXPECT_EQ(g.extra_node, 0u);
  EXPECT_EQ(uint32_t(At<ShaderSourceSet>(set_).temporary_node), 0u);

  Generations().clear();
  const uint32_t ten = Link(10, kMaterialNode, 1);
  ASSERT_EQ(Generate(), 1u);
  ASSERT_EQ(Generations().size(), kGenerationCount);
  for (uint32_t i : {kSlot0, kSlot2, kSlot3, kSlot4, kSlot5, kSlot6}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Generations()[i].extra_class, 63u);
    ASSERT_NE(Generations()[i].extra_node, 0u);
  }
  // Slots 2 and 3 share one; it reads link 10 as the link does; none is left once the builders end.
  EXPECT_EQ(Generations()[kSlot2].extra_node, Generations()[kSlot3].extra_node);
  EXPECT_EQ(uint32_t(At<ShaderSourceSet>(set_).temporary_node), 0u);
  EXPECT_NE(Pixel(0).find("float4 d063_"), std::string::npos) << Pixel(0);
  const std::string name = types::Descriptor(ten).output_name[0];
  EXPECT_NE(Pixel(0).find("float4(" + name + ".x, " + name + ".y, " + name + ".z, 1)"), std::string::npos) << Pixel(0);
}

TEST_F(ShaderVariantsTest, EachBuilderRunsWithItsSecondStateBits) {
  Link(5);
  // s = 5: bits 5 and 7, plus bits 0 and 4 that the entry treats apart.
  const uint32_t entry = 0xA0 | 0x10 | 0x01;
  ASSERT_EQ(Generate(entry), 1u);
  ASSERT_EQ(Generations().size(), kGenerationCount);
  const uint32_t expected[kGenerationCount] = {0xA1, 0xA1, 0xA1, 0x11, 0x11, 0x01, 0x01, 0xA1};
  for (uint32_t i = 0; i < kGenerationCount; ++i) EXPECT_EQ(Generations()[i].second_state, expected[i]) << i;
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(state_)), 0xA1u);
}

TEST_F(ShaderVariantsTest, ASetThatCannotBeWrittenIsRefused) {
  orvix::test::LogCapture log;
  EXPECT_EQ(MaterialShaderSetGenerate(graph_, 0, streams_, draw_, state_), 0u);
  EXPECT_EQ(MaterialShaderSetGenerate(graph_, set_, streams_, draw_, 0), 0u);
  EXPECT_TRUE(Generations().empty());
}

TEST_F(ShaderVariantsTest, AFailedGenerationStopsTheChain) {
  Link(5);
  std::memset(&At<char>(set_), 'x', sizeof(ShaderSourceSet) - 4);
  FailFrom() = kSlot2;  // slot 2 fails, slot 3 still runs, then nothing more
  EXPECT_EQ(Generate(), 0u);
  EXPECT_EQ(Generations().size(), size_t(kSlot3 + 1));
  for (uint32_t slot : {4u, 5u, 6u}) {
    EXPECT_EQ(Pixel(slot), "") << slot;
    EXPECT_EQ(At<char>(VertexTextAddress(set_, slot)), 'x') << slot;
  }
  EXPECT_NE(Pixel(0).find("float4 main("), std::string::npos);
  EXPECT_EQ(Pixel(2), "");
}

TEST_F(ShaderVariantsTest, ANodeTheFactoryCannotMakeFailsTheBuilderAndLeavesNothingBehind) {
  Link(5);
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  const uint32_t before = At<core::HeapSummaryRecord>(summary).used_bytes;
  // With the heap full the factory makes no node: each builder fails before it generates.
  ExhaustHeap();
  EXPECT_EQ(BuildShaderVariant6(graph_, set_, streams_, draw_, state_), 0u);
  EXPECT_EQ(BuildShaderVariants45(graph_, set_, streams_, draw_, state_), 0u);
  ReleaseHeap();
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, before);
  EXPECT_TRUE(Generations().empty());
  EXPECT_EQ(uint32_t(At<ShaderSourceSet>(set_).temporary_node), 0u);
}

TEST_F(ShaderVariantsTest, LinksEightAndNineCarryTheirGenerationFlagsWhereTheClassHasRoom) {
  const uint32_t first = Link(8, 2);   // five floats: room at +436
  const uint32_t second = Link(9, 2);
  At<be<uint32_t>>(second + kGenerationFlagsOffset) = 0xFFFFFFFFu;
  ASSERT_EQ(Generate(), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(first + kGenerationFlagsOffset)), 0x01000000u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(second + kGenerationFlagsOffset)), 0x02000000u);
  // One node feeding both.
  types::CheckedInput(root_, 9)->source = first;
  ASSERT_EQ(Generate(), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(first + kGenerationFlagsOffset)), 0x03000000u);
  // A class of the bare 436 bytes has nowhere to keep them: nothing past it is written.
  const uint32_t bare = Link(8, 23);
  const uint32_t after = bare + types::CallSlot<uint32_t>(bare, types::kSlotGetObjectSize);
  const uint8_t byte = At<uint8_t>(after);
  orvix::test::LogCapture log;
  ASSERT_EQ(Generate(), 1u);
  EXPECT_EQ(At<uint8_t>(after), byte);
}

// Every slot's texts go through the library's compile entry to the project's compiler, and
// through glslang's HLSL front end on its own.
TEST_F(ShaderVariantsTest, EverySlotsTextsCompile) {
  for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 11u, 12u}) Link(k, kMaterialNode, k == 12 ? 4 : 0);
  // Plain, fogged, skinned, packed with coordinate sets; the link-15 node of either kind.
  const struct {
    uint32_t flags;
    uint32_t link15;
  } kStates[] = {{0, 0}, {0x18, 91}, {0xE0 | (1u << 10), 90}, {(1u << 14) | (1u << 15), 91}, {0x18 | (1u << 14), 90}};
  for (const auto [flags, link15] : kStates) {
    At<DrawStateRecord>(draw_).flag_word = flags;
    if (link15 != 0) Link(15, link15, 4);
    ASSERT_EQ(Generate(0x74), 1u) << flags;
    if (link15 != 0) {
      EXPECT_NE(Vertex(0).find(link15 == 90 ? "link_bias" : "link_value"), std::string::npos) << Vertex(0);
    }
    EXPECT_NE(Vertex(0).find("  float2 v3 : TEXCOORD3;\n"), std::string::npos) << Vertex(0);
    EXPECT_NE(Pixel(0).find("float2 v3 : TEXCOORD3\n)"), std::string::npos) << Pixel(0);
    for (uint32_t slot = 0; slot < kVariantSlotCount; ++slot) {
      for (const bool vertex : {true, false}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags << " slot " << slot << (vertex ? " vertex" : " pixel"));
        ExpectCompiles(vertex ? Vertex(slot) : Pixel(slot), vertex);
      }
    }
  }
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

// The classes' own code: the texts of material graphs that reach every class the builders make,
// in plain, fogged, skinned and packed states with either kind of link-15 node.
class RealNodeCodeTest : public ShaderVariantsTest {
 public:
  struct Graph {
    const char* what;
    std::vector<uint32_t> links;
  };

 protected:
  bool TestNodeCode() const override { return false; }
  // Generates every state of the graph and hands each slot's two texts to check.
  template <typename Check>
  void ForEachText(const Graph& g, Check check) {
    for (const auto [flags, link15] : kStates) {
      for (uint32_t k = 0; k < 17; ++k) types::CheckedInput(root_, k)->source = 0;
      for (const uint32_t k : g.links) Link(k, kMaterialNode, k == 12 ? 4 : 0);
      At<DrawStateRecord>(draw_).flag_word = flags;
      if (link15 != 0) Link(15, link15, 4);
      ASSERT_EQ(Generate(0x74), 1u) << g.what << " flags " << flags;
      ForEachSlot(testing::Message() << g.what << ", flags " << flags, check);
    }
  }
  void ForEachText(const Graph& g, bool library, bool front_end) {
    ForEachText(g, [&](const std::string& text, bool vertex) { ExpectCompiles(text, vertex, library, front_end); });
  }
  template <typename Check>
  void ForEachSlot(const testing::Message& what, Check check) {
    for (uint32_t slot = 0; slot < kVariantSlotCount; ++slot) {
      for (const bool vertex : {true, false}) {
        SCOPED_TRACE(testing::Message(what) << ", slot " << slot << (vertex ? " vertex" : " pixel"));
        check(vertex ? Vertex(slot) : Pixel(slot), vertex);
      }
    }
  }

  // Plain, fogged, skinned, packed with coordinate sets; the link-15 node of either kind.
  static constexpr struct {
    uint32_t flags;
    uint32_t link15;
  } kStates[] = {{0, 0}, {0x18, 91}, {0xE0 | (1u << 10), 90}, {(1u << 14) | (1u << 15), 91}, {0x18 | (1u << 14), 90}};
};

const RealNodeCodeTest::Graph kGraphs[] = {
    {"links 0 and 1: the type 82 node", {0, 1, 2, 3, 4, 5, 6, 7, 11, 12}},
    {"link 1 alone: the type 13 node and link 4", {1, 2, 4, 5, 6, 7}},
    {"link 10: the type 63 node", {0, 2, 5, 10, 12}},
    {"links 13, 14 and 16", {0, 1, 5, 13, 14, 16}},
    {"nothing connected", {}},
};

TEST_F(RealNodeCodeTest, EverySlotsTextsPassTheHlslFrontEnd) {
  for (const Graph& g : kGraphs) ForEachText(g, false, true);
}

// The graphs whose texts the project's compiler takes whole.
TEST_F(RealNodeCodeTest, TextsWithoutTheFullNodesPixelCodeCompileThroughTheLibrary) {
  for (const Graph& g : {kGraphs[2], kGraphs[4]}) ForEachText(g, true, false);
}

// Every graph's texts, the full node's pixel code (classes 19 and 82) among them: it builds a vector
// from a three-component interpolator and a literal and scales it before two of its components are
// read, which leaves the others undefined.
TEST_F(RealNodeCodeTest, EverySlotsTextsCompileThroughTheLibrary) {
  for (const Graph& g : kGraphs) ForEachText(g, true, false);
}

// Each text once, judged on the software device beside glslang's SPIR-V of it: the vertex
// program's projection, world-view and view matrices the identity, the node matrix near it (its
// second column is packed_scale's 1), a quantised position its own and one white light, so that
// the triangle stays in sight and lit.
class GeneratedTextJudge {
 public:
  void operator()(const std::string& text, bool vertex) {
    if (!judged_.insert(text).second) return;
    orvix::test::HlslJudgement judgement;
    constexpr float kQuantisedUnit = 32767.0f * 32767.0f;
    judgement.registers = {{0, {1, 0, 0, 0}},  {1, {0, 1, 0, 0}},  {2, {0, 0, 1, 0}},  {3, {0, 0, 0, 1}},
                           {4, {1, 0, 0, 0}},  {5, {0, 1, 0, 0}},  {6, {0, 0, 1, 0}},  {7, {0, 0, 0, 1}},
                           {16, {1, 0, 0, 0}}, {17, {0, 1, 0, 0}}, {18, {0, 0, 1, 0}}, {19, {0, 0, 0, 1}},
                           {20, {1, 0, 0, 0}}, {21, {1, 1, 1, 1}}, {22, {0, 0, 1, 0}},
                           {9, {1, 0, 0, 0}},  {10, {0, 0, -1, 0}}, {27, {0, 0, 0, 0}}, {44, {1, 1, 1, 1}},
                           {35, {0, 0, 0, kQuantisedUnit}}};
    // Within a rounding: the device may fuse glslang's multiplies and adds.
    judgement.tolerance = 1e-5f;
    EXPECT_TRUE(vertex ? orvix::test::VertexHlslAgrees(text, judgement) : orvix::test::PixelHlslAgrees(text, judgement));
  }
  size_t count() const { return judged_.size(); }

 private:
  std::set<std::string> judged_;
};

// Every text the generation gives, for the graphs above and the device's built-in materials, in
// every state.
TEST_F(RealNodeCodeTest, EveryGeneratedTextAgreesWithGlslangOnTheDevice) {
  if (orvix::test::VulkanHarness::Get() == nullptr && orvix::test::VulkanHarness::has_no_device()) {
    GTEST_SKIP() << "no Vulkan device: " << orvix::test::VulkanHarness::unavailable_reason();
  }
  GeneratedTextJudge judge;
  for (const Graph& g : kGraphs) ForEachText(g, std::ref(judge));
  const struct {
    const char* what;
    void (*define)(uint32_t);
  } kMaterials[] = {{"the fallback material", FallbackMaterialDefine},
                    {"built-in material B", BuiltinMaterialDefineB},
                    {"built-in material C", BuiltinMaterialDefineC}};
  for (const auto& material : kMaterials) {
    const uint32_t graph = core::NewLockedZeroed(sizeof(MaterialGraph));
    material.define(graph);
    ASSERT_NE(uint32_t(At<MaterialGraph>(graph).root), 0u) << material.what;
    for (const auto [flags, link15] : kStates) {
      At<DrawStateRecord>(draw_).flag_word = flags;
      At<be<uint32_t>>(state_) = 0x74;
      ASSERT_EQ(MaterialShaderSetGenerate(graph, set_, streams_, draw_, state_), 1u) << material.what << " flags " << flags;
      ForEachSlot(testing::Message() << material.what << ", flags " << flags, std::ref(judge));
    }
  }
  EXPECT_GT(judge.count(), 200u);  // distinct texts
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

// Each class's code alone: a node of the class feeds material link 2, which slot 0 reads without
// the full node, with its inputs open; a class whose output no input takes is slot 0's first
// node, described on its own. Class 1 is the variant root, which nothing reads.
TEST_F(RealNodeCodeTest, EachClassesCodeCompilesWhereSlotZeroReadsIt) {
  for (uint32_t id = 2; id < types::kClassCount; ++id) {
    if (types::g_class_tables->classes[id].slots[types::kSlotDescribe] == 0u) continue;
    SCOPED_TRACE(testing::Message() << "class " << id);
    orvix::test::LogCapture log;  // open inputs are logged
    for (uint32_t k = 0; k < 17; ++k) types::CheckedInput(root_, k)->source = 0;
    Link(2, id);
    ASSERT_EQ(Generate(0x74), 1u);
    if (Pixel(0).find(Header(id)) == std::string::npos) {
      for (uint32_t k = 0; k < 17; ++k) types::CheckedInput(root_, k)->source = 0;
      Link(8, id);
      ASSERT_EQ(Generate(0x74), 1u);
    }
    EXPECT_NE(Pixel(0).find(Header(id)), std::string::npos) << Pixel(0);
    ExpectCompiles(Vertex(0), true);
    ExpectCompiles(Pixel(0), false);
  }
}

// What the generated programs read of a slot input on material link 2 follows the link's swizzle:
// the component-use walk marks the components in the input's coordinate set, the usage walk names
// the set, the vertex program brings the set in and passes those components, and the pixel
// program reads them where the zero line stood. The masked class sizes its list by the walk too.
TEST_F(RealNodeCodeTest, TheWalksMarkWhatIsReadOfSlotInputsAndTheMaskedClass) {
  // The node's name stands for '@' in the pixel part.
  struct Case {
    uint32_t id, swizzle;
    std::string vertex, pixel;
  };
  const Case cases[] = {
      {5, 0, "(coordinate6.x,coordinate6.y,coordinate_weight6,coordinate_weight6)",
       "float4(@_coordinates.x,@_coordinates.y,@_coordinates.z,@_coordinates.w)"},
      {5, 1, "(coordinate6.x,coordinate6.y,coordinate_weight6)", "float4(@_coordinates.x,@_coordinates.y,@_coordinates.z,0)"},
      {5, 6, "(coordinate_weight6)", "float4(0,0,@_coordinates.x,0)"},
      {46, 0, "", "passed; @ *= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.id << ", swizzle " << c.swizzle);
    for (uint32_t k = 0; k < 17; ++k) types::CheckedInput(root_, k)->source = 0;
    const uint32_t node = Link(2, c.id, c.swizzle);
    if (c.id == 5) At<types::SlotInputNode>(node).coordinate_set = 6;
    ASSERT_EQ(Generate(0x74), 1u);
    const std::string name = &At<types::TypeDescriptor>(node).output_name[0][0];
    std::string pixel = c.pixel;
    for (size_t at = pixel.find('@'); at != std::string::npos; at = pixel.find('@')) pixel.replace(at, 1, name);
    EXPECT_NE(Pixel(0).find(pixel), std::string::npos) << pixel << "\n" << Pixel(0);
    EXPECT_EQ(Pixel(0).find("float4 " + name + " = float4(0.0, 0.0, 0.0, 0.0);"), std::string::npos)
        << "no zero line\n" << Pixel(0);
    if (c.id == 5) {
      EXPECT_NE(Vertex(0).find("float2 coordinate6 : TEXCOORD6"), std::string::npos) << Vertex(0);
      EXPECT_NE(Vertex(0).find(c.vertex), std::string::npos) << c.vertex << "\n" << Vertex(0);
    }
    ExpectCompiles(Vertex(0), true);
    ExpectCompiles(Pixel(0), false);
  }
}

// The slot input with present components, as the component-use walk would leave them: set 1, whose
// coordinates the state brings into the vertex program.
uint8_t& SlotInputTestMask() {
  static uint8_t mask = 0;
  return mask;
}
uint32_t SlotInputWithComponents(uint32_t node, uint32_t context) {
  core::GuestRef<ShaderGenContext>(context).coordinate_components[1] = SlotInputTestMask();
  return types::DescribeSlotInput(node, context);
}
TARN_GUEST_FUNCTION(SlotInputWithComponents);

// Material graphs of each group of node classes, in the states that change what they write.
TEST_F(RealNodeCodeTest, NodeClassGroupsCompileInMaterialGraphs) {
  constexpr uint32_t kCoordinates = 1u << 14;
  constexpr uint32_t kShortForms = 0x7C;
  struct Node {
    uint32_t link, id;
    std::vector<std::pair<uint32_t, uint32_t>> words = {};  // (offset, word) set on the node
  };
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    uint32_t second_state = 0x74;
    uint32_t draw_flags = 0;
    uint32_t mode_word = 0, render_mode = 0;
    uint8_t slot_mask = 0;
    bool constant_inputs = false;  // input 0 of the nodes on links 2 and 5 reads a class-3 node
  };
  constexpr uint32_t kWord1 = types::kClassFieldsOffset, kMask46 = 0x1BD, kSlotWord4 = kWord1 + 12;
  const Case cases[] = {
      {"slot inputs without components", {{2, 5}, {5, 6}, {8, 7}, {9, 8}}},
      {"slot inputs 9 and 10 read", {{2, 9}, {5, 10}}},
      {"a slot input with components x and w", {{2, 5, {{kSlotWord4, 1}}}}, 0x74, kCoordinates, 0, 0, 0x9},
      {"a slot input with all four components", {{2, 5, {{kSlotWord4, 1}}}}, 0x74, kCoordinates, 0, 0, 0xF},
      {"a slot input with one component", {{2, 5, {{kSlotWord4, 1}}}}, 0x74, kCoordinates, 0, 0, 0x2},
      {"slot lines and values", {{2, 81}, {5, 83}, {8, 48}}},
      {"slot pairs, values and slot 6", {{2, 28}, {5, 42}, {8, 62}, {9, 100}}},
      {"two five-tap values", {{2, 42}, {5, 42}}},
      {"slot pairs beside the first pair member", {{2, 28}, {8, 20}}},
      {"slot pairs skipped", {{2, 28}, {5, 100}}, kShortForms},
      {"repeated and long lines", {{2, 45}, {5, 51}, {8, 61}}},
      {"repeated lines over a connected constant", {{2, 45}, {5, 61}}, 0x74, 0, 0, 0, 0, true},
      {"component lists", {{2, 49}, {8, 101}, {9, 46, {{kMask46, 0x3}}}}},
      {"the masked member with four and with none", {{2, 46, {{kMask46, 0x5}}}, {5, 46}}},
      {"record members and optional values", {{2, 70}, {5, 71}, {8, 72, {{kWord1, 0x3}}}}},
      {"optional values read in the graph", {{2, 72, {{kWord1, 0x1}}}, {8, 69, {{kWord1, 0x2}}}}},
      {"named describers", {{8, 66}, {9, 67}}},
      {"named describers in a late render mode", {{8, 76}, {9, 79}}, 0x74, 0, 0, 13},
      {"the mixed and wide describers", {{8, 57}, {9, 39}}},
      {"the mixed describer's short form", {{8, 57}, {9, 39}}, kShortForms},
      {"the mixed describer after the full node", {{8, 19}, {9, 57}}},
      {"alloc describers", {{8, 80}, {9, 85}}},
      {"alloc describers sharing their record", {{8, 86}, {9, 80}}},
  };
  const uint32_t slot_input = types::g_class_tables->classes[5].slots[types::kSlotDescribe];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvix::test::LogCapture log;
    for (uint32_t k = 0; k < 17; ++k) types::CheckedInput(root_, k)->source = 0;
    std::map<uint32_t, size_t> ids;  // nodes of each class
    for (const Node& n : c.nodes) {
      const uint32_t node = Link(n.link, n.id);
      for (auto [offset, word] : n.words) At<be<uint32_t>>(node + offset) = word;
      ++ids[n.id];
    }
    if (c.constant_inputs) {
      for (const uint32_t k : {2u, 5u}) {
        const uint32_t node = types::CheckedInput(root_, k)->source;
        ASSERT_EQ(types::CallSlot<uint32_t>(node, types::kSlotConnectInput, 0u, Link(3, 3), 0u, 0u), 1u);
      }
    }
    *g_describe_mode_word = c.mode_word;
    *g_render_mode_word = c.render_mode;
    SlotInputTestMask() = c.slot_mask;
    if (c.slot_mask != 0) Swap(5, TARN_GUEST_ADDRESS(SlotInputWithComponents));
    At<DrawStateRecord>(draw_).flag_word = c.draw_flags;
    ASSERT_EQ(Generate(c.second_state), 1u);
    // Every node's code is in the text (a shared block may add a header of its own).
    for (const auto& [id, count] : ids) EXPECT_GE(Count(Pixel(0), Header(id)), count) << id << "\n" << Pixel(0);
    if (c.slot_mask != 0) {
      EXPECT_NE(Vertex(0).find("(coordinate"), std::string::npos) << Vertex(0);
      EXPECT_NE(Pixel(0).find("_coordinates = float"), std::string::npos) << Pixel(0);
    }
    ExpectCompiles(Vertex(0), true);
    ExpectCompiles(Pixel(0), false);
    types::g_class_tables->classes[5].slots[types::kSlotDescribe] = slot_input;
  }
  *g_describe_mode_word = 0;
  *g_render_mode_word = 0;
}

}  // namespace
}  // namespace tarn::render

