// The engine's managers over their life with the movie threads running: start-up, the id table,
// the container flush, the world reset, and shutdown under the caller's device lock, also while the
// playback thread needs that lock to release an ended movie, and with a thread that does not end.
#include "game/render/render_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/heap.h"
#include "game/core/movie_threads.h"
#include "game/core/shape_manager.h"
#include "game/render/render_object.h"
#include "game/scene/query_channels.h"
#include "game/scene/record_vector.h"
#include "orvix/console/memory_routines.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/movie_frame.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/render_roots.h"
#include "game/render/renderer.h"
#include "game/render/resources/engine_container.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/log_capture.h"

namespace tarn::render::test {

// The collector's root callback of these tests: the render engine's roots alone.
void RenderEngineTestRoots() { GcRelocateRoots(); }
// The guest-function registration gives this callback a guest address, which the compaction test
// stores in g_gc_root_callback for the collector to call.
TARN_GUEST_FUNCTION(RenderEngineTestRoots);

namespace {

// Starting the engine is left to each test, because several must put something in place first:
// resource source words, a marker file in the folder, or a heap block that has to lie below the
// managers.
class RenderEngineTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so without this check
    // the lines below would write through guest memory and a device record that may not exist.
    if (HasFatalFailure()) return;
    // The locks have to be ready before EngineInit starts the movie threads, and two of the tests
    // enter the list lock themselves.
    core::MovieLocksStaticInit();
    *g_renderer = Zeroed(sizeof(SceneRenderer));
    Record().shader_pairs_loaded = 1;
  }
  void TearDown() override {
    // A test that has already shut the engine down leaves the context at zero and is not shut down
    // again. Otherwise the threads must end here, before the base class takes down the guest
    // memory they run in.
    if (*core::g_movie_context != 0) Shutdown();
    RenderDeviceTest::TearDown();
  }
  // As the application shuts the engine down: under the device lock, here taken twice.
  void Shutdown() {
    // Two entries make the check stricter than one: a shutdown that left the lock for its wait and
    // took it back only once would show in the depth. With two entries held the expected depth is
    // 1, so the field counts the entries beyond the first.
    DeviceLockEnter();
    DeviceLockEnter();
    EngineShutdown();
    EXPECT_EQ(uint32_t(g_device_lock->depth), 1u) << "the caller's lock is as it was";
    DeviceLockLeave();
    DeviceLockLeave();
  }
  // Copies the slots into a host array, so that a snapshot taken before a second start-up can be
  // compared with the table after it.
  std::array<uint32_t, kMovieShaderCount> MovieShaderSlots() {
    std::array<uint32_t, kMovieShaderCount> slots{};
    for (uint32_t i = 0; i < kMovieShaderCount; ++i) slots[i] = g_movie_shaders->slots[i];
    return slots;
  }
  // This is not the opposite of AnyMovieShader. With a table that is only partly filled this gives
  // false and the other gives true, so a start-up or a shutdown that stops halfway fails its test
  // either way.
  bool MovieShadersMade() {
    const auto slots = MovieShaderSlots();
    return std::all_of(slots.begin(), slots.end(), [](uint32_t s) { return s != 0; });
  }
  bool AnyMovieShader() {
    const auto slots = MovieShaderSlots();
    return std::any_of(slots.begin(), slots.end(), [](uint32_t s) { return s != 0; });
  }
  // The global is read on each call and is zero after a shutdown. A test that needs the queue
  // later must therefore keep its address in a local first.
  core::MovieThreadContext& Queue() { return At<core::MovieThreadContext>(*core::g_movie_context); }
  // The movie threads write these flags themselves, so they are read with shared loads. Both must
  // still be zero: one ended thread is enough to make this false.
  bool ThreadsRunning() {
    return orvix::load_shared_be(Queue().playback_finished) == 0 && orvix::load_shared_be(Queue().open_finished) == 0;
  }
  EngineObject& Engine() { return At<EngineObject>(*g_engine); }

