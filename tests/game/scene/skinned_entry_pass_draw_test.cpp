// The scene passes' skinned entry draw and its two element loops as the device sees them at each
// draw: the node, part and blend-set bytes, the node's weight, state 56 (the element's kind), the
// target-mode bracket (states 96 and 340, the batch mode, the sampler-0 stage), the key of the
// shaders the pass binds, and the node, skin, draw-parameter and blend-mask registers of the constant shadow.
// Damaged weight records are drawn here too: under the sanitizers they must write nothing outside
// their arrays.
#include "game/scene/skinned_entry_pass_draw.h"

#include <array>
#include <cstring>
#include <vector>

#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/resources/registered_resource.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/pass_mark.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

namespace console = orvix::console;

// Lowest fade value at which an entry is drawn: 0xF810, one below, leaves the device and the entry
// untouched.
constexpr uint16_t kShown = 0xF811;
// States are named by byte offset, so StateSets takes 96 as it is, while StateValues is an array
// of words and is indexed with 96 / 4 = 24.
constexpr uint32_t kSpecialBound = 96;

// A copy of the state taken inside the draw hook. Later elements overwrite the same renderer
// fields, states and registers, so looking at them after the pass would show only what the last
// element left.
struct AtDraw {
  uint32_t primitive;
  uint8_t node, part, slot;
  // The node's weight is kept in two places, the renderer's field and the value behind
  // g_current_draw_opacity. Both are recorded so that a pass updating just one of them shows up.
  float opacity, current_opacity;
  uint32_t s56, s96;
  uint32_t batch_mode;
  uint32_t key_a, key_b;  // of the vertex shader bound
  // First component of the first node-matrix register. Reset zeroes the constants, so 0 here means
  // that no node matrix was uploaded since the draw call under test began.
  float node_matrix;
  std::array<float, 4> draw_params, blend_mask;
};

class SkinnedPassDrawTest;
// The draw hook is a lambda without captures, so it reaches the running fixture through this
// pointer. It is set before the hooks go in and cleared after they come out.
SkinnedPassDrawTest* g_test = nullptr;

class SkinnedPassDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before going on; the same holds after StartInstantGpu.
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_test = this;
    console::GpuProbeHooks hooks;
    hooks.draw_vertices_alt = [](console::Register&, console::Register&, console::Register& r4, console::Register&,
                                 console::Register&) { g_test->OnDraw(r4.u32); };
    // Adds the shader-bind watch to the same hooks object, so it must come before the object is
    // handed over. Without it BoundKey would have no binds to report to OnDraw.
    render::test::MaterialPassTables::WatchBinds(hooks);
    console::GpuSetProbeHooks(hooks);
    // Marks the pass material with a state of its own, which lets PassSetups count set-ups by
    // counting how often that state was set.
    render::test::MarkPasses(Renderer().pass_material);
    key_ = Zeroed(sizeof(DrawKey));
  }
  // The hooks are removed first: a draw arriving after g_test is null would call OnDraw through a
  // null pointer. The base fixture goes last because the others build on it.
  void TearDown() override {
    console::GpuSetProbeHooks({});
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  // Runs in the middle of the pass, once per draw call, and appends one AtDraw. The order of
  // draws_ is therefore the order in which the pass drew.
  void OnDraw(uint32_t primitive) {
    const render::SceneRenderer& r = Renderer();
    AtDraw d{};
    d.primitive = primitive;
    d.node = r.cur_node[kCurNodeNode];
    d.part = r.cur_node[kCurNodePart];
    d.slot = r.cur_node[kCurNodeBlendSet];
    d.opacity = r.cur_opacity;
    d.current_opacity = *g_current_draw_opacity;
    d.s56 = StateValues()[56 / 4];
    d.s96 = StateValues()[kSpecialBound / 4];
    const uint32_t pass = r.pass_material;
    // Some tests set pass_material to 0 to make the batch list refuse. There is no record to read
    // then, so the mode is given as 0.
    d.batch_mode = pass != 0 ? uint32_t(At<render::MaterialRecord>(render::MaterialSetRecord(pass, 0)).options) &
                                   kBatchModeMask
                             : 0;
    const render::ShaderKey vertex = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable);
    d.key_a = vertex.word0;
    d.key_b = vertex.word1;
    d.node_matrix = Shadow(kVsRegNodeMatrix)[0];
    d.draw_params = Shadow(kVsRegDrawParams);
    d.blend_mask = Shadow(kVsRegBlendMask);
    draws_.push_back(d);
  }
  // The passes set up, by the pass material's mark.
  size_t PassSetups() { return StateSets(render::test::kPassMarkState).size(); }
  // Whether any pass was set up: the pass looks its shaders up in the tables.
  bool AnyShaderLookedUp() {
    return At<render::ShaderKeyTable>(*render::g_batch_tables[render::kVertexShaderTable]).count != 0 ||
           At<render::ShaderKeyTable>(*render::g_batch_tables[render::kPixelShaderTable]).count != 0;
  }
  // Makes each draw call stand alone. The zeroed constants and dirty words let a later check tell
  // an upload of this call from one of an earlier call. Renderer fields, StateValues and key_ are
  // not touched here, so what a test sets in them carries over to its next draw.
  void Reset() {
    draws_.clear();
    StateCalls().clear();
    render::test::MaterialPassTables::ForgetBinds();
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    Device().constant_dirty[0] = 0;
    Device().constant_dirty[1] = 0;
  }
  // Takes the whole path: fade check, entry constants, node loop, then the parts. The key is built
  // by the pass itself; key_ plays no role here.
  void DrawEntry(uint32_t entry, uint32_t pass = 1) {
    Reset();
    SkinnedEntryPartsPassDraw(renderer_, entry, pass);
  }
  // Enters below the node loop, so nothing here sets the current node or its weight. A test that
  // depends on cur_node or cur_opacity must set them itself, and key_ stands in for the key the
  // node loop would pass.
  void DrawPart(uint32_t part, uint32_t entry) {
    Reset();
    EntryPartPassDraw(renderer_, part, entry, key_, 1);
  }
  // Gives one value per draw in draw order, so a single comparison with a vector checks the number
  // of draws, their order and the value at each.
  template <typename F>
  std::vector<uint32_t> Each(F f) const {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) out.push_back(f(d));
    return out;
  }
  bool AnyConstantPending() { return Device().constant_dirty[0] != 0 || Device().constant_dirty[1] != 0; }

  // A material whose record 0 gives the element its kind.
  static uint32_t Kind(uint8_t kind, uint8_t flags_byte = 0, uint32_t resource = 0) {
    const uint32_t m = NewMaterial({.flags_byte = flags_byte, .resource = resource});
    // The passes write this field to state 56, which makes the kind a label for the element: a
    // draw of Kind(3) is found again as s56 == 3.
    At<render::MaterialRecord>(render::MaterialSetRecord(m, 0)).channel_info = kind;
    return m;
  }
  static uint32_t Resource(uint32_t draw_flags) {
    const uint32_t r = Zeroed(sizeof(render::RegisteredResource));
    At<render::RegisteredResource>(r).header_word = draw_flags;
    return r;
  }
  // An entry of nodes nodes in variants variants whose set has a bone table, every part drawing
  // mesh with the materials, and a weight record of nodes node matrices.
  uint32_t Entry(uint8_t nodes, uint16_t variants, uint32_t mesh, const std::vector<uint32_t>& materials,
                 uint16_t fade = 0xFFFF, uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(nodes, variants);
    At<MeshSet>(set).levels.count = variants > 1 ? variants : 0;
    At<MeshSet>(set).node_table = Zeroed(16);  // only its presence is read
    // The count is read back from the set, not computed as nodes times variants, because it wraps
    // at a byte: 200 nodes in 2 variants leave 144 parts, not 400.
    for (uint32_t p = 0; p < At<MeshSet>(set).part_count; ++p) SetPart(set, p, mesh, materials);
    const uint32_t entry = NewEntry(set, flags);
    At<SceneEntry>(entry).draw_word_a = fade;
    // Four palette matrices for skinning and one matrix per node. A palette slot of 4 or more, or
    // a node index at or past nodes, lies outside the record.
    NewWeightRecord(entry, 4, nodes);
    return entry;
  }
  // One part of mesh with the materials; skinned: the set has a bone table.
  uint32_t Part(uint32_t mesh, const std::vector<uint32_t>& materials, bool skinned = true) {
    const uint32_t set = NewMeshSet(1);
    // The presence of this table chooses the loop: with it each element is drawn by itself,
    // without it neighbouring elements are merged into runs.
    if (skinned) At<MeshSet>(set).node_table = Zeroed(16);
    // Each call replaces entry_, so a test that makes a second part draws it with the new entry
    // and the new weight record.
    entry_ = NewEntry(set);
    NewWeightRecord(entry_, 4, 1);
    return SetPart(set, 0, mesh, materials);
  }

  std::vector<AtDraw> draws_;
  // Addresses of the DrawKey that DrawPart passes on, zeroed once in SetUp, and of the entry that
  // Part made last.
  uint32_t key_ = 0, entry_ = 0;
};

TEST_F(SkinnedPassDrawTest, OnlyFullyShownEntriesAreDrawn) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  for (const uint16_t fade : {uint16_t(0), uint16_t(0xF810), kShown}) {
    SCOPED_TRACE(fade);
    // kAlwaysRigid makes a drawn entry gain the no-transform flag. An entry that is not shown must
    // therefore still have flags2 at 0, which proves that the pass left before deciding on the
    // transform.
    const uint32_t entry = Entry(2, 1, mesh, {Kind(3)}, fade, SceneEntryFlags::kAlwaysRigid);
    // A weight never gives -1, so finding it again afterwards shows that no node was weighed.
    Renderer().cur_opacity = -1.0f;
    DrawEntry(entry);
    if (fade < kShown) {
      EXPECT_TRUE(StateCalls().empty());
      EXPECT_FALSE(AnyConstantPending());
      EXPECT_EQ(uint16_t(At<SceneEntry>(entry).flags2), 0u) << "the no-transform flag is not touched";
      EXPECT_EQ(float(Renderer().cur_opacity), -1.0f);
    } else {
      EXPECT_EQ(Each([](const AtDraw& d) { return d.node; }), (std::vector<uint32_t>{0, 1}));
      EXPECT_NE(uint16_t(At<SceneEntry>(entry).flags2) & SceneEntryDrawFlags::kNoTransform, 0u);
    }
  }
}

