// The scene draw pass on the render device fixture: the map camera and the optional map view, the
// entries' routing by bone table, the odd effect lists in their order under their states, the
// overlay request, and what comes back as it was; the effect lists' build and draw; the projector
// effects' gates.
#include "game/scene/scene_draw_pass.h"

#include <cstring>
#include <map>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/short_array.h"
#include "game/render/effect_lists.h"
#include "game/render/effects/parts_object.h"
#include "game/render/effects/particle_system.h"
#include "game/render/view_frustum.h"
#include "game/scene/trails/trail_records.h"
#include "game/render/frame_step_records.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/map/projector_effects.h"
#include "game/render/mesh_set.h"
#include "game/render/object_lights.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "game/ui/natives/interface_frame_draw.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

using core::StepOrderEntry;

// EffectCalls checks the real renderer address first and then puts this word in its place, so that
// expected lists can be written as plain constants.
constexpr uint32_t kRendererWord = 0;  // stands for the renderer in expected calls

// Gives each pass test a renderer with two distinguishable cameras, an empty map draw order and
// cleared switches. Tests fill the renderer's lists with Words or EffectList, run the pass, and
// read back the state calls and draw steps that the device fixture recorded. Since the set-up
// itself may record calls, tests that check them clear StateCalls just before the pass.
class SceneDrawPassTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the lines below would go on with a renderer that may not exist.
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    // The size is a count, so the table needs one more than the map quad's index for that index to
    // be inside it.
    NewDeclarationTable(record_, kMapQuadDeclaration + 1);
    render::ObjectLightsStaticInit();
    *render::g_renderer = renderer_;
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    Renderer().scene_flags = kMapViewSceneFlag;
    view_ = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view_).counter = 1;
    Renderer().camera_aux = view_;
    // The renderer's own camera looks from (0, 0, 3) along its own matrix.
    const uint32_t camera = Zeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(camera);
    for (int k = 0; k < 4; ++k) c.matrix.m[k][k] = 1.0f;
    c.matrix.m[3][2] = 3.0f;
    c.param_a = 1.0f;
    c.param_b = 1.0f;
    c.param_c = 100.0f;
    Renderer().camera = camera;
    Renderer().pixel_rect = {0, 0, 1280, 720};
    render::g_map_draw_order->count = 0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) g_map_camera_matrix->m[i][j] = i == j ? 1.0f : 0.0f;
    }
    // The 7 marks the fixed map camera. The renderer's own camera has 0 in this place, so a test
    // that finds 7 in view_matrix.m[3][0] knows which camera the pass left behind.
    g_map_camera_matrix->m[3][0] = 7.0f;
    for (int i = 0; i < 4; ++i) {
      // The entries run from 1 to 16, all different, so a transposed or shifted upload shows:
      // m[1][2] is 7 while m[2][1] is 10.
      for (int j = 0; j < 4; ++j) Renderer().view_projection_t.m[i][j] = float(i * 4 + j + 1);
    }
    *g_map_view_switch = 0;
    *g_scene_pass_byte = 0;
  }
  // These globals outlive the test object. They are put back before the base class tears down, so
  // the next test doesn't start with a switch left on or an address from this one.
  void TearDown() override {
    *g_map_view_switch = 0;
    *g_scene_pass_byte = 0;
    *render::g_element_owner = 0u;
    *render::g_renderer = 0u;
    render::g_map_draw_order->count = 0;
    SceneDrawTest::TearDown();
  }

  // A short array of n words at array.
  void Words(core::ShortArray& array, const std::vector<uint32_t>& words) {
    // An empty list gets a null data address, not an empty block. The array is simply overwritten:
    // storage it held before is not given back here. Capacity and count are 16 bits wide, so lists
    // must stay below 65536 words.
    array.data = words.empty() ? 0u : Zeroed(uint32_t(4 * words.size()));
    array.capacity = uint16_t(words.size());
    array.count = uint16_t(words.size());
    for (uint32_t i = 0; i < words.size(); ++i) At<orvix::be<uint32_t>>(array.data + 4 * i) = words[i];
  }
  // Effect group k holding one item per tag, each a particle system of its own that draws nothing
  // (no definition, no particles); EffectCalls names the systems by their tags.
  void EffectList(uint32_t k, const std::vector<uint32_t>& tags) {
    // The tag is remembered under the system's address, because the draws are recorded with
    // addresses. Calling this again for the same group replaces the list, it does not append to
    // it.
    std::vector<uint32_t> items;
    for (uint32_t tag : tags) {
      const uint32_t item = Zeroed(sizeof(render::PartRecord));
      const uint32_t system = Zeroed(sizeof(render::ParticleSystem));
      At<render::EffectListItem>(item).effect = system;
      tags_[system] = tag;
      items.push_back(item);
    }
    Words(Renderer().effect_lists[k], items);
  }
  // An entry whose set has a bone table or not (or no set), nothing of it visible, and its
  // no-transform flag raised: the skinned draw rewrites the flag, the rigid one keeps it.
  uint32_t Entry(bool with_set, bool bone_table) {
    // The bone table only has to exist, so 16 zero bytes stand in for one. An entry with a table
    // also gets a weight record of 2 nodes and 1 part. Asking for a bone table without a set would
    // create the weight record alone; the cases below don't do that.
    uint32_t set = 0;
    if (with_set) {
      set = NewMeshSet(1);
      if (bone_table) At<render::MeshSet>(set).node_table = Zeroed(16);
    }
    const uint32_t entry = NewEntry(set);
    if (bone_table) NewWeightRecord(entry, 2, 1, {});
    At<SceneEntry>(entry).flags2 = SceneEntryDrawFlags::kNoTransform;
    return entry;
  }
  // Returns the effect draws among the recorded steps, in order, with system addresses replaced by
  // tags. Each step is copied before it is changed, so draw_steps_ keeps its addresses. A system
  // that EffectList did not make reads as tag 0, which matches no tag the tests expect.
  std::vector<core::StepOrderEntry> EffectCalls() {
    std::vector<core::StepOrderEntry> out;
    for (core::StepOrderEntry c : draw_steps_) {
      if (c.step != "EffectSpritesDraw" && c.step != "BatchTransformUpdate") continue;
      if (c.step == "EffectSpritesDraw") {
        EXPECT_EQ(c.words[0], renderer_);
        // A sprite step carries the renderer first and the system second, and is cut to three
        // words. A batch step has the system first and keeps its other words untouched.
        c.words = {kRendererWord, tags_[c.words[1]], c.words[2]};
      } else {
        c.words[0] = tags_[c.words[0]];
      }
      out.push_back(c);
    }
    return out;
  }
  // States are numbered in steps of 4 and the save stacks are indexed one by one, so state 48 uses
  // stack 12.
  uint32_t StackDepth(uint32_t s) { return Record().save_stacks[s / 4].count; }
  // Flattens the effect sampler's calls into state, value, state, value. Calls for other samplers
  // are left out, so the result can be compared as one run of words.
  std::vector<uint32_t> SamplerSets() {
    std::vector<uint32_t> out;
    for (const auto& c : StateCalls()) {
      if (c.sampler == render::kEffectSampler) out.push_back(c.state), out.push_back(c.value);
    }
    return out;
  }

  // The view record that camera_aux points at; the projector test changes its flags between cases.
  uint32_t view_ = 0;
  std::map<uint32_t, uint32_t> tags_;  // particle system -> its tag
};

