// The job functions one at a time on the main thread: their hold bytes (the job system's
// simulation switch, the world's step hold and registration mode, the one-shot skip bytes), the
// clamped frame step, and the records they step (texture slots, deferred textures, the video
// lock, the command list, the merge blocks, the script frame), read back from the calls recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "game/app/engine_frame_jobs.h"
#include "game/app/frame_job_functions.h"
#include "game/sound/sound_frame_process.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/grow_vector.h"
#include "game/app/job_queue.h"
#include "game/app/world_bands.h"
#include "game/app/world_list_entries.h"
#include "game/areas/area_agent.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/table_record.h"
#include "game/app/static_globals.h"
#include "game/characters/engine_setup.h"
#include "game/render/render_frame_arena.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback_records.h"
#include "game/core/game_clock.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/core/movie_threads.h"
#include "game/objects/frame_services.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/frame_step_records.h"
#include "game/render/texture_slot.h"
#include "game/render/resources/texture.h"
#include "game/script/channel_table.h"
#include "game/script/script_runner.h"
#include "game/sound/sound_front_end.h"
#include "tests/game/app/engine_test_support.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/area_layout.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using core::StepOrderEntry;

// Recorded calls keep their arguments as 32-bit words, so a float argument is compared by its bit
// pattern. The comparison is exact: a step that is off by one rounding fails.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Every test starts from a zeroed job queue and a zeroed world. On that queue the simulation
// switch is off, so the simulation jobs run, while the workers and the override are also off, so
// the jobs that wait for them do nothing until a test sets one of the two. Calls the jobs make
// land in calls_, and the tests read them back with Take, TakeNames or Called.
class FrameJobFunctionsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Some tests put their own functions into the hooks. They are reset both here and in TearDown,
    // so none carries over into the next test.
    g_frame_job_hooks = FrameJobHooks{};
    queue_ = Zeroed(sizeof(JobQueue));
    orvix::store_shared_be(*g_job_system, queue_);
    world_ = Zeroed(sizeof(WorldRecord));
    *kCurrentWorld = world_;
    // The physics step is the frame step times this scale, so 1 leaves it unchanged for the tests
    // that do not set a scale of their own.
    Clock().time_scale = 1.0f;
    // The log writes straight into the member calls_. The log installed before is kept, because
    // TearDown has to put it back before this fixture and its vector go away.
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // Done before the base class tears down, so anything recorded from here on no longer reaches
    // calls_.
    core::StepOrderLogInstall(previous_);
    g_frame_job_hooks = FrameJobHooks{};
    orvix::store_shared_be(*g_job_system, 0u);
    EngineTest::TearDown();
  }

  JobQueue& Q() { return At<JobQueue>(queue_); }
  WorldRecord& W() { return At<WorldRecord>(world_); }

  // The calls recorded since the last take, by routine name only.
  std::vector<std::string_view> TakeNames() {
    // Reading empties the log, so a following check sees only the calls made after this one.
    std::vector<std::string_view> names;
    for (const core::StepOrderEntry& call : calls_) names.push_back(call.step);
    calls_.clear();
    return names;
  }
  std::vector<core::StepOrderEntry> Take() { return std::exchange(calls_, {}); }
  // This takes the whole log, not just the name asked for. To ask about several names from one
  // run, take the names once and search that list, since a second Called finds the log already
  // empty.
  bool Called(std::string_view routine) {
    const std::vector<std::string_view> names = TakeNames();
    return std::find(names.begin(), names.end(), routine) != names.end();
  }

  // These are guest addresses, not host pointers. Q() and W() turn them into references, and 0
  // stands for no record.
  uint32_t queue_ = 0;
  uint32_t world_ = 0;
  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

