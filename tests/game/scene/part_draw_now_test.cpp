// The immediate part draw and the special element draw as the device sees them at each draw: the
// render object whose pass was set up, the key of the shaders it bound, the node and skin matrices
// in the constant shadow and the depth of state 96's save stack; and the records queued and
// marked instead of or besides the draws.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "game/app/world_record.h"
#include "game/math/matrix_point.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/part_slot_array.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/materials/program_cache.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/part_draw_now.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/rigid_entry_draw.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/node_weight_factor.h"
#include "game/scene/object_light_gathering.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/lights/light_slots.h"
#include "game/render/object_light_links.h"
#include "game/scene/rigid_entry_depth_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/pass_mark.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

// Runs the immediate part draw, the special element draw and the rigid entry draw against a probed
// device, and compares a snapshot taken inside each draw call with the expected order and state.
// Draw hooks forward to the running fixture, which stores one AtDraw per call; queued and marked
// records are read from the renderer afterwards. Materials stamp their passes into a device state,
// so a draw can be traced to the pass behind it. Clear must run before each draw under test.
// RigidEntryDrawTest extends the fixture with entries of several nodes and variants.
constexpr uint32_t kState96 = 96;

// What one draw met at the device.
struct AtDraw {
  bool indexed;
  uint32_t primitive;
  uint32_t first;  // first vertex of a plain draw, base vertex of an indexed one
  uint32_t batch;  // the pass record set up last, by its mark
  uint32_t key_a, key_b;  // of the vertex shader bound
  render::ShaderKey pixel;  // of the pixel shader bound
  uint8_t element;  // the renderer's current-record element byte
  // Depth of the save stack while the draw runs: 1 inside the save and restore bracket, 0 outside
  // it.
  uint32_t saved_96;
  // The two skin rows are the first registers of two matrix slots that lie three registers apart.
  std::array<float, 4> skin0_row0, skin1_row0, draw_params;
  uint8_t node, part;
  float world_view01;  // of the renderer's world_view
};

class PartDrawNowTest;
// The hooks are lambdas without captures, so they reach the fixture through this pointer. It is
// set before the hooks are installed and cleared after they are removed.
PartDrawNowTest* g_test = nullptr;

class PartDrawNowTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    // This may fail fatally, and then the rest of the setup must not run, hence the second check
    // below.
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    // This hook stands for indexed draws and the next one for plain draws. In both, r4 carries the
    // primitive type and r5 the value kept as first.
    hooks.draw_vertices_alt = [](Register&, Register&, Register& r4, Register& r5, Register&) {
      g_test->AtDrawRecord(true, uint32_t(r4.u64), uint32_t(r5.u64));
    };
    hooks.draw_vertices = [](Register&, Register&, Register& r4, Register& r5, Register&) {
      g_test->AtDrawRecord(false, uint32_t(r4.u64), uint32_t(r5.u64));
    };
    render::test::MaterialPassTables::WatchBinds(hooks);
    orvix::console::GpuSetProbeHooks(hooks);
    key_ = Zeroed(sizeof(DrawKey));
    plain_ = NewMaterial();
    translucent_ = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
    special_ = NewMaterial({.flags_byte = ElementMaterialFlags::kSpecial});
    both_ = NewMaterial({.flags_byte = ElementMaterialFlags::kSpecial | ElementMaterialFlags::kBlended});
    // Bucket 2 is where the tests expect translucent records that no option or entry flag sends
    // elsewhere.
    Renderer().default_bucket = 2;
  }
  // The hooks go first, so no draw made during the base teardown can call into a fixture that is
  // being dismantled.
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  // Runs inside the draw call, so it reads the state, constants and current-node bytes as that
  // draw meets them; afterwards the bracket is closed and later elements have overwritten the
  // rest.
  void AtDrawRecord(bool indexed, uint32_t primitive, uint32_t first) {
    AtDraw d{};
    d.indexed = indexed;
    d.primitive = primitive;
    d.first = first;
    // State numbers go up in fours while the value array is indexed by word, so a state is divided
    // by 4; state 96 is word 24.
    d.batch = StateValues()[render::test::kPassMarkState / 4];
    const render::ShaderKey vertex = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable);
    d.key_a = vertex.word0;
    d.key_b = vertex.word1;
    d.pixel = render::test::MaterialPassTables::BoundKey(render::kPixelShaderTable);
    d.element = Renderer().cur_node[2];
    d.node = Renderer().cur_node[0];
    d.part = Renderer().cur_node[1];
    d.draw_params = Shadow(kVsRegDrawParams);
    d.world_view01 = Renderer().world_view.m[0][1];
    d.saved_96 = Record().save_stacks[kState96].count;
    d.skin0_row0 = Shadow(kVsRegSkinMatrices);
    d.skin1_row0 = Shadow(kVsRegSkinMatrices + 3);
    draws_.push_back(d);
  }
  // Drops what earlier draws left behind. Zeroing the constants matters most: the matrix test
  // reads a 0 in a skin register as "not written", which an old upload would spoil.
  void Clear() {
    draws_.clear();
    StateCalls().clear();
    render::test::MaterialPassTables::ForgetBinds();
    StateValues()[render::test::kPassMarkState / 4] = 0;
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    // Setting the counts to 0 empties the lists but keeps their storage for the next draw.
    for (core::ShortArray& l : Renderer().draw_lists) l.count = 0;
    MarkedList(Renderer()).count = 0;
    for (auto& c : Renderer().mark_counters) c = 0u;
  }
  // The entry of one part of a mesh of the elements and the materials.
  uint32_t Part(const std::vector<ElementDesc>& elements, const std::vector<uint32_t>& materials, uint32_t* entry,
                uint32_t mesh_flags = 0, uint32_t entry_flags = 0) {
    const uint32_t mesh = NewMesh(elements, mesh_flags);
    const uint32_t set = NewMeshSet(1);
    const uint32_t part = SetPart(set, 0, mesh, materials);
    *entry = NewEntry(set, entry_flags);
    // Kept so a test can edit the mesh, or pass it to the special draw, after the part has been
    // built.
    mesh_ = mesh;
    return part;
  }
  // The renderer's current-node bytes and the key are not touched by Clear, so a test sets those
  // before calling this.
  void DrawNow(uint32_t part, uint32_t entry) {
    Clear();
    PartDrawNow(renderer_, part, entry, key_, 0, 0);
  }
  std::vector<uint8_t> DrawnElements() const {
    std::vector<uint8_t> out;
    for (const AtDraw& d : draws_) out.push_back(d.element);
    return out;
  }
  // (list, element) of every queued record, list by list.
  std::vector<std::pair<uint32_t, uint8_t>> Queued() {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (uint32_t l = 0; l < render::kDrawListCount; ++l) {
      const core::ShortArray& a = Renderer().draw_lists[l];
      // Records lie 24 bytes apart, so record i of a list starts at data + 24 * i.
      for (uint32_t i = 0; i < a.count; ++i) out.push_back({l, At<DrawRecord>(a.data + 24 * i).element});
    }
    return out;
  }
  static uint32_t Pass0(uint32_t material) { return render::MaterialSetRecord(material, 0); }
  // Every material of these tests marks its passes.
  static uint32_t NewMaterial(const MaterialDesc& d = {}) { return render::test::MarkPasses(SceneDrawBuilder::NewMaterial(d)); }
  // Whether the batch list set a pass up: the pass looks its shaders up in the tables.
  bool AnyPassSetUp() {
    return At<render::ShaderKeyTable>(*render::g_batch_tables[render::kVertexShaderTable]).count != 0 ||
           At<render::ShaderKeyTable>(*render::g_batch_tables[render::kPixelShaderTable]).count != 0;
  }

  std::vector<AtDraw> draws_;
  uint32_t key_ = 0, mesh_ = 0;
  uint32_t plain_ = 0, translucent_ = 0, special_ = 0, both_ = 0;
};

