// The draw-list rendering and the marked-element pass as the device sees them at each draw: which
// entry is drawn (the entry the batch code was handed last), whether as its depth pre-pass (colour
// writes off), the blend, depth and write states, the draw-parameter register, the key; and what
// is left of the lists, the entries' pre-pass marks and the device record's save stacks.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "game/render/device_record.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/marked_list_render.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

namespace rs = orvix::console::render_state;

// One snapshot per draw call, filled by Record while the draw is being issued. The render routines
// give states back before they return, so checks on the pass itself read this copy, and only
// checks on what is left behind read StateValues.
struct AtDraw {
  uint32_t entry;
  bool pre_pass;  // colour writes off
  uint32_t src, dest, blend_enable, depth_enable, depth_writes;
  uint32_t key_b;  // as the batch code was handed it
  std::array<float, 4> draw_params, mark_params, skin0, skin1, blend_mask;
};

class DrawListRenderTest;
// The probe hooks are lambdas without captures, so they reach the running fixture through this
// pointer. It must be set before the hooks are installed and may be cleared only after they are
// removed; SetUp and TearDown keep that order.
DrawListRenderTest* g_test = nullptr;

class DrawListRenderTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
    // here before anything is built on a half-made device. The same holds after StartInstantGpu.
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    g_test = this;
    orvix::console::GpuProbeHooks hooks;
    using orvix::console::Register;
    // The register arguments are ignored: Record takes what it needs from the renderer, the state
    // values and the constant shadow. Both draw hooks get the same function, so a draw is recorded
    // whichever of the two the device uses.
    hooks.draw_vertices_alt = [](Register&, Register&, Register&, Register&, Register&) { g_test->Record(); };
    hooks.draw_vertices = hooks.draw_vertices_alt;
    orvix::console::GpuSetProbeHooks(hooks);
    *render::g_renderer = renderer_;
    // The default render object is global, so it is put aside here and restored in TearDown. With
    // zero in its place an element that has no render object of its own finds nothing to draw
    // with, until a test sets a default.
    saved_default_ = *render::g_default_material_set;
    *render::g_default_material_set = 0;
    *render::g_lighting_off = 0;
    mesh_ = NewMesh(Contiguous({1}));
    resource_ = render::RegisteredResourceCreate(0, 0);
    ASSERT_NE(resource_, 0u);
    ProgramsReady(resource_);
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    *render::g_renderer = 0;
    *render::g_default_material_set = saved_default_;
    *render::g_lighting_off = 0;
    *g_mark_material = 0;
    g_test = nullptr;
    SceneDrawTest::TearDown();
  }

  // Every program of the resource's graphs is ready (shader records without shaders, which the
  // device takes), so that a batch drawn with it binds.
  void ProgramsReady(uint32_t resource) {
    // One pair serves all the variant entries below. Its count starts at 1 for the fixture's own
    // hold and gains one for each key, so it stays one above the number of entries that point at
    // it.
    const uint32_t pair = render::BufferPairCreate();
    ASSERT_NE(pair, 0u);
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = Zeroed(sizeof(render::GpuBufferRecord));
    At<render::BufferPairRecord>(pair).shader_a = Zeroed(sizeof(render::GpuBufferRecord));
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      // Key values run without gaps over the product of transform classes, sixteen and lighting
      // kinds, in each graph level. A batch whose key fell outside this range would meet a variant
      // without the ready pair.
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        ASSERT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
  }

  // Runs inside the draw hook, at a point where the states and constants still belong to this
  // draw. It adds exactly one AtDraw, so draws_ keeps the order in which the device was asked to
  // draw.
  void Record() {
    AtDraw d{};
    // The entry whose constants were set last: each stands at its own depth, the view is the identity.
    const float y = Renderer().world_view.m[3][1];
    // The float comparison can be exact because an identity view leaves the entry's own depth
    // unchanged in the world-view matrix. There is no break, so of several entries at one depth
    // the newest wins, which lets table tests reuse depth 1 for each case. Without a match the
    // entry stays 0.
    for (const auto& [at, entry] : depths_) {
      if (at == y) d.entry = entry;
    }
    // State ids are byte offsets while the values are an array of words, hence the division by
    // four on each lookup: alpha test, state 96, is element 24.
    const auto& v = StateValues();
    // The pre-pass is recognised only by its colour writes being zero. Render therefore sets them
    // to 15 first, and the draws of the marked pass, which also turn them off, read as pre_pass
    // too.
    d.pre_pass = v[rs::kColorWriteEnable / 4] == 0;
    d.src = v[rs::kSrcBlend / 4];
    d.dest = v[rs::kDestBlend / 4];
    d.blend_enable = v[rs::kAlphaBlendEnable / 4];
    d.depth_enable = v[rs::kZEnable / 4];
    d.depth_writes = v[rs::kZWriteEnable / 4];
    d.key_b = render::test::MaterialPassTables::BoundKey(render::kVertexShaderTable).word1;  // the pass's key word 1
    d.draw_params = Shadow(kVsRegDrawParams);
    d.blend_mask = Shadow(kVsRegBlendMask);
    d.skin0 = Shadow(kVsRegSkinMatrices);
    // The second palette slot begins one matrix, that is kMatrixRows3 registers, after the first.
    // Only the first register of each slot is kept, which is enough to tell which matrix was
    // uploaded and whether it was transposed.
    d.skin1 = Shadow(kVsRegSkinMatrices + kMatrixRows3);
    d.mark_params = Shadow(kVsRegMarkParams);
    draws_.push_back(d);
  }

  // A material of one pass with the flag byte, with a resource whose programs are ready or none.
  uint32_t Object(uint8_t flags_byte, bool resource = false, uint32_t word = 0) {
    const uint32_t m = NewMaterial({.flags_byte = flags_byte, .resource = resource ? resource_ : 0u});
    At<render::MaterialSet>(m).flags_word = word;
    return m;
  }
  // An entry of one part (mesh_ with the object), its own position at depth y along the view's
  // plane column, drawn opaque unless weight says otherwise.
  uint32_t Entry(int8_t priority, float y, uint32_t object = 0, uint8_t weight = kOpaqueBlendFactor,
                 uint32_t flags = 0, uint32_t mesh = 0) {
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh != 0 ? mesh : mesh_, {object != 0 ? object : Object(0)});
    math::Matrix44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    // Row 3, column 1 is the same element that Record reads back from the world-view matrix. The
    // rest of the matrix is the identity, so nothing else moves or scales the entry.
    m.m[3][1] = y;
    const uint32_t entry = NewEntry(set, flags | render::RenderObjectFlags::kPositionOnly, &m);
    SceneEntry& e = At<SceneEntry>(entry);
    e.held_byte = uint8_t(priority);
    e.weight = weight;
    e.draw_word_a = 0xFFFF;  // fully shown
    depths_.push_back({y, entry});
    return entry;
  }
  // DrawListAppend takes the node, part, element and blend set from the renderer's cur_node bytes
  // and not from its arguments, so they must be written before the call. Part and element stay 0
  // because the test meshes are drawn through their first part and element.
  void Queue(uint32_t bucket, uint32_t entry, float opacity = 1.0f, uint8_t blend_set = kNoBlendSet,
             uint8_t node = 0) {
    Renderer().cur_node[0] = node;
    Renderer().cur_node[1] = 0;
    Renderer().cur_node[2] = 0;
    Renderer().cur_node[3] = blend_set;
    DrawListAppend(renderer_, bucket, entry, 0, 0, 0, 1, opacity);
  }
  core::ShortArray& Bucket(uint32_t b) { return Renderer().draw_lists[b]; }

  // Compared before and after a render, these counts show a state that was pushed and not popped,
  // or popped once too often, even when the state's value happens to come out right.
  std::vector<uint32_t> StackDepths() {
    std::vector<uint32_t> out;
    for (const auto& s : At<render::DeviceRecord>(record_).save_stacks) out.push_back(s.count);
    return out;
  }
  void Render(uint32_t bucket) {
    draws_.clear();
    StateCalls().clear();
    // This writes the value directly and makes no state call, so an empty bucket can still be
    // shown to leave StateCalls empty. It also gives the later check for 15 a known starting
    // value.
    StateValues()[rs::kColorWriteEnable / 4] = 15;
    const std::vector<uint32_t> before = StackDepths();
    DrawListRender(renderer_, bucket);
    EXPECT_EQ(StackDepths(), before) << "every save stack as deep as before";
  }
  // Splits the recorded draws by pass and keeps their order within each. The default asks for the
  // colour draws, so a test that ignores the pre-pass sees only what the list itself drew.
  std::vector<uint32_t> Entries(bool pre_pass = false) const {
    std::vector<uint32_t> out;
    for (const AtDraw& d : draws_) {
      if (d.pre_pass == pre_pass) out.push_back(d.entry);
    }
    return out;
  }
  // The value of state s at the n-th of its sets.
  uint32_t SetAt(uint32_t s, size_t n) {
    const std::vector<uint32_t> sets = StateSets(s);
    EXPECT_LT(n, sets.size()) << "state " << s;
    return n < sets.size() ? sets[n] : 0xDEADu;
  }

  std::vector<AtDraw> draws_;
  // Grows for the whole test and is not cleared by Render, because entries made for an earlier
  // render may be queued again later.
  std::vector<std::pair<float, uint32_t>> depths_;
  uint32_t mesh_ = 0, resource_ = 0, saved_default_ = 0;
};

