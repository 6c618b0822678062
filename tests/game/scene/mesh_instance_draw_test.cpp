// The scene passes' mesh instance draw (which parts it hands on, under which key, with which fade
// in the draw-parameter register) and the draw of draw list 4's records as the device sees them
// at each draw: the pass set up and the key of the shaders it bound, the node and bone matrices and the blend mask
// in the constant shadow.
#include <array>
#include <cstring>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/map/mesh_instance_draw.h"
#include "game/render/mesh_set.h"
#include "game/scene/blend_set_binding.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/draw_record.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/pass_mark.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

constexpr uint16_t kShown = 0xF811;

// What one draw met at the device.
struct AtDraw {
  bool indexed;
  uint32_t first_vertex;  // of a draw without indices
  uint32_t batch;  // the pass set up last, by its mark
  uint32_t key_a, key_b;  // the key of the vertex shader bound
  bool pixel_shader;  // a pixel shader was chosen for the pass
  std::array<float, 4> light_sum0;  // the light-sum block's first register
  uint8_t part;  // the renderer's current part byte
  bool world_view_pending;  // the instance's constants, sent with the draw
  std::array<float, 4> skin0, skin1, blend_mask, draw_params;
};

class MeshInstanceDrawTest;
MeshInstanceDrawTest* g_test = nullptr;

class MeshInstanceDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    hooks.draw_vertices_alt = [](Register&, Register&, Register&, Register&, Register&) { g_test->Record(true); };
    hooks.draw_vertices = [](Register&, Register&, Register&, Register& first, Register&) {
      g_test->Record(false, uint32_t(first.u64));
    };
    render::test::MaterialPassTables::WatchBinds(hooks);
    orvix::console::GpuSetProbeHooks(hooks);
    render::test::MarkPasses(Renderer().pass_material);
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  void Record(bool indexed, uint32_t first_vertex = 0) {
    AtDraw d{};
    d.indexed = indexed;
    d.first_vertex = first_vertex;
    d.batch = StateValues()[render::test::kPassMarkState / 4];
    const render::ShaderKey vertex = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable);
    d.key_a = vertex.word0;
    d.key_b = vertex.word1;
    d.pixel_shader = render::test::MaterialPassTables::BoundKey(render::kPixelShaderTable).word0 != 0;
    d.light_sum0 = Shadow(*render::g_vs_light_sum_register);
    d.part = Renderer().cur_node[kCurNodePart];
    d.world_view_pending = ShadowPending(kVsRegWorldViewT);
    d.draw_params = Shadow(kVsRegDrawParams);
    d.skin0 = Shadow(kVsRegSkinMatrices);
    d.skin1 = Shadow(kVsRegSkinMatrices + kMatrixRows3);
    d.blend_mask = Shadow(kVsRegBlendMask);
    draws_.push_back(d);
  }
  void Reset() {
    draws_.clear();
    StateCalls().clear();
    render::test::MaterialPassTables::ForgetBinds();
    StateValues()[render::test::kPassMarkState / 4] = 0;
    // The library marks only the registers whose values change.
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    Device().constant_dirty[0] = 0;
    Device().constant_dirty[1] = 0;
  }
  bool AnyConstantPending() { return Device().constant_dirty[0] != 0 || Device().constant_dirty[1] != 0; }

  // The parts drawn, in draw order: each draw's part byte, checked to be a draw through the pass
  // material.
  std::vector<uint32_t> DrawnParts() {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) {
      EXPECT_EQ(d.batch, render::MaterialSetRecord(Renderer().pass_material, 0));
      out.push_back(d.part);
    }
    return out;
  }

  // An instance of parts parts in levels levels, every part drawing mesh with material.
  uint32_t Instance(uint8_t parts, uint16_t levels, uint16_t draw_word, uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(parts, levels);
    At<MeshSet>(set).levels.count = levels > 1 ? levels : 0;
    const uint32_t mesh = NewMesh(Contiguous({1}));
    const uint32_t material = NewMaterial();
    for (uint32_t p = 0; p < At<MeshSet>(set).part_count; ++p) SetPart(set, p, mesh, {material});
    const uint32_t entry = NewEntry(set, flags);
    At<SceneEntry>(entry).draw_word_a = draw_word;
    return entry;
  }

  // Queues a record of the entry in draw list 4.
  void Queue(uint32_t entry, uint8_t node, uint8_t part, uint8_t element, uint8_t blend_set = kNoBlendSet,
             uint32_t first_index = 0, uint16_t primitives = 1, float opacity = 0.5f) {
    const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, draw_lists)) +
                          uint32_t(sizeof(core::ShortArray)) * kDrawListPrePass;
    const uint32_t record = core::ShortArrayAppend(list, sizeof(DrawRecord));
    ASSERT_NE(record, 0u);
    DrawRecord& r = At<DrawRecord>(record);
    r.entry = entry;
    r.node = node;
    r.part = part;
    r.element = element;
    r.blend_set = blend_set;
    r.first_index = first_index;
    r.object_param = 2.0f;
    r.primitive_count = primitives;
    r.opacity = opacity;
  }

  std::vector<AtDraw> draws_;
};

