// The processing engine's worker on real guest threads: start and shutdown with what they make
// and free, the refusals of a start without blocks, the listener's refresh tolerances, the direct,
// disabled and routed steps of a source, and the bounded wait for a thread.
#include "game/sound/ambient/sound_proc_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/apib/path_region_create.h"
#include "game/sound/apib/sound_proc_params.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A guest thread starts at a guest function with one word of argument, so the test's closure is
// handed over here. It must be stored before the thread is created and stay unchanged until that
// thread has ended.
std::function<void()> g_sound_proc_worker_test_body;

uint32_t SoundProcWorkerTestThread(uint32_t) {
  g_sound_proc_worker_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundProcWorkerTestThread);

namespace {

using namespace std::chrono_literals;

// Tests use this fixture in two ways: with a started engine, whose worker runs beside the test, or
// with an engine record built by hand, where no thread runs. The helpers that write sources or the
// listener hold the API lock because of the first way.
class SoundProcWorkerTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // next lines would go on to use guest memory that may not be there.
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    *g_sound_heap_bytes = 0;
  }
  // The order matters: the shutdown ends the worker and returns the engine's blocks, and only then
  // can the byte count be compared with 0. It is also reached by tests that have already shut the
  // engine down or never started one.
  void TearDown() override {
    PathProcessorShutdown();
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every engine heap byte went back";
    // A filter may hold a reference to a local of the test, so none may stay installed once the
    // test is over.
    SoundHeapSetFailureFilter({});
    for (const uint32_t r : records_) orvix::console::GuestFree(r);
    g_sound_proc_worker_test_body = nullptr;
    GuestKernelTest::TearDown();
  }
  // Gives a zeroed guest block that the fixture frees at the end. It does not come from the
  // engine's sound heap, so records still held do not disturb the checks that the heap count is 0.
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    orvix::console::GuestMemset(r, 0, size);
    records_.push_back(r);
    return r;
  }
  // Looks the engine up on each call. A reference taken from it must not be used across a
  // shutdown, after which the global is 0.
  SoundProcEngine& E() { return (*memory().At<SoundProcEngine>(*g_sound_proc_engine)); }
  SoundSource& Src(uint32_t s) { return (*memory().At<SoundSource>(s)); }
  uint32_t Started() {
    EXPECT_EQ(PathProcessorInit(), 1u);
    return *g_sound_proc_engine;
  }
  // A listed source at (x, y) in the geometry, to be processed.
  uint32_t Source(float x, float y, uint32_t geometry, uint32_t key) {
    // Held until the source is on the list, so the worker cannot meet one that is only half filled
    // in.
    const SoundApiBLockScope lock;
    // Taken from the sound heap and not from Record, because the shutdown frees the listed sources
    // and their bytes are counted there.
    const uint32_t s = SoundSourceInit(SoundHeapAlloc(sizeof(SoundSource)));
    Src(s).client = key;
    Src(s).context = key;
    Src(s).placed.position.x = x;
    Src(s).placed.position.y = y;
    Src(s).placed.position.owner = geometry;
    Src(s).geometry = geometry;
    SoundListAppendB(*g_sound_proc_engine + uint32_t(offsetof(SoundProcEngine, sources)), s);
    return s;
  }
  // Writes listener_a, the side the game sets. The worker copies it to listener_b when the move is
  // large enough, so a test reads listener_b to learn what the worker has taken.
  void Listener(float x, float y, float level, uint32_t geometry) {
    const SoundApiBLockScope lock;
    SoundListener& a = E().listener_a;
    a.placed.position.x = x;
    a.placed.position.y = y;
    a.placed.position.owner = geometry;
    a.level = level;
    a.geometry = geometry;
  }
  float ListenerBX() {
    const SoundApiBLockScope lock;
    return E().listener_b.placed.position.x;
  }
  // Marks the source for processing and waits until the worker has stored its step.
  bool Processed(uint32_t s) {
    {
      const SoundApiBLockScope lock;
      // Zero asks for a step, and the worker sets the word again when it stores one. The lock is
      // released before the wait below, since the worker needs it to get that far.
      Src(s).skip = 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        const SoundApiBLockScope lock;
        if (Src(s).skip != 0) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    // The worker stored no step within ten seconds. Callers assert on this, so a stuck worker
    // fails the test and does not hang it.
    return false;
  }
  // A room with a square pillar between x = 1 and 3 across y = 0, or without it.
  uint32_t Square(uint32_t id = 1, bool pillar = true) {
    const uint32_t nodes = Record(4 * sizeof(SoundGeometryDescNode));
    // The corners run counter-clockwise with y upwards, from (1, -1) to (1, 1), and each node
    // record takes 16 bytes.
    const float corners[4][2] = {{1, -1}, {3, -1}, {3, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
      (*memory().At<SoundGeometryDescNode>(nodes + 16 * i)) = {corners[i][0], corners[i][1], i, 0.0f};
    }
    const uint32_t anchor = Record(sizeof(SoundGeometryDescAnchor));
    (*memory().At<SoundGeometryDescAnchor>(anchor)) = {1, 0, 4};
    // Without the pillar both counts are 0 while the two addresses stay filled in, so the room is
    // empty although the records exist. The floor is at 0 and the ceiling at 4.
    const uint32_t desc = Record(sizeof(SoundGeometryDesc));
    (*memory().At<SoundGeometryDesc>(desc)) = {id,     pillar ? 4u : 0u, nodes, pillar ? 1u : 0u, anchor, 0, 0, 0,
                                               0.0f, 4.0f, kSoundGeometryNoId, kSoundGeometryNoId};
    return PathRegionCreate(*g_sound_proc_engine, desc);
  }

 private:
  std::vector<uint32_t> records_;
};

TEST_F(SoundProcWorkerTest, StartMakesTheEngineAndItsRunningWorkerAndShutdownFreesEveryByte) {
  // The second round proves that a shutdown leaves nothing behind that would stop a new start.
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(Started(), 0u);
    EXPECT_EQ(PathProcessorInit(), 0u) << "one engine at a time";
    EXPECT_NE(*g_sound_api_b_lock, 0u);
    EXPECT_EQ(E().enabled, 1u);
    EXPECT_EQ(E().period, kSoundProcPeriod);
    EXPECT_NE(E().thread, 0u);
    EXPECT_NE(E().words404_408[0], 0u) << "the inner section";
    EXPECT_EQ(E().thread_parameter, *g_sound_proc_engine);
    const SoundOutThreadSlots& shared = (*memory().At<SoundOutThreadSlots>(SoundOutputSharedGet()));
    EXPECT_EQ(shared.running[1], 1u);
    EXPECT_EQ(shared.processor[1], kSoundThreadDefaultProcessor);
    // A room and a listed source give the shutdown something to free besides the engine's own
    // blocks.
    ASSERT_NE(Square(), 0u);
    Source(0, 0, 0, 7);
    PathProcessorShutdown();
    EXPECT_EQ(*g_sound_proc_engine, 0u);
    EXPECT_EQ(*g_sound_api_b_lock, 0u);
    EXPECT_EQ(shared.running[1], 0u);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "sources, geometries, timers, sections and the engine freed";
  }
}

