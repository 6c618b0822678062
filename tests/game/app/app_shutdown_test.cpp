// Shutdown, the hand-over to another program, the collector's root hook and the native table's
// pending query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/guest_function.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_vectors.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/table_record.h"
#include "game/characters/frame_arena_setup.h"
#include "game/characters/object_services.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_block.h"
#include "game/core/short_array.h"
#include "game/core/movie_threads.h"
#include "game/objects/param_entry.h"
#include "game/physics/controllers.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/render_frame_arena.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_set.h"
#include "game/save/save_manager.h"
#include "game/sound/sound_front_end.h"
#include "game/render/render_engine.h"
#include "game/render/render_system.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/script/script_vm.h"
#include "tests/game/app/app_test_support.h"

namespace tarn::app::test {
namespace {

class AppShutdownTest : public AppTest {
 protected:

  // Starts the application and then forgets the recorded calls, so that order checks in the tests
  // see the shutdown's calls and not the start-up's.
  uint32_t StartWithoutArchive() {
    const uint32_t app = NewApp();
    AppStartup(app);
    calls_.clear();
    return app;
  }
};

// One start-up per test: the engine start-up makes the job workers once per program.
class WorldCountShutdownTest : public AppShutdownTest, public ::testing::WithParamInterface<uint16_t> {};

// Runs with one and with two references on the current world. The shutdown gives up one: from 1
// the world is freed, from 2 it stays allocated with a count of 1.
TEST_P(WorldCountShutdownTest, TheStartUpsWorldReferenceGoesAndTheWorldOnlyWithItsLast) {
  const uint16_t count = GetParam();
  const uint32_t app = StartWithoutArchive();
  const uint32_t world = WorldCreate(1);
  ASSERT_NE(world, 0u);
  // Overwrites the count that creation left, so that the parameter alone decides whether the
  // shutdown's drop is the last.
  At<WorldRecord>(world).ref_count = count;
  *kCurrentWorld = world;
  const uint32_t controller = *kWorldController;
  ASSERT_NE(controller, 0u);
  // A draw target the controller holds, with a reference of another holder: its drop shows
  // where in the shutdown the controller goes.
  const uint32_t target = core::NewLocked(sizeof(uint32_t));
  ASSERT_NE(target, 0u);
  // The target's first halfword serves as its reference count. With 2 the controller's drop leaves
  // 1, and the block can still be read after the shutdown.
  At<orvix::be<uint16_t>>(target) = 2;
  At<WorldController>(controller).frame_draw_object = target;
  // The main view's resource goes back to the device record's pool after the world goes: room
  // made first, so that the push takes no block the world gave back.
  const uint32_t pool = *render::g_device_record_pointer + uint32_t(offsetof(render::DeviceRecord, deferred_release));
  ASSERT_TRUE(core::ShortArrayGrow(pool, 1, sizeof(uint32_t)));
  // Both addresses are kept now because the shutdown clears the sound manager's global, after
  // which the block could not be found for the check.
  const uint32_t sound_manager = *sound::g_sound_manager;
  const uint32_t save_manager = *save::g_save_manager;
  AppShutdown(app);
  EXPECT_EQ(*sound::g_sound_manager, 0u) << "the engine managers' shutdown destroys the sound manager";
  // A zero here means the start-up made no such manager, so there is no block to check.
  if (sound_manager != 0) {
    EXPECT_TRUE(Freed(sound_manager));
  }
  if (save_manager != 0) {
    EXPECT_TRUE(Freed(save_manager)) << "and deletes the save manager";
  }
  EXPECT_EQ(*kCurrentWorld, 0u);
  EXPECT_EQ(*kWorldController, 0u);
  if (count == 1) {
    EXPECT_TRUE(Freed(world)) << "destroyed with its last reference";
  } else {
    EXPECT_FALSE(Freed(world));
    EXPECT_EQ(At<WorldRecord>(world).ref_count, 1);
  }
  EXPECT_TRUE(Freed(controller));
  // The first recorded drop carries the target's address as its first word, which ties the order
  // check below to the controller's own release.
  EXPECT_EQ(First("TextureDropRef").words[0], target);
  EXPECT_EQ(At<orvix::be<uint16_t>>(target), 1);
  // The controller lets go of its target while the engine still runs; the render core goes last of
  // the four.
  EXPECT_TRUE(InOrder({"TextureDropRef", "EngineShutdown", "EngineTeardown", "RenderCoreShutdown"}));
  // The globals are read here, after the shutdown. The conversions give the list one element type,
  // since the globals are declared with different ones.
  for (const uint32_t global : {uint32_t(*render::g_engine), uint32_t(*core::g_movie_context),
                                uint32_t(*render::g_renderer), uint32_t(*render::g_layer_table),
                                uint32_t(*render::g_batch_tables[0]), uint32_t(*render::g_batch_tables[1]),
                                uint32_t(*render::g_default_material_set), uint32_t(*render::g_device_record_pointer),
                                uint32_t(*render::g_render_frame_arena), uint32_t(*characters::g_free_id_list),
                                uint32_t(*characters::g_binding_list_record), uint32_t(*characters::g_lookup_lists),
                                uint32_t(*characters::g_pending_list)}) {
    EXPECT_EQ(global, 0u);
  }
  EXPECT_NE(render::g_device_lock->owner, render::kDeviceLockFree) << "held until the program ends";
}
INSTANTIATE_TEST_SUITE_P(References, WorldCountShutdownTest, ::testing::Values(uint16_t{1}, uint16_t{2}));

// Two absences in one run: the main view was never made, and the controller's global is cleared by
// hand while its block stays allocated. Shutdown must get past both.
TEST_F(AppShutdownTest, WithoutControllerOrMainViewShutdownSkipsThem) {
  TakePhysicalMemory();  // the render system does not start: no main view
  const uint32_t app = StartWithoutArchive();
  // Keeps the address of the controller the start-up made, to show later that its block was left
  // alone.
  const uint32_t placeholder = *kWorldController;
  ASSERT_NE(placeholder, 0u);
  *kWorldController = 0;
  // Confirms that taking the memory had its effect; otherwise the case without a main view would
  // not be tested.
  ASSERT_EQ(App().main_view, 0u);
  AppShutdown(app);
  EXPECT_FALSE(Freed(placeholder)) << "no controller in the global: none destroyed";
  EXPECT_EQ(*kWorldController, 0u);
}

// Brings up the render core without the full application start-up, which is enough for the
// hand-over to unbind the device and reset the renderer's list.
class HandOverTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    app_ = NewApp();
    ASSERT_EQ(render::RenderCoreStartup(), 1u);
    // Clears what the render core's start recorded, leaving the hand-over's own calls.
    calls_.clear();
  }
  std::vector<uint8_t> LaunchData() { return Xam().launch_data(); }
  uint32_t app_ = 0;
};

