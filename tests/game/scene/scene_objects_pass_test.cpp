// The objects pass as the device sees it at each draw: which entry is drawn (the one whose
// constants were set last), in which order the object lists and draw-list buckets come, the depth,
// blend and colour-write states and the alpha register at the draw; the occlusion outcome each
// object carries to the next frame; and the light pass's filter.
#include "game/scene/scene_objects_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_frame.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

namespace rs = orvix::console::render_state;
using render::SceneRenderer;

// Values for an entry's draw_word_a. A fully opaque entry draws at once from its object list,
// while one at 0x8000, about half of 0xFFFF, queues its nodes in the renderer's default bucket and
// is drawn when that bucket comes up.
constexpr uint16_t kOpaque = 0xFFFF, kHalf = 0x8000;

// What the device held at one draw. The entry stays 0 when the draw's depth belongs to none of the
// entries made by the test.
struct AtDraw {
  uint32_t entry;
  uint32_t depth_enable, depth_func, depth_writes, blend_enable, colour_writes;
  std::array<float, 4> alpha_const;
};

class SceneObjectsPassTest;
// The probe hooks are lambdas without captures, so they reach the running test through this
// pointer.
SceneObjectsPassTest* g_test = nullptr;

class SceneObjectsPassTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so the failure has to
    // be looked for here before the device is used.
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    // Set before the hooks go in, because they dereference it at the first draw.
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    // One recorder serves the three draw probes, so a draw is noted whichever way it reaches the
    // device.
    hooks.draw_vertices_alt = [](Register&, Register&, Register&, Register&, Register&) { g_test->Record(); };
    hooks.draw_vertices = hooks.draw_vertices_alt;
    hooks.draw_indexed = hooks.draw_vertices_alt;
    orvix::console::GpuSetProbeHooks(hooks);
    *render::g_renderer = renderer_;
    *render::g_lighting_off = 0;
    *g_occlusion_queries_off = 0;
    *g_occlusion_results_ignored = 0;
    *g_entry_manager = 0;
    Renderer().query_channel = kUntrackedChannel;
    // Entries share this mesh and material, so a draw cannot be told from another by them; Record
    // goes by the entry's depth instead.
    mesh_ = NewMesh(Contiguous({1}));
    material_ = NewMaterial();
  }
  void TearDown() override {
    // The hooks go first: a draw after g_test is cleared would otherwise call through a null
    // pointer.
    orvix::console::GpuSetProbeHooks({});
    *render::g_renderer = 0;
    *g_entry_manager = 0;
    // The occlusion cases leave the mode word at 1 after their last row.
    At<render::DeviceRecord>(record_).mode_word = 0;
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  // Finds the drawn entry by the y translation in the world-view matrix, which Entry set. The
  // floats are compared exactly, so depths within one test must differ: with Entry(0, 1) and
  // Entry(1, 2), a matrix holding 2 names the second.
  void Record() {
    AtDraw d{};
    const float y = Renderer().world_view.m[3][1];
    for (const auto& [at, entry] : depths_) {
      if (at == y) d.entry = entry;
    }
    // The render state names are byte offsets into an array of words, hence the division by 4 at
    // each lookup.
    const auto& v = StateValues();
    d.depth_enable = v[rs::kZEnable / 4];
    d.depth_func = v[rs::kZFunc / 4];
    d.depth_writes = v[rs::kZWriteEnable / 4];
    d.blend_enable = v[rs::kAlphaBlendEnable / 4];
    d.colour_writes = v[rs::kColorWriteEnable / 4];
    d.alpha_const = Shadow(kVsRegAlphaConst);
    draws_.push_back(d);
  }

  // An entry of one node drawing mesh_ at depth y (its position along the view's plane column),
  // skinned with a bone table and a weight record, into object list `list` unless it is past 6.
  uint32_t Entry(uint32_t list, float y, uint16_t fade = kOpaque, bool skinned = false) {
    const uint32_t set = NewMeshSet(1);
    // A skinned entry needs both halves: the node table on its mesh set here and the weight record
    // on the entry below.
    if (skinned) At<MeshSet>(set).node_table = Zeroed(16);
    SetPart(set, 0, mesh_, {material_});
    math::Matrix44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][1] = y;
    const uint32_t entry = NewEntry(set, render::RenderObjectFlags::kPositionOnly, &m);
    At<SceneEntry>(entry).draw_word_a = fade;
    if (skinned) NewWeightRecord(entry, 1, 1);
    depths_.push_back({y, entry});
    // Tests pass list 7 for an entry that should be drawn only from the bucket Queue puts it in.
    // In an object list as well, it would be drawn a second time.
    if (list < render::kRenderObjectListCount) {
      EXPECT_TRUE(core::ShortArrayPushWord(
          renderer_ + uint32_t(offsetof(SceneRenderer, render_object_lists) + 8 * list), entry));
    }
    return entry;
  }
  // Puts an entry straight into a draw-list bucket, as a faded entry's node would come there. The
  // renderer's current node words are filled first, the last with kNoBlendSet, so nothing from an
  // earlier draw is left in them.
  void Queue(uint32_t bucket, uint32_t entry) {
    for (uint32_t k = 0; k < 4; ++k) Renderer().cur_node[k] = k == 3 ? kNoBlendSet : 0;
    DrawListAppend(renderer_, bucket, entry, 0, 0, 0, 1, 1.0f);
  }
  // Takes the depth of each of the device's save stacks, so that Pass can show that what was
  // pushed was also popped.
  std::vector<uint32_t> StackDepths() {
    std::vector<uint32_t> out;
    for (const auto& s : At<render::DeviceRecord>(record_).save_stacks) out.push_back(s.count);
    return out;
  }
  // Runs one pass, with light 0 for the main pass and a light record for that light's pass. The
  // records are emptied first, so a test calling this repeatedly sees the last pass alone. The
  // colour-write value is stored directly and so does not count as a state call.
  void Pass(uint32_t light = 0) {
    draws_.clear();
    draw_steps_.clear();
    StateCalls().clear();
    StateValues()[rs::kColorWriteEnable / 4] = kColourWriteAll;
    const std::vector<uint32_t> before = StackDepths();
    SceneObjectsPass(renderer_, light);
    EXPECT_EQ(StackDepths(), before) << "every save stack as deep as before";
  }
  // Folds draws of one entry that follow each other into one, so the two draws of bucket 4 read as
  // a single entry. Draws of the same entry with another between them stay separate.
  std::vector<uint32_t> Drawn() const {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) {
      if (out.empty() || out.back() != d.entry) out.push_back(d.entry);
    }
    return out;
  }
  std::vector<core::StepOrderEntry> Called(std::string_view routine) const {
    std::vector<core::StepOrderEntry> out;
    for (const auto& c : draw_steps_) {
      if (c.step == routine) out.push_back(c);
    }
    return out;
  }
  // Makes a light record with its channel in the state field. Channel 3 answers to bit 2 of an
  // entry's light mask, and channel 0 has no bit.
  uint32_t Light(uint8_t channel, uint16_t flags) {
    const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(light).state = channel;
    At<render::LoadedRecord>(light).flags = flags;
    return light;
  }
  // Lists light among the entry's light keys and lets lights of the channel reach it.
  void Reach(uint32_t entry, uint32_t light, uint16_t mask) {
    SceneEntry& e = At<SceneEntry>(entry);
    e.flags = e.flags | kProjectedLightable;
    e.light_mask = mask;
    // The first of the two links stays empty and the light goes in the second, so the search has
    // to go on past an empty link.
    e.lights = Zeroed(2 * sizeof(render::LightLink));
    e.light_capacity = 2;
    e.light_count = 2;
    At<render::LightLink>(e.lights + sizeof(render::LightLink)).light = light;
  }

  std::vector<AtDraw> draws_;
  std::vector<std::pair<float, uint32_t>> depths_;
  uint32_t mesh_ = 0, material_ = 0;
};