TEST_F(SkinnedPassDrawTest, TheKeyOfThePass) {
  const uint32_t ambient = Zeroed(16);
  Renderer().ambient = ambient;
  struct Case {
    uint32_t pass;
    uint8_t target_mode;
    uint32_t render_mode;
    uint32_t mesh_flags;
    uint32_t key_b;  // as the pass reads it
  };
  // The last row differs from the first only in the mesh flag, so kMeshFlag can come from nothing
  // else. Each row has one node with a matrix and no blend set, hence kOneMatrix throughout and no
  // blend count.
  const Case cases[] = {
      {1, 0, 0, 0, DrawKeyWordB::kPass1 | DrawKeyWordB::kOneMatrix},
      {2, 1, 1, 0, DrawKeyWordB::kTargetMode | DrawKeyWordB::kOneMatrix},
      {0, 2, 2, 0, DrawKeyWordB::kOneMatrix},
      {1, 0, 0, MeshResourceFlags::kQuantised, DrawKeyWordB::kPass1 | DrawKeyWordB::kOneMatrix | DrawKeyWordB::kMeshFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pass " << c.pass << " target mode " << int(c.target_mode));
    Renderer().target_mode = c.target_mode;
    Renderer().render_mode = c.render_mode;
    const uint32_t entry = Entry(1, 1, NewMesh(Contiguous({1}), c.mesh_flags), {Kind(3)});
    // The entry's bits 0xF8 are replaced by the node's: no blend set, one node matrix.
    At<SceneEntry>(entry).pose_bits = 0xFF;
    DrawEntry(entry, c.pass);
    // Fatal, because the lines below index draws_[0].
    ASSERT_EQ(draws_.size(), 1u);
    // No lights: the pass leaves the lit bit clear. Word A's bit 0 keeps the ambient block away.
    EXPECT_EQ(draws_[0].key_a, kSkinnedPassKeyWordA);
    EXPECT_EQ(draws_[0].key_b, c.key_b);
  }
}

TEST_F(SkinnedPassDrawTest, TheObjectParameterAndTheEntryConstants) {
  Renderer().map_view_scalar = 3.0f;
  Renderer().batch_draw_param = 5.0f;
  const uint32_t entry = Entry(1, 1, NewMesh(Contiguous({1})), {Kind(3)});
  DrawEntry(entry);
  EXPECT_EQ(float(Renderer().object_param), 3.0f);
  // This flag switches the source of the object parameter from map_view_scalar (3) to
  // batch_draw_param (5). Distinct values show which of the two was taken.
  At<SceneEntry>(entry).flags2 = SceneEntryDrawFlags::kBatchDrawParam;
  DrawEntry(entry);
  EXPECT_EQ(float(Renderer().object_param), 5.0f);

  // Without a mesh set the constants still go, and nothing is drawn.
  const uint32_t bare = NewEntry(0);
  At<SceneEntry>(bare).draw_word_a = 0xFFFF;
  NewWeightRecord(bare, 1, 1);
  DrawEntry(bare);
  EXPECT_TRUE(ShadowPending(kVsRegWorldViewT));
  EXPECT_EQ(PassSetups(), 0u);
  EXPECT_TRUE(draws_.empty());
}

TEST_F(SkinnedPassDrawTest, NodesAreWeighedAgainstTheVisibilityThreshold) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  const uint16_t at = 8;  // 8 / 65535: exactly the threshold
  // In a target mode the nodes that fade are drawn as well.
  Renderer().target_mode = 1;
  const uint32_t entry = Entry(3, 1, mesh, {Kind(3)}, 0xFFFF, SceneEntryFlags::kNodeWeights);
  // Weights of 65535, 8 and 7 for nodes 0, 1 and 2. The comparison lets the exact threshold
  // through, so node 1 is drawn and node 2, one step below, is not.
  NewWeightRecord(entry, 4, 3, {}, {0xFFFF, at, uint16_t(at - 1)});
  DrawEntry(entry);
  ASSERT_EQ(Each([](const AtDraw& d) { return d.node; }), (std::vector<uint32_t>{0, 1}));
  for (const AtDraw& d : draws_) {
    const float w = float(d.node == 0 ? 0xFFFF : at) * kNodeWeightScale;
    EXPECT_EQ(d.opacity, w);
    EXPECT_EQ(d.current_opacity, w);
    EXPECT_EQ(d.draw_params[1], w) << "blend weight 5";
  }
  // The weight is stored before it is compared with the threshold. Node 2 comes last, so its 7 /
  // 65535 remains in the renderer although nothing was drawn with it.
  EXPECT_EQ(float(Renderer().cur_opacity), float(at - 1) * kNodeWeightScale) << "the skipped node's weight stays";

  // The flag without a weight table weighs every node fully.
  At<WeightRecord>(At<SceneEntry>(entry).pose).part_weights = 0;
  DrawEntry(entry);
  EXPECT_EQ(Each([](const AtDraw& d) { return uint32_t(d.opacity == 1.0f); }), (std::vector<uint32_t>{1, 1, 1}));

  // A weight table shorter than the nodes: the nodes past it weigh fully, and their node matrices
  // are not read.
  NewWeightRecord(entry, 4, 1, {}, {uint16_t(at - 1)});
  DrawEntry(entry);
  // Node 0 has the record's only weight, 7, and is skipped. Nodes 1 and 2 lie past the table and
  // count as fully visible instead of reading beyond it.
  EXPECT_EQ(Each([](const AtDraw& d) { return d.node; }), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Each([](const AtDraw& d) { return uint32_t(d.opacity == 1.0f && d.node_matrix == 0.0f); }),
            (std::vector<uint32_t>{1, 1}));
}