// The flag for a given target, not the text in the field, selects the path: the second case fills
// the field and still launches the built-in target. The third reaches the same target by name in
// mixed case, and gets the same launch data.
TEST_F(HandOverTest, TheTargetIsUpperCasedAndOnlyTheFrontEndGetsLaunchData) {
  struct Case {
    const char* name;
    bool given;
    std::string path;  // in the request; ignored when not given
    std::string launched;
    bool launch_data;
  };
  const Case cases[] = {
      {"given in lower case", true, "game:\\kv7xenon_release.exe", "GAME:\\KV7XENON_RELEASE.EXE", false},
      {"no path: the built-in target", false, "game:\\ignored.exe", "GAME:\\DEFAULT.XEX", true},
      {"the front end by name", true, "Game:\\Default.xex", "GAME:\\DEFAULT.XEX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The launch data outlives a hand-over, so it is emptied first: what a case reads back was set
    // by its own call.
    Xam().SetLaunchData(false, {});
    App().target_given = c.given ? 1 : 0;
    CopyText(App().target_path, kAppTextBytes, c.path);
    // Set to 1 so that the 0 read after the call shows that the hand-over cleared it.
    App().hand_over_requested = 1;
    AppHandOver(app_);
    EXPECT_EQ(Xam().launch_path(), c.launched);
    EXPECT_EQ(Xam().launch_flags(), 0u);
    if (c.launch_data) {
      // Eight letters and the terminating zero: nine bytes are handed over.
      EXPECT_EQ(LaunchData(), (std::vector<uint8_t>{'c', 'a', 'm', 'p', 'a', 'i', 'g', 'n', 0}));
    }
    EXPECT_EQ(App().hand_over_requested, 0) << "refused off the title's thread: not retried";
  }
}

// Two limits of the text fields: a path that fills its field without a terminator, and a launch
// text with no characters.
TEST_F(HandOverTest, AFullTargetFieldIsCutTo127CharactersAndEmptyLaunchDataIsOneByte) {
  App().target_given = 1;
  // No zero byte is left in the field, so the copy has to stop by length. The result is 127
  // characters, upper-cased like any other target.
  std::memset(App().target_path, 'a', kAppTextBytes);
  App().keep_picture = 'b';  // what follows the field is not part of the path
  App().reserved = 'b';
  AppHandOver(app_);
  EXPECT_EQ(Xam().launch_path(), std::string(kAppTextMaxLength, 'A'));

  // An empty text still passes its terminator. Clearing the given flag next selects the built-in
  // target, the one that comes with launch data.
  g_app_texts->launch_data[0] = 0;
  App().target_given = 0;
  AppHandOver(app_);
  EXPECT_EQ(LaunchData(), std::vector<uint8_t>{0});
}

TEST_F(HandOverTest, NothingIsInFlightWhetherOrNotThePictureIsKept) {
  for (const uint8_t keep : {0, 1}) {
    SCOPED_TRACE(int(keep));
    calls_.clear();
    App().keep_picture = keep;
    // Two entries are claimed before each call, so the 0 afterwards is the hand-over's doing and
    // not a leftover from start-up or the previous round.
    At<render::SceneRenderer>(*render::g_renderer).map_rect_list.count = 2;
    AppHandOver(app_);
    // The unbinding; the display is kept by the render layer (its own tests).
    EXPECT_EQ(Routines(), (std::vector<std::string_view>{"DeviceUnbindAll"}));
    EXPECT_EQ(At<render::SceneRenderer>(*render::g_renderer).map_rect_list.count, 0);
  }
}

// Installs the application's hook as the collector's root callback. The tests share one pattern:
// allocate a filler, allocate blocks above it, free the filler and collect. Blocks that are
// reached slide down into the gap, so a lower address in the global shows that the hook updated
// it.
class RootHookTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    app_ = NewApp();
    ASSERT_EQ(render::RenderCoreStartup(), 1u);
    *core::g_gc_root_callback = TARN_GUEST_ADDRESS(HeapRelocateRootsHook);
  }
  uint32_t app_ = 0;
};

