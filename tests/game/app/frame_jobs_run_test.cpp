// Frames of the registered table through JobRunMain, read back from the threads' timelines: every
// job on its thread, each thread in table order, every dependency ended before its dependent
// started; restricted frames run exactly the jobs flagged for them. The frames run on a world
// whose lists the world jobs walk on their own threads, and whose one view the view band job and
// the camera projection job walk on theirs (under ThreadSanitizer, their shared fields are checked).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/engine_startup.h"
#include "game/app/hud_passes.h"
#include "game/app/map_tree.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/frame_jobs.h"
#include "game/app/job_queue.h"
#include "game/app/world_create.h"
#include "game/app/world.h"
#include "game/app/world_bands.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lists.h"
#include "game/app/world_views.h"
#include "game/areas/area_agent.h"
#include "game/areas/query_record.h"
#include "game/characters/character_side_record.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/render_snapshot.h"
#include "game/render/render_frame_arena.h"
#include "game/core/heap.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/renderer.h"
#include "game/render/texture_residency.h"
#include "game/render/view_record.h"
#include "tests/game/app/engine_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using namespace std::chrono_literals;

std::atomic<uint32_t> g_physics_steps{0};
void CountPhysicsStep(uint32_t, float) { g_physics_steps.fetch_add(1); }

struct JobRun {
  uint32_t thread;
  int32_t queued;
  int32_t start;
  int32_t end;
};

class FrameJobsRunTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    controller_ = Zeroed(sizeof(WorldController));
    *kWorldController = controller_;
    g_frame_job_hooks = FrameJobHooks{};
    g_frame_job_hooks.physics_frame_step = CountPhysicsStep;
    g_frame_job_hooks.world_render_snapshot = characters::RenderSnapshotBuild;
    g_physics_steps = 0;
    EngineStartup();
    queue_ = orvix::load_shared_be(*g_job_system);
    ASSERT_NE(queue_, 0u);
    const uint32_t world = WorldCreate(1);
    ASSERT_NE(world, 0u);
    world_ = world;
    *kCurrentWorld = world;
    // Placed objects in the band sets and the per-kind lists, for the world jobs to walk.
    for (uint32_t i = 0; i < kObjectCount; ++i) {
      const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
      ASSERT_NE(object, 0u);
      objects::GameObject& o = At<objects::GameObject>(object);
      o.count = 1;
      o.type = objects::ObjectTypeBits::kPlaced | (i % 2 != 0 ? kSoundKindBit : 0u);
      o.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
      math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{float(i), 0.0f, 0.0f});
      o.activity_index = kNoBandIndex;
      o.view_index = kNoBandIndex;
      WorldInsertObject(world, object);
      WorldAddObjectToLists(world, object);
    }
    const uint32_t view = render::ViewCreate();
    ASSERT_NE(view, 0u);
    ASSERT_EQ(WorldViewSlotAdd(world, view), 0);
    render::ViewRecord& v = At<render::ViewRecord>(view);
    v.width = kViewWidth;
    v.height = kViewHeight;
    const WorldRecord& w = At<WorldRecord>(world);
    ASSERT_EQ(w.kind_lists[kKindListSound].count, kObjectCount / 2);
    ASSERT_EQ(w.active_list.count, kObjectCount);
  }
  static constexpr uint32_t kObjectCount = 24;
  static constexpr uint16_t kViewWidth = 1280;
  static constexpr uint16_t kViewHeight = 720;
  static constexpr uint32_t kSoundKindBit = 0x800000;
  static constexpr uint32_t kHudPassCount = 9;  // the fixed sequence of a world without overlays
  void TearDown() override {
    g_frame_job_hooks = FrameJobHooks{};
    *kWorldController = 0;
    EngineTest::TearDown();
  }

  // The jobs that ran in the last frame, from the six timelines.
  std::map<uint32_t, JobRun> Runs() {
    std::map<uint32_t, JobRun> runs;
    const JobQueue& q = At<JobQueue>(queue_);
    for (uint32_t t = 0; t < kJobThreadCount; ++t) {
      const JobThreadTimeline& tl = q.frame.timelines[t];
      int32_t previous_end = INT32_MIN;
      uint32_t previous_job = 0;
      for (uint32_t k = 0; k < tl.entry_count; ++k) {
        const JobTimelineEntry& e = tl.entries[k];
        EXPECT_TRUE(runs.emplace(e.job, JobRun{t, e.queued, e.start, e.end}).second) << "job " << e.job << " ran twice";
        if (k > 0) {
          EXPECT_LT(previous_job, e.job) << "thread " << t << " out of table order";
          EXPECT_LE(previous_end, e.queued) << "thread " << t;
        }
        previous_end = e.end;
        previous_job = e.job;
      }
    }
    return runs;
  }

  void CheckFrame(const std::set<uint32_t>& expected) {
    const std::map<uint32_t, JobRun> runs = Runs();
    const JobQueue& q = At<JobQueue>(queue_);
    const auto& table = FrameJobTable();
    for (uint32_t i = 0; i < kFrameJobCount; ++i) {
      ASSERT_EQ(runs.count(i), expected.count(i)) << "job " << i;
      if (runs.count(i) == 0) continue;
      const JobRun& run = runs.at(i);
      EXPECT_EQ(run.thread, q.jobs[i].thread) << "job " << i;
      for (uint32_t d = 0; d < table[i].dependency_count; ++d) {
        const uint32_t dependency = table[i].dependencies[d];
        if (runs.count(dependency) == 0) continue;
        EXPECT_LE(runs.at(dependency).end, run.start) << "job " << i << " started before job " << dependency << " ended";
      }
    }
  }

  uint32_t controller_ = 0;
  uint32_t queue_ = 0;
  uint32_t world_ = 0;
};