// In a unit, field a names the node and c says how many further units belong to its run. The blend
// set of a node is the index of the unit that starts its run.
TEST_F(SkinnedPassDrawTest, SlotRunsGiveNodesTheirBlendSets) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  AddBlendStreams(mesh, 4);
  struct Case {
    const char* name;
    std::vector<BlendRecord> units;
    uint8_t capacity_cut;  // units the record holds, 0 for all
    std::vector<uint32_t> slots;    // of nodes 0 and 1
    std::vector<uint32_t> targets;  // key word B's target count at each node's draw
  };
  // In the second row unit 0 names node 1 with two followers, so the next run starts at 0 + 1 + 2
  // = 3, and unit 3 names node 0: slots {3, 0}. The target count is the run's follow count,
  // limited to the units present, which is why a count of 255 with one unit left gives 1.
  const Case cases[] = {
      {"an empty list", {{.a = kSlotListEnd}, {.a = 0}}, 0, {kNoBlendSet, kNoBlendSet}, {0, 0}},
      {"a run of two further entries: the next starts three later",
       {{.a = 1, .c = 2}, {}, {}, {.a = 0, .c = 0}}, 0, {3, 0}, {0, 2}},
      {"a follow count of 255 ends the list; its set binds the one target there is",
       {{.a = 1, .c = 255}, {.a = 0}}, 0, {kNoBlendSet, 0}, {0, 1}},
      {"a node past the set's names nobody", {{.a = 9, .c = 0}, {.a = 0xFE, .c = 0}, {.a = 1, .c = 0}}, 0,
       {kNoBlendSet, 2}, {0, 0}},
      {"a count past the units stops at them", {{.a = 0, .c = 0}, {.a = 1, .c = 0}}, 1, {0, kNoBlendSet}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(2, 1, mesh, {Kind(3)});
    // Replaces the record made by Entry, which has no units.
    const uint32_t w = NewWeightRecord(entry, 4, 2, c.units);
    if (c.capacity_cut != 0) {
      // The count of 200 is far beyond the capacity of 1. The walk must stop at the smaller
      // number, so unit 1, which names node 1, is not reached.
      At<WeightRecord>(w).unit_capacity = c.capacity_cut;
      At<WeightRecord>(w).unit_count = 200;
    }
    DrawEntry(entry);
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_EQ(Each([](const AtDraw& d) { return d.slot; }), c.slots);
    EXPECT_EQ(Each([](const AtDraw& d) { return (d.key_b & DrawKeyWordB::kBlendCountMask) >> DrawKeyWordB::kBlendCountShift; }),
              c.targets);
    for (const AtDraw& d : draws_) {
      // Having no set is not the same as having a set with no targets: node 0 of the second row
      // has slot 3 and a target count of 0, and is left out of these checks.
      if (d.slot != kNoBlendSet) continue;
      EXPECT_EQ(d.blend_mask, (std::array<float, 4>{kNeutralBlendMask, kNeutralBlendMask, kNeutralBlendMask, kNeutralBlendMask}));
      EXPECT_EQ(d.draw_params[1], 1.0f) << "the draw parameters of the node";
    }
  }
}

