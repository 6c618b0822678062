// The entry handle table: handles as add gives them out (and after a wrap or a clear), find,
// lookup and remove under the lookup-table lock, the frame pass and its step, and the collector's
// mark of a table whose blocks move.
#include "game/physics/entry_handle_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "game/app/engine_frame_jobs.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/heap_collector.h"
#include "orvix/console/critical_section.h"
#include "tests/game/objects/param_test_support.h"
#include "tests/support/heap_walker.h"

namespace tarn::physics {
namespace {

// Drives the table that maps numeric handles to parameter entries through adding, finding,
// removing, clearing and the frame pass. A test adds entries that share one definition, turns
// their handles back into entry addresses, and gets 0 for a handle that is not in the table. The
// definition's count serves as a witness throughout: one reference is the test's own and each live
// entry holds one more, so a leaked or doubly returned reference shows as a wrong number. Tests of
// the timed pass publish a clock, and where needed a world or a job queue, through globals and
// take them back before they end.
class EntryHandleTableTest : public test::ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    def_ = BuildDef(tools::ParamDefDesc{});
    objects::RefCounted16AddRefLocked(def_);  // the test's own: the definition outlives the entries
  }
  uint32_t Add() { return EntryHandleTableAdd(table(), NewObject(), def_); }
  uint32_t EntryOf(uint32_t handle) { return LookupTableEntryLocked(table(), handle); }
  // Whether a thread other than this one can take the lookup-table lock now.
  static bool LockFreeForOthers() {
    // The lock is recursive, so a try from the calling thread would succeed even while that thread
    // holds it. The question has to be asked from another thread, which gives the lock back at
    // once if it gets it.
    auto taken = std::async(std::launch::async, [] {
      const uint32_t lock = EntryHandleTableLock();
      if (orvix::console::RtlTryEnterCriticalSection(lock) == 0) return false;
      orvix::console::RtlLeaveCriticalSection(lock);
      return true;
    });
    // get() is reached once the result is ready, so it does not block. A try without an answer in
    // five seconds counts as a lock that is not free.
    return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready && taken.get();
  }

  uint32_t def_ = 0;
};

TEST_F(EntryHandleTableTest, HandlesCountFromZeroSkipNoneOnWrapAndRestartAfterAClear) {
  EXPECT_EQ(Add(), 0u);
  EXPECT_EQ(Add(), 1u);
  const uint32_t before_clear = EntryOf(1);

  // Puts the counter at the last number before the none value. The add hands out 0xFFFFFFFE, and a
  // plain increment would leave 0xFFFFFFFF, which could not be told from a failed add, so the
  // counter goes on to 0.
  Table().next_handle = 0xFFFFFFFE;
  EXPECT_EQ(Add(), 0xFFFFFFFEu);
  EXPECT_EQ(Table().next_handle, 0u) << "the next handle is not the none value";
  EXPECT_EQ(EntryHandleTableFind(table(), kNoEntryHandle), kNoEntryIndex);

  EntryHandleTableClear(table());
  EXPECT_EQ(Table().pairs.count, 0);
  EXPECT_EQ(Table().pairs.capacity, 0);
  EXPECT_EQ(Table().pairs.data, 0u);
  // Three entries were live, under handles 0, 1 and 0xFFFFFFFE, so the count falls from 4 to the
  // test's own 1.
  EXPECT_EQ(Def(def_).count, 1) << "every entry gave its definition reference back";
  EXPECT_EQ(Add(), 0u);
  EXPECT_EQ(Add(), 1u);
  // A handle kept from before the clear names whatever entry took its number since.
  EXPECT_NE(EntryOf(1), 0u);
  EXPECT_NE(EntryOf(1), before_clear);

  EntryHandleTableClear(table());
  EntryHandleTableClear(table());  // no array: the counter restarts all the same
  EXPECT_EQ(Table().next_handle, 0u);
}