  orvix::test::GameFolder folder_;  // the writable storage of the engine's shader cache
};

TEST_F(RenderEngineTest, StartUpMakesEveryManagerAndASecondOneNoSecondQueueOrPool) {
  // Each source word gets a value of its own, so the entries checked below show which source went
  // where and not merely that something was copied.
  for (uint32_t i = 0; i < kEngineResourceSources; ++i) g_engine_resource_sources->words[i] = 0x100 + i;
  EngineInit();
  ASSERT_NE(*g_engine, 0u);
  EXPECT_NE(*g_shared_resource_record, 0u);
  EXPECT_NE(*g_effect_pool, 0u);
  EXPECT_NE(*g_texture_slot_table, 0u);
  EXPECT_NE(*g_texture_residency, 0u);
  EXPECT_NE(*core::g_shape_manager_instance, 0u);
  ASSERT_NE(*g_cell_draw_manager, 0u);
  EXPECT_EQ(At<CellDrawManager>(*g_cell_draw_manager).slots.count, kCellSlotCount);
  ASSERT_NE(*core::g_movie_context, 0u);
  EXPECT_TRUE(ThreadsRunning());
  EXPECT_EQ(Queue().processor, core::kMovieThreadProcessor);
  // Source 0 (0x100) lands in entry 0, source 1 in entry 9, source 2 in entry 1, source 3 in entry
  // 2 and source 4 in entry 6. The other entries must stay zero.
  const uint32_t expected_entries[kEngineObjectResourceEntries] = {0x100, 0x102, 0x103, 0, 0, 0, 0x104, 0, 0, 0x101};
  for (uint32_t i = 0; i < kEngineObjectResourceEntries; ++i) EXPECT_EQ(Engine().resources[i].first, expected_entries[i]) << i;
  for (uint32_t i = 0; i < kEngineObjectIdCapacity; ++i) EXPECT_EQ(Engine().ids[i], kEngineObjectFreeId);
  EXPECT_TRUE(MovieShadersMade()) << "compiled from their texts";
  const uint32_t material = At<SceneRenderer>(*g_renderer).pass_material;
  EXPECT_NE(material, 0u) << "the scene passes' material";

  // These addresses are the baseline for the second EngineInit. A manager made again would sit at
  // another address while the first one leaked, and a second queue would bring a second pair of
  // threads.
  const uint32_t queue = *core::g_movie_context, pool = *g_effect_pool, cells = *g_cell_draw_manager;
  const auto shaders = MovieShaderSlots();
  EngineInit();
  EXPECT_EQ(*core::g_movie_context, queue);
  EXPECT_EQ(At<SceneRenderer>(*g_renderer).pass_material, material) << "kept, not made twice";
  EXPECT_EQ(*g_effect_pool, pool);
  EXPECT_EQ(*g_cell_draw_manager, cells);
  EXPECT_EQ(MovieShaderSlots(), shaders) << "a second start-up keeps them";
}

TEST_F(RenderEngineTest, TheIdTableFillsFromSlotZeroAndTheMaskNamesTheSlot) {
  EngineInit();
  // Five ids take slots 0 to 4, so the next new id, 0x77, goes to slot 5 and the mask becomes 1 <<
  // 5, which is 0x20.
  for (uint32_t i = 0; i < 5; ++i) EngineRegisterId(0x5000 + i);
  EngineRegisterId(0x77);
  EXPECT_EQ(Engine().ids[5], 0x77u);
  EXPECT_EQ(Engine().id_mask, 1u << 5);
  // The mask alone could be left over from the call before, so the free slot 6 is checked too: it
  // shows that the id was found and not stored a second time.
  EngineRegisterId(0x77);
  EXPECT_EQ(Engine().id_mask, 1u << 5) << "a present id";
  EXPECT_EQ(Engine().ids[6], kEngineObjectFreeId) << "stored once";
  // Slots 6 up to the last are filled. The mask names only the slot of the latest id, so it ends
  // as bit 31 alone and not as the sum of the bits before it.
  for (uint32_t i = 6; i < kEngineObjectIdCapacity; ++i) EngineRegisterId(0x6000 + i);
  EXPECT_EQ(Engine().id_mask, 1u << 31);
  // With no free slot the id is dropped and the mask is cleared, so a caller sees no slot instead
  // of the one left by the previous id.
  EngineRegisterId(0x9999);
  EXPECT_EQ(Engine().id_mask, 0u) << "a full table";
  for (uint32_t i = 0; i < kEngineObjectIdCapacity; ++i) EXPECT_NE(Engine().ids[i], 0x9999u);
}