TEST_F(PartDrawNowTest, TranslucentElementsAreQueuedUnlessTheKeyForcesThemAndSpecialOnesAreDrawn) {
  const uint32_t to_a = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
  // With both options set, list 3 (option A) wins over list 4. The next material has option B
  // alone and lands in list 4.
  At<render::MaterialRecord>(Pass0(to_a)).options = DrawListOptions::kDrawListA | DrawListOptions::kDrawListB;
  const uint32_t to_b = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
  At<render::MaterialRecord>(Pass0(to_b)).options = DrawListOptions::kDrawListB;
  // Elements: plain, translucent, special, both, empty, translucent to lists 3 and 4.
  std::vector<ElementDesc> elements = Contiguous({1, 2, 1, 1, 0, 1, 1});
  const std::vector<uint8_t> slots = {0, 1, 2, 3, 1, 4, 5};
  // Element 4 has no primitives and shares the translucent slot. It must appear neither among the
  // drawn nor among the queued elements.
  for (size_t i = 0; i < slots.size(); ++i) elements[i].material = slots[i];
  const std::vector<uint32_t> materials = {plain_, translucent_, special_, both_, to_a, to_b};
  const struct Case {
    const char* name;
    uint32_t entry_flags;
    uint32_t key_a;
    uint8_t key_flags;
    std::vector<uint8_t> drawn;
    std::vector<std::pair<uint32_t, uint8_t>> queued;
  } cases[] = {
      {"queued to the default bucket and the lists of the options", 0, 0, 0, {0, 2, 3}, {{2, 1}, {3, 5}, {4, 6}}},
      {"entry flag 0x4: list 5 after the option lists", kDrawListEntryFlag, 0, 0, {0, 2, 3}, {{3, 5}, {4, 6}, {5, 1}}},
      {"key flag 0x80 forces every draw", 0, 0, DrawKeyFlags::kImmediate, {0, 1, 2, 3, 5, 6}, {}},
      {"key word A 0x40000000 forces every draw", 0, render::DrawKeyBits::kALightsPerPixel, 0, {0, 1, 2, 3, 5, 6}, {}},
  };
  // In the first row element 1 goes to the default bucket 2, while 5 and 6 follow their options to
  // lists 3 and 4. Element 3 is both special and blended and is drawn, so special decides first.
  // With the entry flag, element 1 moves to list 5 and the option lists still take 5 and 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t entry = 0;
    const uint32_t part = Part(elements, materials, &entry, 0, c.entry_flags);
    At<DrawKey>(key_).state_word = c.key_a;
    At<DrawKey>(key_).flag_byte = c.key_flags;
    // 0.375 is exact in binary, so the records can be compared for equality.
    Renderer().cur_opacity = 0.375f;
    DrawNow(part, entry);
    EXPECT_EQ(DrawnElements(), c.drawn);
    EXPECT_EQ(Queued(), c.queued);
    // Checks the contents of the records too: each must carry the index range of its own element,
    // not of its position in the list.
    for (const auto& [list, element] : c.queued) {
      const core::ShortArray& a = Renderer().draw_lists[list];
      for (uint32_t i = 0; i < a.count; ++i) {
        const DrawRecord& d = At<DrawRecord>(a.data + 24 * i);
        EXPECT_EQ(uint32_t(d.entry), entry);
        EXPECT_EQ(float(d.opacity), 0.375f) << "the renderer's current opacity";
        EXPECT_EQ(uint32_t(d.first_index), uint32_t(elements[d.element].first_index));
        EXPECT_EQ(uint16_t(d.primitive_count), elements[d.element].primitive_count);
      }
    }
    EXPECT_EQ(Renderer().cur_node[2], 6u) << "the last element's index";
  }
  At<DrawKey>(key_) = DrawKey{};
}

TEST_F(PartDrawNowTest, SpecialElementsDrawInsideTheirStateNinetySixBracket) {
  // A special material without passes: its element opens and closes the bracket but has nothing to
  // draw.
  const uint32_t no_passes = render::MaterialSetCreate(0);
  At<render::MaterialSet>(no_passes).flags_byte = ElementMaterialFlags::kSpecial;
  std::vector<ElementDesc> elements = Contiguous({1, 1, 1, 1});
  elements[1].material = 1;
  elements[2].material = 2;
  elements[3].material = 3;
  uint32_t entry = 0;
  const uint32_t part = Part(elements, {plain_, special_, both_, no_passes}, &entry);
  // The value in force before the draw is what each restore has to write back, so 7 is the number
  // looked for in the state calls.
  StateValues()[kState96 / 4] = 7;
  DrawNow(part, entry);
  // Four elements give three draws, since the last one has no pass.
  ASSERT_EQ(draws_.size(), 3u);
  EXPECT_EQ(draws_[0].saved_96, 0u) << "a plain element draws without the bracket";
  EXPECT_EQ(draws_[1].saved_96, 1u);
  EXPECT_EQ(draws_[2].saved_96, 1u);
  // The stack is back at depth 0, so saves and restores were paired even for the element that drew
  // nothing.
  EXPECT_EQ(uint32_t(Record().save_stacks[kState96].count), 0u);
  // One restore per special element, the element without passes among them.
  EXPECT_EQ(StateSets(kState96), (std::vector<uint32_t>{7, 7, 7}));
}