// The states whose save stacks must be as deep after the pass as before it. A save without its
// restore would leave the stack one deeper with each frame.
constexpr uint32_t kSaved[] = {48, 56, 60, 96, 184, 312};

TEST_F(SceneDrawPassTest, TheOddListsFollowTheEntriesInTheirOrderEachUnderItsOwnBlend) {
  // One entry in this list is what lets the odd effect lists be drawn at all; the next test leaves
  // it empty and gets none of them.
  Words(Renderer().render_object_lists[render::kSceneEntryListIndex], {Entry(false, false)});
  EffectList(3, {0x3001, 0x3002});
  EffectList(7, {0x7001});
  EffectList(1, {0x1001});
  EffectList(5, {0x5001, 0x5002});
  EffectList(0, {0x0001});  // even lists are not this pass's
  EffectList(4, {0x4001});
  std::vector<uint32_t> before;
  for (uint32_t s : kSaved) before.push_back(StackDepth(s));
  StateCalls().clear();
  SceneDrawPass(renderer_);

  // The lists come in the order 3, 7, 1, 5, not by number. Those below 4 go to the sprite routine
  // and the others to the batch routine. The 1 after each tag is the lowest bit of the list
  // number, set for every odd list.
  const std::vector<core::StepOrderEntry> expected = {
      {"EffectSpritesDraw", {kRendererWord, 0x3001, 1}}, {"EffectSpritesDraw", {kRendererWord, 0x3002, 1}},
      {"BatchTransformUpdate", {0x7001, 1, 0}},            {"EffectSpritesDraw", {kRendererWord, 0x1001, 1}},
      {"BatchTransformUpdate", {0x5001, 1, 0}},            {"BatchTransformUpdate", {0x5002, 1, 0}},
  };
  EXPECT_EQ(EffectCalls(), expected);
  // One set-up per list: 76 takes 7 where the list number has bit 2, 1 elsewhere; 72 always 6.
  EXPECT_EQ(StateSets(76), (std::vector<uint32_t>{7, 7, 1, 1}));
  EXPECT_EQ(StateSets(72), (std::vector<uint32_t>{6, 6, 6, 6}));
  // The lists drawn through the camera (3 and 1) set 56 to 0 and give it back.
  const std::vector<uint32_t> kinds = StateSets(56);
  ASSERT_GE(kinds.size(), 4u);
  // Two camera lists with a set and a restore each make the last four calls, so the fourth from
  // the end is list 3's 0. Counting from the end leaves room for sets of state 56 made earlier in
  // the pass.
  EXPECT_EQ(kinds[kinds.size() - 4], 0u);
  // Pairs of state and value: 408 takes 1, 404 takes 1, and 412, 388 and 392 take 2. Five pairs
  // make 10 words, and four lists make 40.
  const std::vector<uint32_t> sampler_once = {408, 1, 404, 1, 412, 2, 388, 2, 392, 2};
  std::vector<uint32_t> sampler_four;
  for (int i = 0; i < 4; ++i) sampler_four.insert(sampler_four.end(), sampler_once.begin(), sampler_once.end());
  const std::vector<uint32_t> samplers = SamplerSets();
  ASSERT_GE(samplers.size(), sampler_four.size());
  // Only the last 40 words are compared, since earlier draws may use the same sampler. The size
  // assertion above keeps the start of that range from falling before the beginning of the vector.
  EXPECT_TRUE(std::equal(sampler_four.begin(), sampler_four.end(), samplers.end() - sampler_four.size()));
  // The four rows must sit in consecutive registers without being transposed: row 2 reads 9, 10,
  // 11, 12.
  for (uint32_t row = 0; row < 4; ++row) {
    const std::array<float, 4> v = Shadow(render::kVsRegEffectViewProjection + row);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(v[c], float(Renderer().view_projection_t.m[row][c]));
  }
  for (uint32_t i = 0; i < std::size(kSaved); ++i) EXPECT_EQ(StackDepth(kSaved[i]), before[i]) << kSaved[i];
  EXPECT_EQ(uint32_t(Renderer().default_bucket), kSceneEntryBucket);
}