// The limit itself still counts as a normal step and the next float above it does not. NaN
// compares false with everything, so a check written only as "above the limit" would let it
// through into the playback and physics steps; the last case pins the fallback for it.
TEST_F(FrameJobFunctionsTest, TheFrameStepIsTheDeltaUpToTheLimitAndTheFallbackPastItOrForNaN) {
  struct Case {
    float delta;
    float step;
    const char* name;
  };
  const Case cases[] = {
      {1.0f / 60.0f, 1.0f / 60.0f, "a normal frame"},
      {core::kFrameStepLimit, core::kFrameStepLimit, "at the limit"},
      {std::nextafter(core::kFrameStepLimit, 1.0f), float(core::kFrameStepFallback), "just above"},
      {2.0f, float(core::kFrameStepFallback), "a stall"},
      {std::numeric_limits<float>::quiet_NaN(), float(core::kFrameStepFallback), "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock().frame_delta = c.delta;
    // The playback step is stored in a global rather than passed to a call, so it is read from
    // there. The world's lists are empty, and the job records nothing that would disturb the count
    // of physics calls below.
    AnimationPlaybackJob(0);
    EXPECT_EQ(Bits(*characters::g_playback_step), Bits(c.step));
    // The scaled physics step uses the same step.
    Q().simulation_off = 0;
    // With a scale of 2 a normal frame of 1/60 s must reach physics as 1/30 s, and a stall of 2 s
    // as twice the fallback, not as 4 s. The clamp therefore comes before the scale.
    Clock().time_scale = 2.0f;
    PhysicsInterfaceJob(0);
    const std::vector<core::StepOrderEntry> physics = Take();
    ASSERT_EQ(physics.size(), 1u);
    // Doubling a float is exact, so comparing bits is not upset by rounding.
    EXPECT_EQ(physics[0].words[1], Bits(2.0f * c.step));
    Clock().time_scale = 1.0f;
  }
}

// Each job of the simulation side with the hook it reaches when it runs.
struct HeldJob {
  // Every job has this one signature. The tests here pass 0 as its argument.
  uint32_t (*job)(uint32_t);
  std::string_view hook;
};

// Each simulation job is run once with the switch set and once with it clear, and its call must be
// missing the first time and present the second. The second half matters as much as the first:
// without it, a job that never runs at all would pass as held.
TEST_F(FrameJobFunctionsTest, TheSimulationSwitchStopsTheSimulationJobsAndLeavesTheRenderSide) {
  const uint32_t state = Zeroed(sizeof(physics::PhysicsSystem));
  // The physics jobs get a system with a nonzero scene, so a missing call can be put down to the
  // switch and not to an absent scene.
  At<physics::PhysicsSystem>(state).scene = 0x1234;
  *physics::g_physics_system = state;
  characters::PlaybackManagerStartup();
  const HeldJob simulation[] = {
      {PhysicsPrepareJob, "PhysicsFramePrepare"}, {PhysicsResultsJob, "PhysicsSceneFlush"},
      {TripleListJob, "TripleListFrameTick"},     {AnimationTick, "CharacterAnimUpdate"},
      {AnimationTickB, "CharacterUpdatePass"},    {DriverTableJob, "LookupTableDriverStep"},
      {CharacterPassJob, "WorldCharacterPass"},   {ScriptFrameJob, "ScriptObjectsTick"},
      {PhysicsInterfaceJob, "PhysicsFrameStep"},  {PhysicsDriversJob, "TubeTableFrame"},
  };
  const HeldJob render[] = {
      {RenderEngineTickJob, "RenderEngineTick"}, {EffectsAndViewJob, "EffectSpawnQueueStep"},
      {ShapeVertexJob, "ShapeVerticesUpdate"},  {CharacterStepJob, "WorldCharacterStep"},
  };
  for (const uint8_t off : {uint8_t(1), uint8_t(0)}) {
    Q().simulation_off = off;
    // Read again for each setting of the switch. Starting from n, the counter must still be n
    // after the held round and n + 1 after the other, because the script job runs once in each.
    const uint32_t ticks = *script::g_script_tick_counter;
    for (const HeldJob& j : simulation) {
      j.job(0);
      EXPECT_EQ(Called(j.hook), off == 0) << j.hook << " with the switch " << int(off);
    }
    EXPECT_EQ(*script::g_script_tick_counter, ticks + (off == 0 ? 1 : 0));
    // The render jobs are expected in both rounds, so a simulation that stands still goes on being
    // drawn.
    for (const HeldJob& j : render) {
      j.job(0);
      EXPECT_TRUE(Called(j.hook)) << j.hook;
    }
  }
}

// The frame's area step hands every placed object that has an agent to its area update: movers
// standing in the rooms of a layout enter them, and their agents keep where they stand; a placed
// object without an agent is passed over.
TEST_F(FrameJobFunctionsTest, TheAreaStepPutsEveryAgentInTheAreaItStandsIn) {
  tarn::test::AreaLayoutOptions options;
  options.rows = 1;
  options.columns = 2;
  options.obstacles = 3;
  options.link_objects = 0;
  const tarn::test::AreaLayout l = tarn::test::BuildAreaLayout(options);
  ASSERT_FALSE(HasFailure());
  // The vector is pushed to by guest address, so the address of the list is computed from the
  // world's address and the field's offset.
  const uint32_t placed = world_ + uint32_t(offsetof(WorldRecord, placed_list));
  const uint32_t plain = Zeroed(sizeof(objects::GameObject));
  At<objects::GameObject>(plain).type = objects::ObjectTypeBits::kPlaced;
  // The object without an agent goes in first. A walk that stopped at it, instead of passing over
  // it, would leave all the movers behind it without an area.
  ASSERT_TRUE(GrowVectorPushPair(placed, plain, 0));
  for (const tarn::test::LayoutObstacle& o : l.obstacles) ASSERT_TRUE(GrowVectorPushPair(placed, o.object, 0));
  AreaObjectsJob(0);
  for (const tarn::test::LayoutObstacle& o : l.obstacles) {
    const areas::AreaAgent& a = At<areas::AreaAgent>(o.agent);
    EXPECT_EQ(a.current_area, l.rooms[o.room].area_object);
    EXPECT_EQ(float(a.last_position.x), o.x);
    EXPECT_EQ(float(a.last_position.y), o.y);
    const areas::TableRecord& r = At<areas::TableRecord>(l.rooms[o.room].record);
    bool listed = false;
    // The link is checked from both ends: the agent names its area above, and here the room's
    // record must hold the mover among its 4-byte object addresses.
    for (uint32_t i = 0; i < r.object_count; ++i) listed |= At<orvix::be<uint32_t>>(r.objects + 4 * i) == o.object;
    EXPECT_TRUE(listed) << "the room lists its mover";
  }
}

// The hold is a byte of the world, separate from the queue's simulation switch. It also stops
// ShapeVertexJob, which the switch leaves running.
TEST_F(FrameJobFunctionsTest, TheWorldsStepHoldStopsTheWorldSteppingJobs) {
  const uint32_t state = Zeroed(sizeof(physics::PhysicsSystem));
  At<physics::PhysicsSystem>(state).scene = 0x1234;
  *physics::g_physics_system = state;
  *physics::g_object_id_list = physics::IdList{};
  // PhysicsResultsJob is recognised here by its poll and in the switch test by its flush, so the
  // two tests between them cover both calls.
  const HeldJob held[] = {
      {PhysicsPrepareJob, "PhysicsFramePrepare"}, {PhysicsResultsJob, "PhysicsScenePoll"},
      {ShapeVertexJob, "ShapeVerticesUpdate"},    {CharacterPassJob, "WorldCharacterPass"},
      {PhysicsInterfaceJob, "PhysicsFrameStep"},  {PhysicsSceneJobA, "PhysicsWorldStep"},
      {PhysicsStepJob, "PhysicsSimulate"},
  };
  for (const uint8_t hold : {uint8_t(1), uint8_t(0)}) {
    W().step_hold = hold;
    for (const HeldJob& j : held) {
      j.job(0);
      EXPECT_EQ(Called(j.hook), hold == 0) << j.hook << " with the hold " << int(hold);
    }
    // This job is told by the stamp it advances rather than by a recorded call: one pass adds 1,
    // and a held pass leaves the stamp alone.
    const uint16_t passes = physics::g_object_id_list->frame_stamp;
    DrivenObjectJobB(0);
    EXPECT_EQ(physics::g_object_id_list->frame_stamp, passes + (hold == 0 ? 1 : 0));
  }
}

// The physics list pass opens (pass 0, which takes the physics locks) and closes (pass 1) on one
// thread: without a world neither runs, so no frame closes a pass it never opened.
TEST_F(FrameJobFunctionsTest, WithoutAWorldNeitherPhysicsListPassRuns) {
  *kCurrentWorld = 0;
  PhysicsSceneJobA(0);
  PhysicsPrepareJob(0);
  EXPECT_FALSE(Called("PhysicsWorldStep"));
  EXPECT_FALSE(Called("PhysicsFramePrepare"));
  *kCurrentWorld = world_;
}

// The whole log is compared, so the order counts: controllers, movie objects, base layer, top
// layer. A frozen world loses only the base layer's step; polling, movies and the top layer go on.
TEST_F(FrameJobFunctionsTest, AFrozenWorldStepsOnlyTheSecondElementGroupCappedAtTheInterfaceStep) {
  const uint32_t owner = Zeroed(sizeof(render::ElementOwner));
  *render::g_element_owner = owner;
  // Leftover events from an earlier frame. The job must bring the count to 0 even though no event
  // is ever read in this test.
  render::g_record_list16->count = 7;
  // A delta of 0.08 s lies above the interface cap, so both groups must be given the cap instead
  // of the delta.
  Clock().frame_delta = 0.08f;
  const core::StepOrderEntry poll{"InterfaceControllerPoll", {0, 0, 0}};
  const core::StepOrderEntry movie{"MovieObjectsStep", {0, 0, 0}};
  // The groups are the owner's base and top draw layers.
  const uint32_t base = owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer));
  const uint32_t top = owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer));
  const core::StepOrderEntry first{"ElementGroupStep", {base, Bits(kInterfaceStepCap), 0}};
  const core::StepOrderEntry second{"ElementGroupStep", {top, Bits(kInterfaceStepCap), 0}};
  InterfaceStepJob(0);
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{poll, movie, first, second}));
  EXPECT_EQ(render::g_record_list16->count, 0u);
  W().registration_mode = 1;
  InterfaceStepJob(0);
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{poll, movie, second}));
}