TEST_F(MeshInstanceDrawTest, OnlyFullyShownInstancesAreDrawn) {
  const struct Case {
    uint16_t draw_word;
    bool drawn;
  } cases[] = {{9, false}, {0xF810, false}, {0xF811, true}, {0xFFFF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw_word);
    const uint32_t entry = Instance(2, 1, c.draw_word);
    Renderer().cur_opacity = -1.0f;
    Reset();
    render::MeshInstanceDraw(renderer_, entry, 0);
    if (c.drawn) {
      EXPECT_EQ(DrawnParts(), (std::vector<uint32_t>{0, 1}));
    } else {
      EXPECT_TRUE(draws_.empty());
      EXPECT_TRUE(StateSets(render::test::kPassMarkState).empty()) << "no pass set up";
      EXPECT_FALSE(AnyConstantPending()) << "no constants set";
      EXPECT_EQ(float(Renderer().cur_opacity), -1.0f);
    }
  }
}

// Each part is faded by its node weight alone (the draw word only gates): a part below the
// visibility threshold is skipped, the next still drawn, and the register holds each drawn part's
// fade at its draw. Fading parts are drawn in a target mode only, so the pass runs in one.
TEST_F(MeshInstanceDrawTest, APartBelowTheThresholdIsSkippedAndTheNextDrawn) {
  const uint32_t entry = Instance(4, 1, kShown, SceneEntryFlags::kNodeWeights);
  const std::vector<uint16_t> weights = {0xFFFF, 7, 9, 0x8000};
  NewWeightRecord(entry, 0, 4, {}, weights);
  Renderer().blend_weights[4] = 3.0f;
  Renderer().target_mode = 1;
  Reset();
  render::MeshInstanceDraw(renderer_, entry, 0);
  ASSERT_EQ(DrawnParts(), (std::vector<uint32_t>{0, 2, 3}));
  for (size_t i = 0; i < draws_.size(); ++i) {
    const float fade = float(weights[draws_[i].part]) * kNodeWeightScale;
    EXPECT_EQ(draws_[i].draw_params, (std::array<float, 4>{3.0f, fade, 0.0f, 0.0f})) << i;
  }
  const float last = float(0x8000) * kNodeWeightScale;
  EXPECT_EQ(float(*g_current_draw_opacity), last);
  EXPECT_EQ(float(Renderer().cur_opacity), last);
  EXPECT_EQ(Renderer().cur_node[kCurNodeBlendSet], kNoBlendSet);

  // Without the weight flag every part is drawn at full weight, in the normal target mode too.
  At<SceneEntry>(entry).flags = 0;
  Renderer().target_mode = 0;
  Reset();
  render::MeshInstanceDraw(renderer_, entry, 0);
  EXPECT_EQ(DrawnParts(), (std::vector<uint32_t>{0, 1, 2, 3}));
  for (const AtDraw& d : draws_) EXPECT_EQ(d.draw_params[1], kFullNodeWeight);
}