TEST_F(PartDrawNowTest, AMarkedEntryRecordsEveryNonEmptyElementWhetherDrawnOrQueued) {
  std::vector<ElementDesc> elements = Contiguous({1, 0, 2, 1});
  elements[2].material = 1;
  // Kinds 1 and 3 are the two ends of the counter range; a counter chosen one too high or too low
  // would show at one of them.
  for (const uint8_t kind : {uint8_t(1), uint8_t(3)}) {
    SCOPED_TRACE(int(kind));
    uint32_t entry = 0;
    const uint32_t part = Part(elements, {plain_, translucent_}, &entry);
    At<SceneEntry>(entry).byte95 = kind;
    // Node 4, part 6 and set 0xFF are planted values that do not describe this one-part set.
    // Finding them in the records shows that they are copied from the renderer's current-node
    // bytes.
    Renderer().cur_node[0] = 4;
    Renderer().cur_node[1] = 6;
    Renderer().cur_node[3] = 0xFF;
    Renderer().object_param = 0.75f;
    DrawNow(part, entry);
    const core::ShortArray& marked = MarkedList(Renderer());
    // Element 1 is empty and leaves no record. Element 2 is queued instead of drawn and is
    // recorded all the same, with its own material.
    ASSERT_EQ(uint16_t(marked.count), 3u);
    const uint8_t expect_elements[] = {0, 2, 3};
    const uint32_t expect_objects[] = {plain_, translucent_, plain_};
    for (uint32_t i = 0; i < 3; ++i) {
      const MarkedRecord& m = At<MarkedRecord>(marked.data + 24 * i);
      EXPECT_EQ(uint32_t(m.entry), entry);
      EXPECT_EQ(m.node, 4);
      EXPECT_EQ(m.part, 6);
      EXPECT_EQ(m.element, expect_elements[i]);
      EXPECT_EQ(m.blend_set, 0xFF);
      EXPECT_EQ(uint32_t(m.first_index), uint32_t(elements[expect_elements[i]].first_index));
      EXPECT_EQ(uint16_t(m.primitive_count), elements[expect_elements[i]].primitive_count);
      EXPECT_EQ(float(m.object_param), 0.75f);
      EXPECT_EQ(uint32_t(m.render_object), expect_objects[i]);
    }
    // Kind k is counted in counter k - 1, once per record, so kind 3 puts 3 into the last of the
    // three and leaves the others at 0.
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(uint32_t(Renderer().mark_counters[k - 1]), k == kind ? 3u : 0u);
    EXPECT_EQ(DrawnElements(), (std::vector<uint8_t>{0, 3}));
    EXPECT_EQ(Queued().size(), 1u);
  }
}

TEST_F(PartDrawNowTest, AMarkKindPastTheCountersIsRecordedButCountedNowhere) {
  uint32_t entry = 0;
  const uint32_t part = Part(Contiguous({1}), {plain_}, &entry);
  // Kinds 1 to 3 use counters 0 to 2, so 4 would need counter 3, which lies past them. The record
  // is still appended and the log names the kind once.
  At<SceneEntry>(entry).byte95 = 4;
  orvix::test::LogCapture log;
  DrawNow(part, entry);
  EXPECT_EQ(uint16_t(MarkedList(Renderer()).count), 1u);
  for (const auto& c : Renderer().mark_counters) EXPECT_EQ(uint32_t(c), 0u);
  EXPECT_EQ(uint16_t(Renderer().ptr_array_objects_a.count), 0u) << "nothing past the counters is written";
  EXPECT_EQ(log.Count("mark kind 4"), 1u);
}

TEST_F(PartDrawNowTest, TheMatricesAndTransformBitsFollowThePaletteTheNodeAndTheNoTransformFlag) {
  const uint32_t b = DrawKeyWordB::kTransformMask;
  const struct Case {
    const char* name;
    bool has_palette;
    std::vector<uint8_t> palette;
    uint8_t node;
    uint16_t flags2;
    uint32_t bits;
    bool node_matrix;  // the first slot holds the node's matrix, transposed
    float skin0, skin1;  // first elements of the two slots' registers; 0 = not written
  } cases[] = {
      {"one bone", true, {2}, 0, 0, DrawKeyWordB::kOneMatrix, false, 102.0f, 0},
      {"two bones", true, {2, 0}, 0, 0, DrawKeyWordB::kPaletteMatrices, false, 102.0f, 100.0f},
      {"no bones", true, {}, 0, 0, DrawKeyWordB::kOneMatrix, false, 0, 0},
      {"a slot past the palette matrices", true, {9, 1}, 0, 0, DrawKeyWordB::kPaletteMatrices, false, 0, 101.0f},
      {"node 1 of 2: its matrix transposed", false, {}, 1, 0, DrawKeyWordB::kOneMatrix, true, 201.0f, 0},
      {"node 2 of 2: none", false, {}, 2, 0, 0, false, 0, 0},
      {"no transform", true, {2}, 0, SceneEntryDrawFlags::kNoTransform, 0, false, 0, 0},
      {"no transform, node", false, {}, 1, SceneEntryDrawFlags::kNoTransform, 0, false, 0, 0},
  };
  // The node's matrix and the first skin slot share their registers, which lets the skin0 column
  // check both.
  static_assert(kVsRegNodeMatrix == kVsRegSkinMatrices);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ElementDesc> elements = Contiguous({1});
    elements[0].has_palette = c.has_palette;
    elements[0].palette = c.palette;
    uint32_t entry = 0;
    const uint32_t part = Part(elements, {plain_}, &entry);
    // The record has three palette matrices, whose first elements are 100, 101 and 102, and two
    // node matrices, starting at 200 and 201. Palette {2, 0} thus gives 102 and 100. In {9, 1}
    // index 9 is past the three, so its slot stays unwritten while the second still gets 101. Node
    // 2 is past the two and gets no matrix and no transform bits.
    NewWeightRecord(entry, 3, 2);
    At<SceneEntry>(entry).flags2 = c.flags2;
    Renderer().cur_node[0] = c.node;
    // Every transform bit is set in the caller's key, so a draw that merely added its own bits
    // would show too many of them below.
    At<DrawKey>(key_).flag_word = b;  // the caller's bits give way
    DrawNow(part, entry);
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].key_b & b, c.bits);
    EXPECT_EQ(draws_[0].skin0_row0[0], c.skin0);
    EXPECT_EQ(draws_[0].skin1_row0[0], c.skin1);
    if (c.node_matrix) {
      // The transpose's first row: the matrix's first column.
      EXPECT_EQ(draws_[0].skin0_row0, (std::array<float, 4>{201.0f, 201.04f, 201.08f, 201.12f}));
    }
    // The draw changes a copy of the key. The caller can use the same key for its next part.
    EXPECT_EQ(uint32_t(At<DrawKey>(key_).flag_word), b) << "the caller's key stays";
  }
  At<DrawKey>(key_) = DrawKey{};
}

