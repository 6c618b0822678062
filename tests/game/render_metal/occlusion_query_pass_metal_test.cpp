// The occlusion pass on the Metal plug-in: which entries are drawn with their own geometry, which
// as their box and which inside a query of their own; the lists of the current channel; the query
// pool's refills; and, with the plug-in's faked sample count, the next frame's hidden bits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/ptr_list_sorts.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/view_record.h"
#include "game/scene/draw_key.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_objects_pass.h"
#include "game/scene/scene_renderer.h"
#include "game/render/query_boxes.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "orvix/base/wait_scale.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using render::RenderObject;
using render::SceneRenderer;

// The limit covers all the queries of one wait together, not each query.
constexpr auto kWaitLimit = orvix::ScaledWait(std::chrono::seconds(30));
constexpr uint16_t kShown = 0xF811;
constexpr float kFar = 1.0e6f;   // past the near limit and the box minimum
constexpr float kNear = 1.0f;    // within both

// The defaults describe a near, unmarked entry with a box whose test is wanted, so a test names
// just what differs. Designated initialisers must follow the order of these fields.
struct EntryDesc {
  uint32_t list;
  bool wanted = true;
  bool box = true;
  float distance = kNear;
  uint8_t mark = 0;
};

// Builds a renderer with a query set but no meshes, runs the pass under the device lock and keeps
// a log of its steps. The tests judge the pass by that log, by the entries' occlusion fields and
// by the channel lists and query pools.
class OcclusionQueryPassTest : public render::test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    // These settings belong to the whole process, so their values are kept before any is changed
    // and put back in TearDown.
    saved_samples_ = orvix::graphics::cvars::query_occlusion_fake_sample_count.get();
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    // With both off, a draw depends neither on when a background compile finishes nor on shaders
    // an earlier run left on disk.
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    renderer_ = core::NewLockedZeroed(sizeof(SceneRenderer));
    *render::g_renderer = renderer_;
    camera_ = core::NewLockedZeroed(sizeof(render::ViewRenderRecord));
    GuestRef<render::ViewRenderRecord>(camera_).param_a = 1.0f;
    R().camera = camera_;
    set_ = core::NewLockedZeroed(sizeof(render::QueryBoxSet));
    render::QueryBoxSet& s = GuestRef<render::QueryBoxSet>(set_);
    // Eight vertices, one for each corner of a box.
    s.vertex_buffer = render::VertexBufferRecordCreate(8 * render::kQueryBoxVertexStride, 0);
    s.index_buffer = render::IndexBufferRecordCreate(render::kQueryBoxIndexCount, 0);
    *g_query_set = set_;
    // The same set is reachable through the global and through the renderer, and the two must
    // agree.
    R().query_set = set_;
    *g_occlusion_queries_off = 0;
    // The words are global and would otherwise carry frame marks over from an earlier test.
    for (auto& w : g_channel_frame_words->words) w = 0;
    // From here the steps of the pass are appended to calls_ until TearDown puts the former log
    // back.
    previous_log_ = core::StepOrderLogInstall(&calls_);
    vertex_shader_ = ShaderRecord(console::kGpuShaderTypeVertex);
    ASSERT_NE(vertex_shader_, 0u);
    // The occlusion shader the box pass binds.
    render::g_shader_table_b->entries[render::kQueryBoxShaderB] = vertex_shader_;
  }
  void TearDown() override {
    // Must happen before the fixture is destroyed, because the installed log is one of its
    // members.
    core::StepOrderLogInstall(previous_log_);
    // The shader table is shared too, so the entry is cleared and does not keep naming this test's
    // shader.
    render::g_shader_table_b->entries[render::kQueryBoxShaderB] = 0u;
    orvix::graphics::cvars::query_occlusion_fake_sample_count.set(saved_samples_);
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *render::g_renderer = 0;
    *g_query_set = 0;
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  SceneRenderer& R() { return GuestRef<SceneRenderer>(renderer_); }
  // Looks the record up through the global pointer on each call, so it is valid only between
  // DeviceRecordCreate and the clearing of that pointer.
  render::DeviceRecord& Record() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer); }
  // The device record's mode word decides which pool is used: in these tests mode 0 takes from
  // pool 0 and mode 1 from pool 1.
  const core::U32Vector& Pool(uint32_t k) { return GuestRef<render::QueryBoxSet>(set_).queries[k]; }
  RenderObject& E(uint32_t entry) { return GuestRef<RenderObject>(entry); }

  // An entry with its owner in one of the renderer's object lists; no mesh set, so its own
  // geometry draws nothing but its constants.
  uint32_t Entry(const EntryDesc& d) {
    const uint32_t owner = core::NewLockedZeroed(sizeof(objects::GameObject));
    const uint32_t entry = core::NewLockedZeroed(sizeof(RenderObject));
    // Owner and entry point at each other. The channel lists record the owner, and the way back to
    // the entry goes through this field.
    GuestRef<objects::GameObject>(owner).render = entry;
    RenderObject& e = E(entry);
    e.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
    for (int i = 0; i < 4; ++i) GuestRef<math::Matrix44>(e.transform).m[i][i] = 1.0f;
    e.draw_word_a = kShown;
    EntryOwner(e) = owner;
    // A recognisable value that is no real query. Tests compare with it to prove that the pass
    // left an entry alone, which is different from the pass storing kNoQuery.
    OcclusionQuery(e) = 0x12345678;
    OcclusionState(e) = d.wanted ? kTestWanted : 0u;
    ViewDistance(e) = d.distance;
    MarkKind(e) = d.mark;
    // Without a box the field stays 0, and the entry cannot be tested by a box draw.
    if (d.box) OcclusionBox(e) = core::NewLockedZeroed(24);
    // Entries pile up in the list, so a test that runs several rounds must set the list's count to
    // 0 itself.
    EXPECT_TRUE(core::ShortArrayPushWord(List(d.list), entry));
    return entry;
  }
  uint32_t List(uint32_t k) {
    return renderer_ + uint32_t(offsetof(SceneRenderer, render_object_lists)) + k * uint32_t(sizeof(core::ShortArray));
  }
  uint32_t Owner(uint32_t entry) { return EntryOwner(E(entry)); }
  // Copies the elements out of guest memory and turns each big-endian word into a host number.
  std::vector<uint32_t> Words(const core::ShortArray& a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(GuestRef<orvix::be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  // The boxes drawn, in order, and how often the box geometry was bound.
  std::vector<uint32_t> BoxesDrawn() {
    std::vector<uint32_t> boxes;
    for (const core::StepOrderEntry& c : calls_) {
      // The first logged word of this step is the address of the box. The log grows over all
      // passes until a test clears it.
      if (c.step == "QueryBoxDraw") boxes.push_back(c.words[0]);
    }
    return boxes;
  }
  uint32_t BoxBinds() {
    uint32_t n = 0;
    for (const core::StepOrderEntry& c : calls_) n += c.step == "QueryBoxPassBegin";
    return n;
  }

  void RunPass() {
    // The lock is held over binding, pass and kick-off. The kick-off sends the queries on their
    // way, but nothing here waits for them, so a test that reads results must wait afterwards.
    render::DeviceLockEnter();
    console::GpuBindShaderB(device_, GuestRef<render::GpuBufferRecord>(vertex_shader_).resource);
    OcclusionQueryPass(renderer_);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
  }
  // Waits until every query of the channel's list has its result.
  void WaitForQueries(uint32_t channel) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (uint32_t q : Words(R().channel_lists[channel].queries)) {
      // An element without a query keeps its place in the list, and there is nothing to wait for.
      if (q == kNoQuery) continue;
      // A null destination of size 0 asks for the status alone. Any answer but "not ready" ends
      // the wait for this query.
      while (console::GpuQueryGetData(q, 0, 0, console::kGpuQueryFlush) == console::kGpuQueryNotReady) {
        if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << "a query never became ready";
        std::this_thread::yield();
      }
    }
  }

  int32_t saved_samples_ = 0;
  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, camera_ = 0, set_ = 0, vertex_shader_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

// One pass over a mix of entries covers the ways an entry can end: with a query around its own
// geometry, with a query around its box, listed without a query, or left alone.
TEST_F(OcclusionQueryPassTest, EachListIsTestedAsItsStageSays) {
  constexpr uint8_t c = 4;
  R().query_channel = c;
  const uint32_t shown_tested = Entry({.list = kShownRigidList});
  const uint32_t shown_plain = Entry({.list = kShownRigidList, .wanted = false});
  const uint32_t skinned_near = Entry({.list = kShownSkinnedList});
  const uint32_t skinned_marked = Entry({.list = kShownSkinnedList, .mark = 2});
  // The test is not marked as wanted, yet the expectations give this entry a query: in the waiting
  // list bit 31 is not a condition.
  const uint32_t waiting = Entry({.list = kWaitingList, .wanted = false, .distance = kFar});
  const uint32_t waiting_boxless = Entry({.list = kWaitingList, .box = false});
  const uint32_t fading_far = Entry({.list = kFadingRigidList, .distance = kFar});
  // Near, but marked, so it is queried with its own geometry and not with its box. Mark 2 on the
  // skinned entry above has the opposite effect and leaves it without a query.
  const uint32_t fading_near = Entry({.list = kFadingRigidList, .mark = 1});
  const uint32_t fading_boxless = Entry({.list = kFadingRigidList, .box = false});
  const uint32_t fading_untested = Entry({.list = kFadingRigidList, .wanted = false, .distance = kFar});
  const uint32_t fading_skinned = Entry({.list = kFadingSkinnedList, .distance = kFar});
  // Sits exactly on the minimum. The box test needs a distance greater than this, so the entry is
  // listed with no query.
  const uint32_t fading_skinned_close = Entry({.list = kFadingSkinnedList, .distance = kBoxTestMinimumDistance});
  // Bits 31, 4 and 0 give 0x80000011. The pass should clear the first two and leave 1, which shows
  // that another channel's bit survives.
  E(skinned_marked).channel_bits = kTestWanted | (1u << c) | 1u;

  RunPass();

  // An entry that is listed but not queried has kNoQuery both in its own field and in the
  // channel's list.
  struct Expect {
    const char* name;
    uint32_t entry;
    bool queried;  // has a query of its own
    bool listed;   // in the channel's lists
  } expects[] = {
      {"shown, tested", shown_tested, true, true},
      {"shown, not wanted", shown_plain, false, false},
      {"skinned near", skinned_near, true, true},
      {"skinned marked", skinned_marked, false, true},
      {"waiting, bit 31 clear", waiting, true, true},
      {"waiting without box", waiting_boxless, false, true},
      {"fading far", fading_far, true, true},
      {"fading near, marked", fading_near, true, true},
      {"fading without box", fading_boxless, false, true},
      {"fading, not wanted", fading_untested, false, false},
      {"fading skinned", fading_skinned, true, true},
      {"fading skinned at the minimum", fading_skinned_close, false, true},
  };
  // The two lists run in parallel: the query at an index belongs to the owner at the same index.
  const std::vector<uint32_t> owners = Words(R().channel_lists[c].owners);
  const std::vector<uint32_t> queries = Words(R().channel_lists[c].queries);
  ASSERT_EQ(owners.size(), queries.size()) << "one element in each list per tested entry";
  for (const Expect& x : expects) {
    SCOPED_TRACE(x.name);
    const uint32_t q = OcclusionQuery(E(x.entry));
    auto at = std::find(owners.begin(), owners.end(), Owner(x.entry));
    EXPECT_EQ(at != owners.end(), x.listed);
    if (!x.listed) {
      EXPECT_EQ(q, 0x12345678u) << "untouched";
      continue;
    }
    EXPECT_EQ(queries[at - owners.begin()], x.queried ? q : kNoQuery);
    if (x.queried) {
      EXPECT_NE(q, kNoQuery);
    } else {
      EXPECT_EQ(q, kNoQuery);
      // A set channel bit means hidden, so an entry that could not be tested must lose it, or it
      // might stay hidden with no result to bring it back.
      EXPECT_EQ(uint32_t(OcclusionState(E(x.entry))) & (kTestWanted | (1u << c)), 0u);
    }
  }
  // Twelve entries less the two that are not wanted in the shown and fading rigid lists.
  EXPECT_EQ(owners.size(), 10u);
  EXPECT_EQ(OcclusionState(E(shown_tested)), kTestWanted) << "a query leaves the state to the frame step";
  EXPECT_EQ(OcclusionState(E(waiting)), 0u);
  EXPECT_EQ(OcclusionState(E(skinned_marked)), 1u) << "only bit 31 and the channel's bit are cleared";
  // Boxes: the waiting entry, the far fading ones; the near fading entry is drawn with its own
  // geometry and binds the box geometry again.
  EXPECT_EQ(BoxesDrawn(), (std::vector<uint32_t>{OcclusionBox(E(waiting)), OcclusionBox(E(fading_far)),
                                                  OcclusionBox(E(fading_skinned))}));
  EXPECT_EQ(BoxBinds(), 2u);
  // Three queries go round own geometry (shown, skinned near, fading near) and three round boxes
  // (waiting, fading far, fading skinned).
  EXPECT_EQ(Pool(0).count, int32_t(kQueryRefill) - 6) << "six queries taken from one refill";

  // The states the pass leaves.
  EXPECT_EQ(render::DeviceStateGet(device_, kStateDepthWrite), 1u);
  EXPECT_EQ(render::DeviceStateGet(device_, kStateDepthFunc), kDepthFuncLessEqual);
  EXPECT_EQ(render::DeviceStateGet(device_, kStateDepthTest), 1u);
  // The save stacks are indexed by the state number divided by four. A count of 0 means each saved
  // colour-write value was also restored.
  EXPECT_EQ(Record().save_stacks[kStateColourWrite / 4].count, 0u) << "212 given back";
  EXPECT_EQ(R().query_channel_mask, 0u);
}

TEST_F(OcclusionQueryPassTest, WithQueriesOffOnlyTheShownListsAreDrawnAndNothingIsRecorded) {
  *g_occlusion_queries_off = 1;
  // Read before the pass, so the check at the end compares with the state as it was and not with
  // an assumed default.
  const uint32_t colour_write = render::DeviceStateGet(device_, kStateColourWrite);
  // One entry for each list, all with their test wanted, so it is the global switch alone that
  // keeps them from being queried.
  const uint32_t kept[] = {Entry({.list = kShownRigidList}), Entry({.list = kShownSkinnedList}),
                           Entry({.list = kFadingRigidList, .distance = kFar}),
                           Entry({.list = kFadingSkinnedList, .distance = kFar}),
                           Entry({.list = kWaitingList, .distance = kFar})};
  RunPass();
  for (uint32_t e : kept) EXPECT_EQ(OcclusionQuery(E(e)), 0x12345678u);
  EXPECT_TRUE(BoxesDrawn().empty());
  EXPECT_EQ(R().channel_lists[R().query_channel].owners.count, 0);
  // No pool was even filled, so the pass did not ask for a query and then drop it.
  EXPECT_EQ(Pool(0).count + Pool(1).count, 0);
  EXPECT_EQ(render::DeviceStateGet(device_, kStateColourWrite), colour_write);
  EXPECT_EQ(render::DeviceStateGet(device_, kStateDepthWrite), 1u);
}

// The stage samples its list at a step that depends on the length. Entries before the stop are
// queried with their own geometry; from the stop on, an entry gets a box query if it is far enough
// and none otherwise.
TEST_F(OcclusionQueryPassTest, TheSkinnedStageStopsAtTheFirstTestedIndexPastTheLimit) {
  // With 40 entries index 4 is far but falls between the samples 3 and 6, so the stage stops at 6.
  // Entry 4 is then queried with its own geometry and entry 6 is the one box. With 17 entries the
  // far ones are all odd and never sampled, so all 17 use their own geometry.
  struct Case {
    const char* name;
    uint32_t n;
    std::vector<uint32_t> far;  // indices past the near limit
    uint32_t stop;
  } cases[] = {
      {"40: every third index; 4 is not tested", 40, {4, 6}, 6},
      {"stops at once", 5, {0}, 0},
      {"never stops", 17, {1, 3, 15}, 17},  // s = 2: the odd indices are not tested
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The log and the list both keep growing, so each case empties them before it adds its own
    // entries.
    calls_.clear();
    GuestRef<core::ShortArray>(List(kShownSkinnedList)).count = 0;
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < k.n; ++i) {
      const bool far = std::find(k.far.begin(), k.far.end(), i) != k.far.end();
      entries.push_back(Entry({.list = kShownSkinnedList, .distance = far ? kFar : kNear}));
    }
    RunPass();
    std::vector<uint32_t> boxed;
    // Builds the expected boxes in list order, because the comparison below checks the order as
    // well.
    for (uint32_t i = k.stop; i < k.n; ++i) {
      if (ViewDistance(E(entries[i])) > kBoxTestMinimumDistance) boxed.push_back(OcclusionBox(E(entries[i])));
    }
    EXPECT_EQ(BoxesDrawn(), boxed);
    for (uint32_t i = 0; i < k.n; ++i) {
      const bool own = i < k.stop;
      const bool box = !own && ViewDistance(E(entries[i])) > kBoxTestMinimumDistance;
      // Near entries after the stop are the ones without a query. In the case of five, entry 0
      // gets a box query and entries 1 to 4 get none.
      EXPECT_EQ(OcclusionQuery(E(entries[i])) != kNoQuery, own || box) << i;
    }
    // Takes this case's owners and queries off the channel's lists so the next case starts with
    // none. The count is far more than the 40 elements a case can add.
    render::ParallelArraysDropFront(renderer_ + uint32_t(offsetof(SceneRenderer, channel_lists)) +
                                        uint32_t(R().query_channel) * uint32_t(sizeof(render::ChannelLists)),
                                    0xFFFF);
  }
}