TEST_F(SoundProcWorkerTest, AStartWithoutABlockKeepsNothing) {
  // The API section, the engine, the timer, then the engine's inner section.
  for (const uint32_t failing : {0u, 1u, 3u}) {
    uint32_t calls = 0;
    // Refuses exactly one allocation, by its position. With failing = 1 the API section is granted
    // and the engine refused, so the start has to give the section back. The filter counts in a
    // local by reference and is therefore removed before the round ends.
    SoundHeapSetFailureFilter([failing, &calls](uint32_t) { return calls++ == failing; });
    EXPECT_EQ(PathProcessorInit(), 0u) << failing;
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_proc_engine, 0u) << failing;
    EXPECT_EQ(*g_sound_api_b_lock, 0u) << failing;
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << failing;
  }
}

TEST_F(SoundProcWorkerTest, TheThreadsListenerMovesOnlyBeyondItsTolerances) {
  const uint32_t engine = Record(sizeof(SoundProcEngine));
  // No start has run here, so the test makes the API lock itself and must set the word back to 0
  // at the end, before TearDown.
  const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
  orvix::console::RtlInitializeCriticalSection(section);
  *g_sound_api_b_lock = section;
  SoundProcEngine& e = (*memory().At<SoundProcEngine>(engine));
  SoundPlacedInit(engine + uint32_t(offsetof(SoundProcEngine, listener_a)));
  SoundPlacedInit(engine + uint32_t(offsetof(SoundProcEngine, listener_b)));
  const float t = kSoundProcPositionTolerance, h = kSoundProcHeightTolerance;
  // Each row is an offset from where listener_b stands at that moment, not from the origin, so
  // earlier rows shift later ones. The height rows show it: the first leaves the level at h, and
  // the second then sets 3h, which is 2h away and beyond the tolerance.
  const struct {
    const char* name;
    float dx, dy, dh;
    uint32_t geometry;
    uint32_t changed;
  } cases[] = {
      {"still", 0, 0, 0, 0, 0},
      {"x by the tolerance", t, 0, 0, 0, 0},
      {"x beyond it", std::nextafter(t, 1.0f), 0, 0, 0, 1},
      {"y back beyond it", 0, -2 * t, 0, 0, 1},
      {"height by its tolerance", 0, 0, h, 0, 0},
      {"height beyond it", 0, 0, 2 * h, 0, 1},
      {"geometry alone", 0, 0, 0, 0x1234, 1},
  };
  for (const auto& c : cases) {
    // Copied before the call, because a change overwrites listener_b and the expected values are
    // built from its old place.
    const float bx = e.listener_b.placed.position.x, by = e.listener_b.placed.position.y;
    const float bh = e.listener_b.level;
    e.listener_a.placed.position.x = bx + c.dx;
    e.listener_a.placed.position.y = by + c.dy;
    e.listener_a.level = bh + c.dh;
    e.listener_a.geometry = uint32_t(e.listener_b.geometry) + c.geometry;
    EXPECT_EQ(SoundProcListenerUpdate(engine), c.changed) << c.name;
    EXPECT_EQ(e.listener_b.changed, c.changed) << c.name;
    EXPECT_EQ(float(e.listener_b.placed.position.x), c.changed ? bx + c.dx : bx) << c.name;
    // An unchanged row expects geometry 0. That holds because the one row that sets a geometry
    // comes last; an unchanged row added after it would need another expectation.
    EXPECT_EQ(e.listener_b.geometry, uint32_t(e.listener_a.geometry) * c.changed + (1 - c.changed) * 0) << c.name;
    EXPECT_EQ(float(e.listener_b.level), float(e.listener_a.level)) << c.name << ": the height is always taken";
    if (!c.changed) e.listener_a.geometry = uint32_t(e.listener_b.geometry);
  }
  *g_sound_api_b_lock = 0;
}