TEST_F(EntryHandleTableTest, TheResetEmptiesTheRunningGamesTableAndToleratesNone) {
  Add();
  Add();
  EntryHandleTableReset();
  EXPECT_EQ(Table().pairs.count, 0);
  EXPECT_EQ(Table().pairs.data, 0u);
  EXPECT_EQ(Table().next_handle, 0u);
  EXPECT_EQ(Def(def_).count, 1) << "the entries gave their definition references back";

  // The reset takes no argument and finds its table through the global, so zeroing the global
  // stands for a game without a table. The address is put back afterwards, or the table would be
  // lost to whatever runs next.
  const uint32_t kept = table();
  *g_entry_handle_table = 0;
  EntryHandleTableReset();  // before the character side made its table
  *g_entry_handle_table = kept;
}

TEST_F(EntryHandleTableTest, AMissingObjectOrDefinitionGivesNoneAndTakesNothing) {
  // One real entry first, so that the counter is at 1 and the definition's count at 2. A refused
  // add that still used up a handle or a reference would move one of them.
  Add();
  EXPECT_EQ(EntryHandleTableAdd(table(), 0, def_), kNoEntryHandle);
  EXPECT_EQ(EntryHandleTableAdd(table(), NewObject(), 0), kNoEntryHandle);
  EXPECT_EQ(Table().pairs.count, 1);
  EXPECT_EQ(Def(def_).count, 2);
  EXPECT_EQ(Table().next_handle, 1u);
}

TEST_F(EntryHandleTableTest, RemovalMovesTheLastPairAndKeepsItsHandleFindable) {
  const uint32_t only = Add();
  const uint32_t data = Table().pairs.data;
  EntryHandleTableRemove(table(), only);
  EXPECT_EQ(Table().pairs.count, 0);
  EXPECT_EQ(Table().pairs.data, data) << "the array is kept";

  // The three pairs stand at indices 0, 1 and 2. Removing b empties index 1, so c moves from 2 to
  // 1 and a stays at 0. An index is therefore good only until the next removal, while a handle
  // keeps naming its entry.
  const uint32_t a = Add(), b = Add(), c = Add();
  const uint32_t entry_c = EntryOf(c);
  EntryHandleTableRemove(table(), b);
  ASSERT_EQ(Table().pairs.count, 2);
  EXPECT_EQ(EntryHandleTableFind(table(), c), 1) << "the last pair took the freed place";
  EXPECT_EQ(EntryOf(c), entry_c);
  EXPECT_EQ(EntryOf(b), 0u);
  EXPECT_EQ(EntryHandleTableFind(table(), a), 0);

  EntryHandleTableRemove(table(), 77);  // not in the table
  EntryHandleTableRemove(table(), kNoEntryHandle);
  EXPECT_EQ(Table().pairs.count, 2);
  // The test's own reference plus those of a and c: removing handles that are not in the table
  // took nothing from the live entries.
  EXPECT_EQ(Def(def_).count, 3);
}

TEST_F(EntryHandleTableTest, ALookupOfNoneLeavesTheLockFreeForAnotherThread) {
  Add();
  EXPECT_EQ(EntryHandleTableFind(table(), kNoEntryHandle), kNoEntryIndex);
  EXPECT_EQ(LookupTableEntryLocked(table(), kNoEntryHandle), 0u);
  EXPECT_EQ(LookupTableEntryLocked(table(), 5), 0u);
  EntryHandleTableRemove(table(), 5);
  // The calls above leave by their not-found paths, and each has to release the lock on the way
  // out. This thread would not notice a forgotten release, because it could simply enter again.
  EXPECT_TRUE(LockFreeForOthers());
  // The lock is recursive: a holder may find and look up.
  orvix::console::RtlEnterCriticalSection(EntryHandleTableLock());
  EXPECT_EQ(EntryHandleTableFind(table(), 0), 0);
  EXPECT_NE(LookupTableEntryLocked(table(), 0), 0u);
  orvix::console::RtlLeaveCriticalSection(EntryHandleTableLock());
  // The nested enters must have been matched by as many leaves. One left over would keep the lock
  // owned by this thread even after its own leave.
  EXPECT_TRUE(LockFreeForOthers());
}