TEST_F(RenderEngineTest, TheContainerIsWrittenOnlyWhenItChanged) {
  // The marker has to be in the folder before EngineInit, since writer_disabled is checked
  // straight after the start-up.
  folder_.Write("user/cache/write.enable", {});
  EngineInit();
  ASSERT_EQ(Engine().writer_disabled, 0) << "the marker enables writing";
  const std::filesystem::path cache = folder_.path() / "user" / "cache";
  EngineFlushContainerState();
  EXPECT_FALSE(std::filesystem::exists(cache / "index.bin"));
  EXPECT_FALSE(std::filesystem::exists(cache / "keys.txt"));
  // Setting the flag by hand takes the place of a real change to the container. The flush must
  // clear it again, or each later flush would write both files anew.
  Engine().dirty = 1;
  EngineFlushContainerState();
  EXPECT_TRUE(std::filesystem::exists(cache / "index.bin"));
  EXPECT_TRUE(std::filesystem::exists(cache / "keys.txt"));
  EXPECT_EQ(Engine().dirty, 0);
}

TEST_F(RenderEngineTest, TheWorldResetEmptiesThePerWorldState) {
  EngineInit();
  const uint32_t manager = *core::g_shape_manager_instance;
  core::ShapeManager& shapes = At<core::ShapeManager>(manager);
  const uint32_t cls = scene::RecordVectorPush60(manager + uint32_t(offsetof(core::ShapeManager, entries)));
  ASSERT_NE(cls, 0u);
  orvix::console::GuestMemset(cls, 0, sizeof(core::ShapeDrawEntry));
  const uint32_t owner = core::NewLockedZeroed(sizeof(RenderObject));
  // Node indices start at 0, so the zero left by the allocation would name node 0. An owner
  // without marks needs the explicit kNoShapeChain.
  At<RenderObject>(owner).shape_chain = kNoShapeChain;
  // Three nodes hang on one owner, so the reset has to remove a whole chain and not only its first
  // node.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(core::ShapeNodeCreate(manager, owner, 0, 1, 0), i);
  shapes.clip_requests.count = 2;
  EffectRecordPool& pool = At<EffectRecordPool>(*g_effect_pool);
  pool.live_count = 4;
  pool.frame_counter = 6;
  pool.last_time = 2.5f;
  pool.step = 0.5f;
  // Four bits are set to agree with the live count of 4. All the pool values here are nonzero, so
  // each zero found after the reset was written by it.
  pool.live_mask[0] = 0xF;
  pool.live_mask[156] = 1;  // the word after the mask goes with it
  pool.drawn_mask[0] = 5;   // the draw side's mask stays
  ChannelLists& channel = At<SceneRenderer>(*g_renderer).channel_lists[5];
  // Eight bytes hold two 4-byte entries, and zeroed entries are owners that have gone. The query
  // slots below are set to kNoQuery, so the lists have entries to drop but no query behind them.
  channel.owners = {Zeroed(8), 2, 2};  // two slots whose owners have gone
  channel.queries = {Zeroed(8), 2, 2};
  At<orvix::be<uint32_t>>(channel.queries.data) = scene::kNoQuery;
  At<orvix::be<uint32_t>>(channel.queries.data + 4) = scene::kNoQuery;
  EngineWorldReset();
  EXPECT_EQ(int32_t(At<RenderObject>(owner).shape_chain), kNoShapeChain) << "every mark removed";
  EXPECT_EQ(shapes.live_count, 0u);
  EXPECT_EQ(At<core::ShapeDrawEntry>(cls).node_count, 0u);
  EXPECT_EQ(int32_t(shapes.free_nodes), 0);
  EXPECT_EQ(uint32_t(shapes.clip_requests.count), 0u) << "no request outlives its mark";
  EXPECT_EQ(pool.live_count, 0u);
  EXPECT_EQ(pool.frame_counter, 0u);
  EXPECT_EQ(pool.last_time, 0.0f);
  EXPECT_EQ(pool.step, 0.0f);
  EXPECT_EQ(pool.live_mask[0], 0u);
  EXPECT_EQ(pool.live_mask[156], 0u);
  EXPECT_EQ(pool.drawn_mask[0], 5u);
  EXPECT_EQ(uint32_t(channel.owners.count), 0u) << "every channel reset";
  EXPECT_EQ(uint32_t(channel.queries.count), 0u);
  EXPECT_TRUE(ThreadsRunning()) << "the drain leaves the threads";

  // Read as a signed number this is -2, so there is no node to visit. The live count of 7 must
  // then be cleared by the reset itself and not by counting down removals.
  shapes.high_water = uint32_t(-2);  // a node count below 1: nothing removed
  shapes.live_count = 7;
  EngineWorldReset();
  EXPECT_EQ(shapes.live_count, 0u);
}