// Puts one entry in each of the first four object lists and one in each of five buckets, then
// checks order and states draw by draw. The depths 1 to 9 double as the entries' identities.
TEST_F(SceneObjectsPassTest, ListsAndBucketsComeInThePassOrderUnderTheirStates) {
  SceneRenderer& r = Renderer();
  r.scene_flags = SceneFlags::kOcclusion;
  r.default_bucket = kRetainedBucket;  // where the faded entries' nodes queue
  const uint32_t rigid = Entry(0, 1), skinned = Entry(1, 2, kOpaque, true);
  const uint32_t fading_rigid = Entry(2, 3, kHalf), fading_skinned = Entry(3, 4, kHalf, true);
  const uint32_t b5 = Entry(7, 5), b0 = Entry(7, 6), b4 = Entry(7, 7), b3 = Entry(7, 8), b1 = Entry(7, 9);
  // Bucket 0 ends up with three nodes: b0 at depth 6 and the two fading entries at 4 and 3. Sorted
  // farther first, they come out as b0, fading_skinned, fading_rigid.
  Queue(kDrawListEntry, b5);
  Queue(kRetainedBucket, b0);
  Queue(kUnsortedBucket, b4);
  Queue(kNoDepthTestBucket, b3);
  Queue(1, b1);
  // A value the pass does not write itself. The first draw still reads 7, which shows that list 0
  // is drawn before the pass first sets depth writes.
  StateValues()[rs::kZWriteEnable / 4] = 7;
  Pass();

  // Bucket 0 is sorted by depth: farther first.
  EXPECT_EQ(Drawn(), (std::vector<uint32_t>{rigid, skinned, b5, b0, fading_skinned, fading_rigid, b4, b3}));
  ASSERT_EQ(draws_.size(), 9u) << "bucket 4 twice: its pre-pass, then its draw";
  const std::array<float, 4> full{kFullWeight, kFullWeight, kFullWeight, kFullWeight};
  struct Want {
    uint32_t depth_enable, depth_writes, colour_writes;
  };
  // Row i belongs to draw i. Draw 6 is bucket 4's pre-pass, which writes depth but no colour; draw
  // 7 is the same entry with colour on and depth writes off; draw 8 is bucket 3, without a depth
  // test. The depth_enable of the first two rows is not compared.
  const Want wants[] = {{0, 7, kColourWriteAll}, {0, 1, kColourWriteAll}, {1, 0, kColourWriteAll},
                        {1, 0, kColourWriteAll}, {1, 0, kColourWriteAll}, {1, 0, kColourWriteAll},
                        {1, 1, 0},               {1, 0, kColourWriteAll}, {0, 0, kColourWriteAll}};
  for (size_t i = 0; i < draws_.size(); ++i) {
    SCOPED_TRACE(i);
    const AtDraw& d = draws_[i];
    if (i >= 2) {
      EXPECT_EQ(d.depth_enable, wants[i].depth_enable);
    }
    EXPECT_EQ(d.depth_writes, wants[i].depth_writes);
    EXPECT_EQ(d.colour_writes, wants[i].colour_writes);
    if (i >= 2) {
      EXPECT_EQ(d.depth_func, kDepthFuncLessEqual);
    }
    if (i == 7 || i == 8) {
      EXPECT_EQ(d.alpha_const, full);
    }
  }
  EXPECT_EQ(r.draw_lists[1].count, 1u) << "bucket 1 is the scene draw pass's";
  for (uint32_t b : {0u, 3u, 4u, 5u}) EXPECT_EQ(r.draw_lists[b].count, 0u) << b;
  // Bucket 3 drew with the depth test off, so reading 1 here shows that it was switched on again
  // afterwards.
  EXPECT_EQ(StateValues()[rs::kZEnable / 4], 1u);
  EXPECT_EQ(StateValues()[rs::kZWriteEnable / 4], 0u);
  EXPECT_EQ(StateValues()[rs::kColorWriteEnable / 4], kColourWriteAll);
  EXPECT_EQ(StateValues()[rs::kAlphaBlendEnable / 4], 1u) << "list 2 leaves its states";
}