TEST_F(SoundProcWorkerTest, APeriodPicksTheChangedSourcesOnceInListOrderAndThenClearsTheirDoneWords) {
  const uint32_t engine = Record(sizeof(SoundProcEngine));
  const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
  orvix::console::RtlInitializeCriticalSection(section);
  *g_sound_api_b_lock = section;
  const uint32_t list = engine + uint32_t(offsetof(SoundProcEngine, sources));
  std::vector<uint32_t> sources;
  for (uint32_t key = 1; key <= 4; ++key) {
    const uint32_t s = SoundSourceInit(Record(sizeof(SoundSource)));
    Src(s).client = key;
    Src(s).context = key;
    Src(s).skip = key == 3 ? 1 : 0;  // unchanged since its last step
    SoundListAppendB(list, s);
    sources.push_back(s);
  }
  const uint32_t work = SoundSourceInit(Record(sizeof(SoundSource)));
  std::vector<uint32_t> picked;
  // The pick returns nonzero when the period has no source left. Here it gives 1 and 2, passes
  // over 3 for its skip word, gives 4, and the fourth call ends the period. The limit of 8 stops
  // the loop should sources keep coming back.
  while (SoundProcPickNext(engine, work) == 0 && picked.size() < 8) {
    picked.push_back(Src(work).client);
    // Keys start at 1, hence the index. The mark goes on the listed source and not on the work
    // copy; without it the next pick would find the same source again.
    Src(sources[Src(work).client - 1]).done = 1;  // what the store of the step writes back
  }
  EXPECT_EQ(picked, (std::vector<uint32_t>{1, 2, 4}));
  for (const uint32_t s : sources) EXPECT_EQ(Src(s).done, 0u) << "the period's end clears every done word";
  EXPECT_EQ(Src(work).client, 1u) << "and loads the head";
  EXPECT_EQ(SoundProcPickNext(engine, work), 0u) << "a new period starts with the head";
  EXPECT_EQ(Src(work).client, 1u);
  // The source records themselves belong to the fixture. These calls return what the sources and
  // the list hold on the sound heap, which TearDown expects to be empty.
  for (const uint32_t s : sources) SoundSourceRelease(s);
  SoundSourceRelease(work);
  SoundListFreeAll(list);
  *g_sound_api_b_lock = 0;
}

