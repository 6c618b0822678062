// The depth and occlusion part draw as the device sees it at each draw: state 48 per mode and
// element class, state 56 from the first binding (2 for element 0 without one), the alpha-tested
// bracket (states 96 and 100, the batch mode, the sampler-0 stage, the alpha reference), node and
// palette matrices in the constant shadow, a primitive type past the table, and the key's bits.
#include "game/scene/entry_part_draw.h"

#include <algorithm>

#include "game/render/batches/batch_tables.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/pass_mark.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

namespace console = orvix::console;

struct AtDraw {
  uint32_t primitive;
  uint32_t s48, s56, s96, s100;
  uint32_t batch_mode;
  size_t pass_setups;  // before the draw
};
std::vector<AtDraw> g_draws;
uint32_t* g_states = nullptr;
std::vector<render::test::StateCall>* g_state_calls = nullptr;
uint32_t g_batch = 0;

size_t PassSetups() {
  size_t n = 0;
  for (const auto& c : *g_state_calls) n += c.state == render::test::kPassMarkState;
  return n;
}

void OnDraw(console::Register&, console::Register&, console::Register& r4, console::Register&, console::Register&) {
  const uint32_t mode = g_batch == 0 ? 0 : uint32_t(core::GuestRef<render::MaterialRecord>(g_batch).options) & kBatchModeMask;
  g_draws.push_back({r4.u32, g_states[48 / 4], g_states[56 / 4], g_states[96 / 4], g_states[100 / 4], mode,
                     PassSetups()});
}

class EntryPartDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_draws.clear();
    g_states = StateValues();
    g_state_calls = &StateCalls();
    g_batch = render::MaterialSetRecord(Renderer().pass_material, 0);
    render::test::MarkPass(g_batch);
    console::GpuProbeHooks hooks;
    hooks.draw_vertices_alt = &OnDraw;
    render::test::MaterialPassTables::WatchBinds(hooks);
    console::GpuSetProbeHooks(hooks);
    key_ = Zeroed(sizeof(DrawKey));
  }
  void TearDown() override {
    console::GpuSetProbeHooks({});
    SceneDrawTest::TearDown();
  }
  // An entry of one part of the mesh with the materials; skinned: its set has a bone table.
  uint32_t Part(const std::vector<ElementDesc>& elements, const std::vector<uint32_t>& materials, bool skinned,
                uint8_t part_flags = 0) {
    mesh_ = NewMesh(elements);
    const uint32_t set = NewMeshSet(1);
    if (skinned) At<MeshSet>(set).node_table = Zeroed(16);  // only its presence is read
    entry_ = NewEntry(set);
    return SetPart(set, 0, mesh_, materials, part_flags);
  }
  void Draw(uint32_t part, uint32_t mode) {
    g_draws.clear();
    StateCalls().clear();
    render::test::MaterialPassTables::ForgetBinds();
    StateValues()[48 / 4] = 1;
    EntryPartDraw(renderer_, part, entry_, key_, mode, 0);
  }

  uint32_t key_ = 0, mesh_ = 0, entry_ = 0;
};

