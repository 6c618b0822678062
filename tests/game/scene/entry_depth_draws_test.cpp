// The geometry passes' entry draws, the rigid entry depth draw and the mesh instance pass draw, as
// the device sees them at each draw: which part is drawn (each part's material gives state 56 a
// value of its own) and whether with depth writes, the key of the shaders the pass binds, the node matrix,
// the draw-parameter and blend registers of the constant shadow. Also the fade gate, the opacity
// each node leaves, and the part map of the instance's node entries.
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "game/math/matrix_point.h"
#include "game/render/map/mesh_instance_pass_draw.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_vertex_constants.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/pass_mark.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

constexpr uint16_t kShown = 0xF811;   // the least fade level drawn in mode 4
constexpr uint16_t kOpaque = 0xFFFF;  // a node that is not fading
constexpr uint32_t kPartMark = 0x100;  // state 56 of part p's material: kPartMark + p

using DrawFn = void (*)(uint32_t, uint32_t, uint32_t);
struct Routine {
  const char* name;
  DrawFn draw;
};
const Routine kRoutines[] = {{"rigid", RigidEntryPartsDraw}, {"instance", render::MeshInstancePassDraw}};

// What one draw met at the device.
struct AtDraw {
  uint32_t part;
  bool depth_writes;
  uint32_t key_a, key_b;  // of the vertex shader bound
  bool pixel_shader;      // one was bound
  float node_matrix;  // the first element of the node matrix registers
  std::array<float, 4> draw_params, blend_mask;
};
// The part drawn and whether with depth writes.
struct Drawn {
  uint32_t part;
  bool depth_writes;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.part << (d.depth_writes ? ", writes}" : ", no writes}");
}

class EntryDepthDrawTest;
EntryDepthDrawTest* g_test = nullptr;

class EntryDepthDrawTest : public SceneDrawTest {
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
    render::test::MarkPasses(Renderer().pass_material);
    mesh_ = NewMesh(Contiguous({1}));
    blended_ = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  void Record() {
    AtDraw d{};
    d.part = StateValues()[56 / 4] - kPartMark;
    d.depth_writes = StateValues()[48 / 4] != 0;
    // The shaders the pass chose for the part draw's own copy of the key.
    const render::ShaderKey vertex = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable);
    d.key_a = vertex.word0;
    d.key_b = vertex.word1;
    d.pixel_shader = render::test::MaterialPassTables::BoundKey(render::kPixelShaderTable).word0 != 0;
    d.node_matrix = Shadow(kVsRegNodeMatrix)[0];
    d.draw_params = Shadow(kVsRegDrawParams);
    d.blend_mask = Shadow(kVsRegBlendMask);
    draws_.push_back(d);
  }
  void Draw(const Routine& routine, uint32_t entry, uint32_t mode) {
    draws_.clear();
    StateCalls().clear();
    render::test::MaterialPassTables::ForgetBinds();
    StateValues()[48 / 4] = 1;
    StateValues()[56 / 4] = 0;
    // The library marks only the registers whose values change.
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    Device().constant_dirty[0] = 0;
    Device().constant_dirty[1] = 0;
    routine.draw(renderer_, entry, mode);
  }
  std::vector<Drawn> Drawns() const {
    std::vector<Drawn> out;
    for (const AtDraw& d : draws_) out.push_back({d.part, d.depth_writes});
    return out;
  }
  std::vector<uint32_t> Parts() const {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) out.push_back(d.part);
    return out;
  }
  // The part draws reached: the merged runs set the pass up once per part first.
  uint32_t PartDraws() { return uint32_t(StateSets(render::test::kPassMarkState).size()); }
  bool AnyConstantPending() { return Device().constant_dirty[0] != 0 || Device().constant_dirty[1] != 0; }

  uint32_t Mark(uint32_t part) {
    while (marks_.size() <= part) marks_.push_back(NewMaterial({.state56 = kPartMark + uint32_t(marks_.size())}));
    return marks_[part];
  }
  // An entry of nodes nodes in variants variants, every part of its set drawing the mesh (mesh_
  // for 0) with the part's own material at slot 0 and blended_ at slot 1.
  uint32_t Entry(uint8_t nodes, uint16_t variants, uint16_t fade, uint32_t flags = 0, uint32_t mesh = 0) {
    const uint32_t set = NewMeshSet(nodes, variants);
    At<MeshSet>(set).levels.count = variants > 1 ? variants : 0;  // no entries: one level
    for (uint32_t p = 0; p < At<MeshSet>(set).part_count; ++p) SetPart(set, p, mesh != 0 ? mesh : mesh_, {Mark(p), blended_});
    const uint32_t entry = NewEntry(set, flags);
    At<SceneEntry>(entry).draw_word_a = fade;
    return entry;
  }

  std::vector<AtDraw> draws_;
  std::vector<uint32_t> marks_;
  uint32_t mesh_ = 0, blended_ = 0;
};