TEST_F(SoundProcWorkerTest, TheWorkerTakesTheListenerOnlyWhenItMovedMoreThanTheTolerance) {
  Started();
  Listener(5, 0, 0, 0);
  // The source is there to be waited on: once its step is stored, the worker has had its chance to
  // take the listener.
  const uint32_t s = Source(0, 0, 0, 1);
  ASSERT_TRUE(Processed(s));
  EXPECT_EQ(ListenerBX(), 5.0f);
  Listener(5 + kSoundProcPositionTolerance, 0, 0, 0);
  ASSERT_TRUE(Processed(s));
  EXPECT_EQ(ListenerBX(), 5.0f) << "a move of exactly the tolerance";
  // The distance counts from the place last taken, still 5, and not from the refused move, so this
  // is two tolerances away.
  Listener(5 + 2 * kSoundProcPositionTolerance, 0, 0, 0);
  ASSERT_TRUE(Processed(s));
  EXPECT_EQ(ListenerBX(), 5 + 2 * kSoundProcPositionTolerance);
}

TEST_F(SoundProcWorkerTest, ASourceOutOfRangeOrWithoutAGeometryGetsTheDirectPath) {
  Started();
  Listener(3, 4, 0, 0);
  const uint32_t far = Source(0, 0, 0, 1);
  Src(far).placed.range = 1.0f;
  const uint32_t near = Source(0, 0, 0, 2);
  ASSERT_TRUE(Processed(far));
  ASSERT_TRUE(Processed(near));
  // Both sources are at the origin and the listener at (3, 4), so the direct path has two points
  // and a length of 5. The second length stays at the unreached value.
  for (const uint32_t s : {far, near}) {
    const SoundApiBLockScope lock;
    EXPECT_EQ(Src(s).path_a.count, 2u);
    EXPECT_EQ(float(Src(s).path_length_b), kSoundUnreached);
    EXPECT_EQ(float(Src(s).output_level), 0.0f);
    EXPECT_FLOAT_EQ(float(Src(s).path_length_a), 5.0f);
    EXPECT_EQ(Src(s).done, 1u);
  }
}

