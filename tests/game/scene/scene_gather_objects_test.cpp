// The frame's gathering into the seven object lists: which list each kind of entry lands in, the
// bounds of what is seen with their defaults, list 5 kept by the retain flag, and the objects that
// wait while the current channel last found them hidden.
#include "game/scene/scene_gather_objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/view_frustum.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/query_channels.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

using render::SceneRenderer;

// The two values differ only in bit 0. Entries with kShown end in lists 0 and 1, those with
// kFading in lists 2 and 3.
constexpr uint16_t kShown = 0xF811, kFading = 0xF810;
constexpr uint32_t kQueriesWanted = 0x20;

// Each test describes its entries through Add, runs SceneGatherObjects and reads the outcome back
// with List and Bounds. Entries stay in render_objects until the test ends, so a later gather in
// the same test sees the earlier ones too.
class SceneGatherTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    rigid_set_ = NewMeshSet(1);
    skinned_set_ = NewMeshSet(1);
    At<MeshSet>(skinned_set_).node_table = Zeroed(16);  // a bone table: only its presence is read
    // The cube -1 to 1, normals inward.
    const uint32_t frustum = render::FrustumCreate();
    // Each plane is a normal and a distance, and a point is inside where normal · point + distance
    // is not negative. For the first plane, x = 0.5 gives 0.5 and is inside, while x = 3 gives -2
    // and is outside.
    const render::FrustumPlane planes[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1},
                                            {0, 1, 0, 1},  {0, 0, 1, 1}, {0, 0, -1, 1}};
    for (uint32_t k = 0; k < 6; ++k) At<render::ViewFrustum>(frustum).planes[k] = planes[k];
    Renderer().view_math = frustum;
    *g_occlusion_queries_off = 0;
    // The words are global, and the channel test writes one of them, so they are cleared before
    // every test.
    for (auto& w : g_channel_frame_words->words) w = 0;
  }
  void TearDown() override {
    // The channel test leaves the mode word at 1, so it is put back before the base tear-down.
    At<render::DeviceRecord>(record_).mode_word = 0;
    SceneDrawTest::TearDown();
  }

  // The defaults describe a rigid, shown entry of age 0 with no cull flags and no box. The tests
  // name only what differs, and designated initializers must follow the order of these fields.
  struct EntryDesc {
    bool skinned = false;
    uint32_t flags = 0;
    uint16_t fade = kShown;
    uint16_t cull = 0;
    std::vector<float> box = {};  // min x, y, z, max x, y, z
    uint8_t age = 0;
  };
  // Returns the entry's address, which is also the word the lists hold, so tests can compare lists
  // with these values directly. Lists are expected in the order of the Add calls.
  uint32_t Add(const EntryDesc& d) {
    const uint32_t e = NewEntry(d.skinned ? skinned_set_ : rigid_set_, d.flags);
    SceneEntry& s = At<SceneEntry>(e);
    s.draw_word_a = d.fade;
    s.map_flags = d.cull;
    s.size_measure = d.age;
    // Set beforehand so that a test can see the gather clear it.
    s.flags2 = 0x80;
    if (!d.box.empty()) {
      // Six floats of 4 bytes each. A box must have six values or none, because the loop reads
      // six.
      const uint32_t box = Zeroed(24);
      for (uint32_t k = 0; k < 6; ++k) At<orvix::be<float>>(box + 4 * k) = d.box[k];
      s.bounds = box;
    }
    // EXPECT is needed here, since the ASSERT forms cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(core::ShortArrayPushWord(renderer_ + uint32_t(offsetof(SceneRenderer, render_objects)), e));
    return e;
  }
  std::vector<uint32_t> List(uint32_t k) {
    const core::ShortArray& a = Renderer().render_object_lists[k];
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<orvix::be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  std::vector<float> Bounds() {
    std::vector<float> out;
    for (const auto& v : Renderer().scene_bounds) out.push_back(v);
    return out;
  }
  uint32_t ListAddress(uint32_t k) {
    // Each list header takes 8 bytes, so list 3 starts 24 bytes after list 0.
    return renderer_ + uint32_t(offsetof(SceneRenderer, render_object_lists) + 8 * k);
  }

  uint32_t rigid_set_ = 0, skinned_set_ = 0;
};

const std::vector<float> kDefaultBounds = {kDefaultBoundsMin, kDefaultBoundsMin, kDefaultBoundsMin,
                                           kDefaultBoundsMax, kDefaultBoundsMax, kDefaultBoundsMax};

