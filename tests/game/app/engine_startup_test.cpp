// The engine start-up: the load handlers in their buckets (and a full bucket's refusal, logged),
// the records of the set-up steps in their globals, the slot table's zeroed and linked slots, the
// empty path request queue that takes requests, and the 45 entries of the job table as the frame
// needs them.
#include "game/app/engine_startup.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/frame_jobs.h"
#include "game/app/job_queue.h"
#include "game/app/world_controller.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_record_loader.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/registered_area_shape.h"
#include "game/characters/engine_setup.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/frame_arena_setup.h"
#include "game/characters/triple_list.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/track_set.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/objects/world_loaders.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/thread_local_storage.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/slot_table.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_materials.h"
#include "tests/game/app/engine_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using namespace std::chrono_literals;
using physics::MaterialEntryLoad;
using physics::MaterialListLoad;

// A plain alias of the fixture, which lends a zeroed registry and runs the start-up initialisers
// but not the engine start-up. Each test calls EngineStartup itself, so it can first fill a
// bucket, take the registry away or install the step hook.
class EngineStartupTest : public test::EngineTest {};

// The order of the game's start: the start-up initialisers have set up the lookup lock before the
// engine start-up enters it (its lookup lists), so no entry waits for a hand-over of a lock that no
// one holds, and the lock is free again after.
TEST_F(EngineStartupTest, TheLookupLockIsSetUpBeforeTheEngineStartUpEntersIt) {
  const uint32_t lock = physics::EntryHandleTableLock();
  // A lock count of -1 is the free state of a critical section. A lock still zeroed would read 0,
  // which an entering thread takes for a lock already held. That is why the count is checked
  // before the start-up enters it.
  EXPECT_EQ(At<orvix::console::GuestCriticalSection>(lock).lock_count, -1) << "initialised, free";
  orvix::test::LogCapture log;
  EngineStartup();
  EXPECT_EQ(log.Count("RtlEnterCriticalSection"), 0u) << "no entry waited";
  EXPECT_EQ(At<orvix::console::GuestCriticalSection>(lock).lock_count, -1);
  // The count back at -1 shows that each entry had its leave; the owner word at 0 shows that no
  // thread is still named as holder.
  EXPECT_EQ(At<orvix::console::GuestCriticalSection>(lock).owning_thread, 0u);
}

TEST_F(EngineStartupTest, LoadHandlersTakeTheFirstFreeSlotsOfTheirBuckets) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  struct Case {
    uint16_t kind;
    uint32_t bucket;
    uint32_t slot;
    uint32_t handler;
  };
  // The slot depends on the order of registration: a 1 means that another kind took slot 0 of the
  // bucket earlier in the start-up. Moving a registration ahead of another in the same bucket
  // therefore changes this table, even though lookups by kind would still succeed.
  const Case cases[] = {
      {0x3833, 17, 0, TARN_GUEST_ADDRESS(RegisteredAreaShapeCreate)},
      {0x4CB1, 27, 0, TARN_GUEST_ADDRESS(ParamDefLoad)},  {0x12B0, 58, 0, TARN_GUEST_ADDRESS(CoreEntryLoad)},
      {0x395C, 8, 1, TARN_GUEST_ADDRESS(CountedRecord40Load)}, {0xAC5C, 24, 0, TARN_GUEST_ADDRESS(PairRecordLoad)},
      {0x3268, 46, 0, TARN_GUEST_ADDRESS(RefArrayRecordLoad)},
      {0x5DF2, core::ResourceHandlerBucket(0x5DF2), 0, TARN_GUEST_ADDRESS(WorldHeaderLoad)},
      {0x1DEC, core::ResourceHandlerBucket(0x1DEC), 0, TARN_GUEST_ADDRESS(WorldLoader1DEC)},
      {0x5C2C, core::ResourceHandlerBucket(0x5C2C), 1, TARN_GUEST_ADDRESS(WorldObjectListLoad)},
      {0x5DE3, core::ResourceHandlerBucket(0x5DE3), 0, TARN_GUEST_ADDRESS(WorldSectionLoad)},
      {0x05C9, core::ResourceHandlerBucket(0x05C9), 1, TARN_GUEST_ADDRESS(TrackSetLoad)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kind);
    // The rows with a literal bucket pin the rule itself, for example 0x3833 in bucket 17. The
    // rows that compute their bucket are tested by the entry found at that place below.
    EXPECT_EQ(core::ResourceHandlerBucket(c.kind), c.bucket);
    const core::ResourceHandlerEntry& e = Registry().load_handlers.entries[c.bucket][c.slot];
    EXPECT_EQ(e.type, c.kind);
    EXPECT_EQ(e.function, c.handler);
    // After the direct look at bucket and slot, the lookup has to reach the same handler from the
    // kind alone.
    EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, c.kind), c.handler);
  }
}