TEST_F(SceneDrawPassTest, AnEmptyListFourStillSetsTheCameraAndOverlayButDrawsNoEffectList) {
  // Every odd list has something to draw, so an empty result can only come from the missing scene
  // entry.
  for (uint32_t k : kOddEffectLists) EffectList(k, {0x100 + k});
  Renderer().default_bucket = 2;
  // The 2, 5 and 9 around here are arbitrary marks. The pass must leave each of them in place when
  // it returns.
  Renderer().projection_mode = 5;
  *g_scene_pass_byte = 9;
  const uint32_t owner = Zeroed(sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
  // Four different numbers, so that a swapped position and size, or a swapped x and y, would be
  // caught.
  Renderer().pixel_rect = {11, 12, 640, 360};
  Renderer().overlay_request = kOverlayRequested;
  StateCalls().clear();
  SceneDrawPass(renderer_);

  EXPECT_TRUE(EffectCalls().empty());
  EXPECT_TRUE(StateSets(76).empty());
  EXPECT_EQ(uint32_t(Renderer().default_bucket), 2u);
  // The fixed map camera is the view left behind.
  EXPECT_EQ(float(Renderer().view_matrix.m[3][0]), 7.0f);
  const render::ElementOwner& o = At<render::ElementOwner>(owner);
  EXPECT_EQ(uint32_t(o.overlay_width), 640u);
  EXPECT_EQ(uint32_t(o.overlay_height), 360u);
  EXPECT_EQ(uint32_t(o.overlay_x), 11u);
  EXPECT_EQ(uint32_t(o.overlay_y), 12u);
  EXPECT_EQ(StateSets(ui::kInterfaceDrawState), (std::vector<uint32_t>{1, 0}));
  // The request is used up by the draw; if it stayed at 1, the next pass would draw the overlay
  // again.
  EXPECT_EQ(Renderer().overlay_request, 0);
  EXPECT_EQ(uint32_t(Renderer().projection_mode), 5u);
  EXPECT_EQ(*g_scene_pass_byte, 9);
}

TEST_F(SceneDrawPassTest, OnlyAnOverlayRequestOfOneDrawsTheOverlay) {
  *render::g_element_owner = Zeroed(sizeof(render::ElementOwner));
  // 2 and 0xFF show that the pass compares with 1 and does not just test for a nonzero byte. A
  // request it doesn't draw must also stay as it was.
  for (const uint8_t request : {uint8_t(0), uint8_t(2), uint8_t(0xFF)}) {
    SCOPED_TRACE(int(request));
    Renderer().overlay_request = request;
    StateCalls().clear();
    SceneDrawPass(renderer_);
    EXPECT_TRUE(StateSets(ui::kInterfaceDrawState).empty());
    EXPECT_EQ(Renderer().overlay_request, request);
  }
}

TEST_F(SceneDrawPassTest, TheMapViewIsDrawnOnlyWithTheSwitchAndTheFixedCameraComesBack) {
  for (const uint8_t on : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(on));
    *g_map_view_switch = on;
    *g_map_draw_counter = 5;  // the map view's end clears it
    Renderer().projection_mode = 3;
    // Without this, the second round could pass on the camera left by the first. After the
    // zeroing, the 7 and the 1 checked below must have been written by this very pass.
    std::memset(&Renderer().view_matrix, 0, sizeof(Renderer().view_matrix));
    SceneDrawPass(renderer_);
    EXPECT_EQ(uint32_t(*g_map_draw_counter), on != 0 ? 0u : 5u);
    EXPECT_EQ(float(Renderer().view_matrix.m[3][0]), 7.0f);
    EXPECT_EQ(float(Renderer().view_matrix.m[0][0]), 1.0f);
    EXPECT_EQ(uint32_t(Renderer().projection_mode), 3u);
    EXPECT_EQ(*g_map_view_switch, on);
  }
}

