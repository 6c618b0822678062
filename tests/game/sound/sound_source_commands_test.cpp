// A source's commands and instances against a recorder of the engine core's calls: queued until
// the source has a path and run in order then (or when it is released), stops with and without a
// fade, the update pass's polls with their tolerances, reaping and pruning, the sound ids, the
// look-ups by id, and the entries that refuse a client the engine does not list.
#include "game/sound/ambient/sound_source_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/apib/sound_api_b_entry_table.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_snapshots.h"
#include "game/sound/ambient/planar_vector.h"
#include "game/sound/apib/sound_engine_queries.h"
#include "game/sound/apib/sound_proc_params.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_audible_range.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_locks.h"
#include "game/core/heap.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/sound_source_callbacks.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {

// One recorded call into the engine core. Only the name, the two key words and the time are kept;
// the other words of a call are dropped, so a test that needs them records them itself, as
// RangeCall does further down.
struct CoreCall {
  std::string name;
  uint32_t owner;  // the core handle for a stop
  uint32_t handle;
  float time;
};
// Grows in call order across a whole test. Tests clear it between steps so that a comparison of
// names covers just the calls made since then.
std::vector<CoreCall> g_core_calls;
// The two live lists are the recorder's model of which sounds still play. Opens add to them and
// nothing takes entries out, not even a recorded stop or fade: a test ends sounds by clearing the
// list itself.
std::vector<uint32_t> g_live_keys;       // owners whose sounds the core still has
std::vector<int32_t> g_live_instances;  // core handles the core still knows
// Core handles count from 100 while the engine's sound ids count from 1, which keeps the two kinds
// of number apart in the checks: in the first test id 1 maps to handle 100.
int32_t g_next_core_handle = 100;

// The fourth float of both places carries the bits of a geometry word, not a number. It is
// bit-cast on the way in and out, so 0.0f, whose bits are all zero, means geometry 0.
float g_listener_place[4];  // x, y, level, geometry bits
float g_source_place[4];    // x, y, height, geometry bits

// Answers the listener poll. The arguments are guest addresses: x and y are two neighbouring
// floats, while the level and the geometry word have addresses of their own. Writing through be<>
// stores them in the guest's byte order.
void SoundSourceCommandsTestListener(uint32_t xy, uint32_t level, uint32_t geometry) {
  auto& m = *orvix::memory::Memory::active();
  (*m.At<orvix::be<float>>(xy)) = g_listener_place[0];
  (*m.At<orvix::be<float>>(xy + 4)) = g_listener_place[1];
  (*m.At<orvix::be<float>>(level)) = g_listener_place[2];
  (*m.At<orvix::be<uint32_t>>(geometry)) = std::bit_cast<uint32_t>(g_listener_place[3]);
}
// Pairs with TARN_GUEST_ADDRESS in SetUp, which gives the guest address that the engine's routine
// slot holds and calls through.
TARN_GUEST_FUNCTION(SoundSourceCommandsTestListener);

// Answers a source's poll as the client's callback 0. Unlike the listener's, the three coordinates
// lie together at one address; the first argument is not needed because every source gets the same
// place.
void SoundSourceCommandsTestPosition(uint32_t, uint32_t place, uint32_t geometry) {
  auto& m = *orvix::memory::Memory::active();
  for (uint32_t i = 0; i < 3; ++i) (*m.At<orvix::be<float>>(place + 4 * i)) = g_source_place[i];
  (*m.At<orvix::be<uint32_t>>(geometry)) = std::bit_cast<uint32_t>(g_source_place[3]);
}
TARN_GUEST_FUNCTION(SoundSourceCommandsTestPosition);

// The coordinates the place callback was last given. A test can put a marker value here first and
// find it unchanged when the callback was not called.
float g_placed[3];
// Notes the position it is asked about and answers with the same one, so a test can check both
// what the client was asked and that its answer reached the caller's output.
void SoundSourceCommandsTestPlace(uint32_t, float x, float y, float z, uint32_t, uint32_t out) {
  g_placed[0] = x;
  g_placed[1] = y;
  g_placed[2] = z;
  auto& m = *orvix::memory::Memory::active();
  for (uint32_t i = 0; i < 3; ++i) (*m.At<orvix::be<float>>(out + 4 * i)) = g_placed[i];
}
TARN_GUEST_FUNCTION(SoundSourceCommandsTestPlace);

// Answers the routes callback with one pair: a count of 1, then the id 0x99 and its value 0.5. The
// routes test looks for 0x99 to see whether the pair was appended.
void SoundSourceCommandsTestExtra(uint32_t, uint32_t block) {
  auto& m = *orvix::memory::Memory::active();
  (*m.At<orvix::be<uint32_t>>(block)) = 1;
  (*m.At<orvix::be<uint32_t>>(block + 4)) = 0x99;
  (*m.At<orvix::be<float>>(block + 8)) = 0.5f;
}
TARN_GUEST_FUNCTION(SoundSourceCommandsTestExtra);

uint32_t g_axes_outputs[2];
// Keeps both output addresses to show their order, and fills just the first output, with 0.5 and
// 1.5. The second is left as it was.
void SoundSourceCommandsTestAxes(uint32_t a, uint32_t b) {
  g_axes_outputs[0] = a;
  g_axes_outputs[1] = b;
  auto& m = *orvix::memory::Memory::active();
  for (uint32_t i = 0; i < 2; ++i) (*m.At<orvix::be<float>>(a + 4 * i)) = 0.5f + float(i);
}
TARN_GUEST_FUNCTION(SoundSourceCommandsTestAxes);