TEST_F(EntryPartDrawTest, ElementByElementEachModeDrawsItsClasses) {
  const uint32_t plain = NewMaterial({.state56 = 3});
  const uint32_t blended = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 4});
  std::vector<ElementDesc> e = Contiguous({1, 1, 1});
  e[1].material = 1;
  const uint32_t part = Part(e, {plain, blended}, true);
  struct Case {
    uint32_t mode;
    std::vector<uint32_t> s48, s56;  // at each draw
    std::vector<uint32_t> sets48;    // state 48's changes
  };
  const Case cases[] = {
      {PartDrawMode::kOcclusion, {1, 1}, {3, 3}, {}},
      {PartDrawMode::kInsideQuery, {1, 0, 1}, {3, 4, 3}, {0, 1}},
      {PartDrawMode::kPrePass, {1, 1, 1}, {3, 4, 3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Draw(part, c.mode);
    std::vector<uint32_t> s48, s56;
    for (const AtDraw& d : g_draws) {
      s48.push_back(d.s48);
      s56.push_back(d.s56);
      EXPECT_EQ(d.primitive, PrimitiveType::kTriangleList);
    }
    EXPECT_EQ(s48, c.s48);
    EXPECT_EQ(s56, c.s56);
    EXPECT_EQ(StateSets(48), c.sets48);
    EXPECT_EQ(StateValues()[48 / 4], 1u);
    EXPECT_EQ(PassSetups(), c.mode == PartDrawMode::kOcclusion ? 2u : 3u) << "one pass set up per drawn element";
    for (size_t i = 0; i < g_draws.size(); ++i) EXPECT_EQ(g_draws[i].pass_setups, i + 1) << "set up before draw " << i;
  }
}

TEST_F(EntryPartDrawTest, AFadingNodeDrawsNothingOutsideAQuery) {
  const uint32_t part = Part(Contiguous({1, 2}), {NewMaterial({.state56 = 3})}, false);
  Renderer().cur_opacity = 0.5f;
  Draw(part, PartDrawMode::kOcclusion);
  EXPECT_TRUE(g_draws.empty());
  Draw(part, PartDrawMode::kInsideQuery);
  ASSERT_EQ(g_draws.size(), 1u) << "one run of the fading elements";
  EXPECT_EQ(g_draws[0].s48, 0u);
  EXPECT_EQ(StateSets(48), (std::vector<uint32_t>{0, 1}));
}

TEST_F(EntryPartDrawTest, State56OfElementsWithoutBindings) {
  const uint32_t bare = NewMaterial();
  const uint32_t plain = NewMaterial({.state56 = 6});
  std::vector<ElementDesc> e = Contiguous({1, 1, 1});
  e[1].material = 1;
  const uint32_t part = Part(e, {bare, plain}, true);
  Draw(part, PartDrawMode::kOcclusion);
  EXPECT_EQ(StateSets(56), (std::vector<uint32_t>{2, 6})) << "element 0 gives 2; element 2 leaves 6";
  // Merged, a run without a binding takes 2 as its value.
  const uint32_t merged = Part(Contiguous({1, 1}), {bare}, false);
  Draw(merged, PartDrawMode::kOcclusion);
  EXPECT_EQ(StateSets(56), (std::vector<uint32_t>{2}));
}

TEST_F(EntryPartDrawTest, AnAlphaTestedElementIsBracketed) {
  for (const bool skinned : {true, false}) {
    SCOPED_TRACE(skinned ? "element by element" : "merged");
    const uint32_t alpha = NewMaterial({.flags_byte = ElementMaterialFlags::kAlphaTested, .state56 = 3, .state100 = 9});
    AddStage(alpha, 1, 0);
    AddStage(alpha, 0, 3, 0xE4);  // mode 3: only the two filter entries
    const uint32_t part = Part(Contiguous({1}), {alpha}, skinned);
    At<DrawKey>(key_).flag_word = DrawKeyWordB::kTargetMode;
    Draw(part, PartDrawMode::kOcclusion);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].s96, 1u);
    EXPECT_EQ(g_draws[0].s100, 9u);
    EXPECT_EQ(g_draws[0].batch_mode, kBatchModeAlpha);
    EXPECT_EQ(StateSets(96), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(uint32_t(At<render::MaterialRecord>(g_batch).options) & kBatchModeMask, 0u);
    std::vector<render::test::StateCall> samplers;
    for (const auto& c : StateCalls()) {
      if (c.sampler != render::test::kNoSampler) samplers.push_back(c);
    }
    EXPECT_EQ(samplers, (std::vector<render::test::StateCall>{{device_, 388, 0, 7}, {device_, 392, 0, 1}}));
    EXPECT_EQ(Shadow(kVsRegAlphaConst), (std::array<float, 4>{kOpaqueLevel, kOpaqueLevel, kOpaqueLevel, kOpaqueLevel}));
    EXPECT_EQ(uint32_t(At<DrawKey>(key_).flag_word), DrawKeyWordB::kTargetMode) << "the caller's key is not written";
  }
  // Without a stage on sampler 0 nothing is bound; the bracket is the same.
  const uint32_t alpha = NewMaterial({.flags_byte = ElementMaterialFlags::kAlphaTested});
  AddStage(alpha, 2, 0);
  Draw(Part(Contiguous({1}), {alpha}, true), PartDrawMode::kOcclusion);
  for (const auto& c : StateCalls()) EXPECT_EQ(c.sampler, render::test::kNoSampler);
  EXPECT_EQ(StateSets(96), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(StateSets(100), (std::vector<uint32_t>{0}));
}

// A part's node matrix, then an element's palette in its place: the node's matrix is the
// palette's first slot.
TEST_F(EntryPartDrawTest, NodeAndPaletteMatrices) {
  static_assert(kVsRegNodeMatrix == kVsRegSkinMatrices);
  std::vector<ElementDesc> e = Contiguous({1, 1});
  const uint32_t plain = Part(e, {NewMaterial({.state56 = 3})}, true);
  e[0].palette = {1, 5, 0};  // slot 5 is past the two palette matrices
  e[0].has_palette = true;
  const uint32_t part = Part(e, {NewMaterial({.state56 = 3})}, true);
  NewWeightRecord(entry_, 2, 3);
  const WeightRecord& w = At<WeightRecord>(At<SceneEntry>(entry_).pose);
  auto matrix = [&](uint32_t at, uint32_t row, uint32_t column) {
    return float(At<orvix::be<float>>(at + 16 * row + 4 * column));
  };
  Renderer().cur_node[0] = 2;
  Draw(plain, PartDrawMode::kOcclusion);
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Shadow(kVsRegNodeMatrix + c)[r], matrix(w.part_matrices + 128, r, c));
  }
  Draw(part, PartDrawMode::kOcclusion);
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + row)[i], matrix(w.node_matrices + 64, row, i)) << "slot 1";
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + 3 + row)[i], 0.0f) << "slot 5 is not uploaded";
      EXPECT_EQ(Shadow(kVsRegSkinMatrices + 6 + row)[i], matrix(w.node_matrices, row, i)) << "slot 0";
    }
  }

  // A node past the node matrices, and the no-transform flag, upload no node matrix.
  for (const bool no_transform : {false, true}) {
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    Renderer().cur_node[0] = no_transform ? 0 : 3;
    At<SceneEntry>(entry_).flags2 = no_transform ? SceneEntryDrawFlags::kNoTransform : 0;
    Draw(no_transform ? part : plain, PartDrawMode::kOcclusion);
    EXPECT_EQ(Shadow(kVsRegNodeMatrix), (std::array<float, 4>{})) << (no_transform ? "merged: no palette" : "");
  }
}