// The controllers are polled into an empty event queue, so that the frame's key events are the
// only ones the natives read; a frozen world is polled too.
TEST_F(FrameJobFunctionsTest, TheInterfaceJobPollsTheControllersIntoTheEmptiedEventQueue) {
  // Static because the hook is a lambda without captures, which can reach a static variable but
  // not a local one. The start value ~0u tells a hook that never ran from one that saw an empty
  // queue.
  static uint32_t seen_count = ~0u;
  // The count has to be read at the moment of the poll. Read after the job, it could not show
  // whether the queue was emptied before the poll or after it, and emptying it afterwards would
  // lose the events just polled.
  g_frame_job_hooks.interface_controller_poll = [] { seen_count = render::g_record_list16->count; };
  for (const uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    W().registration_mode = mode;
    // Stale events are put back for each mode, since the previous round has already emptied the
    // queue.
    render::g_record_list16->count = 5;
    seen_count = ~0u;
    InterfaceStepJob(0);
    EXPECT_EQ(seen_count, 0u);
  }
  W().registration_mode = 0;
}

TEST_F(FrameJobFunctionsTest, RegistrationModeStopsTheViewBandJob) {
  W().registration_mode = 1;
  // A mark that a rebuild of the viewer records would overwrite; finding 5 again shows that the
  // job left early.
  W().viewers[0].range = 5.0f;
  ViewBandJob(0);
  EXPECT_EQ(W().viewers[0].range, 5.0f) << "the viewer records are not rebuilt";
}