TEST_F(PartDrawNowTest, TheLocalKeyTakesTheMeshFlags) {
  const struct Case {
    uint32_t mesh_flags;
    uint32_t a_bits, b_bits;
  } cases[] = {
      {0, DrawKeyWordA::kEntryDeclaration, 0},
      {MeshResourceFlags::kLayoutAlternate, 0, 0},
      {MeshResourceFlags::kQuantised, DrawKeyWordA::kEntryDeclaration, DrawKeyWordB::kMeshFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh_flags);
    uint32_t entry = 0;
    const uint32_t part = Part(Contiguous({1}), {plain_}, &entry, c.mesh_flags);
    // These bits come from the caller. The ambient bit and 0x1 must pass through, while kMeshFlag
    // has to be replaced by what the mesh says: it is planted in each row but expected for the
    // quantised mesh alone.
    At<DrawKey>(key_).state_word = kAmbientKeyBit;
    At<DrawKey>(key_).flag_word = DrawKeyWordB::kMeshFlag | 0x1;
    DrawNow(part, entry);
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].key_a, kAmbientKeyBit | c.a_bits);
    // The transform bits are masked out because they depend on the palette and the node, which are
    // not the subject here.
    EXPECT_EQ(draws_[0].key_b & ~DrawKeyWordB::kTransformMask, 0x1u | c.b_bits);
    EXPECT_EQ(uint32_t(At<DrawKey>(key_).state_word), kAmbientKeyBit);
  }
  At<DrawKey>(key_) = DrawKey{};
}

TEST_F(PartDrawNowTest, EveryPassIsDrawnAndASlotPastTheObjectsFallsBackToTheDefault) {
  const uint32_t two = render::test::MarkPasses(render::MaterialSetCreate(2));
  std::vector<ElementDesc> elements = Contiguous({1, 1});
  elements[0].material = 0;
  elements[1].material = 7;  // past the part's one object
  // The default set is a global, so its value is kept and put back at the end of the test.
  const uint32_t saved = *render::g_default_material_set;
  const uint32_t fallback = NewMaterial();
  *render::g_default_material_set = fallback;
  uint32_t entry = 0;
  const uint32_t part = Part(elements, {two}, &entry);
  DrawNow(part, entry);
  // Element 0 draws once for each of its two passes and element 1 once with the fallback's single
  // pass, which makes three.
  ASSERT_EQ(draws_.size(), 3u);
  EXPECT_EQ(draws_[0].batch, render::MaterialSetRecord(two, 0));
  EXPECT_EQ(draws_[1].batch, render::MaterialSetRecord(two, 1));
  EXPECT_EQ(draws_[2].batch, Pass0(fallback));
  EXPECT_EQ(draws_[2].element, 1u);
  // Without a default object the element is left out.
  *render::g_default_material_set = 0;
  DrawNow(part, entry);
  // With no default set, element 1 disappears while element 0 still draws both its passes; the
  // missing material does not end the loop.
  EXPECT_EQ(DrawnElements(), (std::vector<uint8_t>{0, 0}));
  *render::g_default_material_set = saved;
}

TEST_F(PartDrawNowTest, APerLightViewSetsTheBlendStatesAfterEachBatchPass) {
  uint32_t entry = 0;
  const uint32_t part = Part(Contiguous({1, 1}), {plain_}, &entry);
  for (const bool per_light : {false, true}) {
    SCOPED_TRACE(per_light);
    Renderer().render_flags = per_light ? kPerLightView : 0u;
    DrawNow(part, entry);
    EXPECT_EQ(draws_.size(), 2u);
    // Two elements with one pass each mean two settings per state. A view that is not per light
    // must leave these states alone.
    const std::vector<uint32_t> once = per_light ? std::vector<uint32_t>{1, 1} : std::vector<uint32_t>{};
    EXPECT_EQ(StateSets(60), once);
    EXPECT_EQ(StateSets(72), once);
    EXPECT_EQ(StateSets(76), once);
    // For each element the toggled state goes to 0 and then to 1, so two elements give 0, 1, 0, 1.
    EXPECT_EQ(StateSets(render::kStateToggled), per_light ? (std::vector<uint32_t>{0, 1, 0, 1}) : std::vector<uint32_t>{});
  }
}

TEST_F(PartDrawNowTest, AMeshWithoutIndicesDrawsFromItsFirstVertex) {
  std::vector<ElementDesc> elements = Contiguous({2});
  uint32_t entry = 0;
  const uint32_t part = Part(elements, {plain_}, &entry);
  // First vertex 5 and first index 9 differ, so the plain draw below shows which of the two it
  // starts from.
  Sub(mesh_, 0).first_vertex = 5;
  Sub(mesh_, 0).first_index = 9;
  DrawNow(part, entry);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_TRUE(draws_[0].indexed);
  EXPECT_EQ(draws_[0].first, 0u) << "indexed draws have base vertex 0";
  // Taking the index buffer away is what switches the same mesh to the plain draw, which starts at
  // vertex 5.
  R(mesh_).index_buffer = 0;
  DrawNow(part, entry);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_FALSE(draws_[0].indexed);
  EXPECT_EQ(draws_[0].primitive, uint32_t(PrimitiveType::kTriangleList));
  EXPECT_EQ(draws_[0].first, 5u);
}