TEST_F(SkinnedPassDrawTest, VariantsChooseThePartsAndPartNumbersWrapAtAByte) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  const uint32_t entry = Entry(2, 3, mesh, {Kind(3)});
  // The part is the node plus the variant times the node count: with 2 nodes, variant 1 gives 2
  // and 3, variant 2 gives 4 and 5. There are only variants 0 to 2, so 3 falls back to variant 0
  // and parts 0 and 1.
  for (const auto& [variant, parts] : {std::pair{uint8_t(1), std::vector<uint32_t>{2, 3}},
                                       std::pair{uint8_t(2), std::vector<uint32_t>{4, 5}},
                                       std::pair{uint8_t(3), std::vector<uint32_t>{0, 1}}}) {
    At<SceneEntry>(entry).level_index = variant;
    DrawEntry(entry);
    EXPECT_EQ(Each([](const AtDraw& d) { return d.part; }), parts) << int(variant);
  }
  // 200 nodes in two variants: 144 part records. In variant 1, node i is part (i + 200) mod 256:
  // nodes 0 to 55 name parts that do not exist, nodes 56 to 199 draw parts 0 to 143.
  const uint32_t wide = Entry(200, 2, mesh, {Kind(3)});
  At<SceneEntry>(wide).level_index = 1;
  DrawEntry(wide);
  // Nodes 56 to 199 are 144 nodes. The first of them gives 56 + 200 = 256, which wraps to part 0,
  // and the last 199 + 200 = 399, which wraps to 143.
  ASSERT_EQ(draws_.size(), 144u);
  for (uint32_t k = 0; k < draws_.size(); ++k) {
    EXPECT_EQ(draws_[k].node, 56 + k);
    EXPECT_EQ(draws_[k].part, k);
  }
}

TEST_F(SkinnedPassDrawTest, TheNoTransformFlagChoosesTheMergedRuns) {
  const uint32_t mesh = NewMesh(Contiguous({1, 1}));
  struct Case {
    uint32_t flags;
    uint8_t size_measure;
    bool no_transform;
  };
  // The size class counts only together with kRigidWhileYoung, and the bound is exclusive:
  // kYoungClass itself is no longer young. The outer rows show that kAlwaysRigid ignores a large
  // size and that size 0 without flags does not make an entry rigid.
  const Case cases[] = {
      {SceneEntryFlags::kAlwaysRigid, 200, true},
      {SceneEntryFlags::kRigidWhileYoung, kYoungClass - 1, true},
      {SceneEntryFlags::kRigidWhileYoung, kYoungClass, false},
      {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << int(c.size_measure));
    const uint32_t entry = Entry(1, 1, mesh, {Kind(3)}, 0xFFFF, c.flags);
    At<SceneEntry>(entry).size_measure = c.size_measure;
    // Starts the flag at the opposite of what is expected, so the pass has to set it in the rigid
    // cases and clear it in the others; leaving it alone fails in each row.
    At<SceneEntry>(entry).flags2 = c.no_transform ? 0 : SceneEntryDrawFlags::kNoTransform;
    DrawEntry(entry);
    EXPECT_EQ(uint16_t(At<SceneEntry>(entry).flags2) & SceneEntryDrawFlags::kNoTransform,
              c.no_transform ? SceneEntryDrawFlags::kNoTransform : 0);
    // Merged: one run, state 100 first, no node matrix; else each element with the node's matrix.
    ASSERT_EQ(draws_.size(), c.no_transform ? 1u : 2u);
    EXPECT_EQ(draws_[0].node_matrix, c.no_transform ? 0.0f : 200.0f);
    EXPECT_EQ(StateSets(100), c.no_transform ? std::vector<uint32_t>{0x80} : std::vector<uint32_t>{});
  }
}

TEST_F(SkinnedPassDrawTest, TheNodeMatrixOfThePartDraw) {
  const uint32_t part = Part(NewMesh(Contiguous({1})), {Kind(3)});
  const WeightRecord& w = At<WeightRecord>(At<SceneEntry>(entry_).pose);
  // Both transform bits are set beforehand. The part draw must replace them by what it really
  // binds, and do so in a copy, since the caller uses the same key for further parts.
  At<DrawKey>(key_).flag_word = DrawKeyWordB::kTransformMask | DrawKeyWordB::kPass1;
  // DrawPart enters below the node loop, so the current node has to be given here. The record
  // holds one node matrix, which makes node 0 valid and node 1 the first one past the end.
  Renderer().cur_node[kCurNodeNode] = 0;
  DrawPart(part, entry_);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].key_b, DrawKeyWordB::kOneMatrix | DrawKeyWordB::kPass1);
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t r = 0; r < 4; ++r) {
      // The node matrix goes up transposed: a register holds a column. Register 1, component 2
      // comes from byte 16 * 2 + 4 * 1 = 36. Three registers are enough, as the fourth column is
      // not uploaded.
      EXPECT_EQ(Shadow(kVsRegNodeMatrix + c)[r], float(At<orvix::be<float>>(w.part_matrices + 16 * r + 4 * c)));
    }
  }
  EXPECT_EQ(uint32_t(At<DrawKey>(key_).flag_word), DrawKeyWordB::kTransformMask | DrawKeyWordB::kPass1)
      << "the caller's key is only read";
  // A node past the node matrices binds none and clears both bits.
  Renderer().cur_node[kCurNodeNode] = 1;
  DrawPart(part, entry_);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].key_b, DrawKeyWordB::kPass1);
  EXPECT_FALSE(ShadowPending(kVsRegNodeMatrix));
}