// A one-shot skip byte with its job and the call that shows the job ran.
struct SkipCase {
  // A pointer to member lets one loop set a different byte of the same skip record for each job.
  uint8_t FrameJobSkips::*byte;
  uint32_t (*job)(uint32_t);
  std::string_view hook;
};

TEST_F(FrameJobFunctionsTest, AOneShotSkipByteSkipsItsJobForExactlyOneFrame) {
  // The queue has no workers, so without the override these jobs would do nothing, and the second
  // run of each case would fail.
  Q().threaded_jobs_override = 1;
  *render::g_cell_draw_manager = Zeroed(sizeof(render::CellDrawManager));
  const uint32_t display = Zeroed(sizeof(render::DisplayObject));
  *render::g_display_object = display;
  const SkipCase cases[] = {
      {&FrameJobSkips::node_generation, NodeGenerationJob, "WorldNodePass"},
      {&FrameJobSkips::character_render, CharacterRenderJob, "WorldRenderSnapshot"},
      {&FrameJobSkips::render_resource, RenderResourceJob, "RenderResourceStep"},
      {&FrameJobSkips::render_present, RenderPresentJob, "WorldPostPresentPass"},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.hook);
    (*g_frame_job_skips).*c.byte = 1;
    c.job(0);
    // No call at all is allowed here, which is stricter than the absence of the one hook: a
    // skipped job must not do part of its work.
    EXPECT_EQ(TakeNames(), std::vector<std::string_view>{});
    // The job clears its own byte while it skips. A byte left set would hold the job for every
    // later frame.
    EXPECT_EQ((*g_frame_job_skips).*c.byte, 0);
    c.job(0);
    EXPECT_TRUE(Called(c.hook));
  }
  // This job is followed by a counter it resets. The skipped run leaves the 5 in place, and the
  // next run brings it to 0.
  g_display_frame_counters->counters[0] = 5;
  g_frame_job_skips->list_rebuild = 1;
  ListRebuildJob(0);
  EXPECT_EQ(g_display_frame_counters->counters[0], 5u);
  ListRebuildJob(0);
  EXPECT_EQ(g_display_frame_counters->counters[0], 0u);

  *g_overlay_fade_skip = 1;
  // The overlay's skip byte is a global of its own, outside the skip record, but it follows the
  // same rule of one skipped run and then a normal one.
  OverlayFadeJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{});
  OverlayFadeJob(0);
  EXPECT_TRUE(Called("GameObjectsFrameRelease"));
}

// Either flag is enough to let these jobs run: this test sets only workers_enabled, while others
// set only the override. With neither, the pending count of 3 must stay, so the work is kept for
// later and not dropped.
TEST_F(FrameJobFunctionsTest, RenderSideJobsWaitForTheWorkersOrTheOverride) {
  const uint32_t manager = Zeroed(sizeof(render::CellDrawManager));
  At<render::CellDrawManager>(manager).pending.count = 3;
  *render::g_cell_draw_manager = manager;
  RenderResourceJob(0);
  NodeGenerationJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{});
  EXPECT_EQ(At<render::CellDrawManager>(manager).pending.count, 3u);
  Q().workers_enabled = 1;
  RenderResourceJob(0);
  EXPECT_TRUE(Called("RenderResourceStep"));
  EXPECT_EQ(At<render::CellDrawManager>(manager).pending.count, 0u) << "the cell slots' step ran";
}

TEST_F(FrameJobFunctionsTest, NodeGenerationAdvancesTheArenaTagAndResetsBothPools) {
  Q().threaded_jobs_override = 1;
  const uint32_t arena = Zeroed(sizeof(render::RenderFrameArena));
  // The low bits are filled as well. The cursor must come out as exactly 0 after the first run, so
  // they have to be cleared along with the wrapped tag.
  At<render::RenderFrameArena>(arena).cursor = 0x7FF12345;  // the tag wraps to 0
  // Zeroed memory would name slot 0, which this arena was never given, so a slot of its own is
  // taken from the allocator.
  At<render::RenderFrameArena>(arena).thread_slot = orvix::console::KeTlsAlloc();
  *render::g_render_frame_arena = arena;
  g_frame_job_hooks.node_pool_rebuild = [](uint32_t, uint32_t size) { return size + 1; };
  NodeGenerationJob(0);
  const render::RenderFrameArena& a = At<render::RenderFrameArena>(arena);
  EXPECT_EQ(a.cursor, 0u);
  EXPECT_EQ(a.generation, 0u);
  NodeGenerationJob(0);
  // From 0 the second run moves on by exactly one generation step, with nothing in the low bits,
  // so each generation starts again at the beginning of the arena.
  EXPECT_EQ(a.cursor, render::kArenaGenerationStep);
  EXPECT_EQ(a.generation, render::kArenaGenerationStep);
  // The order must match kNodePools: pool 0 fills the light index and pool 1 the object list.
  const render::FrameArenaList* lists[2] = {&a.light_index, &a.object_list};
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(lists[p]->count, 0u);
    EXPECT_EQ(lists[p]->capacity, kNodePools[p].limit);
    EXPECT_EQ(lists[p]->data, kNodePools[p].rebuild_size + 1);
  }
}

