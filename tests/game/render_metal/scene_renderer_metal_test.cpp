// The scene renderer's view, map and query resources on the Metal plug-in: the camera constants
// reach the plug-in's registers with the next draw; the map quad buffers' indices are read back
// from the recording Metal stand-in; the query channels run over real occlusion queries whose
// sample count the plug-in fakes (4: hidden, 5: visible).
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/objects/game_object.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/ptr_list_sorts.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_renderer.h"
#include "game/render/query_boxes.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "orvix/base/wait_scale.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using render::SceneRenderer;

// Checks the renderer's occlusion query channels, camera constants, quad buffers and inline
// indexed draws on a live device. Most channel tests follow one path: make owners and issued
// queries, list them side by side in a channel, run a collect, reset or upkeep, then look at the
// owners' entries and at the pool the queries went back to. The drawing tests encode under the
// device lock, kick, and wait for the ring before reading registers or recorded indices. The
// renderer, the query box set and the channel words are reached through globals that SetUp fills.
constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
// The limit stretches with the wait scale, and exists so that a query that never completes fails
// the test instead of hanging it.
constexpr auto kWaitLimit = orvix::ScaledWait(std::chrono::seconds(30));
constexpr uint32_t kTriangleList = uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList);

// Owns the device, a zeroed renderer and a zeroed query box set, and offers helpers that build the
// guest records the channel code walks. The members hold guest addresses, which the accessors turn
// into references at each use.
class SceneRendererMetalTest : public render::test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    // Saved because the tests change the fake sample count, which is process-wide like the two
    // flags below.
    saved_samples_ = orvix::graphics::cvars::query_occlusion_fake_sample_count.get();
    // Draws wait for their pipelines, which are not kept on disk.
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    renderer_ = core::NewLockedZeroed(sizeof(SceneRenderer));
    *render::g_renderer = renderer_;
    set_ = core::NewLockedZeroed(sizeof(render::QueryBoxSet));
    *scene::g_query_set = set_;
    // The channel words are not part of the renderer allocated above, so a fresh renderer does not
    // clear what an earlier test left in them.
    for (auto& w : g_channel_frame_words->words) w = 0;
  }
  void TearDown() override {
    // Puts the flags back first, then clears the globals before the base fixture goes down.
    orvix::graphics::cvars::query_occlusion_fake_sample_count.set(saved_samples_);
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *render::g_renderer = 0;
    *scene::g_query_set = 0;
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  SceneRenderer& R() { return GuestRef<SceneRenderer>(renderer_); }
  render::DeviceRecord& Record() { return GuestRef<render::DeviceRecord>(*render::g_device_record_pointer); }
  const core::U32Vector& Pool(uint32_t k) { return GuestRef<render::QueryBoxSet>(set_).queries[k]; }
  // Copies the first count words of a pool into host values. Guest words are big-endian and 4
  // bytes apart, hence the be type and the 4 * i.
  std::vector<uint32_t> PoolWords(uint32_t k) {
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < Pool(k).count; ++i) words.push_back(GuestRef<orvix::be<uint32_t>>(Pool(k).data + 4 * i));
    return words;
  }
  // Vertex constants start at the base itself, so register r begins r * 4 words past it.
  float VertexConstant(uint32_t r, uint32_t c) {
    return std::bit_cast<float>(graphics_->register_file()->Read(kAluConstantRegister + r * 4 + c));
  }

  // An owner (a game object) with its entry.
  uint32_t Owner(uint32_t channel_bits = 0) {
    // Two guest records joined by the object's render field: the lists hold the object's address,
    // while the hidden bits and the visible mark are on the entry.
    const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
    const uint32_t entry = core::NewLockedZeroed(sizeof(render::RenderObject));
    GuestRef<objects::GameObject>(object).render = entry;
    GuestRef<render::RenderObject>(entry).channel_bits = channel_bits;
    return object;
  }
  render::RenderObject& Entry(uint32_t owner) {
    return GuestRef<render::RenderObject>(GuestRef<objects::GameObject>(owner).render);
  }
  // A query the GPU has passed the end of; with ended false one that is begun only.
  uint32_t Query(bool ended = true) {
    const uint32_t q = console::GpuCreateQuery(device_, console::kGpuQueryOcclusion, 1);
    EXPECT_NE(q, 0u);
    // Begin, end and kick go out under the device lock, and the lock is dropped before the wait
    // below.
    render::DeviceLockEnter();
    EXPECT_EQ(console::GpuQueryIssue(q, console::kGpuQueryBegin), console::kGpuOk);
    if (ended) {
      EXPECT_EQ(console::GpuQueryIssue(q, console::kGpuQueryEnd), console::kGpuOk);
    }
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    // A query without an end never becomes ready, so waiting for it would only run into the time
    // limit.
    if (!ended) return q;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // Polls with the flush flag until the answer is anything but not ready, so a query handed to a
    // test can be collected at once.
    while (console::GpuQueryGetData(q, 0, 0, console::kGpuQueryFlush) == console::kGpuQueryNotReady) {
      if (std::chrono::steady_clock::now() > deadline) {
        // The function returns a value, so a fatal assertion cannot be used here; the failure is
        // noted and the query is still returned.
        ADD_FAILURE() << "the query never became ready";
        break;
      }
      std::this_thread::yield();
    }
    return q;
  }
  // The guest address of one channel's two lists: the start of channel_lists plus channel times
  // the size of one pair.
  uint32_t Pair(uint32_t channel) {
    return renderer_ + uint32_t(offsetof(SceneRenderer, channel_lists)) + channel * uint32_t(sizeof(render::ChannelLists));
  }
  // Owners and queries are parallel arrays: index i in one belongs to index i in the other, so
  // both pushes must happen for the lists to stay in step.
  void List(uint32_t channel, uint32_t owner, uint32_t query) {
    ASSERT_TRUE(core::ShortArrayPushWord(Pair(channel) + uint32_t(offsetof(render::ChannelLists, owners)), owner));
    ASSERT_TRUE(core::ShortArrayPushWord(Pair(channel) + uint32_t(offsetof(render::ChannelLists, queries)), query));
  }

  int32_t saved_samples_ = 0;
  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, set_ = 0;
};