// Six elements, each with its own material, so the kinds at the draws tell which were dropped. In
// the normal mode kind 4, the blended element and the one whose resource is marked kSpecial are
// left out; alpha-tested elements are still drawn.
TEST_F(SkinnedPassDrawTest, ElementsOfKindFourAndSpecialElementsInTheNormalMode) {
  const uint32_t plain = Kind(3), hidden = Kind(4);
  const uint32_t alpha = Kind(5, ElementMaterialFlags::kAlphaTested);
  const uint32_t blended = Kind(6, ElementMaterialFlags::kBlended);
  const uint32_t special = Kind(7, 0, Resource(ResourceDrawFlags::kSpecial));
  // The resource flags of this element must not reach the key: the loop below expects both
  // texture-transform bits clear at each draw.
  const uint32_t transformed = Kind(9, ElementMaterialFlags::kAlphaTested, Resource(0x2000));
  std::vector<ElementDesc> e = Contiguous({1, 1, 1, 1, 1, 1});
  for (uint8_t i = 0; i < 6; ++i) e[i].material = i;
  const uint32_t part = Part(NewMesh(e), {plain, hidden, alpha, blended, special, transformed});
  DrawPart(part, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), (std::vector<uint32_t>{3, 5, 9}));
  EXPECT_EQ(PassSetups(), 3u) << "no pass set up for an element not drawn";
  for (const AtDraw& d : draws_) {
    EXPECT_EQ(d.key_b & (DrawKeyWordB::kTextureTransformA | DrawKeyWordB::kTextureTransformB), 0u);
    EXPECT_EQ(d.batch_mode, 0u);
  }
  EXPECT_TRUE(StateSets(kSpecialBound).empty());

  // A fading node makes every element special: none is drawn in the normal mode.
  Renderer().cur_opacity = 0.5f;
  // Even the plain and alpha-tested elements drawn a moment ago are now left out, and the check
  // comes before the set-up, so no pass is configured either.
  DrawPart(part, entry_);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(PassSetups(), 0u);
}