TEST_F(SceneGatherTest, EachEntryLandsInItsListAndTheSeenBoxesMakeTheBounds) {
  using F = SceneEntryFlags;
  const uint32_t rigid = Add({.box = {0, 0, 0, 0.5f, 0.5f, 0.5f}});
  const uint32_t rigid_fading = Add({.fade = kFading, .box = {-0.5f, 0, 0, 0, 0.25f, 0}});
  const uint32_t skinned = Add({.skinned = true});
  const uint32_t skinned_fading = Add({.skinned = true, .fade = kFading});
  const uint32_t skinned_rigid = Add({.skinned = true, .flags = F::kAlwaysRigid});
  // Age 7 still counts as young and age 8 below no longer does. This skinned entry therefore goes
  // with the rigid ones, and as it is fading it lands in list 2.
  const uint32_t young = Add({.skinned = true, .flags = F::kRigidWhileYoung, .fade = kFading, .age = 7});
  const uint32_t grown = Add({.skinned = true, .flags = F::kRigidWhileYoung, .age = 8});
  Add({.cull = GatherCullFlags::kHidden, .box = {-9, -9, -9, 9, 9, 9}});
  // Marked for the frustum test but without a box to test, so it is expected to be drawn.
  const uint32_t untested = Add({.cull = GatherCullFlags::kTest});
  // Lies inside the cube and reaches lower in y than the other boxes, so it alone supplies the
  // -0.75 in the bounds.
  const uint32_t tested_in = Add({.cull = 0x6000, .box = {0, -0.75f, 0, 0.1f, 0, 0.1f}});
  Add({.cull = 0x6000, .box = {3, 3, 3, 4, 4, 4}});
  const uint32_t scene_drawn =
      Add({.flags = GatherEntryFlags::kSceneDrawPass, .cull = GatherCullFlags::kHidden, .box = {-9, -9, -9, 9, 9, 9}});

  SceneGatherObjects(renderer_);

  EXPECT_EQ(List(0), (std::vector<uint32_t>{rigid, skinned_rigid, untested, tested_in}));
  EXPECT_EQ(List(1), (std::vector<uint32_t>{skinned, grown}));
  EXPECT_EQ(List(2), (std::vector<uint32_t>{rigid_fading, young}));
  EXPECT_EQ(List(3), (std::vector<uint32_t>{skinned_fading}));
  EXPECT_EQ(List(4), (std::vector<uint32_t>{scene_drawn})) << "whatever its cull flags say";
  EXPECT_TRUE(List(6).empty()) << "the mode word is 0";
  // Minimum x comes from rigid_fading, minimum y from tested_in, and the three maxima from rigid.
  // A counted box of ±9 or one reaching 4 would show at once.
  EXPECT_EQ(Bounds(), (std::vector<float>{-0.5f, -0.75f, 0, 0.5f, 0.5f, 0.5f}))
      << "neither the hidden, the culled nor the list-4 entry widens them";

  EXPECT_NE(At<SceneEntry>(skinned_rigid).flags2 & kDrawnAsRigid, 0);
  EXPECT_NE(At<SceneEntry>(young).flags2 & kDrawnAsRigid, 0);
  EXPECT_EQ(At<SceneEntry>(grown).flags2 & kDrawnAsRigid, 0);
  for (uint32_t e : {rigid, skinned, scene_drawn, tested_in}) EXPECT_EQ(At<SceneEntry>(e).flags2 & 0x80, 0) << e;
}

TEST_F(SceneGatherTest, NothingCountedGivesTheDefaultBounds) {
  SceneGatherObjects(renderer_);
  EXPECT_EQ(Bounds(), kDefaultBounds) << "no objects";

  // Both entries have boxes inside the cube, so the defaults below can't be put down to a missing
  // or culled box.
  Add({.flags = GatherEntryFlags::kSceneDrawPass, .box = {0, 0, 0, 0.5f, 0.5f, 0.5f}});
  Add({.cull = GatherCullFlags::kHidden, .box = {0, 0, 0, 0.5f, 0.5f, 0.5f}});
  SceneGatherObjects(renderer_);
  EXPECT_EQ(List(4).size(), 1u);
  EXPECT_EQ(Bounds(), kDefaultBounds) << "only a list-4 entry and a hidden one";

  // An entry that lands in a list ends the use of the defaults even when it has no box to widen
  // the bounds.
  Add({});
  SceneGatherObjects(renderer_);
  EXPECT_EQ(Bounds(), (std::vector<float>{kBoundsStart, kBoundsStart, kBoundsStart, -kBoundsStart, -kBoundsStart,
                                          -kBoundsStart}))
      << "one counted object without a box leaves the start values";
  EXPECT_EQ(List(4).size(), 1u) << "the lists are emptied first";
}