// The controller lies below the filler and the view and the extra block above it. So one
// collection shows both a root that stays and roots that move.
TEST_F(RootHookTest, TheControllerAndTheMainViewFollowTheirBlocks) {
  const uint32_t controller = WorldControllerCreate();  // lowest: it stays
  ASSERT_NE(controller, 0u);
  const uint32_t filler = core::NewLocked(0x1000);
  const uint32_t view = render::ViewCreate();
  ASSERT_NE(view, 0u);
  // Held by the controller alone: it survives and moves only when the controller is walked.
  const uint32_t aux = core::NewLocked(sizeof(uint32_t));
  ASSERT_NE(aux, 0u);
  // A marker value: finding it at the new address shows that the contents moved with the block.
  At<orvix::be<uint32_t>>(aux) = 0xA0A0A0A0;
  At<WorldController>(controller).aux_record = aux;
  const uint32_t camera = At<render::ViewRecord>(view).render_record;
  *kWorldController = controller;
  App().main_view = view;
  // A second holder of the same record: the renderer's copy must end at the same new address as
  // the view's.
  At<render::SceneRenderer>(*render::g_renderer).camera = camera;
  // Freed only after the other blocks exist; an earlier free would let one of them take the gap,
  // and nothing would need to move.
  core::HeapFreeLocked(filler);
  calls_.clear();
  core::GcCollect();
  EXPECT_EQ(*kWorldController, controller) << "not moved: kept, and walked all the same";
  const uint32_t moved = App().main_view;
  // Stops the test on failure, because the checks below read through the new address.
  ASSERT_LT(moved, view);
  const uint32_t new_camera = At<render::ViewRecord>(moved).render_record;
  EXPECT_LT(new_camera, camera);
  // The camera address points inside the record, so it has to be rebased with it: new record
  // address plus the offset of the matrix.
  EXPECT_EQ(render::ViewRenderRecordCamera(new_camera), new_camera + offsetof(render::ViewRenderRecord, matrix));
  EXPECT_EQ(At<render::SceneRenderer>(*render::g_renderer).camera, new_camera);
  const uint32_t moved_aux = At<WorldController>(controller).aux_record;
  EXPECT_LT(moved_aux, aux) << "the controller was walked";
  EXPECT_EQ(At<orvix::be<uint32_t>>(moved_aux), 0xA0A0A0A0u);
  // The collector's own roots are relocated before the game's.
  EXPECT_TRUE(InOrder({"GcRelocateRoots", "GameRelocateRoots"}));
  const render::ViewRecord& mv = At<render::ViewRecord>(moved);
  for (const core::ShortArray* list : {&mv.render_objects, &mv.pointers}) {
    EXPECT_TRUE(core::BlockInUse(core::BlockOfPayload(list->data))) << "the view's lists follow their blocks";
  }
}