// No fixture is needed here: the bucket follows from the tag alone, without a registry or guest
// memory.
TEST(ResourceHandlerBucketTest, TagsFallInTheBucketsOfTheRule) {
  // The two ends of the tag range are among the cases: 0x0000 falls in bucket 0, and 0xFFFF in
  // 0x3E ^ 0x1F, which is 33.
  const std::pair<uint16_t, uint32_t> cases[] = {
      {0x5DF2, 12}, {0x3C4B, 15}, {0x56EC, 34}, {0x4113, 3}, {0x40C5, 9}, {0x0000, 0}, {0xFFFF, 0x3E ^ 0x1F},
  };
  for (const auto& [tag, bucket] : cases) EXPECT_EQ(core::ResourceHandlerBucket(tag), bucket) << std::hex << tag;
}

TEST_F(EngineStartupTest, WithoutARegistryNothingIsRegisteredAndEachRefusalIsLogged) {
  *core::g_resource_registry = 0;
  orvix::test::LogCapture log;
  // This form names the table by enumerator and reaches the registry through the global word, so a
  // zero there leaves it nowhere to write. The full-bucket test passes the guest address of a
  // table instead.
  EXPECT_FALSE(core::ResourceHandlerRegister(core::HandlerTable::kLink, 0x0474, 0x1234));
  EXPECT_EQ(log.Count("none yet: the handler of type 0x0474 is not registered"), 1u);
  characters::ObjectLoadHandlersRegister();
  EXPECT_EQ(log.Count("the world loaders are not registered"), 1u);
  *core::g_resource_registry = registry_;
  // The link table is read through the acquire lookup. With the fixture's registry back in the
  // global, a 0 here shows that the refused registration is not kept and made good later.
  EXPECT_EQ(core::ResourceAcquireHandlerFind(registry_, 0x0474), 0u);
}

TEST_F(EngineStartupTest, AKindForAFullBucketIsDroppedWithALogLine) {
  test::Watchdog watchdog(60s);
  // Eight other kinds fill the area loader's bucket first.
  std::vector<uint16_t> others;
  // Walks the kinds upwards from 1 and keeps those that fall in bucket 17 until there are enough
  // to fill it. 0x3833 itself is left out, since the test depends on that kind being the one that
  // finds no room.
  for (uint32_t k = 1; others.size() < core::kHandlersPerBucket; ++k) {
    if (core::ResourceHandlerBucket(uint16_t(k)) == 17 && k != 0x3833) others.push_back(uint16_t(k));
  }
  // The guest address of the load table inside the registry, as the registration by address takes
  // it.
  const uint32_t table = registry_ + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  // The handler values are markers that the test only compares. Adding 0x1000 makes each one
  // distinct and nonzero, which matters because a function of 0 reads as no handler.
  for (uint16_t kind : others) ASSERT_TRUE(core::ResourceHandlerRegister(table, kind, 0x1000 + kind));
  // Opened after the filling, so that the one refusal counted below comes from the start-up.
  orvix::test::LogCapture log;
  EngineStartup();
  EXPECT_EQ(log.Count("no room for a handler of type 0x3833: bucket 17 holds 8 already"), 1u);
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, 0x3833), 0u);
  // A full bucket must refuse the newcomer rather than replace an entry: all eight earlier kinds
  // keep their slot, their order and their handler, and the lookup still reaches them.
  for (uint32_t slot = 0; slot < core::kHandlersPerBucket; ++slot) {
    const core::ResourceHandlerEntry& e = Registry().load_handlers.entries[17][slot];
    EXPECT_EQ(e.type, others[slot]);
    EXPECT_EQ(e.function, 0x1000u + others[slot]);
    EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, others[slot]), 0x1000u + others[slot]) << "still found";
  }
}