// A refill happens when a query is asked of an empty pool, not when the last one is taken.
TEST_F(OcclusionQueryPassTest, ThePoolIsRefilledAtThe101stAndThe151stTake) {
  Record().mode_word = 1;
  // Fills the pool by hand with 100. Takes 1 to 100 use these up, take 101 adds 50 and leaves 49,
  // take 150 reaches 0 again and take 151 leaves 49 once more.
  render::QueryPoolGrow(set_, 100);
  ASSERT_EQ(Pool(1).count, 100);
  std::vector<int32_t> counts;
  for (uint32_t take = 1; take <= 151; ++take) {
    EXPECT_NE(SurfaceSetTakeQuery(set_), kNoQuery) << take;
    if (take == 100 || take == 101 || take == 150 || take == 151) counts.push_back(Pool(1).count);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 49, 0, 49}));
  EXPECT_EQ(Pool(0).count, 0);

  // A pool the library makes no queries into stays empty: nothing is taken and the count holds.
  Record().mode_word = console::kGpuQueryMaxTiles + 1;
  Pool(1);
  // The 49 queries left after take 151 could still be handed out, so the pool is emptied by hand
  // to force a refill that yields nothing.
  GuestRef<render::QueryBoxSet>(set_).queries[1].count = 0;
  EXPECT_EQ(SurfaceSetTakeQuery(set_), kNoQuery);
  EXPECT_EQ(Pool(1).count, 0);
  // A null set is allowed and gives no query.
  EXPECT_EQ(SurfaceSetTakeQuery(0), kNoQuery);
}