TEST_F(EntryHandleTableTest, ALongOrNonNumericFrameStepIsReplacedNotClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The limit itself is accepted and the next float above it is replaced. Comparisons with NaN are
  // false, so a check written as "greater than the limit" would let NaN through; both signs are
  // listed to cover that.
  const struct {
    float given;
    float used;
  } cases[] = {{0.0f, 0.0f},
               {0.25f, 0.25f},
               {kFrameStepUnit, kFrameStepUnit},
               {std::nextafter(kFrameStepUnit, 2.0f), kFrameStepReplacement},
               {5.0f, kFrameStepReplacement},
               {inf, kFrameStepReplacement},
               {nan, kFrameStepReplacement},
               {-nan, kFrameStepReplacement}};
  for (const auto& c : cases) EXPECT_EQ(EntryFrameStepAccepted(c.given), c.used) << c.given;

  const uint32_t entry = EntryOf(Add());
  objects::ParamEntrySetA(entry, 0);
  const float start = Entry(entry).value;
  // Goes through the pass rather than the helper. Had the NaN reached the entry, its value would
  // be NaN and would compare unequal to anything.
  EntryHandleTableFrameStep(table(), nan);
  EXPECT_FLOAT_EQ(float(Entry(entry).value), start + kFrameStepReplacement);
}

TEST_F(EntryHandleTableTest, OnlyEntriesDoneAndMarkedToGoLeaveInTheFramePass) {
  const uint32_t kept = EntryOf(Add());
  const uint32_t leaving = EntryOf(Add());
  // Marks one of two entries that are otherwise started alike. Both finish, so the mark is the
  // single difference that decides which one leaves.
  Entry(leaving).handed_off = 1;
  for (const uint32_t entry : {kept, leaving}) objects::ParamEntrySetA(entry, 0);
  // Bounds the loop at 100 steps of 0.25, so an entry that does not finish fails the assertion
  // below instead of hanging the test.
  int frames = 0;
  while (Entry(kept).finished == 0 && frames++ < 100) EntryHandleTableFrameStep(table(), 0.25f);
  ASSERT_NE(Entry(kept).finished, 0);
  ASSERT_EQ(Table().pairs.count, 1) << "gone in the same pass that saw it done";
  EXPECT_EQ(EntryOf(0), kept);
  EXPECT_EQ(EntryOf(1), 0u);
}

TEST_F(EntryHandleTableTest, TheFramePassStepsByTheClockAndWaitsWhileTheWorldIsHeld) {
  const uint32_t clock = Zeroed(sizeof(core::GameClock));
  At<core::GameClock>(clock).frame_delta = 0.125f;
  *core::g_game_clock = clock;
  const uint32_t world = Zeroed(sizeof(app::WorldRecord));
  *app::kCurrentWorld = world;
  const uint32_t entry = EntryOf(Add());
  // Lets the entry leave the table once it is done, so the count falling to 0 at the end shows
  // that the passes after the hold really ran it to its end.
  Entry(entry).handed_off = 1;
  objects::ParamEntrySetA(entry, 0);
  const float start = Entry(entry).value;

  At<app::WorldRecord>(world).step_hold = 1;
  // If the hold were ignored, twenty passes of 0.125 would bring 2.5 of movement, far too much to
  // be missed.
  for (int i = 0; i < 20; ++i) EntryTableFrameUpdate(table());
  EXPECT_EQ(float(Entry(entry).value), start) << "held: nothing advances";
  EXPECT_EQ(Table().pairs.count, 1);

  At<app::WorldRecord>(world).step_hold = 0;
  EntryTableFrameUpdate(table());
  EXPECT_FLOAT_EQ(float(Entry(entry).value), start + 0.125f);
  for (int i = 0; i < 20; ++i) EntryTableFrameUpdate(table());
  EXPECT_EQ(Table().pairs.count, 0);
  *app::kCurrentWorld = 0;
  *core::g_game_clock = 0;
}