// A palette longer than the registers' slots uploads its first twelve: the registers past them
// hold the bound programs' literal constants.
TEST_F(EntryPartDrawTest, APaletteUploadsNoMoreSlotsThanTheRegistersHold) {
  std::vector<ElementDesc> e = Contiguous({1});
  e[0].palette.assign(kSkinPaletteSlots + 1, 1);
  e[0].palette.front() = 0;
  e[0].has_palette = true;
  const uint32_t part = Part(e, {NewMaterial({.state56 = 3})}, true);
  NewWeightRecord(entry_, 2, 3);
  const WeightRecord& w = At<WeightRecord>(At<SceneEntry>(entry_).pose);
  static uint32_t palette_end = 0;  // one past the last register a palette upload wrote
  palette_end = 0;
  orvix::console::GpuProbeHooks hooks;
  hooks.vertex_shader_constants = [](orvix::console::Register&, orvix::console::Register& first,
                                     orvix::console::Register&, orvix::console::Register& count) {
    if (first.u32 >= kVsRegSkinMatrices) palette_end = std::max(palette_end, first.u32 + count.u32);
  };
  orvix::console::GpuSetProbeHooks(hooks);
  Draw(part, PartDrawMode::kOcclusion);
  orvix::console::GpuSetProbeHooks({});
  EXPECT_EQ(palette_end, kVsRegSkinMatrices + kMatrixRows3 * kSkinPaletteSlots);
  const uint32_t last = kVsRegSkinMatrices + kMatrixRows3 * (kSkinPaletteSlots - 1);
  EXPECT_EQ(Shadow(kVsRegSkinMatrices)[0], float(At<orvix::be<float>>(w.node_matrices))) << "the first slot";
  EXPECT_EQ(Shadow(last)[0], float(At<orvix::be<float>>(w.node_matrices + 64))) << "the twelfth";
}

TEST_F(EntryPartDrawTest, APrimitiveTypePastTheTableDrawsNothing) {
  std::vector<ElementDesc> e = Contiguous({1, 1, 1});
  e[1].primitive_type = 200;
  e[2].primitive_type = PrimitiveType::kTriangleStrip;
  const uint32_t part = Part(e, {NewMaterial({.state56 = 3})}, true);
  orvix::test::LogCapture log;
  Draw(part, PartDrawMode::kOcclusion);
  Draw(part, PartDrawMode::kOcclusion);
  ASSERT_EQ(g_draws.size(), 2u);
  EXPECT_EQ(g_draws[1].primitive, PrimitiveType::kTriangleStrip);
  EXPECT_EQ(log.Count("is not drawn"), 1u) << "logged once";
}

TEST_F(EntryPartDrawTest, WithoutAPassMaterialNothingIsDrawnAndStatesComeBack) {
  Renderer().pass_material = 0;
  g_batch = 0;
  const uint32_t blended = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 4});
  std::vector<ElementDesc> e = Contiguous({1, 1});
  e[1].material = 1;
  const uint32_t part = Part(e, {NewMaterial({.state56 = 3}), blended}, false);
  Draw(part, PartDrawMode::kInsideQuery);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(StateSets(48), (std::vector<uint32_t>{0, 1}));
  for (const uint32_t kind : {render::kVertexShaderTable, render::kPixelShaderTable}) {
    EXPECT_EQ(At<render::ShaderKeyTable>(*render::g_batch_tables[kind]).count, 0u) << "no pass set up";
  }
}