TEST_F(PartDrawNowTest, ASpecialElementDrawsAloneUnderALocalKey) {
  std::vector<ElementDesc> elements = Contiguous({1, 3});
  elements[1].has_palette = true;
  elements[1].palette = {1, 2};
  uint32_t entry = 0;
  Part(elements, {both_}, &entry);
  NewWeightRecord(entry, 3, 2);
  // The state's current value, which the bracket must write back: 3 is expected exactly once per
  // call, with or without passes.
  StateValues()[kState96 / 4] = 3;
  At<DrawKey>(key_).state_word = 0x10;
  At<DrawKey>(key_).flag_word = 0x1;
  // The special draw is called directly here, not through DrawNow, so the recorders have to be
  // cleared by hand before each call.
  Clear();
  // The element is given by its address and the material by itself, so element 1 is drawn alone
  // and element 0 stays out. Its palette {1, 2} puts the matrices starting with 101 and 102 into
  // the two skin slots.
  SpecialPartDraw(renderer_, entry, mesh_, both_, SubMeshAddress(mesh_, 1), key_, 0, 0);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].batch, Pass0(both_));
  EXPECT_EQ(draws_[0].saved_96, 1u);
  // The shader key drops word A's 0x400 under the palette's blend bits; element 0 below keeps it.
  EXPECT_EQ(draws_[0].key_a, 0x10u);
  EXPECT_EQ(draws_[0].key_b, 0x1u | DrawKeyWordB::kPaletteMatrices);
  EXPECT_EQ(draws_[0].skin0_row0[0], 101.0f);
  EXPECT_EQ(draws_[0].skin1_row0[0], 102.0f);
  EXPECT_EQ(StateSets(kState96), (std::vector<uint32_t>{3}));
  EXPECT_EQ(uint32_t(Record().save_stacks[kState96].count), 0u);
  EXPECT_EQ(uint32_t(At<DrawKey>(key_).state_word), 0x10u);
  EXPECT_EQ(uint32_t(At<DrawKey>(key_).flag_word), 0x1u);
  // The material is blended as well as special, yet nothing is queued: this call draws at once and
  // leaves no record.
  EXPECT_TRUE(Queued().empty());
  Clear();
  SpecialPartDraw(renderer_, entry, mesh_, both_, SubMeshAddress(mesh_, 0), key_, 0, 0);
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].key_a, 0x10u | DrawKeyWordA::kEntryDeclaration);

  // A render object without passes still brackets once and draws nothing.
  const uint32_t none = render::MaterialSetCreate(0);
  Clear();
  SpecialPartDraw(renderer_, entry, mesh_, none, SubMeshAddress(mesh_, 0), key_, 0, 0);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(StateSets(kState96), (std::vector<uint32_t>{3}));
  EXPECT_EQ(uint32_t(Record().save_stacks[kState96].count), 0u);
  At<DrawKey>(key_) = DrawKey{};
}

TEST_F(PartDrawNowTest, ASpecialElementBindsItsNodeStreamOnlyWhenAllFourConditionsHold) {
  // A buffer record whose console buffer is no buffer: the library refuses it by its stream, which
  // shows the bind.
  const uint32_t bogus = Zeroed(sizeof(render::GpuBufferRecord));
  At<render::GpuBufferRecord>(bogus).resource = 0x7FFF0000;
  // Row one meets all conditions and each later row breaks exactly one, so a condition that is
  // dropped fails in its own row.
  const struct Case {
    const char* name;
    uint32_t mesh_flags, key_a, entry_flags, key_b;
    bool bound;
  } cases[] = {
      {"all four", 0, 0, SceneEntryFlags::kNodeStreams, 0, true},
      {"mesh flag 0x1", MeshResourceFlags::kLayoutAlternate, 0, SceneEntryFlags::kNodeStreams, 0, false},
      {"key word A bit 0x1", 0, 0x1, SceneEntryFlags::kNodeStreams, 0, false},
      {"no entry flag 0x8", 0, 0, 0, 0, false},
      {"key word B bit 0x800", 0, 0, SceneEntryFlags::kNodeStreams, DrawKeyWordB::kFullDeclaration, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t entry = 0;
    Part(Contiguous({1}), {both_}, &entry, c.mesh_flags, c.entry_flags);
    const uint32_t buffers = render::PartSlotArrayCreate(1);
    // The array has one slot, for node 0, and the current node is set to 0 below so that the draw
    // looks there.
    render::PartSlotField(buffers, 0) = bogus;
    At<SceneEntry>(entry).part_buffers = buffers;
    Renderer().cur_node[0] = 0;
    At<DrawKey>(key_).state_word = c.key_a;
    At<DrawKey>(key_).flag_word = c.key_b;
    // The capture has to exist before the draw, since the refused bind is visible in the log
    // alone.
    orvix::test::LogCapture log;
    Clear();
    SpecialPartDraw(renderer_, entry, mesh_, both_, SubMeshAddress(mesh_, 0), key_, 0, 0);
    EXPECT_EQ(log.Count("GpuSetStreamSource: stream 1 on 0x7fff0000"), c.bound ? 1u : 0u);
    // The draw itself does not depend on the stream: it happens once whether or not the bind was
    // tried.
    EXPECT_EQ(draws_.size(), 1u);
  }
  At<DrawKey>(key_) = DrawKey{};
}


TEST_F(PartDrawNowTest, ARenderObjectWithAResourceDrawsWhenTheObjectBatchesAnswerOne) {
  const uint32_t resource = render::RegisteredResourceCreate(0, 0);
  ASSERT_NE(resource, 0u);
  for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
    At<render::MaterialGraph>(render::MaterialGraphAddress(resource, level)).build_lock = 1;  // no builds
  }
  const uint32_t material = NewMaterial({.resource = resource});
  uint32_t entry = 0;
  const uint32_t part = Part(Contiguous({1}), {material}, &entry);
  // No programs: the batches answer 0, nothing is drawn and the batch list is not asked.
  DrawNow(part, entry);
  EXPECT_TRUE(draws_.empty());
  EXPECT_FALSE(AnyPassSetUp());
  // Every program of every level ready: drawn once.
  const uint32_t pair = render::BufferPairCreate();
  ASSERT_NE(pair, 0u);
  // The count starts at 1 for the test's own hold and grows by one for each variant that is
  // pointed at the pair, so it matches the number of users.
  At<render::BufferPairRecord>(pair).ref_count = 1;
  At<render::BufferPairRecord>(pair).shader_b = Zeroed(sizeof(render::GpuBufferRecord));
  At<render::BufferPairRecord>(pair).shader_a = Zeroed(sizeof(render::GpuBufferRecord));
  for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
    const uint32_t graph = render::MaterialGraphAddress(resource, level);
    // Covers every key of every graph level, so whichever variant the draw asks for has a program
    // and the outcome does not depend on the level or key chosen.
    for (uint32_t key = 0; key < 16 * render::kTransformClasses * render::kLightingKinds; ++key) {
      const uint32_t v = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
      ASSERT_NE(v, 0u);
      At<render::VariantEntry>(v).pair = pair;
      At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
    }
  }
  // The draw now comes from the object's own programs. The pass tables are still empty afterwards,
  // which shows that the batch list was not used in addition.
  DrawNow(part, entry);
  EXPECT_EQ(DrawnElements(), (std::vector<uint8_t>{0}));
  EXPECT_FALSE(AnyPassSetUp());
}