TEST_F(DrawListRenderTest, EachBucketDrawsInItsOrderAndIsEmptied) {
  for (uint32_t bucket = 0; bucket < render::kDrawListCount; ++bucket) {
    SCOPED_TRACE(testing::Message() << "bucket " << bucket);
    // Each bucket gets its own band of ten depths, for example 20 to 29 for bucket 2, so that an
    // entry from an earlier bucket can't be mistaken for one of this round.
    const float y = 10.0f * float(bucket);
    const uint32_t near = Entry(0, y + 1), far = Entry(0, y + 5), first = Entry(2, y), last = Entry(-1, y + 9);
    for (const uint32_t e : {near, far, first, last}) Queue(bucket, e);
    Render(bucket);
    // Priority goes before depth: first has priority 2 and leads although it is at the smallest
    // depth, and last has -1 and ends although it is at the greatest. Between the two entries of
    // priority 0 the greater depth, y + 5, is drawn before y + 1.
    const std::vector<uint32_t> sorted = {first, far, near, last};
    const std::vector<uint32_t> queued = {near, far, first, last};
    EXPECT_EQ(Entries(), bucket == kUnsortedBucket ? queued : sorted);
    EXPECT_EQ(uint32_t(Bucket(bucket).count), 0u);
    for (const AtDraw& d : draws_) {
      EXPECT_EQ(d.depth_enable, bucket == kNoDepthTestBucket ? 0u : 1u);
      // These entries are opaque and carry no pre-pass flag, so no depth pre-pass runs and not one
      // of the draws writes depth.
      EXPECT_EQ(d.depth_writes, 0u);
      EXPECT_EQ(d.blend_enable, 1u);
    }
    EXPECT_EQ(StateValues()[rs::kAlphaTestEnable / 4], 0u);
  }
  // An empty bucket touches nothing.
  Render(2);
  EXPECT_TRUE(StateCalls().empty());
}