namespace {

bool Contains(const auto& v, auto x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The entries are matched to the table's fields by position, so their order must follow
// SoundProcCoreCalls: the two opens, stop, fade, pause, resume, then the two questions whether an
// owner or a core handle still sounds. The questions are answered from the live lists and are not
// recorded, so polling does not disturb the expected call names.
const SoundProcCoreCalls kRecorder{
    [](uint32_t owner, uint32_t handle, uint32_t, uint32_t, uint32_t, float time) {
      g_core_calls.push_back({"open", owner, handle, time});
      g_live_keys.push_back(owner);
      g_live_instances.push_back(g_next_core_handle);
      // The post-increment returns the handle that was just pushed as live, so the engine's record
      // and the live list agree on it.
      return g_next_core_handle++;
    },
    [](uint32_t owner, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t, float time) {
      g_core_calls.push_back({"open_b", owner, handle, time});
      g_live_keys.push_back(owner);
      g_live_instances.push_back(g_next_core_handle);
      return g_next_core_handle++;
    },
    [](int32_t core_handle, uint32_t, float time) {
      g_core_calls.push_back({"stop", uint32_t(core_handle), 0, time});
    },
    [](uint32_t owner, uint32_t handle, uint32_t, float time) {
      g_core_calls.push_back({"fade", owner, handle, time});
    },
    [](uint32_t owner, uint32_t handle, uint32_t, float time) {
      g_core_calls.push_back({"pause", owner, handle, time});
    },
    [](uint32_t owner, uint32_t handle, uint32_t, float time) {
      g_core_calls.push_back({"resume", owner, handle, time});
    },
    [](uint32_t owner, uint32_t) { return uint32_t(Contains(g_live_keys, owner)); },
    [](int32_t core_handle) { return uint32_t(Contains(g_live_instances, core_handle)); },
};

constexpr uint32_t kGeometry = 0x1234;
// The client's handle. It comes back as the second argument of the core's calls, and the level
// test registers an object under the same number.
constexpr uint32_t kHandle = 0x77;

using CallNames = std::vector<std::string>;

// Builds one engine, one lock and one listed client in guest memory and puts the recorder in place
// of the core's calls. Tests drive the engine directly or through the locked entries, then read
// the recorder's lists and the guest structures.
class SoundSourceCommandsTest : public test::PathLayerTest {
 protected:
  // The base goes first because Record and At work on the guest memory it prepares. A fatal
  // failure inside it returns from that function alone, so it has to be asked for here before
  // anything touches that memory.
  void SetUp() override {
    PathLayerTest::SetUp();
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    // The section is initialised before its address is published in the lock global, since the
    // group's entries enter whatever section that global names.
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    // As the engine's start makes it: the update pass reaches it through its class.
    SoundPlacedInit(engine_ + uint32_t(offsetof(SoundProcEngine, listener_a)));
    *g_sound_proc_engine = engine_;
    // Without a routine in this slot the listener poll does nothing and answers 0, as the end of
    // the poll test shows.
    E().routines[kSoundProcListenerSlot] = TARN_GUEST_ADDRESS(SoundSourceCommandsTestListener);
    client_ = Record(sizeof(SoundProcClient));
    At<SoundProcClient>(client_).callbacks[0] = TARN_GUEST_ADDRESS(SoundSourceCommandsTestPosition);
    At<SoundProcClient>(client_).handle = kHandle;
    // Being in this list is what makes the client valid: the group's entries look for it there and
    // refuse a client that is not listed.
    SoundListAppendB(engine_ + offsetof(SoundProcEngine, list360), client_);
    // The recorder's lists are globals and outlive the fixture object, so what an earlier test
    // left must go before this one starts.
    g_core_calls.clear();
    g_live_keys.clear();
    g_live_instances.clear();
    // The default scene: the listener at the origin and the source five units along x, both in the
    // same geometry.
    g_listener_place[0] = g_listener_place[1] = g_listener_place[2] = 0.0f;
    g_listener_place[3] = std::bit_cast<float>(kGeometry);
    g_source_place[0] = 5.0f;
    g_source_place[1] = g_source_place[2] = 0.0f;
    g_source_place[3] = std::bit_cast<float>(kGeometry);
    SoundProcCoreCallsSwap(&kRecorder);
  }
  // The order matters. Sources go first, while the recorder and the engine global are still in
  // place to take the calls their stop makes; then the client list's nodes; and only then can the
  // heap count be expected to be zero.
  void TearDown() override {
    SoundSourcesStopAll(engine_);
    SoundListFreeAll(engine_ + offsetof(SoundProcEngine, list360));
    EXPECT_EQ(Bytes(), 0u) << "every engine heap byte went back";
    SoundProcCoreCallsSwap(nullptr);
    *g_sound_proc_engine = 0;
    *g_sound_api_b_lock = 0;
    PathLayerTest::TearDown();
  }
  SoundProcEngine& E() { return At<SoundProcEngine>(engine_); }
  SoundSource& Src(uint32_t s) { return At<SoundSource>(s); }
  // Looks a source up by its key and the fixture's client; 0 means there is none, which is how
  // tests see that a source was removed.
  uint32_t Source(uint32_t context) { return SoundSourceFind(engine_, context, client_, 0); }
  // What the worker does: the source gets a path.
  void Resolve(uint32_t s) {
    // Word(0) is the address of a guest word holding 0, so the path gains one zero entry. For the
    // command tests it is enough that the list is not empty: that is what lets queued commands
    // run.
    SoundWordArrayPush(s + uint32_t(offsetof(SoundSource, path_a)), Word(0));
  }
  // Comparing the whole list catches an extra, absent or reordered call, which a check of single
  // entries would let through.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& c : g_core_calls) out.push_back(c.name);
    return out;
  }
  uint32_t engine_ = 0;
  uint32_t client_ = 0;
};

// Follows one sound through its life: queued with a pause and a stop behind it, run in order once
// a path exists, found by id, and dropped when the core no longer knows its handle.
TEST_F(SoundSourceCommandsTest, CommandsWaitForAPathAndRunInOrderOnTheNextUpdate) {
  const int32_t id = SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.5f);
  const uint32_t s = Source(1);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(id, 1) << "the first id after 0";
  SoundSourcePause(engine_, 1, client_, 0, 0.25f);
  // Names the sound by its id instead of the source's key. The start it refers to has not run and
  // has no core handle yet, so the stop must wait as the third command in the same queue.
  SoundProcInstanceStop(engine_, uint32_t(id), 0, 0.125f);
  EXPECT_EQ(Src(s).commands.count, 3u);
  EXPECT_TRUE(g_core_calls.empty()) << "nothing reaches the core before the source has a path";
  EXPECT_EQ(PathInstanceCheck(engine_, uint32_t(id)), 1u) << "a queued start counts as alive";

  // An update alone does not run the queue; the path is the condition. The three commands stay
  // where they are until the next update after Resolve.
  SoundProcUpdate(engine_);
  EXPECT_TRUE(g_core_calls.empty()) << "still no path";
  Resolve(s);
  SoundProcUpdate(engine_);
  EXPECT_EQ(Names(), (CallNames{"open", "pause", "stop"})) << "the stop runs behind the start it follows";
  EXPECT_EQ(g_core_calls[0].owner, s);
  EXPECT_EQ(g_core_calls[0].handle, kHandle);
  EXPECT_EQ(g_core_calls[2].owner, 100u) << "the queued stop takes the handle its start got";
  EXPECT_EQ(Src(s).commands.count, 0u);
  EXPECT_EQ(Src(s).instances.count, 1u);
  // The instance is still on record although a stop was issued, because the recorder goes on
  // reporting handle 100 as live.
  EXPECT_EQ(SoundSourceInstanceFind(engine_, uint32_t(id), 0, 0), 100);
  EXPECT_EQ(PathInstanceCheck(engine_, uint32_t(id)), 1u);

  // From here the core no longer knows handle 100. The check itself does the clean-up: it answers
  // 0 and takes the record out, with no update in between.
  g_live_instances.clear();
  EXPECT_EQ(PathInstanceCheck(engine_, uint32_t(id)), 0u) << "the ended instance's record is dropped";
  EXPECT_EQ(Src(s).instances.count, 0u);
  // All bits set is -1, the answer of a refused start, so passing that answer straight on must
  // simply report nothing alive.
  EXPECT_EQ(PathInstanceCheck(engine_, 0xFFFFFFFFu), 0u);
}