TEST_F(EngineStartupTest, TheSetUpStepsLeaveTheirRecordsInTheirGlobals) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  const uint32_t arena = *render::g_render_frame_arena;
  // The globals hold guest addresses, with 0 for a record that has not been made. The assertion
  // ends the test before such a 0 is used as an address.
  ASSERT_NE(arena, 0u);
  const render::RenderFrameArena& a = At<render::RenderFrameArena>(arena);
  EXPECT_NE(a.page, 0u);
  EXPECT_NE(a.command_base, 0u);
  EXPECT_EQ(a.command_limit, render::kFrameArenaCommandBytes);
  EXPECT_EQ(a.queue_capacity, render::kFrameArenaQueueCapacity);
  EXPECT_LT(a.thread_slot, orvix::console::kTlsSlotCount);
  // The start-up reserves the thread slot but leaves this thread's value in it at 0.
  EXPECT_EQ(render::RenderFrameArenaThreadValue(), 0u);
  EXPECT_NE(orvix::load_shared_be(*g_job_system), 0u);
  EXPECT_NE(*physics::g_physics_command_list, 0u);
  EXPECT_NE(*sound::g_sound_manager, 0u);
  EXPECT_NE(*areas::g_area_engine_table, 0u);
  const uint32_t manager = *characters::g_character_manager;
  ASSERT_NE(manager, 0u);
  // Each output block is a record of its own, reached through an address in the manager, so it is
  // checked for 0 before its capacity is read.
  for (const auto& block : At<characters::CharacterManager>(manager).output_blocks) {
    ASSERT_NE(block, 0u);
    EXPECT_EQ(At<characters::MergeBlock>(block).capacity, characters::kCharacterOutputCapacity);
  }
  EXPECT_EQ(At<characters::MergeBlock>(*characters::g_merge_table).capacity, characters::kMergeTableCapacity);
  EXPECT_NE(*physics::g_entry_handle_table, 0u);
  EXPECT_NE(*objects::g_param_slot_pool, 0u);
  EXPECT_NE(*objects::g_object_id_table, 0u);
  // The bounds manager: empty, no free slot, its first epoch and the game's growth factor.
  const uint32_t bounds = *objects::g_bounds_manager;
  ASSERT_NE(bounds, 0u);
  const objects::BoundsManager& b = At<objects::BoundsManager>(bounds);
  EXPECT_EQ(b.object_slots, 0);
  EXPECT_EQ(b.endpoint_count, 0);
  EXPECT_EQ(b.lowest_free, objects::kBoundsNoFreeSlot);
  EXPECT_EQ(b.epoch, objects::kBoundsInitialEpoch);
  EXPECT_EQ(float(b.growth_factor), objects::kBoundsGrowthFactor);
}

// The records and registrations each step leaves, seen after every step through the hook: each
// appears at its own step and not before.
struct StepRecord {
  const char* name;
  // Counted from 1: the first step after which the record must be there. After each earlier step
  // it must still be missing.
  uint32_t step;
  // A plain function pointer, so the lambdas in the table capture nothing. The registry comes in
  // as an argument for the rows that look up handlers; the rows that only read a global ignore it.
  bool (*present)(uint32_t registry);
};