TEST_F(SceneRendererMetalTest, FourPixelsHideAndFivePixelsShow) {
  constexpr uint32_t c = 3;
  // 4 and 5 are the two sides of the limit: 4 pixels still count as hidden, 5 as visible.
  for (const int32_t samples : {4, 5}) {
    SCOPED_TRACE(samples);
    ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(samples));
    // Both rounds share one query box set, so the pools are emptied for the second round to
    // compare only its own queries.
    for (uint32_t k = 0; k < 2; ++k) GuestRef<render::QueryBoxSet>(set_).queries[k].count = 0;
    g_channel_frame_words->words[c] = 0;
    R().query_channel = c;
    // A channel whose bit is set in the mask returns its queries to pool 1; with the bit clear
    // they go to pool 0.
    R().query_channel_mask = 1u << c;  // the channel's queries are the second pool's
    Record().mode_word = 0;
    // One owner starts hidden and one shown, so the round with 5 samples has exactly one change
    // from hidden to visible.
    const uint32_t hidden = Owner(1u << c), shown = Owner();
    const uint32_t q_hidden = Query(), q_shown = Query(), q_orphan = Query();
    List(c, hidden, q_hidden);
    List(c, shown, q_shown);
    List(c, 0, q_orphan);  // an owner that was dropped: its query is still read and given back
    // The same owner is listed a second time without a query. In the round with 4 samples its
    // first entry reads as hidden and this later one makes it visible again.
    List(c, shown, kNoQuery);

    // The result counts list positions, not queries: the dropped owner and the entry without a
    // query are among the 4.
    EXPECT_EQ(QueryChannelCollect(0, 0), 4u);
    const bool visible = samples >= int32_t(kVisiblePixelMinimum);
    EXPECT_EQ(Entry(hidden).channel_bits, visible ? 0u : 1u << c);
    // The entry without a query counts as visible whatever its query said.
    EXPECT_EQ(Entry(shown).channel_bits, 0u);
    EXPECT_EQ(Entry(shown).visible_mark, kVisibleMark);
    EXPECT_EQ(Entry(hidden).visible_mark, visible ? kVisibleMark : 0);
    // The step is added once although two owners end up visible, since only the hidden one had its
    // bit set before.
    EXPECT_EQ(g_channel_frame_words->words[c], visible ? kReappearanceStep : 0u) << "the hidden one came back";
    // Three queries come back for four positions, in list order; kNoQuery is not put in the pool.
    EXPECT_EQ(PoolWords(1), (std::vector<uint32_t>{q_hidden, q_shown, q_orphan}));
    EXPECT_EQ(Pool(0).count, 0);
    EXPECT_EQ(Record().mode_word, 0u) << "the mode word is given back";
    // Collecting leaves the lists as they are, so the caller drops the front entries by the count
    // returned. Otherwise the next round would read these four again.
    render::ParallelArraysDropFront(Pair(c), 4);
  }
}