TEST_F(SkinnedPassDrawTest, ATargetModeBindsSpecialElementsInTheirBracket) {
  Renderer().target_mode = 1;
  const uint32_t plain = Kind(3);
  const uint32_t blended = Kind(6, ElementMaterialFlags::kBlended);
  AddStage(blended, 1, 0);
  // The stage for sampler 0 is added second, so it has to be found by its sampler number; taking
  // the first stage would pick the one for sampler 1.
  AddStage(blended, 0, 3, 0xE4);
  std::vector<ElementDesc> e = Contiguous({1, 1, 1});
  e[1].material = 1;
  const uint32_t part = Part(NewMesh(e), {plain, blended});
  At<DrawKey>(key_).flag_word = DrawKeyWordB::kTargetMode;
  for (const uint32_t mode_word : {0u, 1u}) {
    SCOPED_TRACE(mode_word);
    Record().mode_word = mode_word;
    // Seeded with 1 so that the bracket has something to clear. State 340 is set to 0 only when
    // the record's mode word is non-zero.
    StateValues()[340 / 4] = 1;
    DrawPart(part, entry_);
    ASSERT_EQ(draws_.size(), 3u);
    EXPECT_EQ(Each([](const AtDraw& d) { return d.s96; }), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(Each([](const AtDraw& d) { return d.batch_mode; }), (std::vector<uint32_t>{0, kBatchModeAlpha, 0}));
    // The target-mode bit is taken out of the key for the bound element alone and must be back for
    // the plain element after it. Otherwise element 2 would be drawn with the wrong shader.
    EXPECT_EQ(Each([](const AtDraw& d) { return d.key_b & DrawKeyWordB::kTargetMode; }),
              (std::vector<uint32_t>{DrawKeyWordB::kTargetMode, 0, DrawKeyWordB::kTargetMode}));
    EXPECT_EQ(StateSets(kSpecialBound), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(StateSets(340), mode_word != 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    // Mode 3 of the sampler-0 stage sets only the two filter states.
    std::vector<render::test::StateCall> samplers;
    for (const auto& c : StateCalls()) {
      if (c.sampler != render::test::kNoSampler) samplers.push_back(c);
    }
    EXPECT_EQ(samplers, (std::vector<render::test::StateCall>{{device_, 388, 0, 7}, {device_, 392, 0, 1}}));
  }
  // A fading node binds every element.
  Renderer().cur_opacity = 0.5f;
  DrawPart(part, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.s96; }), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(SkinnedPassDrawTest, TheSampler0StageOfABoundElementByItsMode) {
  Renderer().target_mode = 2;
  using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
  // The order of the calls is compared as well as their values. Modes 1 and 2 give the same calls,
  // mode 4 adds state 424, and mode 5 stops after the two filter states; mode 3 is covered by the
  // bracket test above.
  const std::pair<uint8_t, Calls> cases[] = {
      {0, {{388, 0}, {392, 0}, {412, 1}, {408, 0}, {404, 0}}},
      {1, {{388, 0}, {392, 0}, {412, 1}, {408, 1}, {404, 1}}},
      {2, {{388, 0}, {392, 0}, {412, 1}, {408, 1}, {404, 1}}},
      {4, {{388, 0}, {392, 0}, {424, 3}, {412, 1}, {408, 4}, {404, 1}}},
      {5, {{388, 0}, {392, 0}}},
  };
  for (const auto& [mode, expect] : cases) {
    SCOPED_TRACE(int(mode));
    const uint32_t alpha = Kind(5, ElementMaterialFlags::kAlphaTested);
    AddStage(alpha, 0, mode, 0, 0x20);
    const uint32_t part = Part(NewMesh(Contiguous({1})), {alpha});
    DrawPart(part, entry_);
    Calls got;
    for (const auto& c : StateCalls()) {
      // The bracket's own states carry no sampler number, so this keeps them out of the
      // comparison.
      if (c.sampler == 0) got.push_back({c.state, c.value});
    }
    EXPECT_EQ(got, expect);
  }
  // No stage on sampler 0: nothing bound, the bracket all the same.
  const uint32_t alpha = Kind(5, ElementMaterialFlags::kAlphaTested);
  // A stage exists, but on sampler 2. The material must not be mistaken for one with a sampler-0
  // stage.
  AddStage(alpha, 2, 0);
  const uint32_t part = Part(NewMesh(Contiguous({1})), {alpha});
  DrawPart(part, entry_);
  for (const auto& c : StateCalls()) EXPECT_EQ(c.sampler, render::test::kNoSampler);
  EXPECT_EQ(StateSets(kSpecialBound), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(draws_.size(), 1u);
}

// The number of slots in a palette picks the transform bit: one slot gives kOneMatrix, three give
// kPaletteMatrices. An element without a palette keeps the bits of the one before, so the order of
// the elements matters.
TEST_F(SkinnedPassDrawTest, SkinPalettesSetTheKeyAndTheSkinRegisters) {
  std::vector<ElementDesc> e = Contiguous({1, 1, 1, 1, 1});
  e[0].has_palette = true;
  e[0].palette = {2};
  e[1].has_palette = true;  // no slots
  e[2].has_palette = true;
  e[2].palette = {3, 9, 0};  // slot 9 lies past the four palette matrices
  // e[3] has none: the bits of the last palette stay.
  e[4].has_palette = true;
  e[4].palette = {1};
  const uint32_t part = Part(NewMesh(e), {Kind(3)});
  const WeightRecord& w = At<WeightRecord>(At<SceneEntry>(entry_).pose);
  DrawPart(part, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.key_b & DrawKeyWordB::kTransformMask; }),
            (std::vector<uint32_t>{DrawKeyWordB::kOneMatrix, DrawKeyWordB::kOneMatrix, DrawKeyWordB::kPaletteMatrices,
                                   DrawKeyWordB::kPaletteMatrices, DrawKeyWordB::kOneMatrix}));
  auto matrix = [&](uint32_t slot, uint32_t row, uint32_t i) {
    // Palette matrices are 64 bytes apart and go up row by row, unlike the node matrix, which is
    // transposed. The record's field node_matrices holds this palette; the matrices per node are
    // in part_matrices.
    return float(At<orvix::be<float>>(w.node_matrices + 64 * slot + 16 * row + 4 * i));
  };
  // After the last element: slot 1 at palette entry 0; element 2's slots 9 (none) and 0 at 1 and 2.
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t i = 0; i < 4; ++i) {
      // Each palette entry takes three registers. Element 4 has one slot and so overwrites entry 0
      // only, which leaves entries 1 and 2 as element 2 wrote them. Entry 1 keeps the zeros from
      // Reset, because slot 9 has no matrix.
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + row)[i], matrix(1, row, i));
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + 3 + row)[i], 0.0f) << "slot 9 uploads nothing";
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + 6 + row)[i], matrix(0, row, i));
    }
  }
}

TEST_F(SkinnedPassDrawTest, AMaterialIndexPastThePartTakesTheDefaultMaterial) {
  std::vector<ElementDesc> e = Contiguous({1, 1});
  e[1].material = 9;
  const uint32_t part = Part(NewMesh(e), {Kind(3)});
  // The default set is global and outlives this test, so it is put back at the end. Only EXPECT
  // checks stand in between: a failing ASSERT would return before the restore.
  const uint32_t saved = *render::g_default_material_set;
  *render::g_default_material_set = 0;
  DrawPart(part, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), (std::vector<uint32_t>{3})) << "no default: not drawn";
  *render::g_default_material_set = Kind(8);
  DrawPart(part, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), (std::vector<uint32_t>{3, 8}));
  // Merged, the same.
  const uint32_t merged = Part(NewMesh(e), {Kind(3)}, false);
  DrawPart(merged, entry_);
  EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), (std::vector<uint32_t>{3, 8}));
  *render::g_default_material_set = saved;
}