TEST_F(RenderEngineTest, ShutdownEndsTheThreadsAndClearsEveryGlobal) {
  // Taken before the start-up, so that an equal count after the shutdown shows that the buffers
  // made in between were given back.
  const uint32_t gpu = *g_gpu_memory_count;
  EngineInit();
  EXPECT_GT(uint32_t(*g_gpu_memory_count), gpu) << "the cell slots' buffers";
  Shutdown();
  EXPECT_EQ(*g_cell_draw_manager, 0u);
  EXPECT_EQ(uint32_t(*g_gpu_memory_count), gpu);
  EXPECT_EQ(*core::g_movie_context, 0u);
  EXPECT_EQ(*g_engine, 0u);
  EXPECT_EQ(*g_shared_resource_record, 0u);
  EXPECT_EQ(*g_effect_pool, 0u);
  EXPECT_EQ(*g_texture_slot_table, 0u);
  EXPECT_EQ(*g_texture_residency, 0u);
  EXPECT_EQ(*core::g_shape_manager_instance, 0u);
  EXPECT_EQ(*g_render_list_manager, 0u);
  EXPECT_FALSE(AnyMovieShader());
  // A second shutdown finds nothing to end.
  Shutdown();
  EXPECT_FALSE(AnyMovieShader());
  EXPECT_EQ(*g_engine, 0u);
}

// The playback thread, inside the list lock, waits for the device lock to release an ended slot
// while the shutdown's caller holds it: the shutdown must leave the lock for its wait.
TEST_F(RenderEngineTest, ShutdownEndsWhileAnEndedMovieWaitsForTheDeviceLock) {
  EngineInit();
  const uint32_t queue = *core::g_movie_context;
  const uint32_t slot = Zeroed(sizeof(core::MovieSlot));
  At<core::MovieSlot>(slot).done = 1;
  // The device lock is taken before the slot is linked. In the other order the playback thread
  // could release the slot at once, and the shutdown would never meet a thread that waits.
  DeviceLockEnter();
  {
    // The playback thread takes these two locks in the opposite order. That cannot deadlock here,
    // because until the slot is linked the thread has no ended movie to release. The list lock is
    // left again before the sleep, so the thread can enter it and then block on the device lock.
    orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address());
    At<core::MovieSlot>(slot).next = At<core::MovieThreadContext>(queue).slots;
    At<core::MovieThreadContext>(queue).slots = slot;
    orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a pass reaches the slot
  const auto start = std::chrono::steady_clock::now();
  EngineShutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(*core::g_movie_context, 0u);
  // The elapsed time alone would not show a clean end. When a thread fails to end, the shutdown
  // keeps the movie shaders, as the next test checks, so empty slots mean that both threads really
  // finished.
  EXPECT_FALSE(AnyMovieShader());
  DeviceLockLeave();
}