std::set<uint32_t> AllJobs() {
  std::set<uint32_t> all;
  for (uint32_t i = 0; i < kFrameJobCount; ++i) all.insert(i);
  return all;
}

TEST_F(FrameJobsRunTest, EveryJobRunsOnItsThreadAfterItsDependencies) {
  test::Watchdog watchdog(120s);
  orvix::test::LogCapture log;
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(frame);
    JobRunMain(queue_, 0);
    CheckFrame(AllJobs());
    if (HasFailure()) return;
  }
  EXPECT_EQ(g_physics_steps, 30u) << "the physics interface job ran on the main thread once a frame";
  EXPECT_EQ(log.Count("GuestDebugBreak"), 0u) << "the present job found this frame's world copy";
  // The present job built the HUD pass list of the render side's copy of the world from the world's
  // view slot, up to the pass that draws and presents the frame; the live world's list is left as
  // the game side keeps it.
  const uint32_t reference = *render::g_world_copy_reference;
  ASSERT_NE(reference, render::kNoArenaHandle) << "the snapshot found room for the copy";
  const render::RenderFrameArena& arena = At<render::RenderFrameArena>(*render::g_render_frame_arena);
  ASSERT_EQ(reference & render::kArenaGenerationMask, uint32_t(arena.generation));
  const uint32_t copy = arena.page + (reference & render::kArenaOffsetMask);
  EXPECT_EQ(At<WorldRecord>(world_).hud_passes.count, 0u);
  const core::ShortArray& passes = At<WorldRecord>(copy).hud_passes;
  ASSERT_NE(passes.data, At<WorldRecord>(world_).hud_passes.data);
  ASSERT_EQ(passes.count, kHudPassCount);
  ASSERT_GE(passes.capacity, kHudPassCount);
  EXPECT_EQ(At<HudPassEntry>(passes.data + (kHudPassCount - 1) * uint32_t(sizeof(HudPassEntry))).callback,
            TARN_GUEST_ADDRESS(HudFrameDrawPass));
}

TEST_F(FrameJobsRunTest, RestrictedFramesRunOnlyTheJobsFlaggedForThem) {
  test::Watchdog watchdog(120s);
  const std::set<uint32_t> restricted = {0, 12, 13, 14, 15, 16, 17, 18, 25, 26, 41, 43, 44};
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(frame);
    const bool hold = frame % 2 == 0;
    JobRunMain(queue_, hold ? 1 : 0);
    CheckFrame(hold ? restricted : AllJobs());
    if (HasFailure()) return;
  }
  EXPECT_EQ(g_physics_steps, 15u);
}