TEST_F(SceneRendererMetalTest, ACollectStopsAtTheFirstQueryThatIsNotReady) {
  ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(4));
  R().query_channel = 0;
  Record().mode_word = 1;
  const uint32_t a = Owner(), b = Owner();
  // The pending query was begun but not ended, while the second one is complete before the lists
  // are filled.
  const uint32_t pending = Query(false), ready = Query();
  List(0, a, pending);
  List(0, b, ready);
  // The first position is not ready, so the ready query behind it is not looked at: results are
  // taken strictly from the front.
  EXPECT_EQ(QueryChannelCollect(0, 0), 0u);
  EXPECT_EQ(Entry(a).channel_bits, 0u);
  EXPECT_EQ(Entry(b).channel_bits, 0u) << "nothing after the first";
  EXPECT_EQ(Pool(0).count + Pool(1).count, 0);
  // The mode word has to survive a collect that stops early too; it starts at 1 here to tell a
  // restored value from a zeroed one.
  EXPECT_EQ(Record().mode_word, 1u);

  // Taken in the other order, the first is read and the count says how many to drop.
  render::ParallelArraysDropFront(Pair(0), 2);
  List(0, b, ready);
  List(0, a, pending);
  // The count of 1 covers the ready query alone; the pending one keeps its place and its owner is
  // unchanged.
  EXPECT_EQ(QueryChannelCollect(0, 0), 1u);
  EXPECT_EQ(Entry(b).channel_bits, 1u);
  EXPECT_EQ(Entry(a).channel_bits, 0u);
  // The mask is still 0 from the zeroed renderer, so bit 0 is clear and the query lands in pool 0.
  EXPECT_EQ(PoolWords(0), (std::vector<uint32_t>{ready})) << "channel 0's mask bit names the first pool";
}

// Runs a collect and then a reset on kUntrackedChannel. All mask bits are set, which would send
// another channel's queries to the second pool, so finding them in the first shows that the mask
// is not followed here.
TEST_F(SceneRendererMetalTest, TheUntrackedChannelUsesTheFirstPoolAndItsResetKeepsTheHiddenBits) {
  ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(4));
  R().query_channel = kUntrackedChannel;
  R().query_channel_mask = 0xFFFFFFFF;
  const uint32_t owner = Owner();
  const uint32_t first = Query(), second = Query();
  List(kUntrackedChannel, owner, first);
  EXPECT_EQ(QueryChannelCollect(0, 0), 1u);
  EXPECT_EQ(Entry(owner).channel_bits, 1u << kUntrackedChannel) << "the collect sets the channel's bit";
  render::ParallelArraysDropFront(Pair(kUntrackedChannel), 1);
  List(kUntrackedChannel, owner, second);
  // On other channels a reset clears the channel's bit; here the bit set by the collect stays,
  // while the visible mark is written as usual.
  QueryChannelReset(renderer_, kUntrackedChannel);
  EXPECT_EQ(Entry(owner).channel_bits, 1u << kUntrackedChannel);
  EXPECT_EQ(Entry(owner).visible_mark, kVisibleMark);
  // The first query was returned by the collect and the second by the reset, so both ways lead to
  // the same pool.
  EXPECT_EQ(PoolWords(0), (std::vector<uint32_t>{first, second}));
  EXPECT_EQ(Pool(1).count, 0);
}