TEST_F(SoundProcWorkerTest, ASourceBehindAWallIsRoutedAroundIt) {
  Started();
  const uint32_t g = Square();
  ASSERT_NE(g, 0u);
  Listener(4, 0, 0, g);
  const uint32_t behind = Source(0, 0, g, 1);
  // The line from (0, 5) to (4, 0) is at y = 1.25 when x = 3, just above the pillar's corner at
  // (3, 1), so the listener is in sight at a distance of sqrt(16 + 25).
  const uint32_t in_sight = Source(0, 5, g, 2);
  ASSERT_TRUE(Processed(behind));
  ASSERT_TRUE(Processed(in_sight));
  const SoundApiBLockScope lock;
  EXPECT_EQ(Src(behind).path_a.count, 4u) << "the source, two corners of the square, the listener";
  EXPECT_EQ(float(Src(behind).path_length_b), kSoundUnreached) << "no floor or ceiling to hear through";
  // From (0, 0) to (1, 1), on to (3, 1) and down to (4, 0): sqrt(2) + 2 + sqrt(2). The way below
  // the pillar is equally long, so the test does not say which side is taken.
  EXPECT_FLOAT_EQ(float(Src(behind).path_length_a), 2.0f + 2.0f * std::sqrt(2.0f));
  EXPECT_EQ(Src(in_sight).path_a.count, 2u);
  EXPECT_FLOAT_EQ(float(Src(in_sight).path_length_a), std::sqrt(41.0f));
}

TEST_F(SoundProcWorkerTest, ASourceInAnotherRoomIsRoutedThroughThePortalThatJoinsThem) {
  Started();
  const uint32_t room = Square(1, true), other = Square(2, false), apart = Square(3, false);
  ASSERT_NE(other, 0u);
  const uint32_t d = Record(sizeof(PathPortalDesc));
  (*memory().At<PathPortalDesc>(d)) = {room, other, -1, -5, 1, -5, 0.0f, 0.0f, 9};
  ASSERT_NE(PathPortalCreate(*g_sound_proc_engine, d), 0u);
  // Called after the portal is made and before the sources are processed, so that the routes they
  // are given can include it.
  SoundApiBRouteTableRebuild();
  Listener(0, -9, 0, other);
  const uint32_t joined = Source(-3, -1, room, 1);  // 5 to the portal at (0, -5), then 4
  const uint32_t alone = Source(0, 0, apart, 2);
  ASSERT_TRUE(Processed(joined));
  ASSERT_TRUE(Processed(alone));
  const SoundApiBLockScope lock;
  EXPECT_EQ(Src(joined).path_a.count, 3u) << "the source, the crossing of the portal, the listener";
  EXPECT_EQ(float(Src(joined).path_length_b), kSoundUnreached) << "no second route";
  // The length 9 shows that the route crosses at the middle of the portal. Through its nearer end
  // at (-1, -5) it would be about 8.6.
  EXPECT_FLOAT_EQ(float(Src(joined).path_length_a), 9.0f);
  EXPECT_EQ(Src(alone).path_a.count, 2u) << "no portal: the direct path";
  EXPECT_EQ(float(Src(alone).path_length_b), kSoundUnreached);
}

TEST_F(SoundProcWorkerTest, ASourceTwoRoomsAwayIsRoutedThroughBothPortals) {
  Started();
  const uint32_t first = Square(1, false), middle = Square(2, false), last = Square(3, false);
  ASSERT_NE(last, 0u);
  for (const auto& [home, linked, y] : {std::tuple{first, middle, -5.0f}, {middle, last, -10.0f}}) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    (*memory().At<PathPortalDesc>(d)) = {home, linked, -1, y, 1, y, 0.0f, 0.0f, 9};
    ASSERT_NE(PathPortalCreate(*g_sound_proc_engine, d), 0u);
  }
  SoundApiBRouteTableRebuild();
  Listener(0, -12, 0, last);
  const uint32_t s = Source(0, 0, first, 1);  // 5 to the first doorway, 5 to the second, then 2
  ASSERT_TRUE(Processed(s));
  const SoundApiBLockScope lock;
  // Two doorways are crossed but only the last one is kept as a point, while the length still sums
  // every leg: 5 + 5 + 2 = 12.
  ASSERT_EQ(Src(s).path_a.count, 3u) << "the source, the crossing of the last doorway, the listener";
  EXPECT_FLOAT_EQ(float(Src(s).path_length_a), 12.0f);
  // The path's data is an array of 32-bit node addresses, so offset 4 is the second point, between
  // the source and the listener.
  const uint32_t crossing = (*memory().At<be<uint32_t>>(Src(s).path_a.data + 4));
  EXPECT_FLOAT_EQ(float((*memory().At<PathNode>(crossing)).y), -10.0f);
}