TEST_F(SceneGatherTest, ListFiveStaysOnlyWhileRetainedAndTheOtherArraysAreEmptied) {
  SceneRenderer& r = Renderer();
  const uint32_t kept = Add({.flags = GatherEntryFlags::kSceneDrawPass});
  // Every list starts with a stale word, so an empty list afterwards proves that the gather
  // cleared it.
  for (uint32_t k = 0; k < 7; ++k) ASSERT_TRUE(core::ShortArrayPushWord(ListAddress(k), kept));
  for (core::ShortArray* a : {&r.draw_lists_extra[0], &r.draw_lists_extra[1], &r.draw_lists_extra[2],
                              &r.ptr_array_objects_a, &r.ptr_array_objects_b}) {
    a->count = 1;
  }
  r.retain_flag = 1;
  SceneGatherObjects(renderer_);
  EXPECT_EQ(List(5), (std::vector<uint32_t>{kept}));
  // List 4 is left out because the entry is gathered into it again.
  for (uint32_t k : {0u, 1u, 2u, 3u, 6u}) EXPECT_TRUE(List(k).empty()) << k;
  // Of the three extra lists only the middle one is emptied; its neighbours keep their count.
  EXPECT_EQ(r.draw_lists_extra[0].count, 1u);
  EXPECT_EQ(r.draw_lists_extra[1].count, 0u);
  EXPECT_EQ(r.draw_lists_extra[2].count, 1u);
  EXPECT_EQ(r.ptr_array_objects_a.count, 0u);
  EXPECT_EQ(r.ptr_array_objects_b.count, 0u);

  r.retain_flag = 0;
  // List 5 still holds the word from the first gather, so only the cleared flag can account for
  // its emptying.
  SceneGatherObjects(renderer_);
  EXPECT_TRUE(List(5).empty());
}

TEST_F(SceneGatherTest, HiddenObjectsWaitOnTheCurrentChannel) {
  constexpr uint8_t c = 3;
  constexpr uint32_t kFrameByte = 20;
  SceneRenderer& r = Renderer();
  r.query_channel = c;
  r.scene_flags = kQueriesWanted;
  g_channel_frame_words->words[c] = 0x100 | kFrameByte;  // only the low byte counts
  At<render::DeviceRecord>(record_).mode_word = 1;

  struct Case {
    const char* name;
    // Waiting needs both kTestWanted and the bit of the current channel. With channel 3 that bit
    // is 8, and the third case sets 16 instead.
    uint32_t state;
    // The age is doubled unless pixel bit 4 is set, and with frame byte 20 the limit falls at 28.
    // So 13 gives 26 and waits, 14 gives 28 and does not, and 27 kept as it is still waits.
    uint8_t age;
    uint32_t pixels;
    // The distance must exceed kWaitDistance. The case exactly at it has age 0, so its age can't
    // be what keeps it from waiting.
    float distance;
    bool waits;
  } cases[] = {
      {"hidden on the channel, young, far", kTestWanted | (1u << c), 13, 0, kWaitDistance + 1, true},
      {"its own test not wanted", 1u << c, 13, 0, kWaitDistance + 1, false},
      {"not hidden on this channel", kTestWanted | (1u << (c + 1)), 13, 0, kWaitDistance + 1, false},
      {"age doubled reaches the limit", kTestWanted | (1u << c), 14, 0, kWaitDistance + 1, false},
      {"pixel bit 4 keeps the age as it is", kTestWanted | (1u << c), 27, 4, kWaitDistance + 1, true},
      {"at the wait distance", kTestWanted | (1u << c), 0, 0, kWaitDistance, false},
  };
  std::vector<uint32_t> waiting, drawn;
  for (const Case& k : cases) {
    // All are fading and rigid, so an entry that does not wait falls through to list 2.
    const uint32_t e = Add({.fade = kFading, .age = k.age});
    OcclusionState(At<SceneEntry>(e)) = k.state;
    VisiblePixels(At<SceneEntry>(e)) = k.pixels;
    ViewDistance(At<SceneEntry>(e)) = k.distance;
    (k.waits ? waiting : drawn).push_back(e);
  }
  SceneGatherObjects(renderer_);
  EXPECT_EQ(List(6), waiting);
  EXPECT_EQ(List(2), drawn);

  // Each of these alone must stop all waiting, although the entries themselves stay unchanged.
  struct Off {
    const char* name;
    std::function<void()> apply;
  } offs[] = {
      {"mode word 0", [&] { At<render::DeviceRecord>(record_).mode_word = 0; }},
      {"queries off", [] { *g_occlusion_queries_off = 1; }},
      {"renderer without queries", [&] { r.render_flags = 0x4; }},
      {"queries not wanted", [&] { r.scene_flags = 0; }},
      {"the untracked channel", [&] { r.query_channel = kUntrackedChannel; }},
  };
  for (const Off& o : offs) {
    SCOPED_TRACE(o.name);
    o.apply();
    SceneGatherObjects(renderer_);
    EXPECT_TRUE(List(6).empty());
    // The entries that waited before must now be drawn, not dropped, so list 2 holds all six.
    EXPECT_EQ(List(2).size(), std::size(cases));
    // Everything a case may have changed is restored, or the next one could pass because of the
    // previous switch. A new case that touches other state needs its reset here.
    At<render::DeviceRecord>(record_).mode_word = 1;
    *g_occlusion_queries_off = 0;
    r.render_flags = 0;
    r.scene_flags = kQueriesWanted;
    r.query_channel = c;
  }
}

}  // namespace
}  // namespace tarn::scene::test