TEST_F(DrawListRenderTest, BucketZeroIsKeptForTheMapWhileItsListHoldsEntries) {
  const uint32_t e = Entry(0, 1.0f);
  // Any entry will do here, because what matters is that the list isn't empty. The list is
  // addressed by its offset in the renderer since the push takes a guest address.
  EXPECT_TRUE(core::ShortArrayPushWord(renderer_ + uint32_t(offsetof(render::SceneRenderer, render_object_lists)) +
                                           kRetainListIndex * uint32_t(sizeof(core::ShortArray)),
                                       e));
  const struct Case {
    uint32_t bucket;
    uint8_t retain_flag;
    // Records stay only when the bucket is 0 and the retain flag is 0, with the list above holding
    // an entry. The second case changes just the flag and the last two just the bucket, so each
    // condition is tested alone.
    bool kept;
  } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {4, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bucket " << c.bucket << " retain flag " << int(c.retain_flag));
    // The first case leaves its two records in bucket 0. Without this reset the second case would
    // draw four instead of two.
    Bucket(c.bucket).count = 0;
    Renderer().retain_flag = c.retain_flag;
    Queue(c.bucket, e);
    Queue(c.bucket, e);
    Render(c.bucket);
    EXPECT_EQ(draws_.size(), 2u);
    EXPECT_EQ(uint32_t(Bucket(c.bucket).count), c.kept ? 2u : 0u);
  }
}