TEST_F(SoundSourceCommandsTest, AResolvedIdleSourceStartsAtOnceAndOneTheCoreDidNotKeepIsRemoved) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  const uint32_t s = Source(1);
  // Drops the first start unrun, so the source is left with an empty queue. Together with the path
  // this makes it idle, and the next start can go to the core without waiting for an update.
  SoundListFreeAll(s + uint32_t(offsetof(SoundSource, commands)));
  Resolve(s);
  // The id is 2 although the first sound never ran: ids are given when a start is made, not when
  // it runs. The 7 is the selector; a nonzero one goes to open_b.
  EXPECT_EQ(SoundSourceStart(engine_, 1, client_, 0, 0, 7, 0.0f), 2);
  EXPECT_EQ(Names(), (CallNames{"open_b"})) << "a selector opens through the second channel open";
  EXPECT_EQ(Src(s).instances.count, 1u);

  g_live_keys.clear();
  g_core_calls.clear();
  // A start the core keeps nothing of answers the open's result, and the source goes.
  auto keep_nothing = kRecorder;
  // Unlike the recorder's open, this one adds nothing to the live lists, so the core reports no
  // sound for the owner after the call. The start below passes selector 0 because only that goes
  // through this open.
  keep_nothing.channel_open = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float) { return int32_t(-1); };
  SoundProcCoreCallsSwap(&keep_nothing);
  EXPECT_EQ(SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f), -1);
  EXPECT_EQ(Source(1), 0u);
}

TEST_F(SoundSourceCommandsTest, SoundIdsSkipMinusOne) {
  // This word holds the last id given. The next value, 0xFFFFFFFF, reads as -1, which is what a
  // refused start answers, so it must not become an id. Counting goes on at 1 and then 2; 0 is not
  // given out either.
  E().words404_408[1] = 0xFFFFFFFEu;
  EXPECT_EQ(SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f), 1);
  EXPECT_EQ(SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f), 2);
}

TEST_F(SoundSourceCommandsTest, StopsByFadeTime) {
  // Zero: stopped at once, queued commands dropped unrun, source gone.
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  // The start was still queued, so the core hears a fade but no open. The source goes at once,
  // without an update pass.
  PathEmitterStop(engine_, 1, client_, 0, kPathZero);
  EXPECT_EQ(Names(), (CallNames{"fade"}));
  EXPECT_EQ(Source(1), 0u);

  // A fade on a source without a path is queued and runs once it has one.
  g_core_calls.clear();
  SoundSourceStart(engine_, 2, client_, 0, 0, 0, 0.0f);
  // With a fade time the stop must not overtake the start it is meant to end, so it joins the
  // queue as the second command and keeps its time of 1.0 until it runs.
  PathEmitterStop(engine_, 2, client_, 0, 1.0f);
  const uint32_t s = Source(2);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Src(s).commands.count, 2u);
  Resolve(s);
  SoundProcUpdate(engine_);
  EXPECT_EQ(Names(), (CallNames{"open", "fade"}));
  EXPECT_FLOAT_EQ(g_core_calls[1].time, 1.0f);

  // Resolved and idle: faded at once, kept until reaped.
  g_core_calls.clear();
  // The queue is empty and a path exists, so this fade needs no update. The source stays because
  // removal is left to the update pass, which reaps it when the core has no sound of its key.
  PathEmitterStop(engine_, 2, client_, 0, 2.0f);
  EXPECT_EQ(Names(), (CallNames{"fade"}));
  EXPECT_EQ(Source(2), s);

  // An unlisted key does nothing.
  g_core_calls.clear();
  PathEmitterStop(engine_, 9, client_, 0, 0.0f);
  EXPECT_TRUE(g_core_calls.empty());
}

// No path is ever given here, so the release itself must run the queue, in the same order an
// update would.
TEST_F(SoundSourceCommandsTest, AReleasedSourceRunsWhatItHadQueued) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  SoundSourcePause(engine_, 1, client_, 0, 0.0f);
  const uint32_t s = Source(1);
  SoundSourceRelease(s);
  EXPECT_EQ(Names(), (CallNames{"open", "pause"}));
  EXPECT_EQ(Src(s).commands.count, 0u);
  // The block is still listed; the teardown frees it.
}

// Two sources are kept for different reasons: source 1 has a queued start and no path, source 2
// has run its start and the core reports its key as live.
TEST_F(SoundSourceCommandsTest, ReapKeepsQueuedAndSoundingSourcesAndRemoveAnswersBusy) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);  // queued
  SoundSourceStart(engine_, 2, client_, 0, 0, 0, 0.0f);
  const uint32_t sounding = Source(2);
  Resolve(sounding);
  SoundProcUpdate(engine_);  // runs source 2's start; the core keeps it
  EXPECT_EQ(Source(1) != 0 && Source(2) != 0, true) << "queued and sounding sources are not reaped";
  // Remove answers 1 when the source is still busy and stays. A key without a source answers 0, as
  // the last line checks with key 7.
  EXPECT_EQ(SoundSourceRemove(engine_, 1, client_), 1u) << "a queued command keeps it";
  EXPECT_EQ(SoundSourceRemove(engine_, 2, client_), 1u) << "so does a sound the core has";
  // Source 2 now has neither a queued command nor a live key and is reaped by the next update.
  // Source 1 is not live either, but its queued start still holds it.
  g_live_keys.clear();
  SoundProcUpdate(engine_);
  EXPECT_EQ(Source(2), 0u) << "reaped once its sounds ended";
  EXPECT_NE(Source(1), 0u);
  EXPECT_EQ(SoundSourceRemove(engine_, 7, client_), 0u);
}

TEST_F(SoundSourceCommandsTest, InstanceListsArePrunedOnlyPastTen) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  const uint32_t s = Source(1);
  Resolve(s);
  SoundProcUpdate(engine_);
  // The update has already run one start; nine more on the now idle source go to the core at once
  // and bring the list to ten.
  for (int i = 0; i < 9; ++i) SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  ASSERT_EQ(Src(s).instances.count, 10u);
  // Just the handles are cleared. The owner stays in g_live_keys, otherwise the update would reap
  // the whole source and s would no longer name a listed one.
  g_live_instances.clear();  // every instance ended, the key still sounds
  SoundProcUpdate(engine_);
  EXPECT_EQ(Src(s).instances.count, 10u) << "ten are kept";
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  // The eleventh start added its own handle to the live list, so the list is cleared again to make
  // all eleven records stale before the update.
  g_live_instances.clear();
  SoundProcUpdate(engine_);
  EXPECT_EQ(Src(s).instances.count, 0u) << "eleven are pruned";
}

TEST_F(SoundSourceCommandsTest, ClientWideStopsPausesAndResumes) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  SoundSourceStart(engine_, 2, client_, 0, 0, 0, 0.0f);
  Resolve(Source(1));
  Resolve(Source(2));
  SoundProcUpdate(engine_);
  g_core_calls.clear();
  SoundClientPause(engine_, client_, 0, 0.0f);
  SoundClientResume(engine_, client_, 0, 0.0f);
  SoundSourcePause(engine_, 2, client_, 0, 0.0f);
  // Each client-wide call reaches both sources before the next call begins, giving two pauses and
  // two resumes; the single pause at the end comes from the one source named by its key.
  EXPECT_EQ(Names(), (CallNames{"pause", "pause", "resume", "resume", "pause"}));
  g_core_calls.clear();
  SoundClientStop(engine_, client_, 0, 1.0f);
  EXPECT_EQ(Names(), (CallNames{"fade", "fade"}));
  EXPECT_NE(Source(1), 0u) << "a fade keeps the sources";
  // As with a single source, a zero time removes at once: both sources are gone without another
  // update.
  SoundClientStop(engine_, client_, 0, kPathZero);
  EXPECT_EQ(Source(1), 0u);
  EXPECT_EQ(Source(2), 0u);
}

