// The processing engine under load from several guest threads while its worker runs: one thread
// adds and removes rooms with their portals, one starts, updates and stops sources and moves the
// listener, one asks the entries that read what the others change. Written to be clean under a
// thread checker: every shared record is reached through the entries and their locks. Also the
// client records' create and delete, and the removal of a room that sources and the listener lie in.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <functional>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_callbacks.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/path_region_create.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/apib/sound_snapshots.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

std::vector<std::function<void()>> g_sound_concurrency_bodies;
std::atomic<uint32_t> g_sound_concurrency_room{0};
std::atomic<uint32_t> g_sound_concurrency_listener_x{0};
// The listener's room when it is not the sources': then they reach it through a portal.
std::atomic<uint32_t> g_sound_concurrency_listener_room{0};

uint32_t SoundConcurrencyTestThread(uint32_t index) {
  g_sound_concurrency_bodies[index]();
  return 0;
}
TARN_GUEST_FUNCTION(SoundConcurrencyTestThread);

// The listener and every source lie in the base room; the listener's x moves with the test.
void SoundConcurrencyTestListener(uint32_t xy, uint32_t level, uint32_t geometry) {
  auto& m = *orvix::memory::Memory::active();
  (*m.At<orvix::be<float>>(xy)) = std::bit_cast<float>(g_sound_concurrency_listener_x.load());
  (*m.At<orvix::be<float>>(xy + 4)) = 0.0f;
  (*m.At<orvix::be<float>>(level)) = 0.0f;
  const uint32_t apart = g_sound_concurrency_listener_room.load();
  (*m.At<orvix::be<uint32_t>>(geometry)) = apart != 0 ? apart : g_sound_concurrency_room.load();
}
TARN_GUEST_FUNCTION(SoundConcurrencyTestListener);

void SoundConcurrencyTestPosition(uint32_t context, uint32_t place, uint32_t geometry) {
  auto& m = *orvix::memory::Memory::active();
  (*m.At<orvix::be<float>>(place)) = -3.0f + 0.1f * float(context % 8);
  (*m.At<orvix::be<float>>(place + 4)) = 0.5f;
  (*m.At<orvix::be<float>>(place + 8)) = 0.0f;
  (*m.At<orvix::be<uint32_t>>(geometry)) = g_sound_concurrency_room.load();
}
TARN_GUEST_FUNCTION(SoundConcurrencyTestPosition);

namespace {

class SoundProcConcurrencyTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    *g_sound_heap_bytes = 0;
  }
  void TearDown() override {
    PathProcessorShutdown();
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every engine heap byte went back";
    for (const uint32_t r : records_) orvix::console::GuestFree(r);
    g_sound_concurrency_bodies.clear();
    g_sound_concurrency_listener_room = 0;
    GuestKernelTest::TearDown();
  }
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    orvix::console::GuestMemset(r, 0, size);
    records_.push_back(r);
    return r;
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  // An empty room of the id whose floor and ceiling are 0 and 4.
  uint32_t RoomDesc(uint32_t id) {
    const uint32_t desc = Record(sizeof(SoundGeometryDesc));
    At<SoundGeometryDesc>(desc) = {id, 0, 0, 0, 0, 0, 0, 0, 0.0f, 4.0f, kSoundGeometryNoId, kSoundGeometryNoId};
    return desc;
  }
  uint32_t PortalDesc(uint32_t home, uint32_t linked) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {home, linked, 0, -1, 0, 1, 0.25f, 0.75f, 31};
    return d;
  }
  uint32_t Client() {
    const uint32_t desc = Record(4 * kSoundClientCallbacks);
    At<orvix::be<uint32_t>>(desc) = TARN_GUEST_ADDRESS(SoundConcurrencyTestPosition);
    return SoundClientCreate(desc, 0);
  }
  void Run(std::vector<std::function<void()>> bodies) {
    g_sound_concurrency_bodies = std::move(bodies);
    std::vector<uint32_t> threads;
    for (uint32_t i = 0; i < g_sound_concurrency_bodies.size(); ++i) {
      threads.push_back(
          orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundConcurrencyTestThread), i, 0, 0));
      ASSERT_NE(threads.back(), 0u);
    }
    const uint32_t word = Record(4);
    for (const uint32_t t : threads) {
      At<orvix::be<uint32_t>>(word) = t;
      EXPECT_EQ(SoundThreadWait(word, 60000), 0) << "every thread ends";
    }
  }
  std::vector<uint32_t> records_;
};