TEST_F(MeshInstanceDrawTest, TheDetailLevelChoosesThePartsAndALevelPastTheCountDrawsLevelZero) {
  const struct Case {
    uint8_t parts;
    uint16_t levels;
    uint8_t level;
    std::vector<uint32_t> drawn;
  } cases[] = {
      {3, 2, 1, {3, 4, 5}},
      {3, 2, 2, {0, 1, 2}},
      {2, 1, 1, {0, 1}},
      // 200 parts in two levels: the set holds 144 records, and all of level 1 lies past them.
      {200, 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.parts) << " parts, level " << int(c.level));
    const uint32_t entry = Instance(c.parts, c.levels, kShown);
    At<SceneEntry>(entry).level_index = c.level;
    Reset();
    render::MeshInstanceDraw(renderer_, entry, 0);
    EXPECT_EQ(DrawnParts(), c.drawn);
  }
}

TEST_F(MeshInstanceDrawTest, TheKeyComesFromThePassModeTheInstanceAndTheRenderer) {
  Renderer().ambient = Zeroed(16);
  Renderer().map_view_scalar = 2.0f;
  Renderer().batch_draw_param = 3.0f;
  // Key word B as the batch code reads it: the part draw puts its own transform bits (none here,
  // the instance has no node matrices) in place of the instance's bits 3 and 4.
  const struct Case {
    uint32_t mode;
    uint8_t target_mode;
    uint32_t pose_bits;
    uint16_t draw_flags;
    uint32_t key_b;
    float object_param;
  } cases[] = {
      {1, 0, 0, 0, DrawKeyWordB::kPass1, 2.0f},
      {2, 0, 0xFFFFFFFF, 0, 0xE0, 2.0f},
      {0, 1, 0x18, SceneEntryDrawFlags::kBatchDrawParam, DrawKeyWordB::kTargetMode, 3.0f},
      {1, 2, 0x800, 0, DrawKeyWordB::kPass1, 2.0f},  // only target mode 1 counts; bit 11 stays clear
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " target mode " << int(c.target_mode));
    const uint32_t entry = Instance(1, 1, kShown);
    At<SceneEntry>(entry).pose_bits = c.pose_bits;
    At<SceneEntry>(entry).flags2 = c.draw_flags;
    Renderer().target_mode = c.target_mode;
    Reset();
    render::MeshInstanceDraw(renderer_, entry, c.mode);
    ASSERT_EQ(DrawnParts(), (std::vector<uint32_t>{0}));
    const AtDraw& d = draws_[0];
    EXPECT_EQ(d.key_a, render::kMeshInstanceKeyWordA);
    EXPECT_EQ(d.key_b, c.key_b);
    EXPECT_TRUE(d.pixel_shader);
    EXPECT_EQ(float(Renderer().object_param), c.object_param);
    EXPECT_TRUE(d.world_view_pending) << "the instance's constants";
  }
}

// A mesh of two elements: element 0 plain, element 1 skinned over palette slots 1 and 0.
class DrawEntryListTest : public MeshInstanceDrawTest {
 protected:
  void SetUp() override {
    MeshInstanceDrawTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<ElementDesc> e = Contiguous({1, 2});
    e[1].has_palette = true;
    e[1].palette = {1, 0};
    mesh_ = NewMesh(e);
    material_ = render::test::MarkPasses(NewMaterial());
  }
  // An entry of one part drawing the mesh (or the given one) with the materials.
  uint32_t Entry(std::vector<uint32_t> materials = {}, uint32_t mesh = 0) {
    if (materials.empty()) materials = {material_};
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh != 0 ? mesh : mesh_, materials);
    const uint32_t entry = NewEntry(set);
    NewWeightRecord(entry, 2, 2);
    return entry;
  }
  void Draw() {
    Reset();
    render::DrawEntryListDraw(renderer_);
  }
  uint32_t mesh_ = 0, material_ = 0;
};

