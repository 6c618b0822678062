// The skinned scene entry draw: the blend set each node takes from the weight record (seen in the
// queued records and, for drawn nodes, in the blend registers at the draw), the immediate draws
// with their node and skin matrices in the constant shadow and the skinned-draw flag raised, the
// no-transform flag rewritten, and damaged weight records that leave the nodes without blend set.
#include <array>
#include <cstring>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/mesh_set.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/skinned_entry_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

using B = BlendRecord;
constexpr uint16_t kHalf = 0x8000;     // a fade level that leaves every node translucent
constexpr uint16_t kOpaque = 0xFFFF;   // one that leaves them opaque
constexpr uint32_t kTranslucentList = 2;

struct AtDraw {
  uint8_t node;
  uint8_t skinned_flag;
  uint32_t key_b;
  std::array<float, 4> node_row0, skin0_row0, blend_mask;
};

class SkinnedEntryDrawTest;
SkinnedEntryDrawTest* g_test = nullptr;

class SkinnedEntryDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    hooks.draw_vertices_alt = [](Register&, Register&, Register&, Register&, Register&) { g_test->Record(); };
    render::test::MaterialPassTables::WatchBinds(hooks);
    orvix::console::GpuSetProbeHooks(hooks);
    Renderer().default_bucket = kTranslucentList;
    // Element 0 plain, element 1 over palette slot 1.
    std::vector<ElementDesc> e = Contiguous({1, 1});
    e[1].has_palette = true;
    e[1].palette = {1};
    mesh_ = NewMesh(e);
    material_ = NewMaterial();
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }
  void Record() {
    AtDraw d{};
    d.node = Renderer().cur_node[kCurNodeNode];
    d.skinned_flag = *g_skinned_draw_flag;
    d.key_b = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable).word1;  // of the vertex shader bound
    d.node_row0 = Shadow(kVsRegNodeMatrix);
    d.skin0_row0 = Shadow(kVsRegSkinMatrices);
    d.blend_mask = Shadow(kVsRegBlendMask);
    draws_.push_back(d);
  }

  // An entry of nodes nodes (a bone table, one variant), each part drawing the mesh, with a
  // weight record of two palette and nodes node matrices and the units.
  uint32_t Entry(uint8_t nodes, uint16_t fade, const std::vector<BlendRecord>& units) {
    const uint32_t set = NewMeshSet(nodes);
    At<MeshSet>(set).node_table = Zeroed(16);
    for (uint32_t p = 0; p < nodes; ++p) SetPart(set, p, mesh_, {material_});
    const uint32_t entry = NewEntry(set);
    At<SceneEntry>(entry).draw_word_a = fade;
    NewWeightRecord(entry, 2, nodes, units);
    // Blend data for the sets: a header's targets read blocks 0 and 1.
    if (R(mesh_).stream_set == 0u) AddBlendStreams(mesh_, 2);
    return entry;
  }
  void Draw(uint32_t entry) {
    draws_.clear();
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    for (core::ShortArray& l : Renderer().draw_lists) l.count = 0;
    SceneEntryDrawSkinned(renderer_, entry, 0);
  }
  // The blend set of each queued record of the translucent list, in order.
  std::vector<uint8_t> QueuedBlendSets() {
    std::vector<uint8_t> out;
    const core::ShortArray& a = Renderer().draw_lists[kTranslucentList];
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<DrawRecord>(a.data + sizeof(DrawRecord) * i).blend_set);
    return out;
  }
  // Each node's blend set, as its queued records (two elements per node) carry it.
  std::vector<uint8_t> PerNode(std::vector<uint8_t> sets) {
    std::vector<uint8_t> out;
    for (uint8_t s : sets) out.push_back(s), out.push_back(s);
    return out;
  }

  std::vector<AtDraw> draws_;
  uint32_t mesh_ = 0, material_ = 0;
};