TEST_F(DrawListRenderTest, EntriesThatNeedItGetOneDepthPrePassAFrame) {
  const uint32_t blended = Entry(0, 4.0f, 0, 0x80);
  const uint32_t flagged = Entry(0, 3.0f, 0, kOpaqueBlendFactor, DrawListEntryFlags::kNeedsDepthPrePass);
  const uint32_t opaque = Entry(0, 2.0f);
  const uint32_t done = Entry(0, 1.0f, 0, 0x80);
  At<SceneEntry>(done).flags2 = kDepthPrePassDone;
  // The two entries that need a pre-pass are queued twice, as an entry with several elements would
  // be. Six records then give eight draws: one pre-pass draw each for blended and flagged, and six
  // draws of the list.
  for (const uint32_t e : {blended, flagged, opaque, done, blended, flagged}) Queue(1, e);
  Render(1);
  EXPECT_EQ(Entries(true), (std::vector<uint32_t>{blended, flagged})) << "the pre-pass draws, in depth order";
  EXPECT_EQ(Entries(false), (std::vector<uint32_t>{blended, blended, flagged, flagged, opaque, done}));
  for (const AtDraw& d : draws_) {
    EXPECT_EQ(d.depth_writes, d.pre_pass ? 1u : 0u) << "the pre-pass writes depth, the lists do not";
  }
  // The mark on the entry is what limits the pre-pass to once: the first record sets it and the
  // duplicate finds it set. The done entry began with it and so had no pre-pass draw at all.
  for (const uint32_t e : {blended, flagged, done}) EXPECT_NE(At<SceneEntry>(e).flags2 & kDepthPrePassDone, 0);
  EXPECT_EQ(At<SceneEntry>(opaque).flags2 & kDepthPrePassDone, 0);
  EXPECT_EQ(StateValues()[rs::kColorWriteEnable / 4], 15u) << "colour writes are back";

  // Later in the frame the marked entries are not drawn into depth again.
  Queue(2, blended);
  Render(2);
  EXPECT_TRUE(Entries(true).empty());
}