TEST_F(FrameJobFunctionsTest, ThePresentJobForgetsTheSnapshotsOfTheObjectsItDrew) {
  Q().threaded_jobs_override = 1;
  *render::g_display_object = Zeroed(sizeof(render::DisplayObject));
  const uint32_t arena = Zeroed(sizeof(render::RenderFrameArena));
  render::RenderFrameArena& a = At<render::RenderFrameArena>(arena);
  a.thread_slot = orvix::console::KeTlsAlloc();
  const uint32_t drawn = Zeroed(sizeof(objects::GameObject)), later = Zeroed(sizeof(objects::GameObject));
  At<objects::GameObject>(drawn).arena_handle = 0x00300040;
  At<objects::GameObject>(later).arena_handle = 0x00300080;
  const uint32_t list = Zeroed(3 * 4);
  At<orvix::be<uint32_t>>(list) = drawn;
  At<orvix::be<uint32_t>>(list + 8) = later;  // past the count
  // The count is 2 and the capacity 3. Entry 0 is the drawn object, entry 1 stays zero, and entry
  // 2 lies inside the capacity but past the count, so a walk by capacity would wrongly clear its
  // handle.
  a.object_list = {2, 3, list};
  *render::g_render_frame_arena = arena;
  RenderPresentJob(0);
  EXPECT_EQ(At<objects::GameObject>(drawn).arena_handle, render::kNoArenaHandle);
  EXPECT_EQ(At<objects::GameObject>(later).arena_handle, 0x00300080u) << "only the listed objects";
  *render::g_render_frame_arena = 0;
}

TEST_F(FrameJobFunctionsTest, TheVideoJobWalksTheMovieListUnlessAnotherThreadHoldsIt) {
  // Movie list nodes without a movie yet (the pass draws nothing for them), from the context's head.
  const uint32_t context = Zeroed(sizeof(core::MovieThreadContext));
  const uint32_t nodes[] = {Zeroed(sizeof(core::MovieSlot)), Zeroed(sizeof(core::MovieSlot))};
  At<core::MovieThreadContext>(context).slots = nodes[0];
  At<core::MovieSlot>(nodes[0]).next = nodes[1];
  VideoTextureJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{}) << "nothing without the movie context";
  *core::g_movie_context = context;
  core::MovieLocksStaticInit();
  orvix::console::GuestCriticalSection& lock = *core::g_movie_list_lock;
  // Held by another thread: one entry of a thread that is not this one.
  lock.lock_count = 0;
  lock.recursion_count = 1;
  // The owner has to differ from the calling thread. A critical section lets its owner enter
  // again, so with the main thread's own id the job would get in and walk the list.
  lock.owning_thread = kMainThreadId + 1;
  VideoTextureJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{});
  // A lock count of -1 is the free state of a critical section, which is also what the later
  // checks look for once the job has left.
  lock.lock_count = -1;
  lock.recursion_count = 0;
  lock.owning_thread = 0;
  VideoTextureJob(0);
  // One call for each node in list order, starting from the context's head; the zero next of the
  // second node ends the walk.
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{{"RenderVideoToTexture", {nodes[0], 0, 0}},
                                               {"RenderVideoToTexture", {nodes[1], 0, 0}}}));
  EXPECT_EQ(lock.lock_count, -1) << "the list's lock is given back";

  // A list that loops back on itself is walked only so far.
  At<core::MovieSlot>(nodes[1]).next = nodes[0];
  orvix::test::LogCapture log;
  VideoTextureJob(0);
  // The nodes now point at each other, so only the limit ends the walk. It is reported once, and
  // the lock must be given back on this path too, or the list would stay closed to other threads.
  EXPECT_EQ(TakeNames().size(), kMovieListWalkLimit);
  EXPECT_EQ(log.Count("runs past"), 1u);
  EXPECT_EQ(lock.lock_count, -1);
  *core::g_movie_context = 0;
}

// The rule is strict: a pair goes when the frame number is greater than its stamp plus 3. At frame
// 9 the stamp 6 gives 9 and stays; at frame 10 it goes, while stamp 7 gives 10 and stays; at frame
// 12 both 7 and 8 are past.
TEST_F(FrameJobFunctionsTest, ADeferredTextureIsDroppedOnceTheFrameNumberPassesItsStampPlusThree) {
  const uint32_t engine = Zeroed(sizeof(render::RenderEngine));
  render::RenderEngine& e = At<render::RenderEngine>(engine);
  const uint32_t pairs = Zeroed(3 * sizeof(render::DeferredTexture));
  const uint32_t stamps[] = {7, 6, 8};
  uint32_t textures[3];
  for (uint32_t i = 0; i < 3; ++i) {
    textures[i] = core::NewLockedZeroed(sizeof(render::TextureRecord));
    // Two references, so that the drop takes the count to 1 and the record can still be read
    // afterwards. With a single reference it would be the last one.
    At<render::TextureRecord>(textures[i]).ref_count = 2;
    // A pair takes 8 bytes: the texture's address, then its stamp.
    At<render::DeferredTexture>(pairs + 8 * i) = {textures[i], stamps[i]};
  }
  e.deferred = pairs;
  e.deferred_capacity = 3;
  e.deferred_count = 3;
  *render::g_render_engine = engine;
  for (const uint32_t frame : {9u, 10u}) {
    e.frame_number = frame;
    DeferredTextureJob(0);
  }
  EXPECT_EQ(e.deferred_count, 2u) << "only the pair of frame 6 is past at frame 10";
  // The pair that goes first is the middle one, so the queue has to close a gap and still keep the
  // pairs on both sides of it.
  EXPECT_EQ(At<render::TextureRecord>(textures[1]).ref_count, 1u);
  e.frame_number = 12;
  DeferredTextureJob(0);
  EXPECT_EQ(e.deferred_count, 0u);
  for (uint32_t t : textures) EXPECT_EQ(At<render::TextureRecord>(t).ref_count, t == textures[1] ? 1u : 1u);
}