bool Loads(uint32_t registry, uint16_t kind) { return core::ResourceLoadHandlerFind(registry, kind) != 0; }
bool Links(uint32_t registry, uint16_t kind) { return core::ResourceAcquireHandlerFind(registry, kind) != 0; }
// The physics material entries and list load through their own loaders.
bool MaterialLoaders(uint32_t registry) {
  // Compares the handler addresses instead of asking only whether a handler is present, so another
  // loader registered for either kind would not pass as this step's work.
  return core::ResourceLoadHandlerFind(registry, physics::kMaterialEntryKind) == TARN_GUEST_ADDRESS(MaterialEntryLoad) &&
         core::ResourceLoadHandlerFind(registry, physics::kMaterialListKind) == TARN_GUEST_ADDRESS(MaterialListLoad);
}

// The rows need not be sorted, since each carries its own step; the row for step 10 stands before
// two for step 9. A row that joins several conditions turns true only when the last of them holds,
// so its number is the step that completes the set.
const StepRecord kStepRecords[] = {
    {"render frame arena", 1, [](uint32_t) { return *render::g_render_frame_arena != 0u; }},
    {"object set handlers", 1, [](uint32_t r) { return Loads(r, 0x1C2F) && Loads(r, 0x3C4B) && Links(r, 0x3C4B); }},
    {"job system", 2, [](uint32_t) { return orvix::load_shared_be(*g_job_system) != 0u; }},
    {"command list and word table loaders", 2, [](uint32_t r) { return Loads(r, 0x25C9) && Loads(r, 0x56EC) && MaterialLoaders(r); }},
    {"world loaders", 3, [](uint32_t r) { return Loads(r, 0x5DF2) && Loads(r, 0x1DEC) && Loads(r, 0x5C2C) && Loads(r, 0x5DE3); }},
    {"physics command list", 4, [](uint32_t) { return *physics::g_physics_command_list != 0u; }},
    {"physics buffer record", 4, [](uint32_t) { return *characters::g_physics_buffer_record != 0u; }},
    {"track-set loader", 5, [](uint32_t r) { return Loads(r, 0x05C9); }},
    {"native slot pool", 5, [](uint32_t) { return *characters::g_native_slot_pool != 0u; }},
    {"playback entry handlers", 6,
     [](uint32_t r) { return Loads(r, 0x0474) && Links(r, 0x0474) && Loads(r, 0x0462) && Links(r, 0x0462) &&
                             Loads(r, 0x044C) && Links(r, 0x044C); }},
    {"character manager", 6, [](uint32_t) { return *characters::g_character_manager != 0u; }},
    {"entry handle table", 7, [](uint32_t) { return *physics::g_entry_handle_table != 0u; }},
    {"object id table", 7, [](uint32_t) { return *objects::g_object_id_table != 0u; }},
    {"area engine table", 8, [](uint32_t r) { return *areas::g_area_engine_table != 0u && Loads(r, 0x3833); }},
    {"path request queue", 8, [](uint32_t) { return *areas::g_path_request_queue != 0u; }},
    {"creation entry and core loaders", 10, [](uint32_t r) { return Loads(r, 0x395C) && Loads(r, 0x12B0); }},
    {"bounds manager", 9, [](uint32_t) { return *objects::g_bounds_manager != 0u; }},
    {"engine state record", 9, [](uint32_t r) { return *characters::g_engine_state != 0u && Loads(r, 0x0DF4); }},
    {"lookup natives object", 11, [](uint32_t) { return *characters::g_lookup_natives_object != 0u; }},
    {"sound manager", 12, [](uint32_t) { return *sound::g_sound_manager != 0u; }},
    {"slot table", 12, [](uint32_t) { return *physics::g_slot_table != 0u; }},
    {"body layout table, none selected", 12,
     [](uint32_t) {
       // The second word is no address: kNoBodyLayout is its mark for no layout selected. The
       // table is tested first, so the row stays false until the table exists, whatever the
       // selection word holds by then.
       return *physics::g_element_kind_table != 0u && *physics::g_current_body_layout == physics::kNoBodyLayout;
     }},
    {"frame jobs", 14,
     [](uint32_t) {
       // The queue exists from step 2 on, but its count reaches kFrameJobCount only at step 14,
       // which is what this row waits for. The test for 0 must come first, because after step 1
       // there is no queue to read a count from.
       const uint32_t queue = orvix::load_shared_be(*g_job_system);
       return queue != 0 && core::GuestRef<JobQueue>(queue).job_count == kFrameJobCount;
     }},
};