TEST_F(SceneDrawPassTest, EntriesGoToTheSkinnedDrawOnlyWithABoneTable) {
  const struct Case {
    bool with_set, bone_table, skinned;
  } cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.with_set << c.bone_table);
    const uint32_t entry = Entry(c.with_set, c.bone_table);
    // The null word ahead of the entry must be skipped without ending the walk, or the entry
    // behind it would not be drawn.
    Words(Renderer().render_object_lists[render::kSceneEntryListIndex], {0, entry});
    SceneDrawPass(renderer_);
    // A cleared flag shows that the skinned draw ran. A set without a bone table still takes the
    // rigid draw, so having a set is not enough.
    EXPECT_EQ((At<SceneEntry>(entry).flags2 & SceneEntryDrawFlags::kNoTransform) == 0, c.skinned);
  }
}

TEST_F(SceneDrawPassTest, NoRendererDrawsNothing) {
  *g_scene_pass_byte = 4;
  StateCalls().clear();
  // g_renderer still holds the fixture's renderer, so the null argument alone must stop the pass.
  SceneDrawPass(0);
  EXPECT_TRUE(StateCalls().empty());
  EXPECT_EQ(*g_scene_pass_byte, 4);
}

TEST_F(SceneDrawPassTest, EffectGroupDrawTakesTheSpritesBelowFourAndTheMeshesFromFour) {
  // Blend follows bit 2 of the group number: groups 2, 3, 6 and 7 take 7, while 0 and 4 take 1.
  // Groups below 4 also change state 56, the camera state, which the mesh groups leave alone.
  const struct Case {
    uint32_t k;
    const char* routine;
    uint32_t blend;
    bool camera_states;
  } cases[] = {{0, "EffectSpritesDraw", 1, true}, {2, "EffectSpritesDraw", 7, true},
               {3, "EffectSpritesDraw", 7, true}, {4, "BatchTransformUpdate", 1, false},
               {6, "BatchTransformUpdate", 7, false}, {7, "BatchTransformUpdate", 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    EffectList(c.k, {0xA000 + c.k, 0});
    At<orvix::be<uint32_t>>(Renderer().effect_lists[c.k].data + 4) = 0;  // a null item is passed over
    draw_steps_.clear();
    StateCalls().clear();
    render::EffectGroupDraw(renderer_, c.k);
    const std::vector<core::StepOrderEntry> effects = EffectCalls();
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].step, c.routine);
    EXPECT_EQ(effects[0].words[c.camera_states ? 1 : 0], 0xA000 + c.k);
    // The last word checked is the group's lowest bit, so groups 3 and 7 give 1 and the even ones
    // 0. It sits one word later in a sprite step because the renderer comes first there.
    EXPECT_EQ(effects[0].words[c.camera_states ? 2 : 1], c.k & 1);
    EXPECT_EQ(StateSets(76), std::vector<uint32_t>{c.blend});
    // 48, 60 and 96 are set, then given back.
    EXPECT_EQ(StateSets(48).size(), 2u);
    EXPECT_EQ(StateSets(56).size(), c.camera_states ? 2u : 0u);
    Renderer().effect_lists[c.k].count = 0;
  }
}