TEST_F(SoundProcConcurrencyTest, GameThreadsChangeRoomsPortalsSourcesAndTheListenerWhileTheWorkerRuns) {
  ASSERT_EQ(PathProcessorInit(), 1u);
  const uint32_t engine = *g_sound_proc_engine;
  const uint32_t base = PathRegionCreate(engine, RoomDesc(1));
  ASSERT_NE(base, 0u);
  g_sound_concurrency_room = base;
  {
    const SoundApiBLockScope lock;
    At<SoundProcEngine>(engine).routines[kSoundProcListenerSlot] = TARN_GUEST_ADDRESS(SoundConcurrencyTestListener);
  }
  const uint32_t client = Client();
  ASSERT_NE(client, 0u);
  constexpr uint32_t kRounds = 40;
  std::vector<uint32_t> room_descs, portal_descs;
  // Every record the threads use is made here: the fixture's record list is the test thread's.
  constexpr uint32_t kImageBytes = 4096;
  const uint32_t sound_word = Record(4);
  std::vector<uint32_t> images;
  for (uint32_t i = 0; i < kRounds; ++i) {
    images.push_back(Record(kImageBytes));
    room_descs.push_back(RoomDesc(100 + i));
    portal_descs.push_back(Record(sizeof(PathPortalDesc)));
  }
  const uint32_t floats = Record(12), word = Record(4), out = Record(8);
  const uint32_t place = Record(12), info = Record(sizeof(SoundRouteInfo));
  constexpr uint32_t kPathPoints = 8;
  const uint32_t points = Record(8 * kPathPoints);
  std::atomic<uint32_t> rooms_made{0};
  Run({
      [&] {
        for (uint32_t i = 0; i < kRounds; ++i) {
          const uint32_t room = PathRegionCreate(engine, room_descs[i]);
          if (room == 0) continue;
          rooms_made.fetch_add(1);
          At<PathPortalDesc>(portal_descs[i]) = {base, room, 0, -1, 0, 1, 0.25f, 0.75f, 31};
          EXPECT_NE(PathPortalCreate(engine, portal_descs[i]), 0u);
          SoundApiBRouteTableRebuild();
          // Every other round the listener stands in the new room, behind the portal.
          if (i % 2 == 0) g_sound_concurrency_listener_room = room;
          orvix::console::GuestSleep(1);
          g_sound_concurrency_listener_room = 0;
          // The room comes back from its image while the worker reads the list.
          const uint32_t size = SoundApiBGeometryImageSize(room);
          const bool written = size != 0 && size <= kImageBytes && SoundApiBGeometryWrite(room, images[i], size) != 0;
          EXPECT_EQ(SoundGeometryRemove(room), 1u);
          if (!written) continue;
          const uint32_t loaded = SoundApiBGeometryLoad(images[i], size);
          EXPECT_NE(loaded, 0u);
          if (loaded != 0) {
            EXPECT_EQ(SoundGeometryRemove(loaded), 1u);
          }
        }
      },
      [&] {
        for (uint32_t i = 0; i < kRounds; ++i) {
          g_sound_concurrency_listener_x = std::bit_cast<uint32_t>(float(i % 5));
          const int32_t id = SoundApiBSourceStart(i % 4, client, sound_word, 0, 0, 0.5f);
          EXPECT_NE(id, -1);
          SoundApiBUpdate();
          if (i % 3 == 0) SoundApiBSourceStop(i % 4, client, 0, 0.0f);
          orvix::console::GuestSleep(1);
        }
      },
      [&] {
        for (uint32_t i = 0; i < 2 * kRounds; ++i) {
          SoundApiBListenerGet(floats, word);
          SoundApiBSourceCount();
          SoundApiBInstanceCheck(i);
          SoundApiBRouteQuery(-3, 0, base, 3, 0, base, out, out + 4, 0, 0);
          SoundApiBSourcePathPoints(i % 4, client, points, kPathPoints);
          {
            // As the engine core does: the callbacks of a source that is there while it asks.
            const SoundApiBLockScope lock;
            const uint32_t source = SoundSourceFind(engine, i % 4, client, 0);
            if (source != 0) {
              SoundSourcePositionGet(source, place);
              SoundSourceRoutesGet(source, info);
            }
          }
          orvix::console::GuestSleep(1);
        }
      },
  });
  EXPECT_EQ(rooms_made.load(), kRounds);
  EXPECT_EQ(At<SoundProcEngine>(engine).geometries.count, 1u) << "only the base room is left";
  EXPECT_EQ(At<SoundProcEngine>(engine).portals.count, 0u);
}