TEST_F(RootHookTest, TheParameterPoolFollowsItsBlock) {
  const uint32_t filler = core::NewLocked(0x1000);
  ASSERT_TRUE(objects::ParamSlotPoolCreate());
  const uint32_t pool = *objects::g_param_slot_pool;
  // A marker in the second slot, to be found again in the moved pool.
  At<objects::ParamSlotPool>(pool).in_use[1] = 0x1234;
  core::HeapFreeLocked(filler);
  core::GcCollect();
  const uint32_t moved = *objects::g_param_slot_pool;
  ASSERT_LT(moved, pool);
  EXPECT_EQ(At<objects::ParamSlotPool>(moved).in_use[1], 0x1234u);
  *objects::g_param_slot_pool = 0;
}

// The physics roots run from the hook: the controller table, held by its global alone, follows.
TEST_F(RootHookTest, ThePhysicsRootsFollowTheirBlocks) {
  const uint32_t filler = core::NewLocked(0x1000);
  const uint32_t table = core::NewLocked(sizeof(physics::ControllerTable));
  ASSERT_NE(table, 0u);
  // The table is a raw block with a marker in its first word; no controllers are needed to see
  // whether the global follows.
  At<orvix::be<uint32_t>>(table) = 0x5A5A5A5A;
  *physics::g_controller_table = table;
  core::HeapFreeLocked(filler);
  calls_.clear();
  core::GcCollect();
  const uint32_t moved = *physics::g_controller_table;
  ASSERT_LT(moved, table);
  EXPECT_EQ(At<orvix::be<uint32_t>>(moved), 0x5A5A5A5Au) << "the hook ran the physics roots";
  *physics::g_controller_table = 0;
}