TEST_F(SceneDrawPassTest, AnEmptyOrUndrawnEffectGroupTouchesNothing) {
  // The trail group is not drawn here, even when it holds parts.
  EffectList(render::kTrailEffectGroup, {0x8001});
  // Groups 1 and 5 are valid but empty. kEffectListCount is the first number past the end, and
  // 0xFFFFFFFF would pass a signed comparison as -1, so the bound has to hold for unsigned
  // numbers.
  for (const uint32_t k : {1u, 5u, render::kTrailEffectGroup, render::kEffectListCount, 0xFFFFFFFFu}) {
    SCOPED_TRACE(k);
    StateCalls().clear();
    draw_steps_.clear();
    render::EffectGroupDraw(renderer_, k);
    EXPECT_TRUE(EffectCalls().empty());
    EXPECT_TRUE(StateCalls().empty());
    EXPECT_TRUE(SamplerSets().empty());
  }
}

// The sort's instances: a main view of six planes that keep x > 0 (plane 0) and nothing else
// out, instances at a position of their own, their parts filed by what they draw.
class EffectGroupsSortTest : public SceneDrawPassTest {
 protected:
  void SetUp() override {
    SceneDrawPassTest::SetUp();
    if (HasFatalFailure()) return;
    Renderer().view_math = Zeroed(sizeof(render::ViewFrustum));
    render::ViewFrustum& v = At<render::ViewFrustum>(Renderer().view_math);
    // A plane gives a*x + b*y + c*z + d. With only d = 1 the result is 1 for every point, so these
    // planes let everything through. Plane 0, set below, gives x itself: 0.5 is kept and -2 is
    // culled.
    for (render::FrustumPlane& plane : v.planes) plane = {0.0f, 0.0f, 0.0f, 1.0f};
    v.planes[0] = {1.0f, 0.0f, 0.0f, 0.0f};
  }
  // The defaults describe a part that is filed, in group 0 for an instance without flags. A case
  // therefore names only what it changes, and one changed field is enough to explain a different
  // result.
  struct PartSetup {
    uint32_t kind = render::PartKind::kParticleSystem;
    bool active = true;
    uint16_t live = 3;
    uint8_t draw_blend = 0;
    uint8_t layout = render::kParticleLayoutPlain;
    bool definition = true;
    bool block = true;
    uint8_t trail_blocks = 0;
    bool target = true;
  };
  // A parts object at x with its bare position (or, for a full matrix, the matrix's fourth row)
  // and one part per set-up.
  uint32_t Instance(uint16_t flags, float x, const std::vector<PartSetup>& parts) {
    // Builds the object first and then fills its parts in place. Each continue below leaves the
    // rest of the part as it is: no target leaves the address null, and without a definition the
    // blend and layout of the set-up have no effect.
    const uint32_t o = render::PartsObjectCreate(uint8_t(parts.size()));
    EXPECT_NE(o, 0u);
    render::PartsObject& obj = At<render::PartsObject>(o);
    obj.flags = flags;
    const uint32_t transform = Zeroed(sizeof(math::Matrix44));
    math::Matrix44& m = At<math::Matrix44>(transform);
    const bool full = (flags & render::PartsObjectFlagBits::kFullMatrix) != 0;
    // The other place holds a position outside plane 0.
    m.m[0][0] = full ? -1.0f : x;
    m.m[3][0] = full ? x : -1.0f;
    obj.owner_transform = transform;
    for (uint32_t i = 0; i < parts.size(); ++i) {
      const PartSetup& setup = parts[i];
      render::PartRecord& p = At<render::PartRecord>(render::PartsObjectPart(o, i));
      p.kind = setup.kind;
      p.flags = setup.active ? render::PartRecordFlags::kActive : 0u;
      if (!setup.target) continue;
      if (setup.kind == render::PartKind::kHistory) {
        p.target = Zeroed(sizeof(scene::TrailEmitter));
        At<scene::TrailEmitter>(p.target).block_count = setup.trail_blocks;
        continue;
      }
      p.target = Zeroed(sizeof(render::ParticleSystem));
      render::ParticleSystem& sys = At<render::ParticleSystem>(p.target);
      sys.live_count = setup.live;
      // Zero bytes are enough here, since the sort tests only whether the system has a block.
      if (setup.block) sys.block = Zeroed(64);
      if (!setup.definition) continue;
      sys.definition = Zeroed(sizeof(render::MaterialResource));
      At<render::MaterialResource>(sys.definition).draw_blend = setup.draw_blend;
      At<render::MaterialResource>(sys.definition).layout = setup.layout;
    }
    return o;
  }
  std::vector<uint32_t> Group(uint32_t k) {
    std::vector<uint32_t> out;
    const core::ShortArray& l = Renderer().effect_lists[k];
    for (uint32_t i = 0; i < l.count; ++i) out.push_back(At<orvix::be<uint32_t>>(l.data + 4 * i));
    return out;
  }
};