TEST_F(PartDrawNowTest, APartAskingForNodeConstantsDrawsWithThemAndLeavesTheEntrysOwn) {
  // The mesh's facing bit keeps only the position: its world has no rotation, the entry's has.
  const uint32_t facing = 0x40;
  // The image's tolerance of the facing routine's scale test.
  CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
  for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
  math::Matrix44 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  // This one element off the diagonal marks the entry's rotation: the entry's world shows 0.5
  // there, a facing world shows 0.
  m.m[0][1] = 0.5f;
  m.m[3][2] = 10.0f;
  // Either bit, 0x40 or 0x80, is enough to ask for node constants; 0 asks for none.
  for (const uint8_t part_flags : {uint8_t(0), uint8_t(0x40), uint8_t(0x80)}) {
    SCOPED_TRACE(int(part_flags));
    const uint32_t mesh = NewMesh(Contiguous({1}), facing);
    const uint32_t set = NewMeshSet(1);
    const uint32_t part = SetPart(set, 0, mesh, {plain_}, part_flags);
    const uint32_t entry = NewEntry(set, 0, &m);
    Renderer().cur_node[0] = 0;
    // A value neither world can produce. If it is still there after the draw, no constants were
    // computed.
    Renderer().world_view.m[0][1] = -7.0f;
    DrawNow(part, entry);
    ASSERT_EQ(draws_.size(), 1u);
    if (part_flags == 0) {
      EXPECT_EQ(draws_[0].world_view01, -7.0f) << "no constants of its own";
      EXPECT_EQ(float(Renderer().world_view.m[0][1]), -7.0f);
    } else {
      EXPECT_EQ(draws_[0].world_view01, 0.0f) << "the node's facing world";
      // The entry's value is 0.5 and not the planted -7, so its constants are computed afresh
      // after the draw instead of being put back from a saved copy.
      EXPECT_EQ(float(Renderer().world_view.m[0][1]), 0.5f) << "the entry's own world again";
    }
  }
}

// The rigid entry draw over entries of several nodes and variants: part p's own material marks
// the draws of p.
class RigidEntryDrawTest : public PartDrawNowTest {
 protected:
  // Materials are made on first use and kept for the whole test, so part p has the same mark in
  // every entry the test builds.
  uint32_t Mark(uint32_t part) {
    while (marks_.size() <= part) marks_.push_back(NewMaterial());
    return marks_[part];
  }
  // nodes × variants parts, each drawing the mesh with its mark at slot 0 and more at 1, 2, ...
  uint32_t Entry(uint8_t nodes, uint16_t variants, uint32_t mesh, const std::vector<uint32_t>& more = {},
                 uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(nodes, variants);
    // The level count is set for more than one variant and stays 0 for a single one.
    At<MeshSet>(set).levels.count = variants > 1 ? variants : 0;
    for (uint32_t p = 0; p < At<MeshSet>(set).part_count; ++p) {
      std::vector<uint32_t> m = {Mark(p)};
      // The mark comes first, so elements using material slot 0 identify their part. The
      // additional materials follow from slot 1 on and are shared by all parts.
      m.insert(m.end(), more.begin(), more.end());
      SetPart(set, p, mesh, m);
    }
    const uint32_t entry = NewEntry(set, flags);
    // Full fade, so a node's weight alone decides its opacity unless a test lowers this word.
    At<SceneEntry>(entry).draw_word_a = 0xFFFF;
    return entry;
  }
  void Draw(uint32_t entry) {
    Clear();
    SceneEntryDrawRigid(renderer_, entry, 0);
  }
  // Lists parts in draw order. A draw with one of the additional materials matches no mark and is
  // left out, so tests look at draws_ for those.
  std::vector<uint32_t> DrawnParts() {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) {
      for (uint32_t p = 0; p < marks_.size(); ++p) {
        if (d.batch == Pass0(marks_[p])) out.push_back(p);
      }
    }
    return out;
  }
  std::vector<uint32_t> marks_;
};

