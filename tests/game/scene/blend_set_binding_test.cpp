// Binding an entry's blend set: the targets bound (the header's count, at most seven, at most the
// units that follow it) as the key's count, their weights and mask; a set past the units binds
// none. The vertex-declaration variant from the mesh's base, its flags, the key and the entry,
// refused past the table; the bounds constant of a quantised mesh.
#include "game/scene/blend_set_binding.h"

#include "game/scene/mesh_vertices.h"
#include "game/scene/vertex_registers.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

// The fixture mesh sits at part 1 of a two-part set with one variant, so records made by Header(1,
// n) lead to a mesh with streams. SetUp leaves entry_ pointing at that set and key_ zeroed, and
// each test then fills in the weight record, the flags or the key words it needs.
class BlendSetBindingTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would build on a device that was never set up.
    if (HasFatalFailure()) return;
    mesh_ = NewMesh(Contiguous({1}));
    AddBlendStreams(mesh_, 16);
    set_ = NewMeshSet(2, 1);
    SetPart(set_, 1, mesh_, {NewMaterial()});
    entry_ = NewEntry(set_);
    key_ = Zeroed(sizeof(DrawKey));
  }
  DrawKey& Key() { return At<DrawKey>(key_); }
  // A header and a target are the same record type: a header carries its target count in c, and
  // the targets it owns are the units right after it. The fields not named here are zero.
  static BlendRecord Header(uint8_t part, uint8_t count) { return {.a = part, .c = count}; }
  static BlendRecord Target(int16_t weight) { return {.a = 0, .c = 1, .weight = weight}; }

  uint32_t mesh_ = 0, set_ = 0, entry_ = 0, key_ = 0;
};