// Elements plain, blended and plain tell the modes apart: the pre-pass stops at the blended one,
// mode 4 leaves it out, the others draw it without depth writes; a fading node's elements all
// count as blended.
TEST_F(EntryDepthDrawTest, TheFadeLevelGatesEachModeAndTheModeReachesThePartDraw) {
  std::vector<ElementDesc> elements = Contiguous({1, 1, 1});
  elements[1].material = 1;
  const uint32_t mesh = NewMesh(elements);
  using W = std::vector<bool>;  // depth writes of each draw of a part
  const struct Case {
    uint16_t fade;
    uint32_t mode;
    bool passes;  // the gate
    W per_part;
  } cases[] = {
      {8, kDrawPrePass, false, {}},      {8, kDrawPlain, false, {}},        {8, kDrawInQuery, false, {}},
      {9, kDrawPrePass, true, {true}},   {9, kDrawPlain, false, {}},        {9, kDrawInQuery, true, {false}},
      {0xF810, kDrawPlain, false, {}},   {kShown, kDrawPlain, true, {}},    {kShown, 7, true, {false}},
      {kOpaque, kDrawPlain, true, {true, true}}, {kOpaque, kDrawInQuery, true, {true, false, true}},
      {kOpaque, 7, true, {true, false, true}},
  };
  for (const Routine& routine : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << routine.name << " fade " << c.fade << " mode " << c.mode);
      const uint32_t entry = Entry(2, 1, c.fade, 0, mesh);
      Renderer().cur_opacity = -1.0f;
      Draw(routine, entry, c.mode);
      std::vector<Drawn> expect;
      for (const uint32_t part : {0u, 1u}) {
        for (const bool writes : c.per_part) expect.push_back({part, writes});
      }
      EXPECT_EQ(Drawns(), expect);
      EXPECT_EQ(StateValues()[48 / 4], 1u);
      if (c.passes) {
        EXPECT_EQ(PartDraws(), 2u) << "both parts reach the part draw";
      } else {
        EXPECT_TRUE(StateCalls().empty());
        EXPECT_FALSE(AnyConstantPending()) << "nothing touched";
        EXPECT_EQ(float(Renderer().cur_opacity), -1.0f);
      }
    }
  }
}

TEST_F(EntryDepthDrawTest, ThePrePassDrawsEveryNodeOpaqueAndTheOthersWeighNodes) {
  const float full = kFullNodeWeight;
  // Node weights: full, exactly at the threshold after the entry's fade, just below it, and none.
  const float s = float(kShown) * kNodeWeightScale;
  const uint16_t at = uint16_t(std::ceil(kNodeVisibleOpacity / s / kNodeWeightScale));
  const std::vector<uint16_t> weights = {0xFFFF, at, uint16_t(at - 2), 0};
  for (const Routine& routine : kRoutines) {
    for (const uint32_t mode : {kDrawPrePass, kDrawInQuery}) {
      SCOPED_TRACE(testing::Message() << routine.name << " mode " << mode);
      const uint32_t entry = Entry(4, 1, kShown, SceneEntryFlags::kNodeWeights);
      NewWeightRecord(entry, 0, 4, {}, weights);
      Draw(routine, entry, mode);
      const bool pre = mode == kDrawPrePass;
      const float s_or_full = pre ? full : s;
      // The pre-pass draws every node opaque; the others draw the nodes whose J reaches the
      // threshold, fading, so without depth writes.
      std::vector<Drawn> expect = {{0, true}, {1, true}, {2, true}, {3, true}};
      if (!pre) {
        expect = {{0, false}};
        if (float(weights[1]) * kNodeWeightScale * s >= kNodeVisibleOpacity) expect.push_back({1, false});
      }
      EXPECT_EQ(Drawns(), expect);
      for (const AtDraw& d : draws_) {
        EXPECT_EQ(d.node_matrix, 200.0f + float(d.part)) << "each part under its node's matrix";
        EXPECT_EQ(d.draw_params[1], s_or_full) << "the entry opacity";
      }
      EXPECT_EQ(Shadow(kVsRegDrawParams)[1], s_or_full);
      EXPECT_EQ(float(*g_current_draw_opacity), s_or_full);
      // The last node looked at leaves its opacity, drawn or not.
      EXPECT_EQ(float(Renderer().cur_opacity), pre ? full : 0.0f);
    }
  }
}