// The group B class entries of the front end's pause, resume and stop paths: through the group's
// section, for a listed client only.
TEST_F(SoundSourceCommandsTest, TheClientEntriesReachEverySourceOfAListedClient) {
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  SoundSourceStart(engine_, 2, client_, 0, 0, 0, 0.0f);
  Resolve(Source(1));
  Resolve(Source(2));
  SoundProcUpdate(engine_);
  g_core_calls.clear();
  // A client record like the fixture's but not in the engine's list, so the entries must leave
  // every source alone.
  const uint32_t stranger = Record(sizeof(SoundProcClient));
  SoundApiBClientPause(stranger, 0, 0.0f);
  SoundApiBClientStop(stranger, 0, kPathZero);
  EXPECT_TRUE(Names().empty());
  SoundApiBClientPause(client_, 0, 0.0f);
  SoundApiBClientResume(client_, 0, 0.0f);
  EXPECT_EQ(Names(), (CallNames{"pause", "pause", "resume", "resume"}));
  *g_sound_proc_engine = 0;
  // With the engine global at 0 the entry must return without doing anything; the sources still
  // stand when the engine is put back.
  SoundApiBClientStop(client_, 0, kPathZero);
  *g_sound_proc_engine = engine_;
  EXPECT_NE(Source(1), 0u) << "no engine: nothing stops";
  SoundApiBClientStop(client_, 0, kPathZero);
  EXPECT_EQ(Source(1), 0u);
  EXPECT_EQ(Source(2), 0u);
}

// Checks what each poll stores by planting marker values first: a value that survives shows that
// the poll left the field alone.
TEST_F(SoundSourceCommandsTest, PollsTakeMovesPastTheirTolerancesOnly) {
  // Creates the source without a sound, so its queue is empty and the polls can be called on it
  // directly.
  const uint32_t s = PathEmitterCreate(engine_, 1, client_);
  ASSERT_NE(s, 0u);
  Src(s).placed.state[1] = 5;
  EXPECT_EQ(SoundProcListenerPoll(engine_), 1u);
  EXPECT_EQ(E().listener_a.changed, 1u) << "another geometry than the thread's";
  // The source starts at the origin and the callback reports x = 5, so this is a move: the place
  // and geometry are stored and the planted cache word 5 is cleared to 0.
  EXPECT_EQ(SoundSourcePoll(engine_, s), 1u);
  EXPECT_EQ(Src(s).changed, 1u);
  EXPECT_EQ(Src(s).placed.state[1], 0u) << "a moved source's cache words clear";
  EXPECT_EQ(Src(s).geometry, kGeometry);
  EXPECT_FLOAT_EQ(Src(s).placed.position.x, 5.0f);

  // Exactly the tolerance is no move; the listener unchanged too: nothing stored.
  E().listener_a.changed = 0;
  // The comparison is strict: a distance equal to the tolerance still counts as standing still.
  // With an unchanged listener nothing is written, so the skip mark set on the next line survives.
  g_source_place[0] = 5.0f + kSoundProcPositionTolerance;
  Src(s).skip = 1;
  EXPECT_EQ(SoundSourcePoll(engine_, s), 0u);
  EXPECT_EQ(Src(s).changed, 0u);
  EXPECT_EQ(Src(s).skip, 1u);
  // The listener changed: the still source is stored, its set cache words become 1.
  E().listener_a.changed = 1;
  // When just the listener has changed, a set cache word becomes 1 instead of 0, so the planted 3
  // tells this case from the move above.
  Src(s).placed.state[2] = 3;
  EXPECT_EQ(SoundSourcePoll(engine_, s), 1u);
  EXPECT_EQ(Src(s).changed, 0u);
  EXPECT_EQ(Src(s).placed.state[2], 1u);
  EXPECT_EQ(Src(s).skip, 0u);
  // Past the tolerance it moved.
  g_source_place[0] = 5.0f + 2 * kSoundProcPositionTolerance + 0.01f;
  // The poll before this one stored the still source's place, so the distance is measured from 5 +
  // tolerance. The new x lies one tolerance plus 0.01 beyond that, just past the limit.
  EXPECT_EQ(SoundSourcePoll(engine_, s), 1u);
  EXPECT_EQ(Src(s).changed, 1u);
  // No geometry: untouched.
  g_source_place[3] = 0.0f;
  // Geometry 0 means that the callback has no place to give. The 7 surviving shows that the poll
  // returns before it writes the changed mark.
  Src(s).changed = 7;
  EXPECT_EQ(SoundSourcePoll(engine_, s), 0u);
  EXPECT_EQ(Src(s).changed, 7u);
  // An unset listener slot polls nothing.
  E().routines[kSoundProcListenerSlot] = 0;
  E().listener_a.changed = 9;
  EXPECT_EQ(SoundProcListenerPoll(engine_), 0u);
  EXPECT_EQ(E().listener_a.changed, 9u);
}

// The section's recursion count as seen from inside the core's open, or -1 while no open has been
// made. It is a global because the lambda that writes it captures nothing.
int32_t g_section_depth = -1;