TEST_F(OcclusionQueryPassTest, AnEntryWithoutAQueryTakesTheNoQueryPath) {
  Record().mode_word = console::kGpuQueryMaxTiles + 1;  // the library makes no queries of that size
  R().query_channel = 2;
  const uint32_t shown = Entry({.list = kShownRigidList});
  // Far and with a box, so the missing query is the one thing that keeps this entry from a box
  // draw.
  const uint32_t boxed = Entry({.list = kWaitingList, .distance = kFar});
  RunPass();
  for (uint32_t e : {shown, boxed}) {
    EXPECT_EQ(OcclusionQuery(E(e)), kNoQuery);
    EXPECT_EQ(uint32_t(OcclusionState(E(e))) & kTestWanted, 0u);
  }
  // Both entries still take a place in the list, which keeps it in step with the owners' list.
  EXPECT_EQ(Words(R().channel_lists[2].queries), (std::vector<uint32_t>{kNoQuery, kNoQuery}));
  EXPECT_TRUE(BoxesDrawn().empty()) << "a box without a query tells nothing";
}

// A channel's mask bit follows the mode word and so tells which pool its outstanding queries came
// from. The reset has to see the old bit, or the queries would go back to the wrong pool.
TEST_F(OcclusionQueryPassTest, AChannelWithQueriesOutIsResetBeforeItsMaskBitFlips) {
  constexpr uint8_t c = 6;
  R().query_channel = c;
  // Mode 0 draws from pool 0 and leaves the channel's mask bit clear.
  Record().mode_word = 0;
  const uint32_t first = Entry({.list = kShownRigidList});
  RunPass();
  ASSERT_EQ(R().channel_lists[c].owners.count, 1);
  ASSERT_EQ(Pool(0).count, int32_t(kQueryRefill) - 1);
  // With the list empty, the next pass takes no new query, so a change in the pool's count can
  // come from the reset alone.
  GuestRef<core::ShortArray>(List(kShownRigidList)).count = 0;

  // The mode word changes: the channel's query goes back to the first pool, then the bit flips.
  Record().mode_word = 1;
  // Marks the entry as hidden in channel 6 by hand. The reset must clear that bit and leave bit 31
  // set.
  E(first).channel_bits = kTestWanted | (1u << c);
  RunPass();
  EXPECT_EQ(R().channel_lists[c].owners.count, 0);
  // The count goes from 49 back to 50 although nobody has read the query's result.
  EXPECT_EQ(Pool(0).count, int32_t(kQueryRefill)) << "given back unread";
  EXPECT_EQ(uint32_t(E(first).channel_bits), kTestWanted) << "shown again by the reset";
  EXPECT_EQ(R().query_channel_mask, 1u << c);

  // On an empty channel only the bit flips; the untracked channel has no bit.
  Record().mode_word = 0;
  // The channel has no queries out by now, so going back to mode 0 has nothing to return and just
  // clears the bit.
  RunPass();
  EXPECT_EQ(R().query_channel_mask, 0u);
  R().query_channel = kUntrackedChannel;
  Record().mode_word = 1;
  Entry({.list = kShownRigidList});
  RunPass();
  EXPECT_EQ(R().query_channel_mask, 0u);
  // The entry was still tested and listed; the unchanged mask above is not because the pass
  // skipped the channel.
  EXPECT_EQ(R().channel_lists[kUntrackedChannel].owners.count, 1);
}