// The key's word A is the entry's light bits, word B its pose bits, and its ambient record the
// light-sum block that the pass uploads for a key whose bit 0 asks for one. The list's flag byte
// has the pass ask the device first, and the fixture's device answers 0: no pixel shader.
TEST_F(DrawEntryListTest, RecordsAreDrawnInQueueOrderUnderTheirEntrysKey) {
  Renderer().ambient = Zeroed(sizeof(LightingVectors));
  for (uint32_t i = 0; i < 4; ++i) At<orvix::be<float>>(Renderer().ambient + 4 * i) = 1.5f + float(i);
  const uint32_t a = Entry(), b = Entry();
  At<SceneEntry>(a).light_bits = 0x08000404;  // bit 0 clear: the light sum goes up
  // Bit 10 comes from the mesh, bits 3 and 4 are cleared; the vertex key drops bit 1 for a key
  // without a special light.
  At<SceneEntry>(a).pose_bits = 0x0001041F;
  At<SceneEntry>(b).light_bits = 1;
  At<SceneEntry>(b).pose_bits = 0;
  Queue(b, 0, 0, 0);
  Queue(a, 0, 0, 1);
  Queue(b, 0, 0, 1);
  Draw();
  ASSERT_EQ(draws_.size(), 3u);
  const uint32_t entries[] = {b, a, b};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const AtDraw& d = draws_[i];
    EXPECT_TRUE(d.indexed);
    EXPECT_EQ(d.batch, render::MaterialSetRecord(material_, 0));
    EXPECT_EQ(d.key_a, entries[i] == a ? 0x08000404u : 1u);
    EXPECT_EQ(d.key_b, entries[i] == a ? 0x00010005u : 0u);
    EXPECT_FALSE(d.pixel_shader) << "the device was asked";
  }
  EXPECT_EQ(draws_[1].light_sum0, (std::array<float, 4>{1.5f, 2.5f, 3.5f, 4.5f})) << "the ambient record";
  EXPECT_EQ(float(Renderer().cur_opacity), 0.5f) << "the record's fade";
  EXPECT_EQ(Renderer().draw_lists[kDrawListPrePass].count, 3u) << "the list is kept";

  // The mesh's quantised flag sets bit 10.
  R(mesh_).flags = R(mesh_).flags | MeshResourceFlags::kQuantised;
  Draw();
  for (const AtDraw& d : draws_) EXPECT_EQ(d.key_b & DrawKeyWordB::kMeshFlag, DrawKeyWordB::kMeshFlag);
}

TEST_F(DrawEntryListTest, WithoutIndexBufferTheElementsOwnVerticesAreDrawn) {
  const uint32_t plain = NewMesh(Contiguous({1, 2}));
  MeshResourceSetIndexBuffer(plain, 0);
  Sub(plain, 1).first_vertex = 5;
  Queue(Entry({}, plain), 0, 0, 1, kNoBlendSet, 3);
  Draw();
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_FALSE(draws_[0].indexed);
  EXPECT_EQ(draws_[0].first_vertex, 5u);
}

TEST_F(DrawEntryListTest, AnEmptyListDrawsNothing) {
  Draw();
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(StateSets(render::test::kPassMarkState).empty());
  EXPECT_FALSE(AnyConstantPending());
}

TEST_F(DrawEntryListTest, APerLightViewDrawsOnlyTheEntriesItsLightReaches) {
  const uint32_t lit = Entry(), unlit = Entry();
  At<SceneEntry>(lit).pose_bits = 0x10000;  // tells the draws apart by their key
  const uint32_t light = Zeroed(64);
  const uint32_t keys = Zeroed(8);
  At<orvix::be<uint32_t>>(keys + 4) = light;
  At<SceneEntry>(lit).light_count = 1;
  At<SceneEntry>(lit).lights = keys;
  Renderer().render_flags = kPerLightView;
  Renderer().light_list[0] = light;
  Queue(unlit, 0, 0, 0);
  Queue(lit, 0, 0, 0);
  Draw();
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].key_b, 0x10000u) << "the lit entry";
  Renderer().render_flags = 0;
  Draw();
  EXPECT_EQ(draws_.size(), 2u);
}