// The entry table's entries as the game reaches them: through their addresses, with the engine
// and without it, holding the group's section; a start's word is read into a private copy.
TEST_F(SoundSourceCommandsTest, TheEntryTableReachesEachEntryWithAndWithoutAnEngine) {
  SoundApiBEntryTableFill();
  for (uint32_t i = 0; i < kSoundApiBEntryCount; ++i) EXPECT_NE(g_sound_api_b_entries->entries[i], 0u) << i;
  const auto entry = [](SoundApiBEntryIndex i) { return SoundApiBEntryAt(i); };
  const uint32_t word = Record(4), handle = Record(4);
  At<be<uint32_t>>(word) = 0x42;
  At<be<uint32_t>>(handle) = 0x1234;
  const auto forward_c = [&] { return bridge::GuestInvoke<float>(entry(kSoundApiForwardCEntry), handle); };
  // Taken while the engine exists, to be compared with the answer after the engine global is
  // cleared.
  const float forward_with_engine = forward_c();
  // The two start entries differ in signature: the full one takes one more word, here 5, before
  // the time. One helper hides this so that both run through the same cases.
  const auto start = [&](SoundApiBEntryIndex i, uint32_t address) {
    return i == kSoundApiBSourceStartEntry
               ? bridge::GuestInvoke<int32_t>(entry(i), 1u, client_, address, 6u, 5u, 0.5f)
               : bridge::GuestInvoke<int32_t>(entry(i), 1u, client_, address, 6u, 0.5f);
  };

  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(entry(kSoundApiBZeroEntry), 7u, 8u), 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(entry(kSoundApiBRouteTableRebuildEntry)), 1u);
  bridge::GuestInvoke<void>(entry(kSoundApiBNoOpEntry));
  bridge::GuestInvoke<void>(entry(kSoundApiBNoOpSecondEntry));
  // The sound word is passed by address, and an address outside committed memory is refused before
  // a source is created, hence the count of 0 below.
  EXPECT_EQ(start(kSoundApiBSourceStartEntry, 0x10), -1) << "a word in no committed memory";
  EXPECT_EQ(E().sources.count, 0u);
  struct Case {
    SoundApiBEntryIndex entry;
    uint32_t second_word;
  } cases[] = {{kSoundApiBSourceStartEntry, 5}, {kSoundApiBSourceStartSimpleEntry, 0}};
  // Both cases use key 1 and the source has no path, so each start stays queued and the newest is
  // found at the list's tail.
  for (const Case& c : cases) {
    const int32_t id = start(c.entry, word);
    ASSERT_NE(id, -1) << c.entry;
    const SoundCommand& queued = At<SoundCommandNode>(Src(Source(1)).commands.tail).command;
    EXPECT_EQ(queued.words[kSoundCommandSelector], 0x42u) << "the start's sound word, from the copy";
    EXPECT_EQ(queued.words[kSoundCommandArg8], 6u);
    // The full entry passes its 5 through; the simple one has no such argument and queues 0 in its
    // place.
    EXPECT_EQ(queued.words[kSoundCommandArg7], c.second_word) << c.entry;
    EXPECT_EQ(At<be<uint32_t>>(word), 0x42u) << "the caller's word is its own";
  }
  // A resolved source starts at once: the engine core's call runs inside the section.
  SoundSourcesStopAll(engine_);
  g_section_depth = -1;
  SoundProcCoreCalls calls = kRecorder;
  // Reads the section from inside the core's call and then hands over to the plain recorder, so
  // the live lists are kept up as usual.
  calls.channel_open = [](uint32_t owner, uint32_t handle, uint32_t a, uint32_t b, uint32_t c, float time) {
    g_section_depth = (*orvix::memory::Memory::active()->At<orvix::console::GuestCriticalSection>(*g_sound_api_b_lock)).recursion_count;
    return kRecorder.channel_open(owner, handle, a, b, c, time);
  };
  SoundProcCoreCallsSwap(&calls);
  // The word is the selector, and selector 0 leads to channel_open, the call wrapped above. With
  // the 0x42 used before, the start would go through the second open and no depth would be noted.
  At<be<uint32_t>>(word) = 0;
  ASSERT_NE(start(kSoundApiBSourceStartEntry, word), -1);
  Resolve(Source(1));
  // This start was queued before the path existed, so the open is made by the update entry and
  // shows that entry's hold on the section.
  bridge::GuestInvoke<void>(entry(kSoundApiBUpdateEntry));  // runs the queued start
  EXPECT_GE(g_section_depth, 1) << "the update holds it";
  g_section_depth = -1;
  // The source now has a path and an empty queue, so the open happens inside the start entry
  // itself. A depth of exactly 1 means that nothing below the entry takes the section a second
  // time.
  ASSERT_NE(start(kSoundApiBSourceStartEntry, word), -1);
  EXPECT_EQ(g_section_depth, 1) << "held once, by the entry";
  SoundProcCoreCallsSwap(&kRecorder);

  *g_sound_proc_engine = 0;
  // Without an engine each entry has its own answer: the rebuild gives 0 instead of 1, the load a
  // marker value, the factor zero and both starts -1.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(entry(kSoundApiBZeroEntry), 7u, 8u), 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(entry(kSoundApiBRouteTableRebuildEntry)), 0u);
  EXPECT_EQ(bridge::GuestInvoke<float>(entry(kSoundApiBLoadGetEntry), 0u), kSoundProcNoValue);
  EXPECT_EQ(bridge::GuestInvoke<float>(entry(kSoundApiBFactorSetEntry), 2.0f), kPathZero);
  EXPECT_EQ(start(kSoundApiBSourceStartEntry, word), -1);
  EXPECT_EQ(start(kSoundApiBSourceStartSimpleEntry, word), -1);
  EXPECT_EQ(forward_c(), forward_with_engine) << "the forward reads no engine";
  EXPECT_EQ(bridge::GuestInvoke<float>(entry(kSoundApiForwardCEntry), 0x10u), kPathZero);
  *g_sound_proc_engine = engine_;
}

TEST_F(SoundSourceCommandsTest, EntriesRefuseAClientTheEngineDoesNotList) {
  const uint32_t stranger = Record(sizeof(SoundProcClient)), word = Record(4);
  EXPECT_EQ(SoundApiBSourceStart(1, stranger, word, 0, 0, 0.0f), -1);
  // A client address of 0 is refused in the same way as an unlisted record, and neither attempt
  // leaves a source behind.
  EXPECT_EQ(SoundApiBSourceStart(1, 0, word, 0, 0, 0.0f), -1);
  EXPECT_EQ(E().sources.count, 0u);
  // The id is 1, so the two refused starts above used up no ids.
  EXPECT_EQ(SoundApiBSourceStart(1, client_, word, 0, 0, 0.0f), 1);
  EXPECT_EQ(SoundApiBInstanceCheck(1), 1u);
  SoundApiBSourceStop(1, client_, 0, kPathZero);
  EXPECT_EQ(E().sources.count, 0u);
  *g_sound_proc_engine = 0;
  EXPECT_EQ(SoundApiBSourceStart(1, client_, word, 0, 0, 0.0f), -1) << "no engine";
  *g_sound_proc_engine = engine_;
}

TEST_F(SoundSourceCommandsTest, PathPointsAreCountedOrCopiedUpToTheirMaximum) {
  const uint32_t s = PathEmitterCreate(engine_, 1, client_);
  const uint32_t nodes = Record(3 * sizeof(PathNode));
  for (uint32_t i = 0; i < 3; ++i) {
    // The three points are (0, 0), (1, -1) and (2, -2), so each copied value shows which node it
    // came from. The stride of 36 has to match the size of a PathNode.
    PathNodeCtorXY(nodes + 36 * i, float(i), -float(i));
    SoundWordArrayPush(s + uint32_t(offsetof(SoundSource, path_a)), Word(nodes + 36 * i));
  }
  const uint32_t out = Record(8 * 3);
  // A maximum of 0 or an output address of 0 asks for the count alone: both answer 3 and copy
  // nothing.
  EXPECT_EQ(SoundSourcePathPointsGet(engine_, 1, client_, out, 0), 3u);
  EXPECT_EQ(SoundSourcePathPointsGet(engine_, 1, client_, 0, 5), 3u);
  // Each point takes 8 bytes, so two points fill out + 0 to out + 15. The word at out + 16 would
  // be the third point's x, 2, had the maximum not been kept.
  EXPECT_EQ(SoundSourcePathPointsGet(engine_, 1, client_, out, 2), 2u);
  EXPECT_FLOAT_EQ(At<be<float>>(out + 8), 1.0f);
  EXPECT_FLOAT_EQ(At<be<float>>(out + 12), -1.0f);
  EXPECT_EQ(At<be<float>>(out + 16), 0.0f) << "nothing past the maximum";
  EXPECT_EQ(SoundSourcePathPointsGet(engine_, 2, client_, out, 2), 0u) << "no source of the key";
  EXPECT_EQ(SoundApiBSourcePathPoints(1, client_, 0x10, 2), 0u) << "a buffer in no committed memory";
}