TEST_F(FrameJobFunctionsTest, TheSlotFlushRefreshesEachQueuedEntryAndSkipsIndexesPastTheTable) {
  const uint32_t table = Zeroed(sizeof(render::TextureSlotTable));
  render::TextureSlotTable& t = At<render::TextureSlotTable>(table);
  *render::g_texture_slot_table = table;
  TextureSlotFlushJob(0);
  EXPECT_EQ(t.request_count, 0u) << "an empty queue only stores its count";

  t.entries[2].texture = 0x1234;  // no registry: the id cannot be acquired again
  // The bad index comes before the good one. Entry 2 is refreshed only if the flush logs 2049 and
  // carries on, instead of giving up on the rest of the queue.
  t.requests[0] = 2049;
  t.requests[1] = 2;
  t.request_count = 2;
  orvix::test::LogCapture log;
  TextureSlotFlushJob(0);
  EXPECT_EQ(log.Count("entry 2049 is past the table of 2048"), 1u);
  EXPECT_EQ(t.entries[2].texture, 0u);
  EXPECT_TRUE(render::SlotEntryBit(t.loaded, 2)) << "with no deferred call the entry is ready at once";
  EXPECT_EQ(t.request_count, 0u);
  *render::g_texture_slot_table = 0;
}

TEST_F(FrameJobFunctionsTest, ThePhysicsStepFlipsTheCommandListUnlessItIsBusy) {
  const uint32_t list = Zeroed(sizeof(physics::PhysicsCommandList));
  *physics::g_physics_command_list = list;
  physics::PhysicsCommandList& l = At<physics::PhysicsCommandList>(list);
  l.recording = 0;
  PhysicsStepJob(0);
  // The value that recording held on entry is saved before it changes: 0 here, and 1 on the next
  // run.
  EXPECT_EQ(l.saved_recording, 0);
  EXPECT_EQ(l.recording, 1);
  l.busy = 1;
  PhysicsStepJob(0);
  EXPECT_EQ(l.saved_recording, 1);
  EXPECT_EQ(l.recording, 0);
  // Drops whatever the two steps above recorded, so that the empty log below speaks only for the
  // interface and streaming jobs.
  TakeNames();
  PhysicsInterfaceJob(0);
  StreamingJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{}) << "a busy list holds the physics and streaming jobs";
}

// The block's records belong at its first index and up: 2, 3 and 4. The table holds four, so 2 and
// 3 are stored and 4 is left out.
TEST_F(FrameJobFunctionsTest, BlockMergeCopiesRecordsToTheirIndexesWithinTheTable) {
  // The size of a merge block depends on its capacity, so it is allocated by MergeBlockBytes and
  // the capacity is then written into it.
  const uint32_t table = Zeroed(characters::MergeBlockBytes(4));
  At<characters::MergeBlock>(table).capacity = 4;
  At<characters::MergeBlock>(table).count = 1;
  const uint32_t block = Zeroed(characters::MergeBlockBytes(3));
  characters::MergeBlock& b = At<characters::MergeBlock>(block);
  b.capacity = 3;
  b.count = 3;
  b.first = 2;
  for (uint16_t k = 0; k < 3; ++k) {
    b.records[k].words[0] = uint16_t(100 + k);
    // Links inside a block count from the block's own start. On merging, first is added to them,
    // so links 0 and 1 become 2 and 3 and still point at the same records.
    b.records[k].link = k;
  }
  BlockMerge(table, block);
  const characters::MergeBlock& t = At<characters::MergeBlock>(table);
  EXPECT_EQ(t.records[2].words[0], 100u);
  EXPECT_EQ(t.records[2].link, 2u);
  EXPECT_EQ(t.records[3].words[0], 101u);
  EXPECT_EQ(t.records[3].link, 3u);
  // The count is the end of the stored range, 2 + 2 = 4, not the old count plus the two records,
  // which would give 3. Index 1 is covered by it although nothing was written there.
  EXPECT_EQ(t.count, 4u) << "the record for index 4 has no place and is not counted";
}