// The blend of each pass, read at the draw: the render object's flags, its flag word, whether the
// record is blended, a per-light view and the lights being off.
TEST_F(DrawListRenderTest, EachPassDrawsWithTheBlendItsRenderObjectAsks) {
  using F = DrawListObjectFlags;
  // Stands for no draw at all. It differs from the blend values expected elsewhere in the table,
  // so one field can tell both outcomes apart.
  constexpr uint32_t kDropped = 0xFF;
  const struct Case {
    const char* name;
    uint8_t flags;
    bool resource;
    uint32_t word;
    float opacity;
    uint8_t weight;
    bool per_light;
    uint8_t lights_off;
    // Without a resource, without kOwnBlend, or with kBlendAlways the pair is 6 and 7 and
    // kAdditive is ignored. With kOwnBlend, kAdditive makes the second value 1, unless the record
    // is blended through a negative opacity or a weight of 0xFE under kBlendByFactor. A per-light
    // view also makes it 1, for unlit and lit objects alike.
    uint32_t src, dest;
  } cases[] = {
      {"no resource", F::kOwnBlend | F::kAdditive, false, 0, 1, 0xFF, false, 0, 6, 7},
      {"no resource, per-light view", F::kOwnBlend, false, 0, 1, 0xFF, true, 0, 6, 1},
      {"blend always", F::kBlendAlways | F::kOwnBlend | F::kAdditive, true, 0, 1, 0xFF, false, 0, 6, 7},
      {"no own blend", F::kAdditive, true, 0, 1, 0xFF, false, 0, 6, 7},
      {"own blend", F::kOwnBlend, true, 0, 1, 0xFF, false, 0, 6, 7},
      {"own additive blend", F::kOwnBlend | F::kAdditive, true, 0, 1, 0xFF, false, 0, 6, 1},
      {"own additive blend, forced blend by a negative opacity", F::kOwnBlend | F::kAdditive, true, 0, -0.5f, 0xFF, false, 0, 6, 7},
      {"own blend by the blend factor: blended", F::kOwnBlend | F::kAdditive | F::kBlendByFactor, true, 0, 1, 0xFE,
       false, 0, 6, 7},
      {"own blend by the blend factor: opaque", F::kOwnBlend | F::kAdditive | F::kBlendByFactor, true, 0, 1, 0xFF,
       false, 0, 6, 1},
      {"own blend with the word flag", F::kOwnBlend, true, kObjectWordFlag, 1, 0xFF, false, 0, 9, 1},
      {"lit", F::kOwnBlend | F::kLit, true, 0, 1, 0xFF, false, 0, 1, 6},
      {"lit, per-light view", F::kOwnBlend | F::kLit, true, 0, 1, 0xFF, true, 0, 1, 1},
      {"lit while the lights are off: dropped", F::kOwnBlend | F::kLit, true, 0, 1, 0xFF, false, 1, kDropped, kDropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *render::g_lighting_off = c.lights_off;
    Renderer().render_flags = c.per_light ? kPerLightView : 0u;
    const uint32_t entry = Entry(0, 1.0f, Object(c.flags, c.resource, c.word), c.weight);
    if (c.per_light) {
      // Keyed by the view's light, so that the filter passes it.
      const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
      Renderer().light_list[0] = light;
      const uint32_t keys = Zeroed(8);
      // A light key takes eight bytes with the light's address in the second word. The filter
      // compares it with the first light of the renderer's list, so both must name the same
      // record.
      At<orvix::be<uint32_t>>(keys + 4) = light;
      At<SceneEntry>(entry).lights = keys;
      At<SceneEntry>(entry).light_count = 1;
    }
    Queue(1, entry, c.opacity);
    // The record's address is taken before the render because the bucket's count is zero
    // afterwards. The storage stays where it was, so the opacity left in the record can still be
    // read through it.
    const uint32_t record = Bucket(1).data;
    const uint32_t dest_before = StateValues()[rs::kDestBlend / 4];
    Render(1);
    if (c.src == kDropped) {
      EXPECT_TRUE(draws_.empty());
      // A dropped pass sets no blend of its own, so there is no draw to look at and the checks on
      // restored states don't apply.
      continue;
    }
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].src, c.src);
    EXPECT_EQ(draws_[0].dest, c.dest);
    EXPECT_EQ(draws_[0].blend_enable, 1u);
    // A negative opacity only forces blending. With -0.5 the shader still has to get 0.5, and the
    // record is rewritten to the same value.
    EXPECT_EQ(draws_[0].draw_params[1], std::abs(c.opacity)) << "the opacity goes to the draw parameters";
    EXPECT_EQ(float(At<DrawRecord>(record).opacity), std::abs(c.opacity)) << "the record keeps its absolute value";
    // The pass's three states are given back after it.
    EXPECT_EQ(StateValues()[rs::kSrcBlend / 4], 6u);
    // Outside a per-light view the second blend value ends at 7. Inside one it ends at whatever it
    // was before the render, which is why dest_before was read first.
    EXPECT_EQ(StateValues()[rs::kDestBlend / 4], c.per_light ? dest_before : 7u);
    EXPECT_EQ(StateValues()[rs::kSeparateAlphaBlendEnable / 4], 0u);
  }
}