TEST_F(SoundSourceCommandsTest, ThePositionIsTheRoutesImageSmoothedAfterTheFirstCall) {
  At<SoundProcClient>(client_).callbacks[kSoundClientPlaceSlot] = TARN_GUEST_ADDRESS(SoundSourceCommandsTestPlace);
  E().enabled = 1;
  const uint32_t s = PathEmitterCreate(engine_, 1, client_);
  SoundSource& src = Src(s);
  // These pairs are stored as plain words, so the floats go in by their bits. Route A's image is
  // (2, 3) and route B's is (20, 30).
  src.pair_a[0] = std::bit_cast<uint32_t>(2.0f);
  src.pair_a[1] = std::bit_cast<uint32_t>(3.0f);
  src.pair_b[0] = std::bit_cast<uint32_t>(20.0f);
  src.pair_b[1] = std::bit_cast<uint32_t>(30.0f);
  src.height = 7.0f;
  src.route_height_a = 9.0f;
  const uint32_t out = Record(12);
  // The first call has no earlier position to smooth from and takes the target directly. The later
  // call starts from this result, which is where the 2.0 in its expected value comes from.
  SoundSourcePositionGet(s, out);
  EXPECT_FLOAT_EQ(g_placed[0], 2.0f) << "occlusion 0: route A's image, at once on the first call";
  EXPECT_FLOAT_EQ(g_placed[1], 3.0f);
  EXPECT_FLOAT_EQ(g_placed[2], 7.0f) << "without its own height: the source's";
  EXPECT_FLOAT_EQ(At<be<float>>(out + 4), 3.0f) << "the client's answer goes to the core";

  // Occlusion 0.5, both lengths 1, the listener at the origin: towards (11, 16.5), pushed to the
  // blended length; after a jump the blend is the jump factor.
  src.output_level = 0.5f;
  src.path_length_a = 1.0f;
  src.path_length_b = 1.0f;
  SoundSourcePositionGet(s, out);
  // Halfway between the images is ((2 + 20) / 2, (3 + 30) / 2) = (11, 16.5), about 19.83 from the
  // origin. Both path lengths are 1, so the blended length is 1 and the target's x is about 11 /
  // 19.83 = 0.555. The tolerance in the divisor follows the engine's own calculation.
  const float d = std::sqrt(11.0f * 11.0f + 16.5f * 16.5f);
  const float tx = 11.0f / (d + kSoundSmoothTolerance);
  EXPECT_NEAR(g_placed[0], (1 - kSoundSmoothJump) * 2.0f + kSoundSmoothJump * tx, 1e-5);

  // Processing off: the source's own place at height zero, the client not asked.
  E().enabled = 0;
  src.placed.position.x = 4.0f;
  // A marker: with processing off the place callback must not run, so the -1 is still there
  // afterwards.
  g_placed[0] = -1;
  SoundSourcePositionGet(s, out);
  EXPECT_FLOAT_EQ(g_placed[0], -1.0f);
  EXPECT_FLOAT_EQ(At<be<float>>(out), 4.0f);
  EXPECT_FLOAT_EQ(At<be<float>>(out + 8), 0.0f);
}

TEST_F(SoundSourceCommandsTest, RoutesHoldAtMostFiveEntriesAndRouteBOnlyWhenItExists) {
  At<SoundProcClient>(client_).callbacks[kSoundClientRoutesSlot] = TARN_GUEST_ADDRESS(SoundSourceCommandsTestExtra);
  const uint32_t s = PathEmitterCreate(engine_, 1, client_);
  const uint32_t nodes = Record(7 * sizeof(PathNode));
  for (uint32_t i = 0; i < 7; ++i) {
    // The ids run from 10 to 16. Five entries fit, so the last one kept is 14, and the list is
    // full before the client's 0x99 can be added.
    At<PathNode>(nodes + 36 * i).description_word = 10 + i;
    SoundWordArrayPush(s + uint32_t(offsetof(SoundSource, aux_objects)), Word(nodes + 36 * i));
  }
  const uint32_t info = Record(sizeof(SoundRouteInfo));
  // The source has no path yet, so route A's section is filled from the path objects; once a path
  // exists it comes from the route list instead.
  SoundSourceRoutesGet(s, info);
  const SoundRouteInfo& r = At<SoundRouteInfo>(info);
  EXPECT_EQ(r.sections, 1u) << "route B still unreached";
  EXPECT_EQ(r.a.count, 5u) << "seven path objects, five passed on; no room for the client's pair";
  EXPECT_EQ(r.a.entries[4].id, 14u);
  EXPECT_FLOAT_EQ(r.a.entries[4].value, 1.0f);
  EXPECT_EQ(r.b.count, 0u) << "untouched";

  // With a path and route B: each section from its list, and the client's pair appended to both.
  SoundWordArrayPush(s + uint32_t(offsetof(SoundSource, path_a)), Word(nodes));
  SoundWordArrayPush(s + uint32_t(offsetof(SoundSource, path_b)), Word(nodes));
  Src(s).path_length_b = 3.0f;
  const uint32_t link = Record(sizeof(SoundLink));
  // The third value is the link's 0.25 and the last is its id, 0x44, which the first entry of
  // section A must show.
  At<SoundLink>(link) = {0, 0, 0.25f, 2, 0x44};
  SoundListAppendB(s + uint32_t(offsetof(SoundSource, route_list_a)), link);
  // Reuses the same info block, which still holds five entries from the first call. The counts of
  // 2 and 1 show that each section is written afresh.
  SoundSourceRoutesGet(s, info);
  EXPECT_EQ(r.sections, 2u);
  EXPECT_EQ(r.a.count, 2u);
  EXPECT_EQ(r.a.entries[0].id, 0x44u);
  EXPECT_EQ(r.a.entries[1].id, 0x99u);
  EXPECT_EQ(r.b.count, 1u);
  // Route B has no links of its own, so the client's pair is its first entry and the next one is
  // filled with 0.
  EXPECT_EQ(r.b.entries[0].id, 0x99u);
  EXPECT_EQ(r.b.entries[1].id, 0u) << "padded";
  SoundListFreeAll(s + uint32_t(offsetof(SoundSource, route_list_a)));
  // The nodes are this test's plain records: the source's stop must not delete them as its own.
  At<SoundWordArray>(s + uint32_t(offsetof(SoundSource, aux_objects))).count = 0;
}

}  // namespace
}  // namespace tarn::sound