TEST_F(SoundProcWorkerTest, ADisabledEngineMarksSourcesDoneWithoutAPath) {
  Started();
  {
    // The step reads the word under the inner section.
    const SoundApiBLockScope lock;
    // The API lock is taken first and the inner section second, and they are released in reverse.
    // The word is cleared before the source exists, so its first step already finds the engine
    // disabled.
    orvix::console::RtlEnterCriticalSection(E().words404_408[0]);
    E().enabled = 0;
    orvix::console::RtlLeaveCriticalSection(E().words404_408[0]);
  }
  const uint32_t s = Source(0, 0, 0, 1);
  ASSERT_TRUE(Processed(s));
  const SoundApiBLockScope lock;
  EXPECT_EQ(Src(s).path_a.count, 0u);
  EXPECT_EQ(Src(s).changed, 0u);
  EXPECT_EQ(Src(s).done, 1u);
}

TEST_F(SoundProcWorkerTest, RatesThatGiveNoSoundPeriodAreRefusedAndALongPeriodStillStopsAtOnce) {
  EXPECT_EQ(SoundApiBRateSet(20.0f), 0.0f) << "no engine";
  Started();
  // The period counts 1/65536 of a second, so rate and period are each 65536 divided by the other.
  const float start_rate = 65536.0f / float(kSoundProcPeriod);
  // Zero and NaN give no finite period, -1 gives a negative one, and 1.0e6 gives 0.065, which
  // truncates to 0. A refused call still answers the rate in force.
  for (const float rate : {0.0f, -1.0f, std::nanf(""), 1.0e6f}) {
    EXPECT_FLOAT_EQ(SoundApiBRateSet(rate), start_rate) << rate;
    EXPECT_EQ(E().period, kSoundProcPeriod) << rate << " is refused";
  }
  EXPECT_FLOAT_EQ(SoundApiBRateSet(20.0f), start_rate);
  // 65536 / 20 is 3276.8 and the fraction is dropped, so the next call reports about 20.005 and
  // not 20.
  EXPECT_EQ(E().period, 3276);
  // A period of about 2.7 hours: the worker sleeps in slices that look at the stop word.
  EXPECT_FLOAT_EQ(SoundApiBRateSet(1.0e-4f), 65536.0f / 3276.0f);
  EXPECT_EQ(E().period, 655360000);
  const uint32_t s = Source(0, 0, 0, 1);
  ASSERT_TRUE(Processed(s));
  PathProcessorShutdown();
  EXPECT_EQ(*g_sound_proc_engine, 0u) << "the worker ended within the shutdown's wait";
}