TEST_F(EffectGroupsSortTest, EachDrawablePartGoesToTheGroupOfItsInstanceAndDefinition) {
  using render::PartKind;
  constexpr uint16_t kOdd = render::PartsObjectFlagBits::kRemap;
  // In the filed particle cases the group is a sum: 1 for the instance flag, 2 for a draw blend
  // other than 0, and 4 for a layout other than the plain one. The flag with blend 5 and layout 2
  // gives 1 + 2 + 4 = 7. A history part with blocks goes to the trail group instead, even with the
  // flag set.
  const struct Case {
    uint16_t flags;
    PartSetup part;
    uint32_t group;  // kEffectListCount: not filed
  } cases[] = {
      {0, {}, 0},
      {kOdd, {}, 1},
      {0, {.draw_blend = 1}, 2},
      {kOdd, {.draw_blend = 5}, 3},
      {0, {.layout = 2}, 4},
      {kOdd, {.layout = 0}, 5},
      {0, {.draw_blend = 9, .layout = 2}, 6},
      {kOdd, {.draw_blend = 5, .layout = 2}, 7},
      {kOdd, {.kind = PartKind::kHistory, .trail_blocks = 1}, render::kTrailEffectGroup},
      {0, {.kind = PartKind::kHistory, .trail_blocks = 0}, render::kEffectListCount},
      {0, {.active = false}, render::kEffectListCount},
      {0, {.kind = PartKind::kPoint}, render::kEffectListCount},
      {0, {.kind = PartKind::kLoadedRecord}, render::kEffectListCount},
      {0, {.live = 0}, render::kEffectListCount},
      {0, {.definition = false}, render::kEffectListCount},
      {0, {.block = false}, render::kEffectListCount},
      {0, {.target = false}, render::kEffectListCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " kind " << c.part.kind << " group " << c.group);
    const uint32_t o = Instance(c.flags, 1.0f, {c.part});
    Words(Renderer().effect_objects, {o});
    render::EffectGroupsSort(renderer_);
    for (uint32_t k = 0; k < render::kEffectListCount; ++k) {
      // For kEffectListCount the comparison is false for each k in the loop, so every group must
      // be empty. The other cases also prove that the part is filed once and nowhere else.
      EXPECT_EQ(Group(k), k == c.group ? std::vector<uint32_t>{render::PartsObjectPart(o, 0)} : std::vector<uint32_t>{})
          << k;
    }
  }
}