TEST_F(DrawListRenderTest, APerLightViewStopsAtAMainLightThatAsksAndKeepsTheBucket) {
  Renderer().render_flags = kPerLightView;
  const uint32_t light = Zeroed(sizeof(render::LoadedRecord));
  Renderer().light_list[0] = light;
  const uint32_t keys = Zeroed(8);
  At<orvix::be<uint32_t>>(keys + 4) = light;
  const uint32_t lit = Entry(0, 2.0f), unlit = Entry(0, 1.0f);
  At<SceneEntry>(lit).lights = keys;
  At<SceneEntry>(lit).light_count = 1;
  const uint32_t main = Zeroed(sizeof(render::LoadedRecord));
  Renderer().main_light = main;
  // The same two entries are rendered twice and only the main light's flags differ. With 0 the
  // filter decides and lit alone is drawn; with kStopsPerLightView the render ends before any draw
  // and both records remain queued.
  for (const uint16_t flags : {uint16_t(0), kStopsPerLightView}) {
    SCOPED_TRACE(testing::Message() << "main light flags " << flags);
    At<render::LoadedRecord>(main).flags = flags;
    Bucket(1).count = 0;
    Queue(1, lit);
    Queue(1, unlit);
    Render(1);
    if (flags == 0) {
      EXPECT_EQ(Entries(), std::vector<uint32_t>{lit}) << "the filter leaves out the entry the light does not reach";
      EXPECT_EQ(uint32_t(Bucket(1).count), 0u);
    } else {
      EXPECT_TRUE(draws_.empty());
      EXPECT_EQ(uint32_t(Bucket(1).count), 2u) << "the records stay";
      // The last alpha-test call of the render must be the one that turns it off, which shows that
      // the early end still passes through the clean-up.
      EXPECT_EQ(StateSets(rs::kAlphaTestEnable).back(), 0u) << "state 96 given back";
    }
  }
}

TEST_F(DrawListRenderTest, AnElementWithoutARenderObjectDrawsWithTheDefault) {
  const uint32_t entry = Entry(0, 1.0f);
  Queue(1, entry);
  // The element's slot past the part's one render object.
  At<SubMesh>(SubMeshAddress(mesh_, 0)).object_slot = 3;
  Render(1);
  EXPECT_TRUE(draws_.empty()) << "no default render object: nothing to draw with";
  EXPECT_EQ(uint32_t(Bucket(1).count), 0u);
  *render::g_default_material_set = Object(DrawListObjectFlags::kOwnBlend | DrawListObjectFlags::kAdditive, true);
  // The first render emptied the bucket although it drew nothing, so the entry has to be queued
  // again.
  Queue(1, entry);
  Render(1);
  ASSERT_EQ(draws_.size(), 1u);
  // The entry's own object has no resource and would have given 7. The 1 can only come from the
  // additive flag of the default object.
  EXPECT_EQ(draws_[0].dest, 1u) << "the default's flags chose the blend";
  At<SubMesh>(SubMeshAddress(mesh_, 0)).object_slot = 0;
}