struct StepWatch {
  uint32_t registry = 0;
  std::vector<uint32_t> steps;
  std::vector<std::vector<bool>> seen;  // per step, per record
};
// The hook receives nothing but the step number, so the running test hands its record over through
// this pointer. It is set before the hook is installed and cleared after the hook is removed;
// WatchStep uses it without a check.
StepWatch* g_watch = nullptr;

void WatchStep(uint32_t step) {
  g_watch->steps.push_back(step);
  // The reference to the new row stays valid while it is filled, because no further row is added
  // until the next step.
  std::vector<bool>& seen = g_watch->seen.emplace_back();
  for (const StepRecord& r : kStepRecords) seen.push_back(r.present(g_watch->registry));
}

TEST_F(EngineStartupTest, EachStepLeavesItsRecordsInTheirGlobalsInOrder) {
  test::Watchdog watchdog(60s);
  StepWatch watch;
  watch.registry = registry_;
  g_watch = &watch;
  // Installing returns the hook that was there before. A null here shows that no other test left
  // one behind.
  EXPECT_EQ(EngineStartupStepHookInstall(&WatchStep), nullptr);
  EngineStartup();
  // Getting WatchStep back shows that it stayed installed throughout. Removing it here also
  // matters for lifetime: the watch is a local, and a later start-up must not write into it.
  EXPECT_EQ(EngineStartupStepHookInstall(nullptr), &WatchStep);
  g_watch = nullptr;
  std::vector<uint32_t> numbers(kEngineStartupStepCount);
  for (uint32_t i = 0; i < kEngineStartupStepCount; ++i) numbers[i] = i + 1;
  // Each step reports once, in order, numbered from 1. This has to be an assertion, since the loop
  // below indexes the rows by step - 1 and would read past the end if a step had not reported.
  ASSERT_EQ(watch.steps, numbers);
  for (size_t k = 0; k < std::size(kStepRecords); ++k) {
    SCOPED_TRACE(kStepRecords[k].name);
    for (uint32_t step = 1; step <= kEngineStartupStepCount; ++step) {
      // For the job system, with step 2, the row must be false after step 1 and true after step 2
      // and each later one. A record that came too early, came too late or was cleared again would
      // all fail here.
      EXPECT_EQ(watch.seen[step - 1][k], step >= kStepRecords[k].step) << "after step " << step;
    }
  }
}

TEST_F(EngineStartupTest, LoadAndLinkHandlersOfOneKindShareTheBucketNumberInTheirTables) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  for (const uint16_t kind : {uint16_t(0x0474), uint16_t(0x0462), uint16_t(0x044C)}) {
    SCOPED_TRACE(testing::Message() << std::hex << kind);
    const uint32_t bucket = core::ResourceHandlerBucket(kind);
    // Searches the one given bucket directly instead of using the lookup, so an entry placed in
    // another bucket does not count. Free entries have a function of 0 and are passed over
    // whatever their type word says.
    const auto holds = [kind](const core::ResourceHandlerTable& t, uint32_t b) {
      for (const core::ResourceHandlerEntry& e : t.entries[b]) {
        if (e.function != 0 && e.type == kind) return true;
      }
      return false;
    };
    EXPECT_TRUE(holds(Registry().load_handlers, bucket));
    EXPECT_TRUE(holds(Registry().acquire_handlers, bucket));
    // The tables share the bucket number but not their contents: the same kind must lead to a
    // different routine in each.
    EXPECT_NE(core::ResourceLoadHandlerFind(registry_, kind), core::ResourceAcquireHandlerFind(registry_, kind));
  }
}