// The path request queue, held by its global alone, follows its block, and so do the agents of
// its requests and the areas of its refresh list, which only the queue holds, with their storage.
TEST_F(RootHookTest, ThePathRequestQueueAndTheAgentsAndAreasItHoldsFollowTheirBlocks) {
  const uint32_t filler = core::NewLocked(0x1000);
  areas::PathRequestQueueCreate();
  const uint32_t queue = *areas::g_path_request_queue;
  ASSERT_NE(queue, 0u);
  const uint32_t agent = areas::AreaAgentCreate(), record = areas::TableRecordCreate();
  ASSERT_NE(agent, 0u);
  ASSERT_NE(record, 0u);
  const uint32_t slot = areas::AreaVectorEmplace(agent + uint32_t(offsetof(areas::AreaAgent, areas)), 4);
  ASSERT_NE(slot, 0u);
  // The record is now named by the agent's area list, and further down by the refresh list too.
  // Both must agree on its address after the move.
  At<orvix::be<uint32_t>>(slot) = record;
  // The list's storage is a block of its own, so its old address is kept to compare separately
  // from the agent's.
  const uint32_t areas_storage = At<areas::AreaAgent>(agent).areas.data;
  // From here the queue's request holds the agent; the local variables are plain numbers that the
  // collector does not update.
  ASSERT_TRUE(areas::PathRequestQueueAdd(agent, {1.0f, 2.0f, 0.0f}, {3.0f, 4.0f, 0.0f}, 1, 0.5f));
  ASSERT_TRUE(areas::PathRequestQueueAddRefresh(record));
  core::HeapFreeLocked(filler);
  core::GcCollect();
  const uint32_t moved = *areas::g_path_request_queue;
  ASSERT_LT(moved, queue);
  // The reference is taken after the collection, from the new address; one taken earlier would
  // still point at the old place.
  const areas::PathRequestQueue& q = At<areas::PathRequestQueue>(moved);
  ASSERT_EQ(q.request_count, 1u);
  ASSERT_EQ(q.refresh_count, 1u);
  const uint32_t moved_agent = q.requests[0].agent, moved_record = q.refresh[0];
  EXPECT_LT(moved_agent, agent);
  EXPECT_LT(moved_record, record);
  // The second point passed to the add is the goal, {3, 4, 0}, so its y of 4 shows that the
  // request's other fields came along.
  EXPECT_EQ(float(q.requests[0].goal.y), 4.0f);
  const areas::AreaAgent& a = At<areas::AreaAgent>(moved_agent);
  EXPECT_EQ(a.route_status, uint32_t(areas::kRouteSearching));
  EXPECT_LT(uint32_t(a.areas.data), areas_storage) << "the agent was walked";
  // The agent's list and the refresh list lead to the same new address: the record was moved once
  // and both holders were updated.
  EXPECT_EQ(At<orvix::be<uint32_t>>(a.areas.data), moved_record);
  EXPECT_EQ(At<areas::TableRecord>(moved_record).queued, 1);
  // This field holds the record's own address, so it must change along with the block.
  EXPECT_EQ(At<areas::TableRecord>(moved_record).derived, moved_record) << "the area was walked";
  *areas::g_path_request_queue = 0;
}

// 0x1FFF is 8191, the highest word below the limit, and 0x1000 is 4096. Neither names a block, so
// following one would read memory that is no controller or view.
TEST_F(RootHookTest, WordsBelow8192AreNeitherRelocatedNorWalked) {
  *kWorldController = 0x1FFF;
  App().main_view = 0x1000;
  // An allocation freed at once, before the collection runs.
  core::HeapFreeLocked(core::NewLocked(16));
  calls_.clear();
  core::GcCollect();
  EXPECT_EQ(*kWorldController, 0x1FFFu);
  EXPECT_EQ(App().main_view, 0x1000u);
  // The hook did run, so the unchanged words are its decision and not the result of a skipped
  // call.
  EXPECT_EQ(Count("GameRelocateRoots"), 1u);
  *kWorldController = 0;
}

// The answer is a flag, not a total: counts of 0 and 3 give 1, and so do 2 and 2. Either queue
// alone is enough.
TEST_F(AppTest, TheNativeTableIsPendingWhileEitherQueueHoldsEntries) {
  // Starts zeroed, so that the two counts set in the loop are the only entries the table reports.
  const uint32_t table = Zeroed(sizeof(script::ScriptVm));
  struct Case {
    uint8_t first, second;
    uint32_t pending;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 3, 1}, Case{2, 2, 1}}) {
    At<script::ScriptVm>(table).post_counts[0] = c.first;
    At<script::ScriptVm>(table).post_counts[1] = c.second;
    EXPECT_EQ(NativeTableHasPending(table), c.pending) << int(c.first) << " " << int(c.second);
  }
}

}  // namespace
}  // namespace tarn::app::test