TEST_F(EntryPartDrawTest, TheMeshFlagGoesIntoTheKeyCopyOnly) {
  const uint32_t part = Part(Contiguous({1}), {NewMaterial({.state56 = 3})}, false);
  R(mesh_).flags = MeshResourceFlags::kQuantised;
  At<DrawKey>(key_).flag_word = DrawKeyWordB::kTransformMask;
  Draw(part, PartDrawMode::kOcclusion);
  EXPECT_EQ(uint32_t(At<DrawKey>(key_).flag_word), DrawKeyWordB::kTransformMask);
  ASSERT_EQ(g_draws.size(), 1u);
  const uint32_t bound = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable).word1;
  EXPECT_EQ(bound & DrawKeyWordB::kMeshFlag, DrawKeyWordB::kMeshFlag) << "the pass reads the copy";
}

// The merged runs add the elements that follow one on its slot at once: they draw as the same
// elements each on a slot of its own that holds the same material, to the ring's words.
TEST_F(EntryPartDrawTest, ElementsSharingASlotDrawAsOnSlotsOfTheirOwn) {
  const uint32_t plain = NewMaterial(), bound3 = NewMaterial({.state56 = 3}), bound5 = NewMaterial({.state56 = 5});
  const uint32_t blended = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .state56 = 4});
  const uint32_t alpha = NewMaterial({.flags_byte = ElementMaterialFlags::kAlphaTested, .state56 = 3});
  // Slot 3 holds no material: the default's. The runs of seven and five on one slot are added four
  // at a time, one ending inside a four and one just after it.
  const std::vector<uint8_t> slots = {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 2, 2, 2, 2, 2, 3, 3};
  const std::vector<uint16_t> counts = {1, 2, 3, 1, 2, 4, 1, 1, 2, 1, 3, 1, 2, 1, 1, 2, 1};
  struct Case {
    const char* name;
    std::array<uint32_t, 3> materials;  // of slots 0 to 2
    bool fading;
  };
  const Case cases[] = {
      {"plain, without and with bindings", {plain, bound3, plain}, false},
      {"bindings that change", {bound3, bound5, bound3}, false},
      {"blended among plain", {blended, bound3, blended}, false},
      {"alpha-tested, drawn alone", {alpha, plain, alpha}, false},
      {"fading: all blended", {bound3, bound5, plain}, true},
  };
  const uint32_t part = Part(Contiguous(counts), std::vector<uint32_t>(slots.size(), plain), false);
  struct Drawn {
    std::vector<uint32_t> words;  // of the ring
    std::vector<uint32_t> s48, s56;
    size_t pass_setups;
    bool operator==(const Drawn&) const = default;
  };
  // The part's elements on the slots, its table of materials as given.
  const auto draw = [&](const std::vector<uint8_t>& on, const std::vector<uint32_t>& materials, uint32_t mode) {
    for (size_t i = 0; i < on.size(); ++i) {
      At<SubMesh>(SubMeshAddress(mesh_, uint32_t(i))).object_slot = on[i];
      At<orvix::be<uint32_t>>(At<MeshPart>(part).elements + 4 * uint32_t(i)) = materials[i];
    }
    const uint32_t from = console::GpuRingWriteIndex(device_);
    Draw(part, mode);
    Drawn d{gpu_->RingWords(from, console::GpuRingWriteIndex(device_)), {}, {}, PassSetups()};
    for (const AtDraw& a : g_draws) {
      d.s48.push_back(a.s48);
      d.s56.push_back(a.s56);
    }
    return d;
  };
  std::vector<uint8_t> own(slots.size());
  for (size_t i = 0; i < own.size(); ++i) own[i] = uint8_t(i);
  for (const Case& c : cases) {
    Renderer().cur_opacity = c.fading ? 0.5f : 1.0f;
    std::vector<uint32_t> by_slot(slots.size(), 0), by_element(slots.size(), 0);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (i < c.materials.size()) by_slot[i] = c.materials[i];
      if (slots[i] < c.materials.size()) by_element[i] = c.materials[slots[i]];
    }
    for (const uint32_t mode : {PartDrawMode::kOcclusion, PartDrawMode::kInsideQuery, PartDrawMode::kPrePass}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      // Drawn once first, so that both are drawn from the same device state.
      draw(slots, by_slot, mode);
      const Drawn shared = draw(slots, by_slot, mode);
      EXPECT_EQ(shared, draw(own, by_element, mode));
      if (mode == PartDrawMode::kOcclusion && !c.fading) {
        EXPECT_FALSE(shared.words.empty());
      }
    }
  }
}

}  // namespace
}  // namespace tarn::scene::test