TEST_F(FrameJobFunctionsTest, TheFrameStartRunsARequestedWorldUpdateOnce) {
  W().update_request = 1;
  W().update_argument = 2;
  const uint32_t frames = Clock().frame_counter;
  FrameStartJob(0);
  EXPECT_EQ(Clock().frame_counter, frames + 1);
  // The reset ran with the world's reset mode: the physics world restarted once.
  const std::vector<core::StepOrderEntry> calls = Take();
  // Other calls may be recorded during the update; only the number of physics resets for this
  // world is fixed.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), core::StepOrderEntry{"PhysicsWorldReset", {world_, 1, 0}}), 1);
  EXPECT_EQ(W().update_argument, 2);
  EXPECT_EQ(W().update_request, 0);
  // The first run has cleared the request, so this frame start records no call, although
  // update_argument still holds 2.
  FrameStartJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{});
}

TEST_F(FrameJobFunctionsTest, TheScriptFrameResetsTheChannelDepthsTicksAndStopsThePathWork) {
  const uint32_t queue = Zeroed(sizeof(areas::PathRequestQueue));
  *areas::g_path_request_queue = queue;
  const uint32_t channels = Zeroed(sizeof(script::ChannelTable));
  // Depths left over from an earlier frame. The job sets both to -1, not to 0.
  At<script::ChannelTable>(channels).dispatch_depth = 2;
  At<script::ChannelTable>(channels).broadcast_depth = 3;
  *script::g_channel_table = channels;
  const uint32_t ticks = *script::g_script_tick_counter;
  ScriptFrameJob(0);
  EXPECT_EQ(At<script::ChannelTable>(channels).dispatch_depth, -1);
  EXPECT_EQ(At<script::ChannelTable>(channels).broadcast_depth, -1);
  EXPECT_EQ(*script::g_script_tick_counter, ticks + 1);
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{{"ScriptObjectsTick", {world_, 0, 0}}}));
  // The script frame raises the stop flag and the area list job lowers it again, so path work is
  // held from the one job to the other. If the second did not run, the flag would stay up.
  EXPECT_EQ(At<areas::PathRequestQueue>(queue).stop, 1);
  for (const PhysicsLockRecord& r : g_physics_lock_table->records) EXPECT_EQ(r.timing, 0);
  AreaListJob(0);
  EXPECT_EQ(At<areas::PathRequestQueue>(queue).stop, 0);
  *areas::g_path_request_queue = 0;
  ScriptFrameJob(0);  // no queue: nothing to stop
}

// The second area step is the path-request job: the frame's queued requests run in order (each
// replaces its agent's search, the one left searching), then the queued areas are rebuilt and let
// go, and the queue ends empty.
TEST_F(FrameJobFunctionsTest, TheSecondAreaStepRunsTheQueuedRequestsAndRefreshes) {
  tarn::test::AreaLayoutOptions options;
  options.rows = 1;
  options.columns = 2;
  options.obstacles = 1;
  options.link_objects = 0;
  const tarn::test::AreaLayout l = tarn::test::BuildAreaLayout(options);
  ASSERT_FALSE(HasFailure());
  // The world's area list is built by hand as a plain array of area addresses, one for each room
  // of the layout.
  const uint32_t list = Zeroed(4 * uint32_t(l.rooms.size()));
  for (uint32_t i = 0; i < l.rooms.size(); ++i) At<orvix::be<uint32_t>>(list + 4 * i) = l.rooms[i].area_object;
  W().area_list.data = list;
  W().area_list.capacity = uint32_t(l.rooms.size());
  W().area_list.count = uint32_t(l.rooms.size());
  areas::PathRequestQueueCreate();
  const uint32_t queue = *areas::g_path_request_queue;
  ASSERT_NE(queue, 0u);
  const tarn::test::LayoutObstacle& o = l.obstacles[0];
  // Making the obstacle active is what queues its room for a rebuild, as the check on queued
  // confirms before the job runs.
  ASSERT_EQ(areas::AreaAgentSetActive(o.agent, o.object, 1, 0, areas::kAgentAnyAreaKind), o.object);
  const uint32_t room = l.rooms[o.room].record;
  ASSERT_EQ(At<areas::TableRecord>(room).queued, 1) << "the obstacle's room waits for its rebuild";
  const uint32_t mover = areas::AreaAgentCreate();
  const tarn::test::LayoutPoint a = l.FreePoint(0), b = l.FreePoint(1);
  // The point called nowhere is far away from the layout, so the two requests below lead to
  // different results and the final state tells which of them ran last.
  const math::Vec3 start{a.x, a.y, 0.0f}, goal{b.x, b.y, 0.0f}, nowhere{1.0e4f, 1.0e4f, 0.0f};
  ASSERT_TRUE(areas::PathRequestQueueAdd(mover, start, nowhere, 0, 0.0f));
  ASSERT_TRUE(areas::PathRequestQueueAdd(mover, start, goal, 0, 0.0f));
  // Raised as the script frame leaves it. The job has to do its work in spite of the flag and
  // lower it.
  At<areas::PathRequestQueue>(queue).stop = 1;
  AreaListJob(0);
  const areas::PathRequestQueue& q = At<areas::PathRequestQueue>(queue);
  EXPECT_EQ(q.request_count, 0u);
  EXPECT_EQ(q.refresh_count, 0u);
  EXPECT_EQ(q.stop, 0);
  EXPECT_EQ(At<areas::AreaAgent>(mover).route_status, uint32_t(areas::kRouteSearching)) << "the later request";
  EXPECT_NE(At<areas::AreaAgent>(mover).search, 0u);
  EXPECT_EQ(At<areas::TableRecord>(room).queued, 0);
  // The old record leads on to another one once the room has been rebuilt, so following it must
  // end at a different address.
  EXPECT_NE(areas::ForwardOrSelf(room), room) << "rebuilt with the obstacle's footprint";
  *areas::g_path_request_queue = 0;
}