TEST_F(SceneRendererMetalTest, AResetGivesTheQueriesBackUnreadAndEmptiesUnequalLists) {
  constexpr uint32_t c = 2;
  R().query_channel_mask = 1u << c;
  // The first owner carries bits 2 and 0, the value 5; after the reset only bit 0 is left, the
  // value 1.
  const uint32_t a = Owner(1u << c | 1u), b = Owner(1u << c);
  // This query is never ended, so a reset that waited for a result would not finish.
  const uint32_t unread = Query(false), read = Query();
  List(c, a, unread);
  List(c, b, kNoQuery);
  // A query pushed without its owner: the owner list's push failed.
  const uint32_t extra = Query();
  // The channel now has two owners and three queries. The reset has to walk each list by its own
  // count, or the extra query would be lost.
  ASSERT_TRUE(core::ShortArrayPushWord(Pair(c) + uint32_t(offsetof(render::ChannelLists, queries)), extra));
  const uint32_t untouched = Owner(1u << c);
  QueryChannelReset(renderer_, c);
  EXPECT_EQ(Entry(a).channel_bits, 1u) << "only the channel's bit";
  EXPECT_EQ(Entry(b).channel_bits, 0u);
  EXPECT_EQ(Entry(a).visible_mark, kVisibleMark);
  // This owner has the channel's bit but is not in its list, so the reset does not reach it.
  EXPECT_EQ(Entry(untouched).channel_bits, 1u << c);
  EXPECT_EQ(PoolWords(1), (std::vector<uint32_t>{unread, extra}));
  EXPECT_EQ(R().channel_lists[c].owners.count, 0);
  EXPECT_EQ(R().channel_lists[c].queries.count, 0);
  EXPECT_EQ(Record().mode_word, 0u);

  // Resetting every channel reaches each; a channel past 15 is refused.
  List(7, a, read);
  List(kUntrackedChannel, b, kNoQuery);
  ChannelTableResetAll(0);
  EXPECT_EQ(R().channel_lists[7].owners.count, 0);
  EXPECT_EQ(R().channel_lists[kUntrackedChannel].owners.count, 0);
  EXPECT_EQ(PoolWords(0), (std::vector<uint32_t>{read}));
  // One past the last channel. The call only has to return without touching anything beyond the
  // table.
  QueryChannelReset(renderer_, kQueryChannelCount);
}