TEST_F(RenderEngineTest, AThreadThatDoesNotEndKeepsItsQueue) {
  EngineInit();
  // The shutdown clears the global although a thread still uses the queue, so the address is kept
  // here to watch the thread finish.
  const uint32_t queue = *core::g_movie_context;
  orvix::test::LogCapture log;
  // The playback thread cannot take the list lock while the test holds it.
  orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Shutdown();
  orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address());
  EXPECT_EQ(*core::g_movie_context, 0u);
  EXPECT_EQ(log.Count("the movie threads did not end"), 2u) << "the stop's and the shutdown's";
  EXPECT_TRUE(MovieShadersMade()) << "the queue and the shaders are kept as they are";
  EXPECT_EQ(*g_engine, 0u) << "the rest ends all the same";
  // Released, the thread ends into the kept queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The wait is needed for more than the check below. TearDown sees a zero context and does not
  // wait for threads, so the playback thread must be out of guest memory before the test returns.
  // The deadline turns a stuck thread into a failed check instead of a hang.
  while (orvix::load_shared_be(At<core::MovieThreadContext>(queue).playback_finished) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(orvix::load_shared_be(At<core::MovieThreadContext>(queue).playback_finished), 1);
}

// A collection over the live engine, its movie threads running: the managers it made move down
// into a freed hole, keep what they hold, and the engine still shuts down.
TEST_F(RenderEngineTest, TheLiveEnginesRecordsFollowACompaction) {
  // Allocated before the managers, the block lies below them. Freeing it once they exist leaves
  // the gap that the collection closes by moving them down.
  const uint32_t hole = core::NewLocked(0x8000);  // below the mapping threshold: in the region
  EngineInit();
  const uint32_t shared = *g_shared_resource_record, pool = *g_effect_pool, table = *g_texture_slot_table;
  const uint32_t residency = *g_texture_residency, shapes = *core::g_shape_manager_instance;
  // A recognisable key in one entry, with the untouched entry 8 after it, shows later that the
  // table's contents moved along with its address.
  At<TextureSlotTable>(table).entries[7].key = 0x1234;
  core::HeapFreeLocked(hole);
  *core::g_gc_root_callback = TARN_GUEST_ADDRESS(RenderEngineTestRoots);
  // The callback is set for this one collection only. The old addresses in the locals are stale
  // afterwards for whatever moved, so the checks go through the globals, which the root callback
  // has updated.
  core::GcCollect();
  *core::g_gc_root_callback = 0;
  EXPECT_LT(uint32_t(*g_shared_resource_record), shared);
  EXPECT_EQ(uint32_t(*g_effect_pool), pool) << "the pool is mapped on its own: it stays";
  EXPECT_LT(uint32_t(*g_texture_slot_table), table);
  EXPECT_LT(uint32_t(*g_texture_residency), residency);
  EXPECT_LT(uint32_t(*core::g_shape_manager_instance), shapes);
  EXPECT_EQ(At<TextureSlotTable>(*g_texture_slot_table).entries[7].key, 0x1234u);
  EXPECT_EQ(At<TextureSlotTable>(*g_texture_slot_table).entries[8].key, kTextureSlotNoKey);
  EXPECT_TRUE(ThreadsRunning());
  Shutdown();
  EXPECT_EQ(*g_texture_slot_table, 0u);
}

}  // namespace
}  // namespace tarn::render::test