// Fills the world's per-kind list with the words (a word with bit 0 set is a vacated entry).
void FillKindList(WorldRecord& w, uint32_t list, uint32_t data, const std::vector<uint32_t>& words) {
  // The caller provides data with room for 4 bytes per word. The count includes the vacated
  // entries, so whoever walks the list has to skip them by their low bit.
  WorldListRecord& l = w.kind_lists[list];
  for (uint32_t i = 0; i < words.size(); ++i) core::GuestRef<orvix::be<uint32_t>>(data + 4 * i) = words[i];
  l.data = data;
  l.capacity = uint32_t(words.size());
  l.count = uint32_t(words.size());
}

TEST_F(FrameJobFunctionsTest, PlaybackAndSoundStepTheLiveEntriesOfTheirListsInOrder) {
  // 0x1101 has bit 0 set and is passed over, so 0x1000 and 0x2000 are the two characters stepped,
  // in that order.
  FillKindList(W(), kKindListCharacters, Zeroed(12), {0x1000, 0x1101, 0x2000});
  // Sound objects of the emitter update, inactive: it leaves them as they are.
  const uint32_t tagged = Zeroed(sizeof(objects::GameObject)), emitter = Zeroed(sizeof(objects::GameObject));
  FillKindList(W(), kKindListSound, Zeroed(8), {tagged | kWorldListTag, emitter});
  const uint32_t manager = Zeroed(sizeof(characters::NodeOrientSet));
  // Counts left from the frame before; the job must bring both to 0 even though the two passes
  // record nothing into them here.
  At<characters::NodeOrientSet>(manager).character_count = 3;
  At<characters::NodeOrientSet>(manager).request_count = 4;
  *characters::g_node_orient_set = manager;
  *characters::g_playback_frame = 255;
  // The world's step hold does not stop this job: both passes are still expected.
  W().step_hold = 1;
  AnimationPlaybackJob(0);
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{{"NodeOrientPass", {manager, 0x1000, 1}},
                                               {"NodeOrientPass", {manager, 0x2000, 1}}}));
  EXPECT_EQ(At<characters::NodeOrientSet>(manager).character_count, 0u);
  EXPECT_EQ(At<characters::NodeOrientSet>(manager).request_count, 0u);
  EXPECT_EQ(*characters::g_playback_frame, 0) << "the frame byte wraps";

  // A disabled manager: the front end's step only counts the frame.
  sound::SoundLockStaticInit();
  const uint32_t sound_manager = Zeroed(sizeof(sound::SoundManager));
  *sound::g_sound_manager = sound_manager;
  // Read before both runs of the sound job. The total may rise by only 1, so the run without a
  // listener record must not count a frame.
  const uint32_t frames = *sound::g_sound_frame_counter;
  SoundEmitterJob(0);
  EXPECT_EQ(TakeNames(), std::vector<std::string_view>{}) << "nothing without the listener record";
  *sound::g_sound_listener_record = 0x6000;
  Clock().frame_delta = 0.02f;
  SoundEmitterJob(0);
  // The tagged entry is passed over, the live emitter is stepped with the frame's 0.02 s, and the
  // front end follows once after the objects.
  EXPECT_EQ(Take(), (std::vector<core::StepOrderEntry>{{"SoundObjectStep", {emitter, Bits(0.02f), 0}},
                                               {"SoundFrontEndStep", {sound_manager, 1, 0}}}));
  EXPECT_EQ(*sound::g_sound_frame_counter, frames + 1) << "the step is the front end's";
  *sound::g_sound_manager = 0;
}

TEST_F(FrameJobFunctionsTest, TheInterfaceJobSamplesTheFrozenStateBeforeTheMovieStep) {
  *render::g_element_owner = Zeroed(sizeof(render::ElementOwner));
  // The hook cannot capture the fixture, so the world's address is handed to it through a static
  // variable.
  static uint32_t world = 0;
  world = world_;
  g_frame_job_hooks.movie_objects_step = [] {
    core::GuestRef<WorldRecord>(world).registration_mode = 1;
  };
  // Counts only the group steps that carry 1/60 s, so a step with another length would show up as
  // a missing one.
  const auto group_steps = [this] {
    return std::count_if(calls_.begin(), calls_.end(), [](const core::StepOrderEntry& c) {
      return c.step == "ElementGroupStep" && c.words[1] == Bits(1.0f / 60.0f);
    });
  };
  InterfaceStepJob(0);
  // The movie step freezes the world halfway through the job. Both groups are still stepped, which
  // shows the state was read beforehand; read afterwards, it would already give 1 here.
  EXPECT_EQ(group_steps(), 2) << "the freeze the movie step asks for holds from the next frame";
  // Without this the next count would include the two steps of the first frame.
  calls_.clear();
  InterfaceStepJob(0);
  EXPECT_EQ(group_steps(), 1);
}

}  // namespace
}  // namespace tarn::app