TEST_F(EngineStartupTest, TheSequenceTypesRunTheirCreationAndRefreshRoutines) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  const struct {
    uint16_t type;
    uint32_t load, refresh;
  } cases[] = {
      {0x0474, TARN_GUEST_ADDRESS(AnimSequenceLoad), TARN_GUEST_ADDRESS(AnimSequenceRefresh)},
      {0x0462, TARN_GUEST_ADDRESS(AnimSequenceSetLoad), TARN_GUEST_ADDRESS(AnimSequenceSetRefresh)},
      {0x044C, TARN_GUEST_ADDRESS(AnimSetLoad), TARN_GUEST_ADDRESS(AnimSetRefresh)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type);
    EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, c.type), c.load);
    // The refresh routine is the one kept in the acquire table, so it is found by the acquire
    // lookup and not by the load lookup.
    EXPECT_EQ(core::ResourceAcquireHandlerFind(registry_, c.type), c.refresh);
  }
}

TEST_F(EngineStartupTest, TheSlotTableStartsWithZeroedSlotsOnOneFreeList) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  const uint32_t table = *physics::g_slot_table;
  ASSERT_NE(table, 0u);
  const physics::SlotTable& t = At<physics::SlotTable>(table);
  for (uint32_t i = 0; i < physics::kSlotCount; ++i) {
    SCOPED_TRACE(i);
    const physics::TubeInstance& s = t.slots[i];
    EXPECT_EQ(s.start_chain_id, physics::kTubeNoChain);
    // The links are slot indexes, not addresses. Slot 0 has next 1 and kSlotNoPrevious, slot 1 has
    // previous 0, and the last slot's next is kSlotListEnd.
    EXPECT_EQ(s.next, i + 1 < physics::kSlotCount ? i + 1 : physics::kSlotListEnd);
    EXPECT_EQ(s.previous, i == 0 ? physics::kSlotNoPrevious : i - 1);
    EXPECT_EQ(s.point_count, 0u);
    EXPECT_EQ(s.owner, 0u);
    EXPECT_EQ(s.render_object, 0u);
  }
  // Index 0 is a real slot here, the first free one. An empty list is marked by kSlotListEnd, as
  // the used list's head shows.
  EXPECT_EQ(t.free_head, 0u);
  EXPECT_EQ(t.used_head, physics::kSlotListEnd);
  EXPECT_EQ(t.chain_count, 0u);
  EXPECT_EQ(t.started, 0u);
  uint32_t steps = 0;
  // Follows the free list from slot 0 and counts its slots. The bound on steps ends the walk if
  // the links form a ring: the count then stops at kSlotCount + 1 and fails the check below, while
  // a list cut short gives too few.
  for (uint32_t i = 0; i != physics::kSlotListEnd && steps <= physics::kSlotCount; i = t.slots[i].next) ++steps;
  EXPECT_EQ(steps, physics::kSlotCount);
}

TEST_F(EngineStartupTest, ThePathRequestQueueStartsEmptyAndTakesRequestsUpToItsSlots) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  const uint32_t queue = *areas::g_path_request_queue;
  ASSERT_NE(queue, 0u);
  // A reference into guest memory, so the checks after the adds see the queue as it is then.
  const areas::PathRequestQueue& q = At<areas::PathRequestQueue>(queue);
  EXPECT_EQ(q.request_count, 0u);
  EXPECT_EQ(q.refresh_count, 0u);
  EXPECT_EQ(q.stop, 0);
  const uint32_t agent = areas::AreaAgentCreate();
  ASSERT_NE(agent, 0u);
  const math::Vec3 start{1.0f, 2.0f, 0.0f}, goal{5.0f, 6.0f, 0.0f};
  // The same agent asks each time with the same points, and each request still takes a slot of its
  // own: repeats are not merged, so the count reaches kPathRequestSlots.
  for (uint32_t i = 0; i < areas::kPathRequestSlots; ++i) {
    ASSERT_TRUE(areas::PathRequestQueueAdd(agent, start, goal, 3, 0.5f)) << "request " << i;
  }
  EXPECT_EQ(At<areas::AreaAgent>(agent).route_status, uint32_t(areas::kRouteSearching));
  EXPECT_EQ(q.request_count, areas::kPathRequestSlots);
  EXPECT_EQ(q.requests[0].agent, agent);
  EXPECT_EQ(float(q.requests[0].goal.y), 6.0f);
  EXPECT_FALSE(areas::PathRequestQueueAdd(agent, start, goal, 3, 0.5f)) << "past the slots";
  // The refused request also resets the agent's status from searching to none, although the queue
  // had accepted its earlier requests. A caller that sees the add fail therefore finds the agent
  // no longer marked as waiting.
  EXPECT_EQ(At<areas::AreaAgent>(agent).route_status, uint32_t(areas::kRouteNone));
}