TEST_F(OcclusionQueryPassTest, TheNextFramesResultsMarkTheTestedEntries) {
  constexpr uint8_t c = 3;
  // Four and five lie on either side of the least number of samples that counts as visible.
  for (const int32_t samples : {4, 5}) {
    SCOPED_TRACE(samples);
    ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(samples));
    R().query_channel = c;
    // The entries of the first round must not be tested again in the second, or the numbers of
    // queries and draws below would double.
    for (uint32_t k : {kShownRigidList, kWaitingList}) GuestRef<core::ShortArray>(List(k)).count = 0;
    const uint32_t own = Entry({.list = kShownRigidList});
    const uint32_t box = Entry({.list = kWaitingList, .distance = kFar});
    // Created before the pass so that it catches the pass's Metal calls, which are taken out once
    // the GPU is idle.
    orvix::metal::CommandRecorder recorder;
    RunPass();
    // The order matters: the ring must be worked through before the queries can finish, and the
    // GPU must be idle before the recorded calls are complete.
    ASSERT_TRUE(WaitForRing());
    WaitForQueries(c);
    ASSERT_TRUE(WaitForGpuIdle());
    std::vector<uint32_t> drawn;  // the index counts of the draws that reached the plug-in
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        for (const orvix::metal::EncoderCall& call : encoder->calls) {
          if (const auto* d = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&call)) drawn.push_back(d->index_count);
        }
      }
    }
    EXPECT_EQ(drawn, (std::vector<uint32_t>{render::kQueryBoxIndexCount})) << "the box; the rigid entry has no mesh";
    // One result for the rigid entry and one for the box.
    EXPECT_EQ(QueryChannelCollect(0, 0), 2u);
    const bool visible = samples >= int32_t(kVisiblePixelMinimum);
    // The channel's bit is set for hidden: four samples give 1 for both entries, five give 0.
    for (uint32_t e : {own, box}) EXPECT_EQ((uint32_t(E(e).channel_bits) >> c) & 1u, visible ? 0u : 1u);
    // Removes the two elements whose results have been read, so the next round does not collect
    // them again.
    render::ParallelArraysDropFront(renderer_ + uint32_t(offsetof(SceneRenderer, channel_lists)) +
                                        c * uint32_t(sizeof(render::ChannelLists)),
                                    2);
  }
}