// A single opaque entry in list 0 leaves lists 2 and 3 empty. StateSets gives the values sent to
// one state in order, so an empty result means that the state was not touched at all.
TEST_F(SceneObjectsPassTest, EmptyFadingListsTouchNoneOfTheirStates) {
  Entry(0, 1);
  Pass();
  EXPECT_TRUE(StateSets(rs::kAlphaBlendEnable).empty());
  EXPECT_TRUE(StateSets(render::kStateToggled).empty());
  EXPECT_EQ(StateSets(rs::kZWriteEnable), (std::vector<uint32_t>{0, 1, 0})) << "steps 8 and 14 only";
  EXPECT_TRUE(StateSets(rs::kZFunc).empty()) << "no queries wanted";
}

// Each row gives an object its occlusion word and checks what the pass leaves in the object and
// whether it draws. The hidden bit counts only in the rows for lists 2 and 3; in lists 0 and 1 an
// object with the same bit is still drawn.
TEST_F(SceneObjectsPassTest, EachObjectCarriesItsOcclusionOutcome) {
  constexpr uint8_t c = 2;
  SceneRenderer& r = Renderer();
  struct Case {
    const char* name;
    uint32_t list;
    bool queries;       // scene flag 0x20
    bool mode_word;
    // The occlusion word: kTestWanted, plus one hidden bit per query channel.
    uint32_t state;
    uint8_t channel;
    bool ignored;
    uint32_t pixels;    // visiblePixels afterwards
    bool marked;        // visibleMark set
    bool drawn;
  } cases[] = {
      {"no queries: visible and marked", 0, false, false, kTestWanted | 1u << c, c, false, kNoResult, true, true},
      {"no test wanted", 1, true, false, 1u << c, c, false, kNoResult, true, true},
      {"list 0 not ready: visible", 0, true, true, kTestWanted | 1u << c, c, false, kNoResult, false, true},
      {"list 1 not ready: visible", 1, true, true, kTestWanted | 1u << c, c, false, kNoResult, false, true},
      {"list 2 hidden on the channel", 2, true, true, kTestWanted | 1u << c, c, false, 0, false, false},
      {"list 3 hidden on the channel", 3, true, true, kTestWanted | 1u << c, c, false, 0, false, false},
      {"list 2 hidden on another channel", 2, true, true, kTestWanted | 1u << (c + 1), c, false, kNoResult, false, true},
      {"list 3 on the untracked channel", 3, true, true, kTestWanted | 1u << kUntrackedChannel, kUntrackedChannel,
       false, kNoResult, false, true},
      {"results ignored: hidden, drawn", 2, true, true, kTestWanted | 1u << c, c, true, 0, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The rows share one renderer, so an entry left from the row before would be drawn again.
    for (auto& l : r.render_object_lists) l.count = 0;
    r.scene_flags = k.queries ? SceneFlags::kOcclusion : 0u;
    r.query_channel = k.channel;
    At<render::DeviceRecord>(record_).mode_word = k.mode_word ? 1u : 0u;
    *g_occlusion_results_ignored = k.ignored ? 1 : 0;
    // Lists 1 and 3 hold the skinned entries, 0 and 2 the rigid ones.
    const bool skinned = k.list % 2 == 1;
    // Fully shown, so that a drawn entry draws at once.
    const uint32_t e = Entry(k.list, 10.0f + float(&k - cases), kOpaque, skinned);
    OcclusionState(At<SceneEntry>(e)) = k.state;
    // No row expects 12345, so a count the pass failed to write would show.
    VisiblePixels(At<SceneEntry>(e)) = 12345;
    At<SceneEntry>(e).visible_mark = 0;
    Pass();
    EXPECT_EQ(uint32_t(VisiblePixels(At<SceneEntry>(e))), k.pixels);
    EXPECT_EQ(At<SceneEntry>(e).visible_mark, k.marked ? kVisibleMark : 0u);
    EXPECT_EQ(uint32_t(OcclusionState(At<SceneEntry>(e))), k.state) << "nothing was read";
    EXPECT_EQ(Drawn(), k.drawn ? std::vector<uint32_t>{e} : std::vector<uint32_t>{});
  }
}

TEST_F(SceneObjectsPassTest, ALightPassDrawsOnlyWhatItsMainLightReaches) {
  SceneRenderer& r = Renderer();
  // Both effects are asked for, and the camera and manager they need are present, so only the
  // light argument can keep them from running.
  r.scene_flags = SceneFlags::kManagerEntries | SceneFlags::kProjectorEffects;
  r.camera = Zeroed(16);
  *g_entry_manager = Zeroed(8);
  // Two lights alike in channel and flags. Only the address in the entry's link tells them apart,
  // which is what wrong_light tests.
  const uint32_t light = Light(3, kMainLightFlag), other = Light(3, kMainLightFlag);
  const uint32_t reached = Entry(0, 1), wrong_light = Entry(0, 2), masked = Entry(1, 3, kOpaque, true);
  const uint32_t unlightable = Entry(0, 4), fading = Entry(2, 5, kHalf);
  Reach(reached, light, 1u << 2);
  Reach(wrong_light, other, 1u << 2);
  Reach(masked, light, 1u << 3);
  Reach(unlightable, light, 1u << 2);
  Reach(fading, light, 0);  // the entry draw's own filter wants the light among its keys
  // Done after Reach, because Reach sets this flag.
  At<SceneEntry>(unlightable).flags = At<SceneEntry>(unlightable).flags & ~kProjectedLightable;
  r.default_bucket = kRetainedBucket;

  Pass(light);
  EXPECT_EQ(Drawn(), (std::vector<uint32_t>{reached, fading})) << "lists 2 and 3 have no filter";
  EXPECT_EQ(uint32_t(r.light_list[0]), light);
  EXPECT_EQ(r.light_count, 1u);
  EXPECT_EQ(uint32_t(r.main_light), 0u) << "cleared at the end";
  EXPECT_EQ(r.render_flags & kLightPass, 0u);
  EXPECT_TRUE(Called("ManagerEntriesDraw").empty() && Called("ProjectorEffectsDraw").empty())
      << "no manager meshes, no projector effects in a light pass";

  // A light without the main-light flag leaves no main light: nothing of lists 0 and 1 passes.
  const uint32_t plain = Light(3, 0);
  Reach(reached, plain, 0xFFFF);
  // The fading entry is linked to each new light in turn; still linked to the old one, it would be
  // dropped by the entry draw's own filter.
  Reach(fading, plain, 0);
  Pass(plain);
  EXPECT_EQ(Drawn(), (std::vector<uint32_t>{fading}));
  // Nor does a light on channel 0, even for an entry whose mask has every bit.
  const uint32_t none = Light(0, kMainLightFlag);
  Reach(reached, none, 0xFFFF);
  Reach(fading, none, 0);
  Pass(none);
  EXPECT_EQ(Drawn(), (std::vector<uint32_t>{fading}));
}

TEST_F(SceneObjectsPassTest, TheMainPassKeepsOrDropsItsMainLightAndRunsTheManagerStep) {
  SceneRenderer& r = Renderer();
  const uint32_t light = Light(1, kMainLightFlag);
  const uint32_t manager = Zeroed(8);
  *g_entry_manager = manager;
  At<core::ShortArray>(manager).count = 4;

  r.main_light = light;
  // kLightPass is set beforehand to show that the main pass clears it.
  r.render_flags = RenderFlags::kMainLight | kLightPass;
  Pass();
  // The main pass puts its light in the second element, where a light pass uses the first; the
  // count is 1 either way.
  EXPECT_EQ(uint32_t(r.light_list[1]), light);
  EXPECT_EQ(r.light_count, 1u);
  EXPECT_EQ(uint32_t(r.main_light), light);
  EXPECT_EQ(r.render_flags & kLightPass, 0u);
  EXPECT_EQ(At<core::ShortArray>(manager).count, 0u) << "no manager meshes asked: the count is cleared";

  // Without kMainLight the light left from the pass before is dropped. The manager step is asked
  // for but has no camera, so it neither draws nor clears the count of 4.
  r.render_flags = 0;
  r.scene_flags = SceneFlags::kManagerEntries;
  At<core::ShortArray>(manager).count = 4;
  Pass();
  EXPECT_EQ(r.light_count, 0u);
  EXPECT_EQ(uint32_t(r.main_light), 0u);
  EXPECT_TRUE(Called("ManagerEntriesDraw").empty()) << "no camera: no manager draw";
  EXPECT_EQ(At<core::ShortArray>(manager).count, 4u);

  r.camera = Zeroed(16);
  Pass();
  ASSERT_EQ(Called("ManagerEntriesDraw").size(), 1u);
  EXPECT_EQ(Called("ManagerEntriesDraw")[0], (core::StepOrderEntry{"ManagerEntriesDraw", {manager, uint32_t(r.camera), 1}}));
}

}  // namespace
}  // namespace tarn::scene::test