TEST_F(SceneRendererMetalTest, TheUpkeepDropsOwnersThatMayNotStayAndLetsTheCountsDecay) {
  ASSERT_TRUE(orvix::graphics::cvars::query_occlusion_fake_sample_count.set(5));
  // In the tracked channels 16 falls to 14, while 40 and 0xFFFFFFFF both end at 32. Channel 2 has
  // no mask bit and goes straight to 0, and kUntrackedChannel keeps its 40 even with its bit set.
  const struct Case {
    uint32_t channel;
    uint32_t before;
    bool tracked;
    uint32_t after;
  } cases[] = {{0, 40, true, 32}, {1, 16, true, 14}, {2, 16, false, 0}, {3, 0xFFFFFFFF, true, 32},
               {kUntrackedChannel, 40, true, 40}};
  for (const Case& c : cases) {
    g_channel_frame_words->words[c.channel] = c.before;
    if (c.tracked) R().query_channel_mask = R().query_channel_mask | (1u << c.channel);
  }
  const uint32_t dying = Owner(1u << 5), staying = Owner(), grace = Owner();
  // Three flag mixes: kMarked alone and kMarkedToo with kShown both lose their place, and kShown
  // alone stays.
  GuestRef<objects::GameObject>(dying).flags8 = objects::ObjectFlagBits::kMarked;
  GuestRef<objects::GameObject>(grace).flags8 = objects::ObjectFlagBits::kMarkedToo | objects::ObjectFlagBits::kShown;
  GuestRef<objects::GameObject>(staying).flags8 = objects::ObjectFlagBits::kShown;
  const uint32_t q = Query();
  List(5, dying, q);
  List(5, staying, kNoQuery);
  List(9, grace, kNoQuery);
  // One call does both jobs, the decay of the channel words and the removal of owners, so the
  // checks below all look at the same update.
  ChannelTableFrameUpdate(0);
  for (const Case& c : cases) EXPECT_EQ(g_channel_frame_words->words[c.channel], c.after) << c.channel;
  auto owner = [&](uint32_t channel, uint32_t i) {
    return uint32_t(GuestRef<orvix::be<uint32_t>>(R().channel_lists[channel].owners.data + 4 * i));
  };
  // A dropped owner becomes 0 in place and the entries after it do not move up, which keeps each
  // query at the index of its owner.
  EXPECT_EQ(owner(5, 0), 0u);
  EXPECT_EQ(owner(5, 1), staying);
  EXPECT_EQ(owner(9, 0), 0u);
  EXPECT_EQ(R().channel_lists[5].queries.count, 2) << "the queries stay";

  // The dropped owner's query is still read and given back; its entry is not written.
  R().query_channel = 5;
  EXPECT_EQ(QueryChannelCollect(0, 0), 2u);
  // With 5 samples a listed owner would have had its bit cleared; the bit is still there because
  // the position now holds 0.
  EXPECT_EQ(Entry(dying).channel_bits, 1u << 5);
  EXPECT_EQ(PoolWords(0), (std::vector<uint32_t>{q}));
}

TEST_F(SceneRendererMetalTest, TheCameraConstantsReachThePlugInWithTheNextDraw) {
  const uint32_t camera = core::NewLockedZeroed(sizeof(render::ViewRenderRecord));
  render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
  // A quarter turn about z in the first three rows, with the position in the last. The uneven
  // numbers make a transposed or negated result visible.
  const float world[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, -20, 5, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) c.matrix.m[i][j] = world[i][j];
  }
  c.param_a = 1.0f;
  c.param_b = 1.0f;
  c.param_c = 100.0f;
  R().camera = camera;
  R().pixel_rect = {0, 0, 1280, 720};

  render::DeviceLockEnter();
  MapCameraMatrices(renderer_, 0);
  const console::GpuDevice& d = GuestRef<console::GpuDevice>(device_);
  // Dirty bits count down from the top, one for each group of four registers: registers 0 to 3 are
  // bit 63, 4 to 7 bit 62. The bit must be set before the draw for the constants to be sent.
  EXPECT_NE(uint64_t(d.constant_dirty[0]) & (uint64_t(1) << (63 - kVsRegCameraPosition / 4)), 0u);
  ASSERT_EQ(console::GpuDrawVertices(device_, kTriangleList, 0, 3), console::kGpuOk);
  console::GpuKickOff(device_);
  render::DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  const float position[4] = {10, -20, 5, 1};
  // The view undoes the world's rotation, so its column 0 begins with the world's row 0. The
  // fourth component is expected to be 0, without the view's translation.
  const float right[4] = {0, 1, 0, 0}, forward[4] = {0, 0, 1, 0};  // columns 0 and 2 of the view
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(VertexConstant(kVsRegCameraPosition, k), position[k]) << k;
    EXPECT_EQ(VertexConstant(kVsRegCameraAxes, k), right[k]) << k;
    EXPECT_EQ(VertexConstant(kVsRegCameraAxes + 1, k), forward[k]) << k;
  }
  // The draw clears the dirty bits as it sends the registers, so nothing is left waiting for a
  // later draw.
  EXPECT_EQ(uint64_t(d.constant_dirty[0]), 0u) << "sent with the draw";
}