// The frame's entry-table job runs the pass over the handle table, unless the simulation is off.
TEST_F(EntryHandleTableTest, TheEntryTableJobRunsTheFramePassUnlessTheSimulationIsOff) {
  const uint32_t clock = Zeroed(sizeof(core::GameClock));
  At<core::GameClock>(clock).frame_delta = 0.125f;
  *core::g_game_clock = clock;
  const uint32_t queue = Zeroed(sizeof(app::JobQueue));
  // The job finds its queue through this shared global, which other code may already have set. The
  // old value is therefore kept and restored at the end, not zeroed.
  const uint32_t published = orvix::load_shared_be(*app::g_job_system);
  orvix::store_shared_be(*app::g_job_system, queue);
  const uint32_t entry = EntryOf(Add());
  objects::ParamEntrySetA(entry, 0);
  const float start = Entry(entry).value;

  At<app::JobQueue>(queue).simulation_off = 1;
  app::DriverTableJob(0);
  EXPECT_EQ(float(Entry(entry).value), start) << "the simulation is off";
  At<app::JobQueue>(queue).simulation_off = 0;
  app::DriverTableJob(0);
  EXPECT_FLOAT_EQ(float(Entry(entry).value), start + 0.125f);
  orvix::store_shared_be(*app::g_job_system, published);
  *core::g_game_clock = 0;
}

TEST_F(EntryHandleTableTest, TheMarkFollowsTheTableItsPairsEntriesAndDefinitionsWhenTheyMove) {
  // A table above a gap, so that the second collection moves every block of it.
  const uint32_t gap = Zeroed(4096);
  *g_entry_handle_table = Zeroed(sizeof(EntryHandleTable));
  // Built again after the gap block. The definition from SetUp was allocated before the gap and
  // could lie below it, where freeing the gap moves nothing.
  def_ = BuildDef(tools::ParamDefDesc{});
  objects::RefCounted16AddRefLocked(def_);
  for (int i = 0; i < 3; ++i) Add();
  uint32_t live_gap = gap;
  SetRoots([&live_gap] {
    // The table's own address is brought up to date before the mark, which reaches the pairs,
    // entries and definitions through it. A result of 0 from the relocation means that the address
    // stands as it is.
    uint32_t table_block = *g_entry_handle_table;
    if (const uint32_t moved = core::GcRelocatePointer(table_block, 0); moved != 0) table_block = moved;
    *g_entry_handle_table = table_block;
    EntryHandleTableGcMark(table_block);
    if (live_gap != 0) core::GcVisitObject(live_gap);
  });
  core::GcCollect();  // packs the holes the building left
  // Addresses are noted after the first collection, since that one may already have moved blocks.
  // From here the freed gap is the one new hole.
  const uint32_t old_table = table();
  std::vector<uint32_t> old_entries;
  for (uint32_t i = 0; i < 3; ++i) old_entries.push_back(At<EntryHandlePair>(Table().pairs.data + 8 * i).entry);
  const uint32_t old_def = At<orvix::be<uint32_t>>(Table().definitions.data);
  core::HeapFreeLocked(live_gap);
  // The root callback holds this variable by reference, so zeroing it stops the next collection
  // from visiting the freed block.
  live_gap = 0;
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  ASSERT_LT(table(), old_table) << "the blocks above the gap moved";
  // The blocks above the gap slide down by the same distance, so the table's shift predicts the
  // new address of the definition and of each entry. The assertion above keeps this unsigned
  // difference from wrapping.
  const uint32_t shift = old_table - table();
  const EntryHandleTable& t = Table();
  ASSERT_EQ(t.pairs.count, 3);
  ASSERT_EQ(t.definitions.count, 1);
  const uint32_t def = At<orvix::be<uint32_t>>(t.definitions.data);
  EXPECT_EQ(def, old_def - shift);
  for (uint32_t i = 0; i < 3; ++i) {
    const EntryHandlePair& p = At<EntryHandlePair>(t.pairs.data + 8 * i);
    EXPECT_EQ(p.handle, i);
    EXPECT_EQ(p.entry, old_entries[i] - shift);
    EXPECT_EQ(Entry(p.entry).def, def) << "the entry's own pointers moved too";
  }
  // The test's own reference and one for each of the three entries: moving the blocks must not
  // change the count.
  EXPECT_EQ(Def(def).count, 4);
  EXPECT_EQ(LookupTableEntryLocked(table(), 2), old_entries[2] - shift);
}

}  // namespace
}  // namespace tarn::physics