TEST_F(SoundProcWorkerTest, TheEntriesForwardToTheRunningEngineOrAnswerTheirValueForNone) {
  const uint32_t floats = Record(12), word = Record(4), out = Record(8), pairs = Record(8);
  // Run before the start and again after the shutdown, so both states without an engine must give
  // the same answers. The disable call returns nothing to check; it only has to come back.
  const auto none = [&] {
    EXPECT_EQ(SoundApiBFactorSet(3.0f), 0.0f);
    EXPECT_EQ(SoundApiBSourceCount(), 0u);
    EXPECT_EQ(SoundApiBRouteQuery(0, 0, 0, 1, 1, 0, out, out + 4, pairs, 1), 0u);
    EXPECT_EQ(SoundApiBGeometryLoad(pairs, 8), 0u);
    EXPECT_EQ(SoundApiBLinkRename(1, 2), 0u);
    SoundApiBProcessingDisable();
  };
  none();
  Started();
  // The setter answers the factor it replaces, so the second call returns the 3 and puts the
  // default back.
  EXPECT_EQ(SoundApiBFactorSet(3.0f), kSoundProcBendScale);
  EXPECT_EQ(SoundApiBFactorSet(kSoundProcBendScale), 3.0f);
  SoundApiBProcessingDisable();
  EXPECT_EQ(E().enabled, 0u);
  SoundApiBProcessingEnable();
  EXPECT_EQ(E().enabled, 1u);
  const uint32_t room = Square(6, true), other = Square(7, false);
  Source(0, 0, room, 1);
  Source(0, 0, other, 2);
  EXPECT_EQ(SoundApiBSourceCount(), 2u);
  Listener(1.5f, -2.0f, 3.0f, room);
  // Read straight after the write with no wait for the worker, so the values come from listener_a.
  // The word receives the room's id, 6, and not its address.
  SoundApiBListenerGet(floats, word);
  EXPECT_EQ(float((*memory().At<orvix::be<float>>(floats))), 1.5f);
  EXPECT_EQ(float((*memory().At<orvix::be<float>>(floats + 4))), -2.0f);
  EXPECT_EQ(float((*memory().At<orvix::be<float>>(floats + 8))), 3.0f);
  EXPECT_EQ((*memory().At<orvix::be<uint32_t>>(word)), 6u);
  Listener(0, 0, 0, 0);
  SoundApiBListenerGet(floats, word);
  EXPECT_EQ((*memory().At<orvix::be<uint32_t>>(word)), 0xFFFFFFFFu) << "no geometry";
  // The query reads only listed geometries.
  EXPECT_EQ(SoundApiBRouteQuery(0, -5, room, 4, -2, room, out, out + 4, pairs, 1), 1u);
  // From (0, -5) to (4, -2) is 4 across and 3 up, and the line passes below the pillar, so the
  // length is 5.
  EXPECT_FLOAT_EQ(float((*memory().At<orvix::be<float>>(out))), 5.0f);
  EXPECT_EQ(SoundApiBRouteQuery(0, -3, room, 4, 0, pairs, out, out + 4, pairs, 1), 0u);
  EXPECT_EQ(SoundApiBGeometryImageSize(0), 0u);
  EXPECT_EQ(SoundApiBGeometryImageSize(pairs), 0u) << "not a listed geometry";
  // The size is asked first, because the caller supplies the buffer for the image.
  const uint32_t size = SoundApiBGeometryImageSize(room);
  ASSERT_NE(size, 0u);
  const uint32_t image = Record(size);
  EXPECT_EQ(SoundApiBGeometryWrite(pairs, image, size), 0u);
  EXPECT_EQ(SoundApiBGeometryWrite(room, 0x10, size), 0u) << "a buffer in no committed memory";
  EXPECT_EQ(SoundApiBGeometryWrite(room, image, size), 1u);
  PathProcessorShutdown();
  none();
}

TEST_F(SoundProcWorkerTest, TheThreadWaitKeepsTheHandleWhenItRunsOut) {
  const uint32_t event = orvix::console::GuestCreateEvent(0, 1, 0, 0);
  // The thread blocks until the event is set. Its own limit of ten seconds lets it end even if the
  // test stops early.
  g_sound_proc_worker_test_body = [event] { orvix::console::GuestWaitForSingleObject(event, 10000); };
  const uint32_t word = Record(4);
  const uint32_t thread =
      orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundProcWorkerTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  (*memory().At<orvix::be<uint32_t>>(word)) = thread;
  // The thread is still blocked, so 10 ms run out. The handle has to stay in the word, or the
  // second wait below would have nothing to wait for; only a wait that succeeds clears it.
  EXPECT_EQ(SoundThreadWait(word, 10), -1);
  EXPECT_EQ((*memory().At<orvix::be<uint32_t>>(word)), thread);
  orvix::console::GuestSetEvent(event);
  EXPECT_EQ(SoundThreadWait(word, 10000), 0);
  EXPECT_EQ((*memory().At<orvix::be<uint32_t>>(word)), 0u);
}

}  // namespace
}  // namespace tarn::sound