// Units are blend-set headers {node, , target count} followed by their targets.
TEST_F(SkinnedEntryDrawTest, EachNodeTakesTheFirstEntryOfItsSetAndFollowersAreSteppedOver) {
  const struct Case {
    const char* name;
    uint8_t nodes;
    std::vector<BlendRecord> units;
    std::vector<uint8_t> sets;  // per node
  } cases[] = {
      {"node 2 then node 0; the follower is not a set", 3,
       {B{.a = 2, .c = 1}, B{.a = 9, .c = 0}, B{.a = 0, .c = 0}}, {2, 0xFF, 0}},
      {"an empty list", 3, {}, {0xFF, 0xFF, 0xFF}},
      {"a first entry naming no node", 2, {B{.a = 0xFF}, B{.a = 1}}, {0xFF, 0xFF}},
      // Damaged records: a node past the table is not written; 255 followers end the walk where an
      // 8-bit sum would come back to the same entry for ever.
      {"a node past the mesh set's", 2, {B{.a = 200, .c = 0}, B{.a = 1, .c = 0}}, {0xFF, 1}},
      {"255 followers", 3, {B{.a = 1, .c = 255}, B{.a = 2, .c = 0}}, {0xFF, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(c.nodes, kHalf, c.units);
    Draw(entry);
    EXPECT_EQ(QueuedBlendSets(), PerNode(c.sets));
    EXPECT_TRUE(draws_.empty()) << "translucent nodes are queued";
  }
  // A count past the units stops at their capacity.
  const uint32_t entry = Entry(2, kHalf, {B{.a = 1, .c = 0}, B{.a = 0, .c = 0}});
  At<WeightRecord>(At<SceneEntry>(entry).pose).unit_count = 255;
  Draw(entry);
  EXPECT_EQ(QueuedBlendSets(), PerNode({1, 0}));
}

TEST_F(SkinnedEntryDrawTest, ANodeWithoutBlendSetGetsTheDrawParametersAndTheNeutralMask) {
  const uint32_t entry = Entry(1, kHalf, {});
  At<SceneEntry>(entry).pose_bits = 0xE0;  // blend-count bits, cleared for a node without set
  Renderer().blend_weights[4] = 7.0f;
  Draw(entry);
  const float j = float(kHalf) * kNodeWeightScale;
  EXPECT_EQ(Shadow(kVsRegDrawParams), (std::array<float, 4>{7.0f, j, 0.0f, 0.0f}));
  const std::array<float, 4> neutral{kNeutralBlendMask, kNeutralBlendMask, kNeutralBlendMask, kNeutralBlendMask};
  EXPECT_EQ(Shadow(kVsRegBlendMask), neutral);
  ASSERT_EQ(QueuedBlendSets().size(), 2u);
  const DrawRecord& r = At<DrawRecord>(Renderer().draw_lists[kTranslucentList].data);
  EXPECT_EQ(float(r.opacity), j) << "the node's opacity";
}

// Opaque nodes are drawn at once: under their blend set's mask (or the neutral one), with the
// node's matrix for the plain element and the palette's for the skinned one, and the skinned-draw
// flag raised only while they draw.
TEST_F(SkinnedEntryDrawTest, OpaqueNodesDrawNowWithTheirMatricesAndTheSkinnedFlagRaised) {
  const uint32_t entry = Entry(2, kOpaque, {B{.a = 1, .c = 1}, B{.c = 1, .weight = 4096}});
  *g_skinned_draw_flag = 0;
  Draw(entry);
  ASSERT_EQ(draws_.size(), 4u);
  const std::array<float, 4> none{0, 0, 0, 0};
  const std::array<float, 4> one_target{kBlendMaskOn, kBlendMaskOff, kBlendMaskOff, kBlendMaskOff};
  for (size_t i = 0; i < draws_.size(); ++i) {
    SCOPED_TRACE(i);
    const AtDraw& d = draws_[i];
    EXPECT_EQ(d.node, i / 2);
    EXPECT_EQ(d.skinned_flag, 1u);
    EXPECT_EQ(d.blend_mask, d.node == 1 ? one_target : none);
    EXPECT_EQ(d.key_b & DrawKeyWordB::kBlendCountMask, d.node == 1 ? 1u << DrawKeyWordB::kBlendCountShift : 0u);
    if (i % 2 == 0) {
      EXPECT_EQ(d.node_row0[0], 200.0f + float(d.node)) << "the node's matrix";
    } else {
      EXPECT_EQ(d.skin0_row0[0], 101.0f) << "palette slot 1";
    }
  }
  EXPECT_EQ(*g_skinned_draw_flag, 0u);
  EXPECT_TRUE(QueuedBlendSets().empty());
}

TEST_F(SkinnedEntryDrawTest, QueuedRecordsCarryTheNodeVariantElementAndOpacity) {
  // Two nodes in two variants, drawn at variant 1: node i draws part i + 2.
  const uint32_t set = NewMeshSet(2, 2);
  At<MeshSet>(set).node_table = Zeroed(16);
  At<MeshSet>(set).levels.count = 2;
  std::vector<ElementDesc> e = Contiguous({1, 0, 2});  // the empty element is neither queued nor drawn
  const uint32_t mesh = NewMesh(e);
  for (uint32_t p = 0; p < 4; ++p) SetPart(set, p, mesh, {material_});
  const uint32_t entry = NewEntry(set, SceneEntryFlags::kNodeWeights);
  At<SceneEntry>(entry).draw_word_a = kOpaque;
  At<SceneEntry>(entry).level_index = 1;
  NewWeightRecord(entry, 0, 2, {B{.a = 1, .c = 0}}, {0x8000, 0x4000});
  Renderer().map_view_scalar = 2.5f;
  Draw(entry);
  const core::ShortArray& list = Renderer().draw_lists[kTranslucentList];
  ASSERT_EQ(list.count, 4u);
  const struct Expect {
    uint8_t node, part, element, blend_set;
    uint32_t first_index;
    uint16_t primitives;
    uint16_t weight;
  } expect[] = {{0, 2, 0, 0xFF, 0, 1, 0x8000}, {0, 2, 2, 0xFF, 3, 2, 0x8000},
                {1, 3, 0, 0, 0, 1, 0x4000},    {1, 3, 2, 0, 3, 2, 0x4000}};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const DrawRecord& r = At<DrawRecord>(list.data + sizeof(DrawRecord) * i);
    EXPECT_EQ(uint32_t(r.entry), entry);
    EXPECT_EQ(r.node, expect[i].node);
    EXPECT_EQ(r.part, expect[i].part);
    EXPECT_EQ(r.element, expect[i].element);
    EXPECT_EQ(r.blend_set, expect[i].blend_set);
    EXPECT_EQ(uint32_t(r.first_index), expect[i].first_index);
    EXPECT_EQ(uint16_t(r.primitive_count), expect[i].primitives);
    EXPECT_EQ(float(r.object_param), 2.5f);
    EXPECT_EQ(float(r.opacity), float(expect[i].weight) * kNodeWeightScale * float(kOpaque) * kNodeWeightScale);
  }
}

TEST_F(SkinnedEntryDrawTest, TheNoTransformFlagIsRewrittenOnEveryCall) {
  const struct Case {
    uint32_t flags;
    uint8_t class_byte;
    uint16_t fade;
    bool no_transform;
  } cases[] = {
      {0x00800000, 20, kHalf, true}, {0x01000000, 7, kHalf, true}, {0x01000000, 8, kHalf, false},
      {0, 0, kHalf, false},          {0x00800000, 0, 0, true},     {0, 0, 0, false},  // nothing visible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " class " << int(c.class_byte) << " fade " << c.fade);
    const uint32_t entry = Entry(1, c.fade, {});
    At<SceneEntry>(entry).flags = c.flags;
    At<SceneEntry>(entry).size_measure = c.class_byte;
    At<SceneEntry>(entry).flags2 = c.no_transform ? 0 : SceneEntryDrawFlags::kNoTransform;
    Draw(entry);
    EXPECT_EQ((At<SceneEntry>(entry).flags2 & SceneEntryDrawFlags::kNoTransform) != 0, c.no_transform);
  }
}

TEST_F(SkinnedEntryDrawTest, AnEntryWithoutMeshSetDrawsNothingButUploadsItsConstants) {
  const uint32_t entry = NewEntry(0);
  At<SceneEntry>(entry).draw_word_a = kOpaque;
  Draw(entry);
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(QueuedBlendSets().empty());
  EXPECT_TRUE(ShadowPending(kVsRegWorldViewT));
}

}  // namespace
}  // namespace tarn::scene::test