TEST_F(EntryDepthDrawTest, PartsFollowTheVariantAndStayInsideTheSet) {
  const struct Case {
    const char* name;
    uint8_t nodes;
    uint16_t variants;
    uint8_t variant;
    std::vector<uint32_t> parts;
  } cases[] = {
      {"variant 1 of 2", 3, 2, 1, {3, 4, 5}},
      {"a variant at the count draws variant 0", 3, 2, 2, {0, 1, 2}},
      {"no level entries: one variant", 2, 1, 1, {0, 1}},
  };
  for (const Routine& routine : kRoutines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << routine.name << ": " << c.name);
      const uint32_t entry = Entry(c.nodes, c.variants, kShown);
      At<SceneEntry>(entry).level_index = c.variant;
      Draw(routine, entry, kDrawPrePass);
      EXPECT_EQ(Parts(), c.parts);
    }
    // 200 nodes in two variants: the set holds (400 mod 256) = 144 records. The rigid draw's part
    // numbers wrap at 256, so nodes 56 to 199 of variant 1 draw parts 0 to 143 and the others are
    // past the set; the instance's numbers do not wrap, and all of variant 1 is past it.
    SCOPED_TRACE(routine.name);
    const uint32_t entry = Entry(200, 2, kShown);
    At<SceneEntry>(entry).level_index = 1;
    Draw(routine, entry, kDrawPrePass);
    std::vector<uint32_t> parts;
    if (routine.draw == RigidEntryPartsDraw) {
      for (uint32_t p = 0; p < 144; ++p) parts.push_back(p);
    }
    EXPECT_EQ(Parts(), parts);
  }
}

TEST_F(EntryDepthDrawTest, TheKeyAndTheObjectParameterComeFromTheEntry) {
  Renderer().map_view_scalar = 2.0f;
  Renderer().batch_draw_param = 3.0f;
  Renderer().render_mode = 1;
  Renderer().ambient = Zeroed(16);
  // A mesh with facing bits of its own: constants of the part would turn the entry to face the
  // camera; those of the whole entry keep its own matrix, a quarter turn about z scaled by 3.
  const uint32_t facing = NewMesh(Contiguous({1}), 0x40);
  // The image's tolerance of the facing routine's scale test.
  CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
  for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
  const float own[4][4] = {{0, 3, 0, 0}, {-3, 0, 0, 0}, {0, 0, 3, 0}, {4, 5, 6, 1}};
  for (const Routine& routine : kRoutines) {
    for (const uint16_t draw_flags : {uint16_t(0), SceneEntryDrawFlags::kBatchDrawParam}) {
      SCOPED_TRACE(testing::Message() << routine.name << " flags " << draw_flags);
      const uint32_t entry = Entry(1, 1, kShown, 0, facing);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) At<math::Matrix44>(At<SceneEntry>(entry).transform).m[i][j] = own[i][j];
      }
      At<SceneEntry>(entry).flags2 = draw_flags;
      At<SceneEntry>(entry).pose_bits = 0xFFFFFFFF;
      Draw(routine, entry, kDrawPrePass);
      ASSERT_EQ(draws_.size(), 1u);
      const AtDraw& d = draws_[0];
      EXPECT_EQ(d.key_a, 1u);
      // Bits 3 to 7 of the entry; the part draw clears the transform bits (no node matrix), and
      // the instance the blend-count bits of a part without node entry.
      const uint32_t from_entry = routine.draw == RigidEntryPartsDraw ? DrawKeyWordB::kBlendCountMask : 0u;
      EXPECT_EQ(d.key_b, from_entry | DrawKeyWordB::kTargetMode);
      EXPECT_FALSE(d.pixel_shader) << "the immediate flag has the pass ask the device, whose 0 binds none";
      EXPECT_EQ(float(Renderer().object_param), draw_flags != 0 ? 3.0f : 2.0f);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_EQ(Shadow(kVsRegWorldViewT + j)[i], own[i][j]) << "the whole entry";
      }
    }
  }
}

TEST_F(EntryDepthDrawTest, AnEntryWithoutMeshSetUploadsItsConstantsOnly) {
  for (const Routine& routine : kRoutines) {
    SCOPED_TRACE(routine.name);
    const uint32_t entry = NewEntry(0);
    At<SceneEntry>(entry).draw_word_a = kShown;
    Draw(routine, entry, kDrawInQuery);
    EXPECT_TRUE(draws_.empty());
    EXPECT_EQ(PartDraws(), 0u);
    for (const uint32_t reg : {kVsRegProjectionT, kVsRegWorldViewT, kVsRegMapCamera, kVsRegDrawParams}) {
      EXPECT_TRUE(ShadowPending(reg)) << reg;
    }
    EXPECT_EQ(Shadow(kVsRegDrawParams)[1], float(kShown) * kNodeWeightScale);
  }
}