TEST_F(BlendSetBindingTest, BindsTheTargetsThatTheSetAndTheTableHold) {
  struct Case {
    const char* name;
    std::vector<BlendRecord> units;
    uint8_t set;
    uint32_t bound;
  };
  // The weights run from 1000 to 9000, all different, so a weight bound to the wrong slot shows.
  // Seven are bound, 1000 to 7000.
  std::vector<BlendRecord> nine{Header(1, 9)};
  for (int16_t t = 0; t < 9; ++t) nine.push_back(Target(int16_t(1000 * (t + 1))));
  // The set number is the index of the header among the units, not the ordinal of the set. In "the
  // second set" the units are header, target, header, target, target, so set 2 is the second
  // header and binds the units at 3 and 4. A set of 2 over two units is already one past the end
  // and binds none.
  const Case cases[] = {
      {"no targets", {Header(1, 0), Target(4096)}, 0, 0},
      {"three targets", {Header(1, 3), Target(4096), Target(-2048), Target(1024)}, 0, 3},
      {"the second set", {Header(1, 1), Target(4096), Header(1, 2), Target(2048), Target(1024)}, 2, 2},
      {"a set past the table", {Header(1, 1), Target(4096)}, 2, 0},
      {"255 targets over two units", {Header(1, 255), Target(4096), Target(8192)}, 0, 2},
      {"nine targets", nine, 0, 7},
      {"a header that is the last unit", {Header(1, 3)}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewWeightRecord(entry_, 0, 0, c.units);
    // The value -9 marks weights the call does not write. It is also expected in the shadow, which
    // is zeroed below, so this shows that the whole weight array is sent and not just the bound
    // part.
    for (auto& w : Renderer().blend_weights) w = -9.0f;
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    // With the pending bits cleared, the ShadowPending checks below can only be met by this call.
    Device().constant_dirty[0] = 0;
    // All bits start set, so the count has to replace its field rather than be added to it, and
    // the other bits have to survive. The field is bits 5 to 7: three targets give 0xFFFFFF7F,
    // none gives 0xFFFFFF1F, and seven is the largest count it holds.
    Key().flag_word = 0xFFFFFFFFu;

    BindObjectBlendSet(renderer_, entry_, c.set, key_);

    EXPECT_EQ(uint32_t(Key().flag_word), 0xFFFFFF1Fu | (c.bound << 5));
    for (uint32_t t = 0; t < render::kBlendWeightCount; ++t) {
      // The first target is one past the header, hence set + 1 + t. The test on bound comes first
      // and keeps the index inside the units when fewer targets exist than weight slots.
      const float expected = t < c.bound ? float(int16_t(c.units[c.set + 1 + t].weight)) * kBlendWeightScale : -9.0f;
      EXPECT_EQ(float(Renderer().blend_weights[t]), expected) << t;
      EXPECT_EQ(Shadow(kVsRegBlendWeights + t / 4)[t % 4], expected) << t;
    }
    const std::array<float, 4> mask = Shadow(kVsRegBlendMask);
    // The mask has four components, so three targets give on, on, on, off, and seven targets turn
    // on all four. The fifth target and later ones show only in the weights and the count.
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(mask[t], t < c.bound ? kBlendMaskOn : kBlendMaskOff) << t;
    EXPECT_TRUE(ShadowPending(kVsRegBlendMask));
    EXPECT_TRUE(ShadowPending(kVsRegBlendWeights));
  }
}

TEST_F(BlendSetBindingTest, AnEntryWithoutAWeightRecordOrMeshSetBindsNone) {
  const uint32_t bare = NewEntry(0);
  // The count field starts full, so a result of zero shows that binding none clears an old count
  // instead of leaving it.
  Key().flag_word = DrawKeyWordB::kBlendCountMask;
  BindObjectBlendSet(renderer_, bare, 0, key_);
  EXPECT_EQ(uint32_t(Key().flag_word), 0u);
  // A set whose part is past the mesh set, and a variant past its variants: targets with no streams.
  const uint32_t entry = NewEntry(set_);
  At<SceneEntry>(entry).level_index = 7;
  NewWeightRecord(entry, 0, 0, {Header(200, 1), Target(4096)});
  BindObjectBlendSet(renderer_, entry, 0, key_);
  // The count comes from the weight record alone: part 200 finds no mesh, yet the one target is
  // still counted, as 1 << 5, and masked on.
  EXPECT_EQ(uint32_t(Key().flag_word), 1u << 5);
  EXPECT_EQ(Shadow(kVsRegBlendMask)[0], kBlendMaskOn);
}

TEST_F(BlendSetBindingTest, TheDeclarationVariantFollowsTheMeshKeyAndEntry) {
  struct Case {
    const char* name;
    uint8_t base;
    uint32_t mesh_flags, word_a, word_b, entry_flags;
    uint32_t bound;
  };
  // The expected index is the base plus a step. Without the alternate layout the step is 0 or 1,
  // and the count of three in 0x60 is ignored. With it the step is the target count, 6 + 3 = 9, or
  // five for the full declaration, 12 + 5 = 17. The entry's bit works only together with the bit
  // in key word A.
  const Case cases[] = {
      {"the base", 2, 0, 0, 0x60, 0, 2},
      {"the full declaration", 2, 0, 0, DrawKeyWordB::kFullDeclaration, 0, 3},
      {"the entry's declaration bit with key word A's", 2, 0, DrawKeyWordA::kEntryDeclaration, 0,
       SceneEntryFlags::kBlendDeclaration, 3},
      {"the entry's bit alone", 2, 0, 0, 0, SceneEntryFlags::kBlendDeclaration, 2},
      {"key word A's bit alone", 2, 0, DrawKeyWordA::kEntryDeclaration, 0, 0, 2},
      {"blend variants: the target count", 6, MeshResourceFlags::kLayoutAlternate, 0, 3u << 5, 0, 9},
      {"blend variants: no targets", 6, MeshResourceFlags::kLayoutAlternate, 0, 0, 0, 6},
      {"blend variants: the full declaration whatever the count", 12, MeshResourceFlags::kLayoutAlternate, 0,
       DrawKeyWordB::kFullDeclaration | (3u << 5), 0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R(mesh_).vertex_format = c.base;
    R(mesh_).flags = c.mesh_flags;
    At<SceneEntry>(entry_).flags = c.entry_flags;
    Key().state_word = c.word_a;
    Key().flag_word = c.word_b;
    BindMeshVertexDecl(device_, mesh_, entry_, key_);
    // Binding takes a reference, so the bound declaration stands at 2 and the others at 1. As the
    // cases share one device, this also checks that each bind gives back the reference of the
    // declaration bound before.
    for (uint32_t i = 0; i < kFixtureDeclarations; ++i) {
      EXPECT_EQ(uint32_t(At<orvix::console::GpuVertexDeclaration>(Declaration(record_, i)).ref_count), i == c.bound ? 2u : 1u)
          << i;
    }
  }
}

TEST_F(BlendSetBindingTest, AVariantPastTheTableBindsNothingAndTheBoundsStillGo) {
  *g_dequant_constant_index = 40;
  // The full declaration adds five to the base, so 20 + 5 = 25 is the index refused here.
  R(mesh_).vertex_format = 20;
  R(mesh_).flags = MeshResourceFlags::kLayoutAlternate;
  // This stride makes the mesh a quantised one, whose bounds constant goes to the register set
  // above. The refused declaration must not stop that upload.
  R(mesh_).vertex_stride = kQuantisedVertexStride;
  Key().flag_word = DrawKeyWordB::kFullDeclaration;
  orvix::test::LogCapture log;
  BindMeshVertexDecl(device_, mesh_, entry_, key_);
  EXPECT_EQ(log.Count("past the table"), 1u);
  for (uint32_t i = 0; i < kFixtureDeclarations; ++i) {
    EXPECT_EQ(uint32_t(At<orvix::console::GpuVertexDeclaration>(Declaration(record_, i)).ref_count), 1u) << i;
  }
  EXPECT_TRUE(ShadowPending(40));
}

}  // namespace
}  // namespace tarn::scene::test