TEST_F(EffectGroupsSortTest, InstancesOnOrOutsideAPlaneAreCulledAndEveryInstanceLosesItsSortedBit) {
  constexpr uint16_t kSorted = render::kEffectInstanceSortedBit;
  constexpr uint16_t kFull = render::PartsObjectFlagBits::kFullMatrix;
  EffectList(2, {0xDEAD});  // last frame's parts go first
  // At x = 0 the distance to plane 0 is exactly 0, which counts as culled; the test must be
  // greater than 0, not at least 0.
  const uint32_t on_plane = Instance(kSorted, 0.0f, {{}});
  const uint32_t outside = Instance(kSorted, -2.0f, {{}});
  const uint32_t inside = Instance(kSorted, 0.5f, {{}, {.draw_blend = 1}});
  const uint32_t matrix = Instance(kSorted | kFull, 2.0f, {{}});
  const uint32_t no_transform = Instance(kSorted, 1.0f, {{}});
  // An instance without a transform has no position to test. It is passed over like a culled one,
  // but its sorted bit is still cleared.
  At<render::PartsObject>(no_transform).owner_transform = 0;
  Words(Renderer().effect_objects, {on_plane, 0, outside, inside, matrix, no_transform});
  render::EffectGroupsSort(renderer_);

  EXPECT_EQ(Group(0), (std::vector<uint32_t>{render::PartsObjectPart(inside, 0), render::PartsObjectPart(matrix, 0)}))
      << "in list order; a full matrix is placed by its fourth row";
  EXPECT_EQ(Group(2), std::vector<uint32_t>{render::PartsObjectPart(inside, 1)});
  for (uint32_t o : {on_plane, outside, inside, matrix, no_transform}) {
    EXPECT_EQ(At<render::PartsObject>(o).flags & kSorted, 0) << o;
  }
  // An item's effect is its part's target.
  uint32_t effect = 0;
  EXPECT_TRUE(render::EffectListEffect(renderer_, 2, 0, effect));
  EXPECT_EQ(effect, uint32_t(At<render::PartRecord>(render::PartsObjectPart(inside, 1)).target));
  // Group 2 holds a single part, so index 1 is the first one past its end.
  EXPECT_FALSE(render::EffectListEffect(renderer_, 2, 1, effect));

  // An empty list, or no main view, leaves every group empty.
  Words(Renderer().effect_objects, {});
  render::EffectGroupsSort(renderer_);
  for (uint32_t k = 0; k < render::kEffectListCount; ++k) EXPECT_EQ(Renderer().effect_lists[k].count, 0u) << k;
  // With a view this instance would fill groups 0 and 2, as it did above.
  Words(Renderer().effect_objects, {inside});
  Renderer().view_math = 0;
  render::EffectGroupsSort(renderer_);
  for (uint32_t k = 0; k < render::kEffectListCount; ++k) EXPECT_EQ(Renderer().effect_lists[k].count, 0u) << k;
}