// The frame's table: thread, flags, dependencies, colour, profiled.
struct ExpectedJob {
  uint8_t thread;
  uint16_t flags;
  // Indexes of jobs in this table. The job record itself holds the mutexes of those jobs instead,
  // so the test translates each index before comparing.
  std::vector<uint32_t> dependencies;
  uint32_t colour;
  uint8_t profiled;
};
// The position is the job's index, three to a row, so the fourth row starts with job 9, the one
// profiled job. A job inserted in the middle shifts the later indexes, and the dependency lists
// must follow. A dependency may point forward: job 21 waits for job 38.
const std::vector<ExpectedJob> kExpectedTable = {
    {0, 1, {}, 0xFF808000, 0},        {0, 0, {}, 0xFF800000, 0},        {0, 0, {}, 0xFFC06000, 0},
    {0, 0, {}, 0xFFC06000, 0},        {1, 0, {2}, 0xFFC06000, 0},       {0, 0, {4}, 0xFFC06000, 0},
    {4, 0, {5}, 0xFF008000, 0},       {4, 0, {}, 0xFF008000, 0},        {4, 0, {}, 0xFF0000FF, 0},
    {4, 0, {}, 0xFF000080, 1},        {5, 0, {8}, 0xFF804000, 0},       {2, 0, {1}, 0xFF800000, 0},
    {0, 1, {11}, 0xFF808080, 0},      {0, 1, {}, 0xFF804000, 0},        {1, 1, {13}, 0xFF804000, 0},
    {2, 1, {5}, 0xFF008000, 0},       {0, 1, {15}, 0xFF008000, 0},      {0, 1, {}, 0xFF800000, 0},
    {2, 1, {}, 0xFF000080, 0},        {2, 0, {}, 0xFFFFFF00, 0},        {2, 0, {16}, 0xFF800000, 0},
    {2, 0, {38}, 0xFF808080, 0},      {3, 0, {20, 38}, 0xFF808080, 0},  {2, 0, {22}, 0xFF808080, 0},
    {2, 0, {}, 0xFF808080, 0},        {2, 1, {17, 38}, 0xFFC0C0C0, 0},      {2, 1, {}, 0xFF804000, 0},
    {0, 0, {}, 0xFF800080, 0},        {0, 0, {}, 0xFFC0C0C0, 0},        {0, 0, {7}, 0xFFC06000, 0},
    {0, 0, {}, 0xFFC06000, 0},        {1, 0, {29}, 0xFFC06000, 0},      {0, 0, {31}, 0xFFC06000, 0},
    {0, 0, {}, 0xFF800080, 0},        {0, 0, {31}, 0xFFC06000, 0},      {0, 0, {}, 0xFF000080, 0},
    {0, 0, {}, 0xFF00FF00, 0},        {4, 0, {36, 38}, 0xFF00FF00, 0},  {0, 0, {19, 36, 10}, 0xFF800000, 0},
    {0, 0, {9, 10}, 0xFF000080, 0},   {0, 0, {}, 0xFF808000, 0},        {4, 1, {40}, 0xFFFF8000, 0},
    {0, 0, {}, 0xFFFFFF00, 0},        {0, 3, {}, 0xFF808000, 0},        {0, 1, {}, 0xFF808000, 0},
};