// With pass_material 0 the batch list refuses each element. In this loop, where the set has a bone
// table, that suppresses the draws, yet state 96 must still go to 1 and back to 0 around the
// blended element, or it would stay set for whatever is drawn next.
TEST_F(SkinnedPassDrawTest, ABatchListThatRefusesSkipsElementDrawsButNotTheirBrackets) {
  Renderer().pass_material = 0;
  Renderer().target_mode = 1;
  std::vector<ElementDesc> e = Contiguous({1, 1});
  e[1].material = 1;
  const uint32_t part = Part(NewMesh(e), {Kind(3), Kind(6, ElementMaterialFlags::kBlended)});
  DrawPart(part, entry_);
  EXPECT_TRUE(draws_.empty());
  EXPECT_FALSE(AnyShaderLookedUp()) << "no pass to set up";
  EXPECT_EQ(StateSets(kSpecialBound), (std::vector<uint32_t>{1, 0}));
}

TEST_F(SkinnedPassDrawTest, MergedRunsConfigureTheBatchOnlyWhenItChanges) {
  const uint32_t a = Kind(3), b = Kind(5);
  const uint32_t alpha = Kind(6, ElementMaterialFlags::kAlphaTested);
  auto mesh = [](std::vector<uint8_t> slots) {
    // One element per entry of slots, with one primitive each; the number is the material it uses.
    std::vector<ElementDesc> e = Contiguous(std::vector<uint16_t>(slots.size(), 1));
    for (size_t i = 0; i < slots.size(); ++i) e[i].material = slots[i];
    return NewMesh(e);
  };
  const std::vector<uint32_t> materials = {a, b, alpha};
  struct Case {
    const char* name;
    std::vector<uint8_t> slots;
    uint8_t target_mode;
    std::vector<uint32_t> s56;     // at each draw
    size_t batch_calls;
    std::vector<uint32_t> draw_t;  // key word B's kTargetMode at each draw
  };
  constexpr uint32_t kT = DrawKeyWordB::kTargetMode;
  // In the first row the two elements of material 0 join into one draw, and kind B changes state
  // 56 without a new configuration. In the target mode the special element needs its own
  // configuration and the run after it needs the plain one again: 1 + 1 + 1 = 3. Where nothing is
  // configured no shader is bound, so the key at the draw reads 0.
  const Case cases[] = {
      {"plain kinds A, A, B: one configuration", {0, 0, 1}, 0, {3, 5}, 1, {kT, kT}},
      {"a special element first, in the normal mode: no configuration", {2}, 0, {6}, 0, {0}},
      {"special between plain ones, normal mode", {0, 2, 0}, 0, {3, 6, 3}, 1, {kT, kT, kT}},
      {"special between plain ones, target mode", {0, 2, 0}, 1, {3, 6, 3}, 3, {kT, 0, kT}},
      {"no elements", {}, 0, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer().target_mode = c.target_mode;
    const uint32_t part = Part(mesh(c.slots), materials, false);
    At<DrawKey>(key_).flag_word = kT;
    DrawPart(part, entry_);
    EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), c.s56);
    EXPECT_EQ(PassSetups(), c.batch_calls);
    EXPECT_EQ(Each([](const AtDraw& d) { return d.key_b & DrawKeyWordB::kTargetMode; }), c.draw_t);
    // Fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(StateCalls().empty());
    EXPECT_EQ(StateCalls().front().state, 100u);
    EXPECT_EQ(StateCalls().front().value, 0x80u);
    if (c.slots.empty()) {
      EXPECT_EQ(StateCalls().size(), 1u) << "only state 100";
    }
    EXPECT_TRUE(StateSets(340).empty());
    // Whatever was drawn, the bracket must be closed when the part is done.
    EXPECT_EQ(StateValues()[kSpecialBound / 4], 0u);
  }
}

// Unlike the loop that draws element by element, the merged loop ignores a refusal in some places.
// Kinds 3, 6 and 5 are a plain run, a special element and a last run, so the kinds seen at the
// draws tell which of the three flushes looks at the answer.
TEST_F(SkinnedPassDrawTest, MergedUnguardedFlushesDrawWhateverTheBatchListAnswered) {
  Renderer().pass_material = 0;  // no pass is set up
  std::vector<ElementDesc> e = Contiguous({1, 1, 1});
  e[1].material = 1;
  e[2].material = 2;
  for (const uint8_t target_mode : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(target_mode));
    Renderer().target_mode = target_mode;
    const uint32_t part = Part(NewMesh(e), {Kind(3), Kind(6, ElementMaterialFlags::kAlphaTested), Kind(5)}, false);
    DrawPart(part, entry_);
    // The guarded flush before the special element draws nothing; the special element is drawn in
    // the normal mode only; the last run's flush is unguarded.
    const std::vector<uint32_t> expect = target_mode == 0 ? std::vector<uint32_t>{6, 5} : std::vector<uint32_t>{5};
    EXPECT_EQ(Each([](const AtDraw& d) { return d.s56; }), expect);
  }
}

}  // namespace
}  // namespace tarn::scene::test