namespace tarn::sound {
namespace {

// Tells four answers apart: zero for a queued sound, the core's voice time for a started one, and
// separate markers for no id and for an id that no source has.
TEST_F(SoundSourceCommandsTest, ASoundsTimeIsZeroWhileQueuedTheVoicesOnceStartedAndAMarkerOtherwise) {
  const int32_t id = SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  EXPECT_EQ(SoundProcSoundTimeGet(engine_, uint32_t(id)), kPathZero) << "queued, not started";
  EXPECT_EQ(SoundProcSoundTimeGet(engine_, kSoundNoSoundId), kSoundProcTimeNoId);
  EXPECT_EQ(SoundProcSoundTimeGet(engine_, 999), kSoundProcTimeGone) << "no source has it";
  Resolve(Source(1));
  SoundProcUpdate(engine_);
  const int32_t core_handle = SoundSourceInstanceFind(engine_, uint32_t(id), 0, 0);
  ASSERT_NE(core_handle, -1);
  // The handle was made up by the recorder, so the time itself says little; what counts is that
  // the sound's id leads to this handle and that the voice's answer is passed on unchanged.
  EXPECT_EQ(SoundProcSoundTimeGet(engine_, uint32_t(id)), SoundVoiceTimeGet(core_handle)) << "the core's voice time";
  EXPECT_NE(SoundProcSoundTimeGet(engine_, uint32_t(id)), kSoundProcTimeGone);
  // The entry, and its answer without an engine.
  EXPECT_EQ(SoundApiBSoundTimeGet(999), kSoundProcTimeGone);
  *g_sound_proc_engine = 0;
  // A third marker: without an engine the entry answers the no-value constant even for an id that
  // exists.
  EXPECT_EQ(SoundApiBSoundTimeGet(uint32_t(id)), kSoundProcNoValue);
  *g_sound_proc_engine = engine_;
}

// The level is kept on the object registered under the client's handle and keyed there by the
// source, so the object and the locks must exist before any ramp.
TEST_F(SoundSourceCommandsTest, ASourcesLevelIsRampedAndReadOnItsClientsObject) {
  SoundLocksCreate();
  const uint32_t slot = core::NewLockedZeroed(4);
  ASSERT_NE(slot, 0u);
  // The slot's first word is the handle it is registered under. It has to equal the client's
  // handle, or the level calls would not find this object.
  At<be<int32_t>>(slot) = int32_t(kHandle);
  ASSERT_NE(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot), 0u);
  EXPECT_EQ(SoundApiBSourceLevelGet(1, client_), kPathZero) << "no source of the key yet";
  // A ramp on a key without a source does not create one: after the real start below the level
  // still reads zero.
  SoundApiBSourceRamp(1, client_, 0.0f, 0.5f, 0);  // nothing to ramp: no source
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  const uint32_t s = Source(1);
  EXPECT_EQ(SoundObjectGetLevelB(int32_t(s), int32_t(kHandle)), kPathZero);
  SoundApiBSourceRamp(1, client_, 0.0f, 0.5f, 0);
  EXPECT_EQ(SoundApiBSourceLevelGet(1, client_), 0.5f) << "a zero time sets the level at once";
  EXPECT_EQ(SoundObjectGetLevelB(int32_t(s), int32_t(kHandle)), 0.5f) << "keyed by the source";
  EXPECT_EQ(SoundApiBSourceLevelGet(2, client_), kPathZero) << "another key's source does not exist";
  // With a time of 2 the level has hardly begun to move, yet the read already gives the target
  // 0.25.
  SoundApiBSourceRamp(1, client_, 2.0f, 0.25f, 0);
  EXPECT_EQ(SoundApiBSourceLevelGet(1, client_), 0.25f) << "a ramp reads as its target";
  SoundObjectRampB(int32_t(s), int32_t(kHandle), 0.0f, 0.0f, 0);
  EXPECT_EQ(SoundApiBSourceLevelGet(Record(4), client_), kPathZero);
  EXPECT_EQ(SoundApiBSourceLevelGet(1, Record(sizeof(SoundProcClient))), kPathZero) << "an unlisted client";
  // The map's nodes are given back before the fixture checks the heap count. Erasing the tree does
  // away with the nodes the header refers to, so the header is then set up again as an empty map,
  // while the locks still exist.
  SoundHandleMapEraseTree(SoundHandleMapHeader(), At<SoundTreeHeader>(SoundHandleMapHeader()).root);
  SoundTreeHeaderInit(SoundHandleMapHeader());
  SoundLocksDestroy();
}

TEST_F(SoundSourceCommandsTest, TheLoadIsTheBusyShareOfTheLastPeriod) {
  // The preset 0xDEAD proves that the count is written even when the load itself has no value yet.
  const uint32_t count = Word(0xDEAD);
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.0f);
  EXPECT_EQ(SoundApiBLoadGet(count), kSoundProcNoValue) << "no period has ended";
  EXPECT_EQ(At<be<uint32_t>>(count), 1u) << "the count is stored all the same";
  E().cycle_time = 0.02f;
  E().busy_time = 0.005f;
  // 0.005 busy out of a cycle of 0.02 is a quarter, given as 25 percent. The 0 passed here is the
  // count's address and means that the caller does not want it.
  EXPECT_FLOAT_EQ(SoundApiBLoadGet(0), 25.0f);
  EXPECT_FLOAT_EQ(SoundProcLoadGet(engine_, count), 25.0f);
  *g_sound_proc_engine = 0;
  EXPECT_EQ(SoundApiBLoadGet(count), kSoundProcNoValue);
  *g_sound_proc_engine = engine_;
}

// Keeps more than CoreCall does, because the range test has to check which sound word, selector
// and time each instance passes on.
struct RangeCall {
  uint32_t owner, handle, sound, curve, selector;
  float time;
};
std::vector<RangeCall> g_range_calls;
std::vector<float> g_ranges;  // answered in turn; the sentinel once they run out

// The sound word arrives by address and is read during the call, so the record holds its value at
// that moment. The call's position since the last clear picks the answer, so g_range_calls must be
// cleared whenever g_ranges is set: with {3, 2} the first call gets 3 and the third the sentinel.
float RecordRange(uint32_t owner, uint32_t handle, uint32_t sound_word, uint32_t curve, uint32_t selector, float time,
                  uint32_t, uint32_t, uint32_t) {
  const uint32_t sound = *orvix::memory::Memory::active()->At<be<uint32_t>>(sound_word);
  g_range_calls.push_back({owner, handle, sound, curve, selector, time});
  const size_t i = g_range_calls.size() - 1;
  return i < g_ranges.size() ? g_ranges[i] : kSoundAudibleRangeNone;
}

// Through the classes' slot 1: each source's range from its sounds, then the listener's from the
// sources.
TEST_F(SoundSourceCommandsTest, TheUpdateGivesEachSourceItsSoundsRangeAndTheListenerTheLargest) {
  SoundAudibleRangeCallSwap(&RecordRange);
  g_range_calls.clear();
  g_ranges = {3.0f, 2.0f};
  for (const uint32_t key : {1u, 2u}) {
    SoundSourceStart(engine_, key, client_, 0, 0, 0, 0.0f);
    Resolve(Source(key));
  }
  // Each source has one sound, so the answers 3 and 2 are handed out one per source and stored
  // squared, as 9 and 4. The listener takes the larger, 9.
  SoundProcUpdate(engine_);  // runs each queued start, then asks each source's one sound
  EXPECT_EQ(g_range_calls.size(), 2u);
  EXPECT_EQ(float(Src(Source(1)).placed.range), 9.0f);
  EXPECT_EQ(float(Src(Source(2)).placed.range), 4.0f);
  EXPECT_EQ(float(E().listener_a.placed.range), 9.0f) << "lowered from unreached";
  // Passing null takes the recorder out again. The next update finds no audible distance, so the
  // sources and the listener fall back to the default range.
  SoundAudibleRangeCallSwap(nullptr);
  g_ranges.clear();
  SoundProcUpdate(engine_);
  EXPECT_EQ(float(Src(Source(1)).placed.range), kSoundDefaultRangeSquared) << "no sound keeps a distance";
  EXPECT_EQ(float(E().listener_a.placed.range), kSoundDefaultRangeSquared);
}