// The objects pass of the next frame reads an entry's own query once, without waiting: fewer than
// five samples leave it hidden (0 pixels, not drawn), five make it visible.
TEST_F(OcclusionQueryPassTest, TheObjectsPassReadsEachOwnResultOnce) {
  constexpr uint8_t c = 5;
  for (const int32_t samples : {4, 5}) {
    SCOPED_TRACE(samples);
    ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(samples));
    R().query_channel = c;
    R().scene_flags = 0x20;  // queries wanted
    GuestRef<core::ShortArray>(List(kShownRigidList)).count = 0;
    const uint32_t own = Entry({.list = kShownRigidList});
    RunPass();
    ASSERT_TRUE(WaitForRing());
    WaitForQueries(c);
    ASSERT_TRUE(WaitForGpuIdle());
    // The occlusion pass leaves bit 31 set on an entry with a query, and the objects pass needs it
    // as the sign that a result is still to be read.
    ASSERT_NE(uint32_t(OcclusionState(E(own))) & kTestWanted, 0u);
    // Cleared so that a mark found later must have been set by the objects pass.
    E(own).visible_mark = 0;

    render::DeviceLockEnter();
    ObjectListQueue0(renderer_);
    render::DeviceLockLeave();
    const bool visible = samples >= int32_t(kVisiblePixelMinimum);
    // The count itself is kept when the entry is visible, so five samples give 5, while four are
    // stored as 0.
    EXPECT_EQ(uint32_t(VisiblePixels(E(own))), visible ? uint32_t(samples) : 0u);
    EXPECT_EQ(uint32_t(OcclusionState(E(own))) & kTestWanted, 0u) << "read once";
    EXPECT_EQ(E(own).visible_mark, visible ? kVisibleMark : 0u);

    // Read again, the entry keeps its outcome: its test is no longer wanted.
    VisiblePixels(E(own)) = 77;
    // The 77 written just above cannot come from a query. Finding 0xFFFFFFFF in its place shows
    // that this second run did write the field, without reading the query again.
    render::DeviceLockEnter();
    ObjectListQueue0(renderer_);
    render::DeviceLockLeave();
    EXPECT_EQ(uint32_t(VisiblePixels(E(own))), 0xFFFFFFFFu) << "no test wanted: no result";
    // Reading the entry's own result did not take the query off the channel's lists, so it is
    // still collected here and must then be dropped by hand.
    EXPECT_EQ(QueryChannelCollect(0, 0), 1u);
    render::ParallelArraysDropFront(renderer_ + uint32_t(offsetof(SceneRenderer, channel_lists)) +
                                        c * uint32_t(sizeof(render::ChannelLists)),
                                    1);
  }
}

}  // namespace
}  // namespace tarn::scene