// The transform of each record: its node's matrix (transposed, three rows), or its element's
// palette matrices as stored, or none; key word B's transform bits say which. A node's matrix
// takes the palette's first slot.
TEST_F(DrawListRenderTest, EachRecordBindsItsNodeMatrixOrItsElementsPalette) {
  const uint32_t skinned = NewMesh({{.primitive_count = 1, .palette = {2, 0}, .has_palette = true}});
  const uint32_t single = NewMesh({{.primitive_count = 1, .palette = {1}, .has_palette = true}});
  // Both kinds of transform start at the same register, so the one skin0 snapshot serves for node
  // and palette cases alike.
  static_assert(kVsRegNodeMatrix == kVsRegSkinMatrices);
  const struct Case {
    const char* name;
    uint32_t mesh;
    uint8_t node;
    uint16_t flags2;
    uint32_t bits;
    float first, second;  // first elements of the two slots' registers, 0 when not uploaded
    // The expected numbers name their source: palette matrices start at 100 plus their index, node
    // matrices at 200 plus theirs, and each further element adds 0.01. Node 1 gives 201.04, its
    // fifth element, because it is transposed, while palette matrix 2 gives 102.01, its second,
    // because it is not.
    float first_column;   // the first slot's second element
  } cases[] = {
      {"node 1's matrix", 0, 1, 0, DrawKeyWordB::kOneMatrix, 201.0f, 0, 201.04f},
      {"a node past the node matrices", 0, 3, 0, 0, 0, 0, 0},
      {"no transform", 0, 1, SceneEntryDrawFlags::kNoTransform, 0, 0, 0, 0},
      {"a palette of two", skinned, 0, 0, DrawKeyWordB::kPaletteMatrices, 102.0f, 100.0f, 102.01f},
      {"a palette of one", single, 0, 0, DrawKeyWordB::kOneMatrix, 101.0f, 0, 101.01f},
      {"a palette under no transform", skinned, 0, SceneEntryDrawFlags::kNoTransform, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(0, 1.0f, 0, kOpaqueBlendFactor, 0, c.mesh);
    NewWeightRecord(entry, 3, 2);
    At<SceneEntry>(entry).flags2 = c.flags2;
    At<SceneEntry>(entry).pose_bits = DrawKeyWordB::kTransformMask;  // the seed's bits are replaced
    Queue(1, entry, 1.0f, kNoBlendSet, c.node);
    // Constants survive from one case to the next. Cleared here, a zero in the snapshot proves
    // that no matrix was uploaded and not that an old one was left.
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    Render(1);
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].key_b & DrawKeyWordB::kTransformMask, c.bits);
    EXPECT_EQ(draws_[0].skin0[0], c.first);
    EXPECT_EQ(draws_[0].skin0[1], c.first_column) << "a node's matrix transposed, a palette's as stored";
    EXPECT_EQ(draws_[0].skin1[0], c.second);
  }
}