TEST_F(RigidEntryDrawTest, NodesAreDrawnQueuedOrSkippedByTheirOpacity) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  // Fade 0xFFFF: the node weights are the opacities. At the threshold exactly, just past it,
  // translucent, opaque.
  const uint16_t at = 8;
  // One node for each outcome: 8 lies on the threshold and is skipped, 9 is just above it and
  // queued, 0x8000 is queued, and 0xFFFF is opaque and drawn at once.
  const std::vector<uint16_t> weights = {at, at + 1, 0x8000, 0xFFFF};
  const uint32_t entry = Entry(4, 1, mesh, {}, SceneEntryFlags::kNodeWeights);
  NewWeightRecord(entry, 0, 4, {}, weights);
  Draw(entry);
  EXPECT_EQ(DrawnParts(), (std::vector<uint32_t>{3}));
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(draws_[0].draw_params[1], 1.0f) << "the draw-parameter vector carries the node's opacity";
  const core::ShortArray& bucket = Renderer().draw_lists[2];
  ASSERT_EQ(uint16_t(bucket.count), 2u);
  // The expected opacities are computed with the same scale as the weights, 9 and 32768 times
  // kNodeWeightScale, so they can be compared exactly.
  const float j1 = float(at + 1) * kNodeWeightScale, j2 = float(0x8000) * kNodeWeightScale;
  EXPECT_EQ(At<DrawRecord>(bucket.data).node, 1u);
  EXPECT_EQ(float(At<DrawRecord>(bucket.data).opacity), j1);
  EXPECT_EQ(At<DrawRecord>(bucket.data + 24).node, 2u);
  EXPECT_EQ(float(At<DrawRecord>(bucket.data + 24).opacity), j2);
  EXPECT_EQ(At<DrawRecord>(bucket.data + 24).blend_set, kNoBlendSet);
  EXPECT_EQ(float(*g_current_draw_opacity), 1.0f);
  EXPECT_EQ(float(Renderer().blend_weights[5]), 1.0f);

  // The weight flag without a table: every node weighs W1 and is opaque at full fade.
  const uint32_t untabled = Entry(4, 1, mesh, {}, SceneEntryFlags::kNodeWeights);
  Draw(untabled);
  EXPECT_EQ(DrawnParts(), (std::vector<uint32_t>{0, 1, 2, 3}));
  // A fade of 0 leaves every node out, the last opacity in the renderer.
  At<SceneEntry>(untabled).draw_word_a = 0;
  // With fade 0 even full node weights give opacity 0, which is under the threshold for all four
  // nodes.
  Draw(untabled);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(float(Renderer().cur_opacity), 0.0f);
}

TEST_F(RigidEntryDrawTest, TranslucentElementsGoToTheirListsOrAreDrawnAsSpecial) {
  const uint32_t to_a = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
  At<render::MaterialRecord>(Pass0(to_a)).options = DrawListOptions::kDrawListA | DrawListOptions::kDrawListB;
  const uint32_t to_b = NewMaterial();
  At<render::MaterialRecord>(Pass0(to_b)).options = DrawListOptions::kDrawListB;
  // Elements: mark (slot 0), to_a, to_b, special, an empty one, a slot past the objects.
  std::vector<ElementDesc> elements = Contiguous({1, 2, 1, 1, 0, 1});
  const std::vector<uint8_t> slots = {0, 1, 2, 3, 1, 9};
  for (size_t i = 0; i < slots.size(); ++i) elements[i].material = slots[i];
  const uint32_t mesh = NewMesh(elements);
  for (const uint8_t blend : {uint8_t(0), uint8_t(255)}) {
    SCOPED_TRACE(int(blend));
    const uint32_t entry = Entry(1, 1, mesh, {to_a, to_b, special_}, SceneEntryFlags::kNodeWeights);
    // Weight 0x4000 makes the node translucent, so its elements are queued whatever their material
    // flags say; to_b is not blended and still reaches list 4 through its option.
    NewWeightRecord(entry, 0, 1, {}, {0x4000});
    // This byte decides about the special element: at 0 it is queued to bucket 2 like the plain
    // ones, at 255 it is drawn at once inside its bracket.
    At<SceneEntry>(entry).weight = blend;
    Draw(entry);
    std::vector<std::pair<uint32_t, uint8_t>> expect = {{2, 0}, {3, 1}, {4, 2}};
    if (blend == 0) expect.push_back({2, 3});
    // Element 5 names slot 9, past the part's objects, and is still queued to the default bucket.
    // The empty element 4 has no record.
    expect.push_back({2, 5});
    // Queued reads list by list, so the expected pairs are sorted by list and then by element to
    // match.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(Queued(), expect);
    if (blend == 255) {
      ASSERT_EQ(draws_.size(), 1u);
      EXPECT_EQ(draws_[0].batch, Pass0(special_));
      EXPECT_EQ(draws_[0].saved_96, 1u);
    } else {
      EXPECT_TRUE(draws_.empty());
    }
    EXPECT_EQ(Renderer().cur_node[2], 5u) << "the last queued element";
    const core::ShortArray& a = Renderer().draw_lists[3];
    ASSERT_EQ(uint16_t(a.count), 1u);
    const DrawRecord& d = At<DrawRecord>(a.data);
    EXPECT_EQ(uint32_t(d.entry), entry);
    EXPECT_EQ(uint32_t(d.first_index), uint32_t(elements[1].first_index));
    EXPECT_EQ(uint16_t(d.primitive_count), 2u);
    EXPECT_EQ(float(d.opacity), float(0x4000) * kNodeWeightScale);
  }
}

TEST_F(RigidEntryDrawTest, TheVariantPicksThePartsAndOneOutOfRangeFallsBackToTheFirst) {
  const uint32_t mesh = NewMesh(Contiguous({1}));
  const struct Case {
    uint8_t variant;
    std::vector<uint32_t> parts;
  } cases[] = {{0, {0, 1}}, {1, {2, 3}}, {2, {4, 5}}, {3, {0, 1}}, {200, {0, 1}}};
  // Parts are stored variant by variant: variant * 2 + node, so variant 1 gives parts 2 and 3.
  // Variants 3 and 200 are outside the three and give parts 0 and 1.
  const uint32_t entry = Entry(2, 3, mesh);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.variant));
    At<SceneEntry>(entry).level_index = c.variant;
    Draw(entry);
    EXPECT_EQ(DrawnParts(), c.parts);
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_EQ(draws_[1].node, 1u);
    // The part byte is the index in the whole set, not within the variant: node 1 of variant 2 has
    // part 5.
    EXPECT_EQ(draws_[1].part, c.parts[1]);
  }
}