// The update places a visible instance's point part (its history takes the owner's translation,
// (-1, 0, 0) here) only while the HUD step is above 0; a culled instance is not updated.
TEST_F(EffectGroupsSortTest, OnlyVisibleInstancesAreUpdatedAndOnlyWithAStep) {
  // Instance gives a point part a particle system as its target, so a zeroed motion history takes
  // its place. The part also needs the owner's transform, from which the update reads the
  // translation. For an instance without the full-matrix flag, that translation is the -1 Instance
  // put in the fourth row, not x.
  auto point_instance = [&](float x) {
    const uint32_t o = Instance(0, x, {{.kind = render::PartKind::kPoint}});
    render::PartRecord& p = At<render::PartRecord>(render::PartsObjectPart(o, 0));
    p.target = Zeroed(sizeof(scene::MotionHistory));
    p.owner_transform = uint32_t(At<render::PartsObject>(o).owner_transform);
    return o;
  };
  const uint32_t seen = point_instance(1.0f), culled = point_instance(-1.0f);
  auto newest_x = [&](uint32_t o) {
    return float(At<scene::MotionHistory>(At<render::PartRecord>(render::PartsObjectPart(o, 0)).target).p0.x);
  };
  Words(Renderer().effect_objects, {seen, culled});
  Renderer().hud_step = 0.0f;
  render::EffectGroupsSort(renderer_);
  EXPECT_EQ(newest_x(seen), 0.0f) << "no step, no update";
  Renderer().hud_step = 0.1f;
  render::EffectGroupsSort(renderer_);
  EXPECT_EQ(newest_x(seen), -1.0f);
  // The history began zeroed, so 0 means that it was not written, even though the step was above
  // 0.
  EXPECT_EQ(newest_x(culled), 0.0f);
}

TEST_F(SceneDrawPassTest, ProjectorEffectsNeedTheViewBitAndTheProjectorFlag) {
  auto projector = [&](uint16_t flags) {
    const uint32_t p = Zeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(p).flags = flags;
    return p;
  };
  const uint32_t with = projector(render::kProjectorEffects | render::LightFlags::kLoaded);
  const uint32_t without = projector(render::LightFlags::kLoaded);
  // A projector without the flag and a null word come before the one that qualifies, so both must
  // be skipped without ending the walk.
  Words(Renderer().projector_list, {without, 0, with});
  const struct Case {
    bool view;
    uint8_t view_flags;
    bool drawn;
  } cases[] = {{false, 0x01, false}, {true, 0x00, false}, {true, 0xFE, false}, {true, 0x01, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view << " " << int(c.view_flags));
    At<render::ViewRecord>(view_).flags = c.view_flags;
    At<render::ViewRecord>(view_).panel_flags = 0xFF;  // the low byte is not the gate
    Renderer().camera_aux = c.view ? view_ : 0u;
    draw_steps_.clear();
    StateCalls().clear();
    render::ProjectorEffectsDraw(renderer_);
    const std::vector<core::StepOrderEntry> expected = {{"ProjectorEffectsDraw", {renderer_, with, 0}}};
    EXPECT_EQ(draw_steps_, c.drawn ? expected : std::vector<core::StepOrderEntry>{});
    EXPECT_TRUE(StateCalls().empty());
  }
}

}  // namespace
}  // namespace tarn::scene::test