TEST_F(SceneRendererMetalTest, TheQuadIndicesReadBackFromTheDraw) {
  MapQuadBuffersCreate(renderer_);
  ASSERT_EQ(R().quad_buffer_count, kQuadVerticesPerBuffer);
  // Each vertex buffer is checked to have a single holder, which the release part at the end
  // relies on.
  for (uint32_t record : R().quad_buffers) {
    ASSERT_NE(record, 0u);
    const render::GpuBufferRecord& b = GuestRef<render::GpuBufferRecord>(record);
    EXPECT_EQ(b.ref_count, 1u);
    EXPECT_EQ(b.size, 224u);
    EXPECT_EQ(b.extra, 224u);
    EXPECT_NE(b.resource, 0u);
  }
  const uint32_t index = R().quad_index_buffer;
  ASSERT_NE(index, 0u);
  EXPECT_EQ(GuestRef<render::GpuBufferRecord>(index).ref_count, 1u);
  // Six 16-bit indices take 12 bytes, enough for the two triangles of one quad.
  EXPECT_EQ(GuestRef<render::GpuBufferRecord>(index).size, 12u);

  const uint32_t vertex = ShaderRecord(console::kGpuShaderTypeVertex), pixel = ShaderRecord(console::kGpuShaderTypePixel);
  ASSERT_TRUE(vertex != 0 && pixel != 0);
  orvix::metal::CommandRecorder recorder;
  render::DeviceLockEnter();
  console::GpuBindShaderB(device_, GuestRef<render::GpuBufferRecord>(vertex).resource);
  console::GpuBindShaderA(device_, GuestRef<render::GpuBufferRecord>(pixel).resource);
  console::GpuSetStreamSource(device_, 0, GuestRef<render::GpuBufferRecord>(R().quad_buffers[0]).resource, 0,
                              kMapQuadVertexSize);
  // The indices are checked through a real draw, so the stream, the index buffer and both shaders
  // must all be bound first.
  console::GpuSetIndices(device_, GuestRef<render::GpuBufferRecord>(index).resource);
  ASSERT_EQ(console::GpuDrawVerticesAlt(device_, kTriangleList, 0, 0, kQuadIndexCount), console::kGpuOk);
  console::GpuKickOff(device_);
  render::DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  std::vector<uint16_t> drawn;
  // The recording is flattened into one list, so an extra indexed draw would make it longer and
  // fail the comparison.
  for (const std::vector<uint16_t>& indices : render::test::IndexedDrawIndices(recorder.Take())) {
    drawn.insert(drawn.end(), indices.begin(), indices.end());
  }
  // Triangles 0 1 2 and 2 1 3 share the edge between vertices 1 and 2, so four vertices cover the
  // quad.
  EXPECT_EQ(drawn, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

  // A buffer someone else holds too outlives the release; the rest go.
  const uint32_t shared = R().quad_buffers[1];
  // Stands for a second holder: the release takes the count from 2 to 1 and the buffer keeps its
  // resource.
  GuestRef<render::GpuBufferRecord>(shared).ref_count = 2;
  MapQuadBuffersRelease(renderer_);
  EXPECT_EQ(R().quad_buffer_count, 0u);
  EXPECT_EQ(GuestRef<render::GpuBufferRecord>(shared).ref_count, 1u);
  EXPECT_NE(GuestRef<render::GpuBufferRecord>(shared).resource, 0u);
  // The renderer forgets all its buffers, including the shared one that is still alive, so a
  // second release finds only zeros.
  for (uint32_t record : R().quad_buffers) EXPECT_EQ(record, 0u);
  EXPECT_EQ(R().quad_index_buffer, 0u);
  MapQuadBuffersRelease(renderer_);  // nothing left to release
  // Gives up the remaining reference, which the renderer no longer knows about.
  render::GpuBufferRelease(shared);
}

TEST_F(SceneRendererMetalTest, AnIndexedInlineDrawReachesThePlugInWithTheIndicesWritten) {
  const uint32_t vertex = ShaderRecord(console::kGpuShaderTypeVertex), pixel = ShaderRecord(console::kGpuShaderTypePixel);
  ASSERT_TRUE(vertex != 0 && pixel != 0);
  // Two guest words: the call writes the address for the indices into the first and the address
  // for the vertices into the second.
  const uint32_t out = core::NewLockedZeroed(8);
  constexpr uint32_t kStride = 16;
  const uint16_t pattern[] = {0, 1, 2, 2, 1, 3, 3, 1, 0};
  orvix::metal::CommandRecorder recorder;
  render::DeviceLockEnter();
  console::GpuBindShaderB(device_, GuestRef<render::GpuBufferRecord>(vertex).resource);
  console::GpuBindShaderA(device_, GuestRef<render::GpuBufferRecord>(pixel).resource);
  // Asks for room for 9 indices and 4 vertices of 16 bytes. The data is written afterwards,
  // straight into the room returned, and must be there before the kick.
  ASSERT_EQ(console::GpuDrawIndexedAlt(device_, kTriangleList, 0, 4, 9, 0, kStride, out, out + 4), console::kGpuOk);
  const uint32_t indices = GuestRef<orvix::be<uint32_t>>(out), vertices = GuestRef<orvix::be<uint32_t>>(out + 4);
  ASSERT_TRUE(indices != 0 && vertices != 0);
  // Nine 16-bit indices take 18 bytes, so vertices that began any earlier would overlap them.
  EXPECT_GE(vertices, indices + 2 * 9);
  for (uint32_t i = 0; i < 9; ++i) GuestRef<orvix::be<uint16_t>>(indices + 2 * i) = pattern[i];
  // 4 vertices of 16 bytes are 16 floats, numbered from 0 to 15 and stored big-endian like the
  // indices.
  for (uint32_t v = 0; v < 4 * kStride / 4; ++v) GuestRef<orvix::be<float>>(vertices + 4 * v) = float(v);
  // Follows each draw call that handed out room, once the caller has finished writing to it.
  console::GpuCommandPointerRestore(device_);

  // A refused draw gets room that is never drawn; out words outside memory get nothing.
  GuestRef<orvix::be<uint32_t>>(out) = 0;
  // An index count of 0 still reports success and still fills the out words, so a caller that
  // writes its data without checking has somewhere to put it.
  EXPECT_EQ(console::GpuDrawIndexedAlt(device_, kTriangleList, 0, 4, 0, 0, kStride, out, out + 4), console::kGpuOk);
  EXPECT_NE(GuestRef<orvix::be<uint32_t>>(out), 0u) << "scratch: the caller never writes through 0";
  console::GpuCommandPointerRestore(device_);
  // The first out address is not usable memory, and this is reported as an invalid call.
  EXPECT_EQ(console::GpuDrawIndexedAlt(device_, kTriangleList, 0, 4, 6, 0, kStride, 0x7FFFFFFC, out), console::kGpuInvalidCall);
  console::GpuKickOff(device_);
  render::DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  const std::vector<std::vector<uint16_t>> drawn = render::test::IndexedDrawIndices(recorder.Take());
  // Only the first of the three calls leaves a draw in the recording; its nine indices read back
  // in host order equal the pattern.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], (std::vector<uint16_t>(std::begin(pattern), std::end(pattern))));
}

}  // namespace
}  // namespace tarn::scene