TEST_F(EngineStartupTest, TheJobTableHoldsTheFrameWithAMutexForEveryJob) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  const JobQueue& q = At<JobQueue>(orvix::load_shared_be(*g_job_system));
  ASSERT_EQ(q.job_count, kFrameJobCount);
  // Both sizes are settled before the loop, which uses one index for the queue and for the
  // expected table.
  ASSERT_EQ(kExpectedTable.size(), kFrameJobCount);
  std::set<uint32_t> mutexes;
  for (uint32_t i = 0; i < kFrameJobCount; ++i) {
    SCOPED_TRACE(i);
    const JobRecord& job = q.jobs[i];
    const ExpectedJob& expected = kExpectedTable[i];
    EXPECT_EQ(job.thread, expected.thread);
    EXPECT_EQ(job.flags, expected.flags);
    EXPECT_EQ(job.colour, expected.colour);
    EXPECT_EQ(job.profiled, expected.profiled);
    EXPECT_NE(job.function, 0u);
    EXPECT_NE(q.job_mutex[i], 0u);
    mutexes.insert(q.job_mutex[i]);
    // An assertion, because the loop below indexes the expected list up to the record's own count.
    ASSERT_EQ(job.dependency_count, expected.dependencies.size());
    for (uint32_t d = 0; d < job.dependency_count; ++d) {
      EXPECT_NE(expected.dependencies[d], i) << "no job waits for itself (the present waits for the later script job)";
      // Job 4 lists job 2, so its first dependency must equal job_mutex[2]. The order within a
      // list counts as well: job 38 must hold the mutexes of 19, 36 and 10 in that order.
      EXPECT_EQ(job.dependencies[d], q.job_mutex[expected.dependencies[d]]);
    }
  }
  // As many distinct values as jobs means that no two jobs share a mutex. With a shared one,
  // waiting for one job would also mean waiting for another.
  EXPECT_EQ(mutexes.size(), kFrameJobCount);
  // A selection of the routines by index; for the other jobs the loop above asks only for a
  // nonzero function. One routine may serve several jobs, as SyncJob does at 2, 5, 43 and 44.
  const std::pair<uint32_t, uint32_t> routines[] = {
      {0, TARN_GUEST_ADDRESS(FrameStartJob)},   {2, TARN_GUEST_ADDRESS(SyncJob)},
      {5, TARN_GUEST_ADDRESS(SyncJob)},         {8, TARN_GUEST_ADDRESS(PhysicsStepJob)},
      {28, TARN_GUEST_ADDRESS(ViewBandJob)},    {31, TARN_GUEST_ADDRESS(AnimationTickC)},
      {38, TARN_GUEST_ADDRESS(ScriptFrameJob)}, {39, TARN_GUEST_ADDRESS(PhysicsInterfaceJob)},
      {43, TARN_GUEST_ADDRESS(SyncJob)},        {44, TARN_GUEST_ADDRESS(SyncJob)},
  };
  for (const auto& [index, routine] : routines) EXPECT_EQ(q.jobs[index].function, routine) << index;
}

TEST_F(EngineStartupTest, ASecondRegistrationLeavesTheTableAsItIs) {
  test::Watchdog watchdog(60s);
  EngineStartup();
  orvix::test::LogCapture log;
  // Only the registration is repeated, not the whole start-up. It finds the table full, logs one
  // line and adds nothing, so the job count stays at kFrameJobCount.
  FrameJobsRegister();
  EXPECT_EQ(log.Count("the table holds 45 jobs already"), 1u);
  EXPECT_EQ(At<JobQueue>(orvix::load_shared_be(*g_job_system)).job_count, kFrameJobCount);
}

}  // namespace
}  // namespace tarn::app