// A record with a blend set binds the entry's set (its targets into key word B, their mask); one
// without writes its draw parameters and, for a render object with a resource, an empty mask.
TEST_F(DrawListRenderTest, ABlendSetBindsItsTargetsAndNoneWritesTheDrawParameters) {
  using A = std::array<float, 4>;
  // Three units go in and two targets come out, so the expected mask has ones in its first two
  // places and the count in the key is 2, not 3.
  const std::vector<BlendRecord> units = {{.a = 0, .c = 2}, {.a = 0, .c = 1, .weight = 4096}, {.a = 2, .c = 3, .weight = 2048}};
  const struct Case {
    const char* name;
    uint8_t blend_set;
    bool resource;
    A mask;
    uint32_t targets;  // key word B bits 5 to 7 (without a resource the key reaches the batch code)
  } cases[] = {
      {"the entry's blend set 0", 0, false, {1, 1, 0, 0}, 2},
      {"none, no resource: the mask is left", kNoBlendSet, false, {9, 9, 9, 9}, 7},
      {"none, with a resource: an empty mask", kNoBlendSet, true, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry(0, 1.0f, Object(0, c.resource));
    NewWeightRecord(entry, 0, 1, units);
    // The seed of seven fills the three-bit count. A bound blend set must replace it with 2, while
    // a record without a set and without a resource lets it through to the key as 7.
    At<SceneEntry>(entry).pose_bits = DrawKeyWordB::kBlendCountMask;  // seeded with seven targets
    // Elements 4, 6 and 7 become the first, third and fourth draw parameters. The second comes
    // from the record, so the register reads 0.25, 0.125, 0.5, 0.75.
    Renderer().blend_weights[4] = 0.25f;
    Renderer().blend_weights[6] = 0.5f;
    Renderer().blend_weights[7] = 0.75f;
    Queue(1, entry, 0.125f, c.blend_set);
    // Nine is a value the pass wouldn't write as a mask, so finding it at the draw means the
    // register was left alone. The constants are held as words, hence the bit cast.
    for (uint32_t i = 0; i < 4; ++i) Device().constants[kVsRegBlendMask][i] = std::bit_cast<uint32_t>(9.0f);
    Render(1);
    ASSERT_EQ(draws_.size(), 1u);
    EXPECT_EQ(draws_[0].blend_mask, c.mask);
    if (!c.resource) {
      EXPECT_EQ((draws_[0].key_b & DrawKeyWordB::kBlendCountMask) >> DrawKeyWordB::kBlendCountShift, c.targets);
    }
    if (c.blend_set == kNoBlendSet) {
      EXPECT_EQ(draws_[0].draw_params, (A{0.25f, 0.125f, 0.5f, 0.75f})) << "the record's opacity among the renderer's";
    }
  }
}

// The marked-element pass: the records of one kind, drawn with the mark material, the mark's
// constants and its fixed states; the list stays.
TEST_F(DrawListRenderTest, TheMarkedPassDrawsEachKindsRecordsAndLeavesTheList) {
  *g_mark_material = resource_;
  *g_mark_param = 0.25f;
  *g_special_mark_kind = 2;
  std::vector<uint32_t> entries;
  // Kind 2 comes twice with others in between, and kind 0 is in the list but is not asked for
  // below. The indices in entries follow this order, so kind 2 must draw entries 1 and 4.
  for (const uint8_t kind : {1, 2, 0, 3, 2}) {
    const uint32_t e = Entry(0, float(entries.size()));
    At<SceneEntry>(e).byte95 = kind;
    Renderer().cur_node[0] = Renderer().cur_node[1] = Renderer().cur_node[2] = 0;
    Renderer().cur_node[3] = kNoBlendSet;
    ASSERT_TRUE(MarkedListAppend(renderer_, e, 0, 0, 1));
    entries.push_back(e);
  }
  const struct Case {
    uint32_t kind;
    std::vector<uint32_t> drawn;
    // Kind 2 is the special kind set above and its parameter is doubled, from 0.25 to 0.5. The
    // other kinds get the global value as it stands.
    float param;
  } cases[] = {{1, {entries[0]}, 0.25f}, {2, {entries[1], entries[4]}, 0.5f}, {3, {entries[3]}, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // Set away from 0 before each kind, so that the later check for 0 shows the pass itself resets
    // it.
    Renderer().projection_mode = 1;
    draws_.clear();
    StateCalls().clear();
    const std::vector<uint32_t> before = StackDepths();
    MarkedListRender(renderer_, c.kind);
    EXPECT_EQ(StackDepths(), before);
    std::vector<uint32_t> drawn;
    for (const AtDraw& d : draws_) drawn.push_back(d.entry);
    EXPECT_EQ(drawn, c.drawn);
    for (const AtDraw& d : draws_) {
      EXPECT_EQ(d.mark_params, (std::array<float, 4>{0.0f, c.param, 0.0f, 1.0f}));
      EXPECT_EQ(d.draw_params[1], 1.0f) << "drawn at full opacity";
      EXPECT_EQ(d.depth_enable, 0u);
      EXPECT_EQ(d.depth_writes, 0u);
      EXPECT_EQ(d.blend_enable, 0u);
      EXPECT_TRUE(d.pre_pass) << "colour writes off while the stencil is marked";
    }
    // Pixel constants follow the vertex constants in one register range, so the register index is
    // counted from kGpuPixelConstantFirst.
    EXPECT_EQ(Shadow(orvix::console::kGpuPixelConstantFirst + kPsRegMarkColour), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(StateValues()[rs::kColorWriteEnable / 4], 15u);
    EXPECT_EQ(StateValues()[rs::kStencilWriteMask / 4], 0u);
    EXPECT_EQ(uint32_t(Renderer().projection_mode), 0u);
    // All five records are still there after each kind, which is what lets the next kind be drawn
    // from the same list without queuing again.
    EXPECT_EQ(uint32_t(MarkedList(Renderer()).count), 5u);
  }
  *g_special_mark_kind = kNoSpecialMarkKind;
  draws_.clear();
  MarkedListRender(renderer_, 2);
  ASSERT_EQ(draws_.size(), 2u);
  EXPECT_EQ(draws_[0].mark_params[1], 0.25f) << "no special kind: every kind unscaled";
}

}  // namespace
}  // namespace tarn::scene::test