TEST_F(SoundProcConcurrencyTest, ClientsAreDeletedOnceAndARemovedRoomLeavesNoOneInIt) {
  ASSERT_EQ(PathProcessorInit(), 1u);
  const uint32_t engine = *g_sound_proc_engine;
  const uint32_t room = PathRegionCreate(engine, RoomDesc(1));
  const uint32_t other = PathRegionCreate(engine, RoomDesc(2));
  ASSERT_NE(PathPortalCreate(engine, PortalDesc(room, other)), 0u);
  g_sound_concurrency_room = room;
  const uint32_t client = Client();
  ASSERT_NE(client, 0u);
  EXPECT_EQ(At<SoundProcEngine>(engine).list360.count, 1u);
  EXPECT_EQ(At<SoundProcClient>(client).callbacks[0], TARN_GUEST_ADDRESS(SoundConcurrencyTestPosition));
  ASSERT_NE(SoundApiBSourceStart(1, client, Record(4), 0, 0, 0.5f), -1);
  {
    const SoundApiBLockScope lock;
    SoundSourcePoll(engine, SoundSourceFind(engine, 1, client, 0));
    EXPECT_EQ(At<SoundSource>(SoundSourceFind(engine, 1, client, 0)).geometry, room);
  }
  EXPECT_EQ(SoundGeometryRemove(room), 1u);
  EXPECT_EQ(SoundGeometryRemove(room), 0u) << "no longer listed";
  {
    const SoundApiBLockScope lock;
    const SoundSource& s = At<SoundSource>(SoundSourceFind(engine, 1, client, 0));
    EXPECT_EQ(s.geometry, 0u);
    EXPECT_EQ(s.placed.position.owner, 0u);
    EXPECT_EQ(At<SoundProcEngine>(engine).portals.count, 0u) << "its portal went first";
  }
  SoundApiBSourceStop(1, client, 0, 0.0f);
  SoundClientDelete(client);
  EXPECT_EQ(At<SoundProcEngine>(engine).list360.count, 0u);
  SoundClientDelete(client);  // not listed: left alone, not freed twice
  EXPECT_EQ(SoundGeometryRemoveAll(), 1u);
  EXPECT_EQ(At<SoundProcEngine>(engine).geometries.count, 0u);
}

TEST_F(SoundProcConcurrencyTest, ClientEntriesReachTheEngineCoresObjectOnlyForAListedRecord) {
  const uint32_t unlisted = Record(sizeof(SoundProcClient));
  EXPECT_EQ(SoundClientItemSetFlag(unlisted, 0, 1), kSoundFail) << "no engine";
  EXPECT_EQ(SoundClientItemsReset(unlisted, 0), kSoundFail);
  ASSERT_EQ(PathProcessorInit(), 1u);
  const uint32_t engine = *g_sound_proc_engine;
  const uint32_t client = Client();
  ASSERT_NE(client, 0u);
  SoundClientReportASet(client, 0x82001234);
  EXPECT_EQ(At<SoundProcClient>(client).report_a, 0x82001234u);
  SoundClientReportBSet(client, 0x82005678);
  EXPECT_EQ(At<SoundProcClient>(client).report_b, 0x82005678u);
  SoundClientReportASet(client, 0);
  EXPECT_EQ(At<SoundProcClient>(client).report_a, 0u);
  SoundClientReportBSet(client, 0);

  // A record the engine does not list is neither read nor written.
  At<SoundProcClient>(unlisted).handle = At<SoundProcClient>(client).handle;
  SoundClientReportASet(unlisted, 0x82001234);
  EXPECT_EQ(At<SoundProcClient>(unlisted).report_a, 0u);
  EXPECT_EQ(SoundClientItemSetFlag(unlisted, 0, 1), kSoundFail);
  // The listed one reaches the engine core, which refuses an item its object does not have.
  EXPECT_EQ(SoundClientItemSetFlag(client, 5, 1), kSoundFail);
  SoundClientRamp(client, 0.0f, 0.5f, 0);
  SoundClientDelete(client);
  EXPECT_EQ(At<SoundProcEngine>(engine).list360.count, 0u);
}

}  // namespace
}  // namespace tarn::sound