TEST_F(SoundSourceCommandsTest, ASourcesRangeIsTheSquareOfItsSoundsLargestAudibleDistance) {
  SoundAudibleRangeCallSwap(&RecordRange);
  g_range_calls.clear();
  SoundSourceStart(engine_, 1, client_, 0, 0, 0, 0.5f);
  const uint32_t s = Source(1);
  SoundPlaced& p = Src(s).placed;
  // A small range and a set cache word are planted so that the update to the larger default range
  // can be seen to clear the word.
  p.range = 5.0f;
  p.state[0] = 1;
  SoundSourceRangeUpdate(s);
  EXPECT_EQ(float(p.range), kSoundDefaultRangeSquared) << "no started sound";
  EXPECT_EQ(p.state[0], 0u) << "a larger range asks for a recomputation";

  Resolve(s);
  SoundProcUpdate(engine_);
  // The source is idle with a path, so this start makes a second instance at once. Its selector 7
  // and time 0.25 tell it from the first in the recorded calls.
  SoundSourceStart(engine_, 1, client_, 0, 0, 7, 0.25f);
  ASSERT_EQ(Src(s).instances.count, 2u);
  // The largest answer is squared and compared with the stored range. {3, 4} gives 16, below the
  // stored 100, so the cache word stays 1. {sentinel, 2} gives 4, above 1, so the word is cleared.
  // {2, 2} gives 4 against 4.005, too close to count, so the stored value is kept.
  struct Case {
    const char* name;
    std::vector<float> ranges;
    float stored, expected;
    uint32_t state;
  } cases[] = {
      {"the largest of two", {3.0f, 4.0f}, 100.0f, 16.0f, 1},
      {"a sentinel among them", {kSoundAudibleRangeNone, 2.0f}, 1.0f, 4.0f, 0},
      {"within the tolerance: unchanged", {2.0f, 2.0f}, 4.005f, 4.005f, 1},
      {"every sound answers the sentinel", {}, 9.0f, kSoundDefaultRangeSquared, 0},
  };
  for (const Case& c : cases) {
    g_range_calls.clear();
    g_ranges = c.ranges;
    p.range = c.stored;
    p.state[0] = 1;
    SoundSourceRangeUpdate(s);
    EXPECT_EQ(float(p.range), c.expected) << c.name;
    EXPECT_EQ(p.state[0], c.state) << c.name;
    // Both instances are asked in every case: a sentinel from the first does not end the search.
    ASSERT_EQ(g_range_calls.size(), 2u) << c.name;
  }
  // The calls looked at here are those of the last case, since each case clears the list before it
  // runs.
  EXPECT_EQ(g_range_calls[0].owner, s) << "each instance's key";
  EXPECT_EQ(g_range_calls[0].handle, kHandle);
  EXPECT_EQ(g_range_calls[1].sound, 7u) << "the sound word is the start's selector, read through its address";
  EXPECT_EQ(g_range_calls[1].selector, 7u);
  EXPECT_EQ(g_range_calls[1].time, 0.25f);
  SoundAudibleRangeCallSwap(nullptr);
  g_ranges.clear();
  SoundSourceRangeUpdate(s);
  EXPECT_EQ(float(p.range), kSoundDefaultRangeSquared) << "the engine core's sounds keep no audible distance";
}

}  // namespace
}  // namespace tarn::sound

namespace tarn::sound {
namespace {

TEST_F(SoundSourceCommandsTest, AxesCountsAndTheSamenessOfTwoPositions) {
  const uint32_t a = Record(8), b = Record(8);
  // With no axes callback set, the first output gets (0, 1) and the second (1, 0).
  SoundApiBAxesGet(a, b);
  EXPECT_EQ(float(At<Vec2>(a).x), kPathZero);
  EXPECT_EQ(float(At<Vec2>(a).y), kPathUnit);
  EXPECT_EQ(float(At<Vec2>(b).x), kPathUnit);
  EXPECT_EQ(float(At<Vec2>(b).y), kPathZero) << "no callback: the default axes";
  E().routines[kSoundProcAxesSlot] = TARN_GUEST_ADDRESS(SoundSourceCommandsTestAxes);
  // The outputs are passed in swapped order, so the callback's record shows that they are handed
  // on as given. The test's callback writes 0.5 and 1.5 to its first output, which is b here.
  SoundApiBAxesGet(b, a);
  EXPECT_EQ(g_axes_outputs[0], b) << "the game's callback fills the outputs";
  EXPECT_EQ(g_axes_outputs[1], a);
  EXPECT_EQ(float(At<Vec2>(b).y), 1.5f);
  E().routines[kSoundProcAxesSlot] = 0;

  EXPECT_EQ(SoundProcGeometryCount(engine_), 0u);
  EXPECT_EQ(SoundProcPortalCount(engine_), 0u);
  E().geometries.count = 3;
  E().portals.count = 2;
  EXPECT_EQ(SoundProcGeometryCount(engine_), 3u);
  EXPECT_EQ(SoundProcPortalCount(engine_), 2u);
  // The counts were set by hand with no elements behind them, so they go back to 0 before the
  // teardown works on the engine.
  E().geometries.count = 0;
  E().portals.count = 0;

  // Builds a position as a path node whose owner word is its geometry; that word and the
  // coordinates are what the comparison looks at.
  auto position = [&](float x, float y, uint32_t geometry) {
    const uint32_t p = Record(sizeof(PathNode));
    PathNodeCtorXY(p, x, y);
    At<PathNode>(p).owner = geometry;
    return p;
  };
  // Geometry 0 matches any other: (1, 2) in 5 is the same as (1, 2) in 0, but not as (1, 2) in 6.
  // With equal geometries a difference in either coordinate is enough to tell two positions apart.
  struct Case {
    float x, y;
    uint32_t g;
    float x2, y2;
    uint32_t g2, same;
  } cases[] = {
      {1, 2, 5, 1, 2, 5, 1}, {1, 2, 5, 1, 2, 0, 1}, {1, 2, 0, 1, 2, 6, 1},
      {1, 2, 5, 1, 2, 6, 0},  // two different geometries never match
      {1, 2, 5, 1, 3, 5, 0}, {1, 2, 5, 0, 2, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundPositionSame(position(c.x, c.y, c.g), position(c.x2, c.y2, c.g2)), c.same)
        << c.x << "," << c.y << "@" << c.g << " " << c.x2 << "," << c.y2 << "@" << c.g2;
  }
}

}  // namespace
}  // namespace tarn::sound