TEST_F(RigidEntryDrawTest, TheKeyIsSeededFromTheEntryAndTheAmbientRecord) {
  // This mesh flag keeps kEntryDeclaration out of key word A, so the comparison below sees just
  // the bits seeded from the entry.
  const uint32_t mesh = NewMesh(Contiguous({1}), MeshResourceFlags::kLayoutAlternate);
  const uint32_t ambient = Zeroed(sizeof(app::WorldColourRecord));
  Renderer().ambient = ambient;
  Renderer().render_mode = 1;
  const struct Case {
    uint32_t entry_flags;
    uint8_t ambient_fade;
    // The ambient bit is expected when the entry's flag and the record's fade flag are both
    // present; rows one and two each lack one of them.
    bool ambient_bit;
  } cases[] = {{0, kAmbientKeyFlag, false}, {SceneEntryFlags::kAmbientKey, 0, false},
               {SceneEntryFlags::kAmbientKey, kAmbientKeyFlag, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry_flags + c.ambient_fade);
    const uint32_t entry = Entry(1, 1, mesh, {}, c.entry_flags | EntryLightFlags::kNoLights);
    // The ambient bit is planted in each row, so the first two rows also show that it is removed
    // when its conditions fail, and the light-count bits 0x3FC are cleared along with 0x40000000.
    At<SceneEntry>(entry).light_bits = 0x40000000 | kAmbientKeyBit | 0x3FC | 0x20000;
    At<SceneEntry>(entry).pose_bits = 0x1 | 0x6000;
    At<app::WorldColourRecord>(ambient).fade = c.ambient_fade;
    Draw(entry);
    ASSERT_EQ(draws_.size(), 1u);
    // Key word B's 0x2000 leaves the vertex side out: the pixel shader's key shows the key, whose
    // bits outside the shader key's (0x20000) it does not hold.
    EXPECT_EQ(draws_[0].pixel.word0, GatherKeyA::kNoLight | (c.ambient_bit ? kAmbientKeyBit : 0u))
        << "0x40000000 and the light counts cleared";
    // Of the planted pose bits 0x6000 arrives in the pixel key and 0x1 does not. The transform
    // bits are masked because the node decides them.
    EXPECT_EQ(draws_[0].pixel.word1 & ~DrawKeyWordB::kTransformMask, 0x6000u);
  }
  Renderer().render_mode = 0;
}

TEST_F(RigidEntryDrawTest, TheViewFilterAndTheMainLightStopTheEntry) {
  render::SlotTablesInit();
  const uint32_t mesh = NewMesh(Contiguous({1}));
  const uint32_t view_light = render::LoadedRecordCreate();
  At<render::LoadedRecord>(view_light).type = 1;
  render::SceneRenderer& r = Renderer();
  r.render_flags = kPerLightView;
  r.light_list[0] = view_light;
  r.light_count = 1;
  // The entry starts with no light links, so in a per-light view it cannot match the view's light.
  const uint32_t entry = Entry(1, 1, mesh);
  // No keys: the filter refuses it, before any gathering.
  r.light_count = 7;
  Draw(entry);
  EXPECT_TRUE(draws_.empty());
  // Gathering rewrites the light count, so the planted 7 surviving shows that the entry was
  // refused before that step.
  EXPECT_EQ(r.light_count, 7u);
  // Its key reaches the view's light: drawn.
  const uint32_t keys = Zeroed(8);
  At<render::LightLink>(keys).light = view_light;
  // With one link to the view's own light the same entry passes the filter. The count goes back to
  // 1 first, to agree with the one light in the list.
  At<SceneEntry>(entry).lights = keys;
  At<SceneEntry>(entry).light_count = 1;
  At<SceneEntry>(entry).light_capacity = 1;
  r.light_count = 1;
  Draw(entry);
  EXPECT_EQ(draws_.size(), 1u);
  // A main light never gathered for entries ends it after the gathering.
  const uint32_t main = render::LoadedRecordCreate();
  At<render::LoadedRecord>(main).flags = GatheredLightFlags::kNeverGathered;
  r.main_light = main;
  // No opacity is negative, so -2 staying in place shows that the entry ended before its first
  // node was weighed.
  r.cur_opacity = -2.0f;
  Draw(entry);
  EXPECT_TRUE(draws_.empty());
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(float(r.cur_opacity), -2.0f) << "no node was weighed";
  render::SlotTablesFree();
}

TEST_F(RigidEntryDrawTest, AnEntryWithoutAMeshSetStillGathersItsLights) {
  render::SlotTablesInit();
  const uint32_t light = render::LoadedRecordCreate();
  At<render::LoadedRecord>(light).type = 1;
  // Zero in place of a mesh set: there are no parts to draw, but the lights and the object
  // parameter are still prepared.
  const uint32_t entry = NewEntry(0);
  const uint32_t keys = Zeroed(8);
  At<render::LightLink>(keys).light = light;
  At<SceneEntry>(entry).lights = keys;
  At<SceneEntry>(entry).light_count = 1;
  At<SceneEntry>(entry).light_capacity = 1;
  // Two different values are planted so the test can tell the sources apart: the flag below
  // selects 3 from the batch parameter over the view's 4.
  Renderer().batch_draw_param = 3.0f;
  Renderer().map_view_scalar = 4.0f;
  At<SceneEntry>(entry).flags2 = SceneEntryDrawFlags::kBatchDrawParam;
  Draw(entry);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(Renderer().light_count, 1u);
  EXPECT_EQ(uint32_t(Renderer().light_list[0]), light);
  EXPECT_EQ(float(Renderer().object_param), 3.0f);
  render::SlotTablesFree();
}

TEST_F(RigidEntryDrawTest, AnOpaqueNodeBindsItsStreamAndDrawsThroughThePartDraw) {
  const uint32_t bogus = Zeroed(sizeof(render::GpuBufferRecord));
  At<render::GpuBufferRecord>(bogus).resource = 0x7FFF0000;
  const uint32_t mesh = NewMesh(Contiguous({1}));
  for (const uint32_t key_b : {0u, DrawKeyWordB::kFullDeclaration}) {
    SCOPED_TRACE(key_b);
    const uint32_t entry = Entry(2, 1, mesh, {}, SceneEntryFlags::kNodeStreams | EntryLightFlags::kNoLights);
    At<SceneEntry>(entry).pose_bits = key_b;
    const uint32_t buffers = render::PartSlotArrayCreate(2);
    // Slot 1 gets the refused buffer and slot 0 stays empty, so one bind is expected, from node 1,
    // although both nodes draw.
    render::PartSlotField(buffers, 1) = bogus;
    At<SceneEntry>(entry).part_buffers = buffers;
    orvix::test::LogCapture log;
    Draw(entry);
    EXPECT_EQ(DrawnParts(), (std::vector<uint32_t>{0, 1}));
    // The full-declaration bit in key word B suppresses the bind, as in the special element draw,
    // and both parts are drawn either way.
    EXPECT_EQ(log.Count("GpuSetStreamSource: stream 1 on 0x7fff0000"), key_b == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tarn::scene::test