// The two character pass halves run on two job threads at once (job 30 on the main thread, job 31
// on a worker, both after the animation tick): each listed character is handled by exactly one
// half, every frame.
TEST_F(FrameJobsRunTest, TheTwoCharacterPassHalvesRunOnTwoThreadsAndSplitTheList) {
  test::Watchdog watchdog(120s);
  constexpr uint32_t kCharacters = 7;
  constexpr uint8_t kEveryStep = 0x20;
  std::vector<uint32_t> anims;
  for (uint32_t i = 0; i < kCharacters; ++i) {
    const uint32_t object = objects::AllocObjectRecord();
    ASSERT_NE(object, 0u);
    objects::GameObject& o = At<objects::GameObject>(object);
    o.count = 1;
    o.type = objects::ObjectTypeBits::kAnimation;
    o.flags8 = 1;  // active
    o.anim = characters::AnimRecordCreate();
    At<characters::AnimRecord>(o.anim).state_flags = kEveryStep;
    anims.push_back(o.anim);
    WorldInsertObject(world_, object);
    WorldAddObjectToLists(world_, object);
  }
  const uint32_t side = *characters::g_character_side_record;
  ASSERT_NE(side, 0u);
  const uint32_t list = side + uint32_t(offsetof(characters::CharacterSideRecord, update_list));
  const JobQueue& q = At<JobQueue>(queue_);
  ASSERT_NE(q.jobs[30].thread, q.jobs[31].thread);
  uint32_t ticks = 0;
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(frame);
    for (const uint32_t anim : anims) At<characters::AnimRecord>(anim).pending_time = 1.0f;
    const uint8_t counter = At<characters::CharacterSideRecord>(side).frame_counter;
    JobRunMain(queue_, 0);
    CheckFrame(AllJobs());
    const characters::CharacterSideRecord& r = At<characters::CharacterSideRecord>(side);
    // The animation gate holds the animation to 60 steps a second: a frame may have none.
    const bool ticked = r.frame_counter != counter;
    ticks += ticked ? 1 : 0;
    if (ticked) {
      ASSERT_EQ(r.update_count, int32_t(kCharacters));
      EXPECT_EQ(uint32_t(r.halves[0].cursor), list + 4 * (kCharacters / 2));
      EXPECT_EQ(uint32_t(r.halves[1].cursor), list + 4 * kCharacters);
      EXPECT_EQ(r.halves[0].count, 0);
      EXPECT_EQ(r.halves[1].count, 0);
    }
    for (const uint32_t anim : anims) {
      EXPECT_EQ(float(At<characters::AnimRecord>(anim).pending_time), ticked ? 0.0f : 1.0f);
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(ticks, 0u);
}

// The orientation tick reads the skinning matrices as the finished pose and overwrites some: it
// starts only after both character pass halves have ended, whichever thread ends last.
TEST_F(FrameJobsRunTest, TheOrientationTickRunsAfterBothCharacterPassHalves) {
  test::Watchdog watchdog(120s);
  constexpr uint32_t kHalfA = 30, kHalfB = 31, kOrientationTick = 34;
  ASSERT_EQ(std::string_view(FrameJobTable()[kOrientationTick].name), "AnimationPlaybackJob");
  ASSERT_NE(*characters::g_node_orient_set, 0u) << "start-up made the orientation set";
  // Timelines show an order that held; the table must make it hold: the second half runs on
  // another thread than the tick, so the tick waits for it.
  const FrameJobEntry& tick = FrameJobTable()[kOrientationTick];
  const JobQueue& q = At<JobQueue>(queue_);
  ASSERT_EQ(q.jobs[kHalfA].thread, q.jobs[kOrientationTick].thread);
  ASSERT_NE(q.jobs[kHalfB].thread, q.jobs[kOrientationTick].thread);
  EXPECT_NE(std::find(tick.dependencies, tick.dependencies + tick.dependency_count, kHalfB),
            tick.dependencies + tick.dependency_count);
  for (int frame = 0; frame < 30; ++frame) {
    SCOPED_TRACE(frame);
    JobRunMain(queue_, 0);
    const std::map<uint32_t, JobRun> runs = Runs();
    ASSERT_EQ(runs.count(kOrientationTick), 1u);
    for (const uint32_t half : {kHalfA, kHalfB}) {
      ASSERT_EQ(runs.count(half), 1u);
      EXPECT_LE(runs.at(half).end, runs.at(kOrientationTick).start) << "job " << half;
    }
  }
}

// The hooks bound to built routines do their work in the registered frame: the render engine's
// tick stamps the texture residency with the clock's frame, the effect pool steps at the clock's
// time, and the overlay job rebuilds a map tree that asked for it and places the render-node
// objects that lost their cells.
TEST_F(FrameJobsRunTest, TheBoundHooksStepTheResidencyTheEffectPoolAndTheMapTree) {
  test::Watchdog watchdog(120s);
  const uint32_t residency = core::NewLockedZeroed(sizeof(render::TextureResidency));
  ASSERT_NE(residency, 0u);
  render::TextureResidencyInit(residency);
  *render::g_texture_residency = residency;
  const uint32_t pool = render::EffectRecordPoolCreate(0);
  ASSERT_NE(pool, 0u);
  // The fixture's world has no map; a world made with one holds this tree.
  const uint32_t tree = core::NewLocked(sizeof(MapTree));
  ASSERT_NE(tree, 0u);
  MapTreeInit(tree);
  At<WorldRecord>(world_).map_tree = tree;
  MapTree& t = At<MapTree>(tree);
  t.dirty = 1;
  t.bounds[0] = 0.0f, t.bounds[1] = 0.0f, t.bounds[2] = 100.0f, t.bounds[3] = 100.0f;
  // A render-node object (the registration list feeds list 16) whose cell must be found again.
  At<WorldRecord>(world_).registration_mode = 1;
  const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
  ASSERT_NE(object, 0u);
  objects::GameObject& o = At<objects::GameObject>(object);
  o.count = 1;
  o.type = objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kBoundsBox | objects::ObjectTypeBits::kRenderObject;
  o.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
  o.bounds = core::NewLockedZeroed(sizeof(objects::ObjectBounds));
  math::Store(At<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{40.0f, 40.0f, 0.0f});
  o.box_written = MapCellBits::kInvalid;
  o.activity_index = kNoBandIndex;
  o.view_index = kNoBandIndex;
  WorldInsertObject(world_, object);
  WorldAddObjectToLists(world_, object);
  // Two more on the root's centre, where both midlines cross: a resting one is inserted into the
  // leaves around it, one that asked for an update is searched for and stays at the root.
  const auto centred = [&](uint16_t state) {
    const uint32_t other = core::NewLockedZeroed(sizeof(objects::GameObject));
    objects::GameObject& g = At<objects::GameObject>(other);
    g.count = 1;
    g.type = o.type;
    g.state = state;
    g.transform = core::NewLockedZeroed(sizeof(math::Matrix44));
    g.bounds = core::NewLockedZeroed(sizeof(objects::ObjectBounds));
    g.box_written = MapCellBits::kInvalid;
    g.activity_index = kNoBandIndex;
    g.view_index = kNoBandIndex;
    WorldInsertObject(world_, other);
    WorldAddObjectToLists(world_, other);
    return other;
  };
  const uint32_t resting = centred(0);
  const uint32_t moving = centred(objects::ObjectStateBits::kUpdateRequest);

  for (int frame = 0; frame < 3; ++frame) JobRunMain(queue_, 0);

  const core::GameClock& clock = At<core::GameClock>(*core::g_game_clock);
  EXPECT_NE(uint32_t(clock.frame_counter), 0u);
  EXPECT_EQ(uint32_t(At<render::TextureResidency>(residency).frame_stamp), uint32_t(clock.frame_counter));
  EXPECT_GT(uint32_t(At<render::EffectRecordPool>(pool).frame_counter), 0u) << "the pool stepped at the clock's time";
  EXPECT_EQ(t.dirty, 0);
  EXPECT_EQ(t.nodes[1].x0, -128);
  EXPECT_EQ(t.nodes[1].y0, -128);
  EXPECT_EQ(t.nodes[1].x1, 128);
  EXPECT_EQ(t.nodes[1].y1, 128);
  const uint32_t cell = o.box_written;
  EXPECT_EQ(cell & MapCellBits::kInvalid, 0u) << "the object has a cell of the rebuilt tree";
  const uint32_t node = cell & MapCellBits::kNode;
  ASSERT_GT(node, 1u);
  ASSERT_LT(node, kMapNodeCount);
  EXPECT_EQ(cell & MapCellBits::kBlock, 0u) << "a box far from the midlines has one node";
  EXPECT_LE(int32_t(t.nodes[node].x0), 39);
  EXPECT_GE(int32_t(t.nodes[node].x1), 41);
  EXPECT_LT(int32_t(t.nodes[node].x1) - int32_t(t.nodes[node].x0), 256) << "below the root";
  // The resting object's block: the four 16-unit leaves that meet at the centre.
  const uint32_t inserted = At<objects::GameObject>(resting).box_written;
  EXPECT_EQ(inserted & MapCellBits::kBlock, MapCellBits::kWidthTwo | MapCellBits::kHeightTwo) << std::hex << inserted;
  MapBlock block;
  ASSERT_TRUE(MapCellBlock(t, inserted, block));
  ASSERT_EQ(block.count, 4u);
  const int16_t corners[4][2] = {{-16, -16}, {0, -16}, {-16, 0}, {0, 0}};
  for (uint32_t b = 0; b < 4; ++b) {
    const MapNode& leaf = t.nodes[block.nodes[b]];
    EXPECT_EQ(leaf.x0, corners[b][0]) << b;
    EXPECT_EQ(leaf.y0, corners[b][1]) << b;
    EXPECT_EQ(leaf.x1 - leaf.x0, 16) << b;
    EXPECT_EQ(leaf.first_child, 0) << b;
  }
  EXPECT_EQ(At<objects::GameObject>(moving).box_written, uint32_t(kMapRoot));
  *render::g_texture_residency = 0;
}

// The character pass steps the world's pending area queries: a query that its step leaves with
// nothing open is classified again after the frame.
TEST_F(FrameJobsRunTest, TheCharacterPassStepsThePendingAreaQueriesOfTheWorld) {
  test::Watchdog watchdog(120s);
  const uint32_t agent = core::NewLockedZeroed(sizeof(areas::AreaAgent));
  const uint32_t state = core::NewLockedZeroed(sizeof(areas::QueryState));
  const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
  const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
  ASSERT_TRUE(agent && state && ext && object);
  areas::QueryState& q = At<areas::QueryState>(state);
  q.answer_id = areas::kNoAnswer;
  q.target_id = areas::kNoTarget;
  q.open_count = 1;
  At<areas::AreaAgent>(agent).query_state = state;
  At<areas::AreaAgent>(agent).query_class = 0xEE;
  At<objects::ObjectExtension>(ext).area_side = agent;
  objects::GameObject& o = At<objects::GameObject>(object);
  o.count = 1;
  o.type = objects::ObjectTypeBits::kAreaQuery | objects::ObjectTypeBits::kExtension;
  o.ext = ext;
  o.activity_index = kNoBandIndex;
  o.view_index = kNoBandIndex;
  WorldInsertObject(world_, object);
  WorldAddObjectToLists(world_, object);
  ASSERT_EQ(areas::QueryRecordClassify(agent), areas::kQueryPending);
  JobRunMain(queue_, 0);
  EXPECT_NE(uint32_t(At<areas::AreaAgent>(agent).query_class), 0xEEu) << "the pass stepped the query and classified it";
}

}  // namespace
}  // namespace tarn::app