// Without a bone list the record's node matrix goes, transposed, to the node registers; with one
// the palette's matrices go to the skin registers; an entry drawn without transforms gets neither,
// and damaged indices upload nothing.
TEST_F(DrawEntryListTest, NodeAndBoneMatricesReachTheConstantShadow) {
  const std::array<float, 4> none{0, 0, 0, 0};
  // Node matrix k's elements are 200 + k + i / 100, palette matrix k's 100 + k + i / 100: the
  // transposed row 0 is column 0 (elements 0, 4, 8, 12), a skin row is row 0 (elements 0 to 3).
  auto node = [](float k) { return std::array<float, 4>{200 + k, 200 + k + 0.04f, 200 + k + 0.08f, 200 + k + 0.12f}; };
  auto bone = [](float k) { return std::array<float, 4>{100 + k, 100 + k + 0.01f, 100 + k + 0.02f, 100 + k + 0.03f}; };
  const struct Case {
    const char* name;
    uint8_t node;
    uint8_t element;
    bool no_transform;
    uint8_t first_bone;  // the palette's first slot
    std::array<float, 4> skin0, skin1;  // a node's matrix takes the palette's first slot
  } cases[] = {
      {"node 1", 1, 0, false, 1, node(1), none},
      {"a node past the node matrices", 2, 0, false, 1, none, none},
      {"bones 1 and 0", 0, 1, false, 1, bone(1), bone(0)},
      {"a bone past the palette matrices", 0, 1, false, 9, none, bone(0)},
      {"no transforms", 1, 1, true, 1, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry();
    At<SceneEntry>(entry).flags2 = c.no_transform ? SceneEntryDrawFlags::kNoTransform : 0;
    At<uint8_t>(uint32_t(Sub(mesh_, 1).blob) + kSubMeshBlobHeaderSize) = c.first_bone;
    Renderer().draw_lists[kDrawListPrePass].count = 0;
    Queue(entry, c.node, 0, c.element);
    Draw();
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].skin0, c.skin0);
    EXPECT_EQ(draws_[0].skin1, c.skin1);
    EXPECT_EQ(draws_[0].key_b & DrawKeyWordB::kTransformMask, 0u);
  }
}

TEST_F(DrawEntryListTest, RecordsWithoutPartElementOrMaterialDrawNothingAndTheOthersGoOn) {
  const uint32_t good = Entry();
  const uint32_t no_material = Entry();
  At<MeshPart>(render::MeshPartAddress(At<SceneEntry>(no_material).mesh_set, 0)).element_count = 0;
  const uint32_t no_set = NewEntry(0);
  Queue(good, 0, 0, 0);
  Queue(good, 0, 1, 0);  // no part 1
  Queue(good, 0, 0, 2);  // no element 2
  Queue(no_material, 0, 0, 0);
  Queue(no_set, 0, 0, 0);
  Queue(0, 0, 0, 0);
  Queue(good, 0, 0, 1);
  Draw();
  ASSERT_EQ(draws_.size(), 2u);
  EXPECT_EQ(StateSets(render::test::kPassMarkState).size(), 2u) << "the record without material sets no pass up";
}

TEST_F(DrawEntryListTest, EveryBatchOfTheMaterialIsDrawnAndABlendSetIsBound) {
  using B = BlendRecord;
  R(mesh_).flags = R(mesh_).flags | MeshResourceFlags::kStreamSet;
  AddBlendStreams(mesh_, 2);
  const uint32_t two = render::MaterialSetCreate(2);
  At<render::MaterialSet>(two).count = 1;
  render::test::MarkPasses(two);
  const uint32_t entry = Entry({two});
  const uint32_t pose = At<SceneEntry>(entry).pose;
  render::PoseUnitsReserve(pose, 2);
  At<WeightRecord>(pose).unit_count = 2;
  At<B>(At<WeightRecord>(pose).units) = B{.a = 0, .c = 1};
  At<B>(At<WeightRecord>(pose).units + render::kPoseUnitSize) = B{.c = 1, .weight = 4096};
  Queue(entry, 0, 0, 0, 0);
  Draw();
  ASSERT_EQ(draws_.size(), 2u);
  EXPECT_EQ(draws_[0].batch, render::MaterialSetRecord(two, 0));
  EXPECT_EQ(draws_[1].batch, render::MaterialSetRecord(two, 1));
  EXPECT_EQ(draws_[0].blend_mask, (std::array<float, 4>{kBlendMaskOn, kBlendMaskOff, kBlendMaskOff, kBlendMaskOff}));
  EXPECT_EQ(draws_[0].key_b & DrawKeyWordB::kBlendCountMask, 1u << DrawKeyWordB::kBlendCountShift);
}

}  // namespace
}  // namespace tarn::scene::test