// The instance's node entries: each skips its followers; the walk ends at the count, at an entry
// naming no part, and never runs on past the units however many followers an entry claims.
TEST_F(EntryDepthDrawTest, ThePartMapFollowsTheNodeEntries) {
  using B = BlendRecord;
  const struct Case {
    const char* name;
    uint8_t parts;
    std::vector<BlendRecord> units;
    std::vector<uint8_t> map;  // of parts 0, 1, 2, 3
  } cases[] = {
      {"followers are skipped", 4, {B{2, 0, 1, 0, 0}, B{0, 0, 0, 0, 0}, B{0, 0, 0, 0, 0}}, {2, 0xFF, 0, 0xFF}},
      {"a first entry without part", 4, {B{0xFF, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"a part past the level is not mapped", 2, {B{3, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}}, {0xFF, 1, 0xFF, 0xFF}},
      {"255 followers end the walk", 4, {B{1, 0, 255, 0, 0}, B{2, 0, 0, 0, 0}}, {0xFF, 0, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(c.parts, 1, kShown);
    NewWeightRecord(entry, 0, 0, c.units);
    uint8_t map[render::kPartMapSize];
    render::MeshInstancePartMap(entry, c.parts, map);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 4), c.map);
  }
  // A count byte past the units stops at their capacity.
  const uint32_t entry = Entry(4, 1, kShown);
  const uint32_t record = NewWeightRecord(entry, 0, 0, {B{0, 0, 0, 0, 0}, B{1, 0, 0, 0, 0}});
  At<WeightRecord>(record).unit_count = 255;
  uint8_t map[render::kPartMapSize];
  render::MeshInstancePartMap(entry, 4, map);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[1], 1u);
  // No node: an empty map.
  At<SceneEntry>(entry).pose = 0;
  render::MeshInstancePartMap(entry, 4, map);
  EXPECT_EQ(map[0], render::kNoNodeEntry);
}

TEST_F(EntryDepthDrawTest, AnInstancePartWithANodeEntryBindsItsBlendSetTheRestThePlainConstants) {
  using B = BlendRecord;
  const uint32_t entry = Entry(3, 1, kShown);
  // Part 1's entry: a blend set of two targets, weights 1 and 0.5.
  NewWeightRecord(entry, 0, 0, {B{.a = 1, .c = 2}, B{.c = 1, .weight = 4096}, B{.c = 1, .weight = 2048}});
  At<SceneEntry>(entry).pose_bits = 0xE0;  // blend-count bits, cleared for a part without entry
  Renderer().blend_weights[4] = 7.0f;
  Draw(kRoutines[1], entry, kDrawInQuery);
  ASSERT_EQ(Parts(), (std::vector<uint32_t>{0, 1, 2}));
  const std::array<float, 4> none{0, 0, 0, 0};
  for (const uint32_t p : {0u, 2u}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(draws_[p].key_b & DrawKeyWordB::kBlendCountMask, 0u);
    EXPECT_EQ(draws_[p].blend_mask, none);
    EXPECT_EQ(draws_[p].draw_params[0], 7.0f);
  }
  EXPECT_EQ(draws_[1].key_b & DrawKeyWordB::kBlendCountMask, 2u << DrawKeyWordB::kBlendCountShift);
  EXPECT_EQ(draws_[1].blend_mask, (std::array<float, 4>{kBlendMaskOn, kBlendMaskOn, kBlendMaskOff, kBlendMaskOff}));
  EXPECT_EQ(Shadow(kVsRegBlendWeights)[0], 1.0f);
  EXPECT_EQ(Shadow(kVsRegBlendWeights)[1], 0.5f);
  EXPECT_EQ(Renderer().cur_node[kCurNodeBlendSet], render::kNoNodeEntry) << "the last part has none";
  EXPECT_EQ(Renderer().cur_node[kCurNodePart], 2u);
}

TEST_F(EntryDepthDrawTest, TheInstanceWordDecidesTheNoTransformFlag) {
  const struct Case {
    uint32_t word;
    uint8_t class_byte;
    bool no_transform;
  } cases[] = {{0x00800000, 20, true}, {0x01000000, 7, true}, {0x01000000, 8, false}, {0, 0, false}};
  for (const Case& c : cases) {
    const uint32_t entry = Entry(1, 1, kShown, c.word);
    At<SceneEntry>(entry).size_measure = c.class_byte;
    At<SceneEntry>(entry).flags2 = c.no_transform ? 0 : SceneEntryDrawFlags::kNoTransform;
    render::MeshInstancePassDraw(renderer_, entry, kDrawPrePass);
    EXPECT_EQ((At<SceneEntry>(entry).flags2 & SceneEntryDrawFlags::kNoTransform) != 0, c.no_transform) << c.word;
  }
}

}  // namespace
}  // namespace tarn::scene::test
