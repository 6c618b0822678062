// The start-up and its second stage, the main view and the passes of the run loop: the call
// orders, the loop mode from the archive, the placeholder controller, the controller and world
// from the sample archive with the start id's choices, and a render system that does not start.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/core/archive_open.h"
#include "game/core/core_startup.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/start_data_block.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/world_loaders.h"
#include "game/render/resources/texture.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/device_lock.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/render_system.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/app/app_test_support.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/sample_archive.h"

namespace tarn::app::test {

static_assert(tools::kSampleControllerKind == kWorldControllerKind && tools::kSampleWorldKind == objects::kWorldHeaderKind,
              "the sample archive is written in the kinds the game reads");

// The world kind's reader, as the engine start-up will register it: a new world record.
uint32_t AppTestWorldLoad(uint32_t, uint32_t) { return WorldCreate(1); }
TARN_GUEST_FUNCTION(AppTestWorldLoad);

namespace {

class AppStartupTest : public AppTest {
 protected:
  void WriteSampleArchive() { folder_.Write("Brumo.big", tools::SampleArchive()); }
  // What AppStartup has done before its second stage, with the sample archive open and its
  // two kinds' readers registered.
  uint32_t PrepareLateStage() {
    core::CoreStartup();
    const uint32_t handlers = *core::g_resource_registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    EXPECT_TRUE(core::ResourceHandlerRegister(handlers, kWorldControllerKind, TARN_GUEST_ADDRESS(WorldControllerLoad)));
    EXPECT_TRUE(core::ResourceHandlerRegister(handlers, objects::kWorldHeaderKind, TARN_GUEST_ADDRESS(AppTestWorldLoad)));
    WriteSampleArchive();
    const uint32_t app = NewApp();
    EXPECT_EQ(core::StartupFileLoad(*core::g_object_directory, GuestText("game:\\Brumo.big"), 1), 1);
    EXPECT_TRUE(core::ObjectDirectoryLoad());
    App().loop_mode = AppLoopMode::kJobs;
    EXPECT_EQ(render::RenderCoreStartup(), 1u);
    App().main_view = render::ViewCreate();
    // Each case's shader cache starts empty, with writing enabled.
    std::filesystem::remove_all(Cache());
    folder_.Write("user/cache/write.enable", {});
    render::EngineInit();
    placeholder_ = WorldControllerCreate();
    *kWorldController = placeholder_;
    return app;
  }
  std::filesystem::path Cache() const { return folder_.path() / "user" / "cache"; }
  uint32_t Word(uint32_t controller, uint32_t offset) { return At<orvix::be<uint32_t>>(controller + offset); }
  WorldController& Controller() { return At<WorldController>(*kWorldController); }
  // The object the registry holds for the archive's first entry (the controller's record).
  uint32_t FirstEntryObject() {
    return core::DirectoryEntry(*core::g_object_directory, 0)->object;
  }

  uint32_t placeholder_ = 0;
};

TEST_F(AppStartupTest, WithoutAnArchiveTheGameRendersOnlyWithThePlaceholderController) {
  const uint32_t app = NewApp();
  CopyText(App().archive_name, kAppTextBytes, "game:\\Missing.big");
  AppStartup(app);
  EXPECT_EQ(App().loop_mode, AppLoopMode::kRenderOnly);
  const uint32_t controller = *kWorldController;
  ASSERT_NE(controller, 0u);
  for (uint32_t offset : {0u, 8u, 12u, 16u, 32u}) EXPECT_EQ(Word(controller, offset), 0xFFFFFFFFu) << offset;
  EXPECT_EQ(Word(controller, 28), 0u);
  EXPECT_EQ(*kCurrentWorld, 0u) << "no world without an archive";
  EXPECT_TRUE(InOrder({"RenderCoreStartup", "EngineInit", "SoundFrontEndStartup"}))
      << "the main view's layer is set up before the engine starts";
  EXPECT_EQ(First("SoundFrontEndStartup"), (core::StepOrderEntry{"SoundFrontEndStartup", {*sound::g_sound_manager, 0, 0}}))
      << "the engine start-up's sound manager, no description";
  EXPECT_EQ(Count("EngineRegisterId"), 0u) << "neither the command line nor the placeholder names an id";
  EXPECT_EQ(Count("WorldObjectsStep"), 0u);
  const uint32_t block = *core::g_start_data_block;
  ASSERT_NE(block, 0u) << "the core services' empty block";
  EXPECT_EQ(At<core::DataBlock>(block).flag, 0u);
}

// One start-up per test: the engine start-up makes the job workers once per program.
class UnopenedArchiveTest : public AppStartupTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(UnopenedArchiveTest, AnArchiveThatDoesNotOpenLeavesRenderOnlyPasses) {
  const size_t file_bytes = GetParam();  // 0: no name, no file
  const uint32_t app = NewApp();
  if (file_bytes != 0) {
    folder_.Write("Short.big", std::vector<uint8_t>(file_bytes, 0));
    CopyText(App().archive_name, kAppTextBytes, "game:\\Short.big");
  }
  AppStartup(app);
  EXPECT_EQ(App().loop_mode, AppLoopMode::kRenderOnly);
}
INSTANTIATE_TEST_SUITE_P(Archives, UnopenedArchiveTest, ::testing::Values(size_t{0}, size_t{256}));

TEST_F(AppStartupTest, TheSampleArchiveOpensForJobPasses) {
  WriteSampleArchive();
  const uint32_t app = NewApp();
  CopyText(App().archive_name, kAppTextBytes, "game:\\Brumo.big");
  AppStartup(app);
  EXPECT_EQ(App().loop_mode, AppLoopMode::kJobs);
  ASSERT_NE(*kWorldController, 0u);
  EXPECT_EQ(FirstEntryObject(), *kWorldController) << "the start-up registered the controller's reader";
  EXPECT_EQ(Controller().start_world_id, tools::kSampleStartWorldId);
  EXPECT_EQ(Controller().keyed_tables_present, 0) << "cleared by the settings";
  EXPECT_NE(*kCurrentWorld, 0u) << "the engine start-up registered the world kind's reader";
  const uint32_t block = *core::g_start_data_block;
  ASSERT_NE(block, 0u) << "no id 4096 in the archive: the empty block stays";
  EXPECT_EQ(At<core::DataBlock>(block).flag, 0u);
}

TEST_F(AppStartupTest, TheSecondStageTakesControllerAndWorldFromTheArchive) {
  struct Case {
    const char* name;
    int32_t start_id;
    uint32_t registered_id;
  };
  const Case cases[] = {
      {"no start id: the controller's", kNoStartId, tools::kSampleStartWorldId},
      {"a known start id", int32_t(tools::kSampleStartWorldId), tools::kSampleStartWorldId},
      {"an unknown start id: the world from the controller's", 0x7777, 0x7777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    const uint32_t app = PrepareLateStage();
    *g_start_id = c.start_id;
    At<render::RenderStateRecord>(*render::g_render_state).texture_slot_mode = 1;
    *render::g_texture_creation_mode = 1;
    AppStartupLate(app);
    const uint32_t controller = *kWorldController;
    EXPECT_EQ(controller, placeholder_) << "the reader fills the controller the start-up made";
    EXPECT_EQ(FirstEntryObject(), controller);
    EXPECT_EQ(Controller().start_world_id, tools::kSampleStartWorldId);
    EXPECT_EQ(Controller().linked_id, tools::kSampleSoundMixId);
    EXPECT_EQ(Controller().record_word_b, 0u) << "the record's word from its word table";
    EXPECT_EQ(At<render::RenderStateRecord>(*render::g_render_state).texture_slot_mode, 0) << "option bit clear";
    EXPECT_EQ(*render::g_texture_creation_mode, 0);
    const uint32_t world = *kCurrentWorld;
    ASSERT_NE(world, 0u);
    EXPECT_EQ(At<WorldRecord>(world).ref_count, 1) << "the start-up's reference";
    EXPECT_EQ(At<WorldRecord>(world).entered, 1);
    EXPECT_EQ(Controller().start_world, world) << "the controller's start world is the one the game enters";
    EXPECT_NE(At<render::ViewRecord>(App().main_view).flags & render::ViewFlagBits::kActive, 0);
    EXPECT_EQ(First("EngineRegisterId").words[0], c.registered_id);
    // The rotation marks the cache changed, so the flush after it writes the index and key list.
    EXPECT_TRUE(std::filesystem::exists(Cache() / "index.bin"));
    EXPECT_TRUE(std::filesystem::exists(Cache() / "keys.txt"));
    EXPECT_EQ(First("WorldObjectsStep").words[0], world);
    EXPECT_EQ(float(At<WorldRecord>(world).band_scales[1]), objects::kBandScaleBase - objects::kBandScaleStep)
        << "the game layer's first update ran on the world";
    EXPECT_TRUE(InOrder({"SoundFrontEndStartup", "EngineRegisterId", "EngineFlushContainerState", "WorldObjectsStep"}));
    // The next case starts a new heap: the engine's managers and movie threads go first.
    render::DeviceLockEnter();
    render::EngineShutdown();
    render::DeviceLockLeave();
    render::RenderCoreShutdown();
    core::CoreShutdown();
  }
}

TEST_F(AppStartupTest, AnArchiveWithoutAControllerReaderKeepsThePlaceholder) {
  const uint32_t app = PrepareLateStage();
  // A second registry without the readers: the entries stay unbuilt.
  core::ResourceRegistryInit(*core::g_resource_registry);
  At<core::ResourceRegistry>(*core::g_resource_registry).directory = *core::g_object_directory;
  AppStartupLate(app);
  EXPECT_EQ(*kWorldController, placeholder_);
  EXPECT_EQ(Controller().start_world_id, kNoWorldId) << "not read";
  EXPECT_EQ(*kCurrentWorld, 0u);
  EXPECT_EQ(Count("EngineRegisterId"), 0u);
  EXPECT_EQ(Count("WorldObjectsStep"), 0u);
}

// The sample archive changed in one id, or a command line naming a record of the wrong kind: the
// start-up takes no record as a kind it is not (the controller's own record as the world, the world
// as the controller), says so once, and the game runs on; the passes that follow neither crash nor
// log a line a frame. In child processes: each case crashed the program before.
TEST_F(AppStartupTest, RecordsOfTheWrongKindAreRefusedAtTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    tools::SampleArchiveDesc archive;
    int32_t start_id;
    bool world;              // the controller's start world is entered
    bool archive_controller; // the archive's controller record is the controller
    const char* line;        // the one line that says why
  };
  const Case cases[] = {
      {"the controller names itself as the start world",
       {.controller = {.start_world_id = tools::kSampleControllerId}}, kNoStartId, false, true, "no world is started"},
      {"the command line names the controller", {}, int32_t(tools::kSampleControllerId), true, true,
       "names a record of kind 0x5dc0, not 0x5df2"},
      {"entry 0 is the world", {.controller = {}, .world_first = true}, kNoStartId, false, false, "not a world controller"},
      {"the start world is of a kind without a reader", {.controller = {}, .world_kind = 0x7777}, kNoStartId, false, true,
       "no world is started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.Write("Brumo.big", tools::SampleArchive(c.archive));
    EXPECT_EXIT(
        {
          orvix::test::LogCapture log;
          const uint32_t app = NewApp();
          CopyText(App().archive_name, kAppTextBytes, "game:\\Brumo.big");
          *g_start_id = c.start_id;
          AppStartup(app);
          std::string wrong;
          if (App().loop_mode != AppLoopMode::kJobs) wrong += " loop mode;";
          if (log.Count(c.line) != 1) wrong += " the line is written " + std::to_string(log.Count(c.line)) + " times;";
          if ((*kCurrentWorld != 0) != c.world) wrong += " world;";
          if (*kWorldController == 0 ||
              Controller().start_world_id != (c.archive_controller ? c.archive.controller.start_world_id : kNoWorldId)) {
            wrong += " controller;";
          }
          for (int pass = 0; pass < 20; ++pass) AppRunPass(app);
          // A line a pass would be 20: a lasting fault writes its first and its tenth.
          if (log.Count("WorldListForEach: no list") > 2) wrong += " world list lines;";
          if (log.Count("did not take the locks") != 0) wrong += " physics pass lines;";
          std::fprintf(stderr, "wrong:%s\n", wrong.c_str());
          std::_Exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

std::atomic<int> g_frame_marks{0};

// With no world no job of the frame presents: the pass still ends its frame, so the loop keeps the
// frame pace (each present marks a frame) instead of running as fast as a core allows. In a child
// process: the frames without a world spend the process's budget of logged debug breaks.
TEST_F(AppStartupTest, JobPassesWithoutAWorldStillEndTheirFrames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const uint32_t app = NewApp();
        AppStartup(app);
        App().loop_mode = AppLoopMode::kJobs;
        orvix::console::GpuProbeHooks hooks;
        hooks.frame_mark = [] { ++g_frame_marks; };
        orvix::console::GpuSetProbeHooks(hooks);
        g_frame_marks = 0;
        for (int pass = 0; pass < 5; ++pass) AppRunPass(app);
        orvix::console::GpuSetProbeHooks({});
        std::fprintf(stderr, "world %#x, %d frames marked\n", uint32_t(*kCurrentWorld), g_frame_marks.load());
        std::_Exit(*kCurrentWorld == 0 && g_frame_marks == 5 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The late start-up clears the package table before it starts the engine, so that a load left in
// flight from before does not outlive it, and the sound wait then finds nothing pending.
TEST_F(AppStartupTest, TheLateStartClearsThePackageTableAndTheSoundWaitFindsNothingPending) {
  const uint32_t app = NewApp();
  AppStartup(app);
  sound::SoundLoaderStop();  // the engine start-up started it; the test puts its own manager in place
  sound::SoundManagerStop(0);  // and the started manager's output with it, which is the process's one
  const uint32_t manager = core::NewLocked(sizeof(sound::SoundManager));
  ASSERT_NE(manager, 0u);
  sound::SoundManager& m = At<sound::SoundManager>(manager);
  m.started = 1;
  m.pending_load = 1;
  m.pending_slot = 0;
  m.names[0][0] = 'a';
  m.name_states[0] = sound::kSoundPackageLoadPending;
  *sound::g_sound_manager = manager;
  calls_.clear();
  AppStartupLate(app);
  EXPECT_EQ(m.pending_load, 0u);
  EXPECT_EQ(m.names[0][0], 0);
  EXPECT_EQ(m.name_states[0], 0u);
  EXPECT_EQ(First("SoundFrontEndStartup").words[0], manager);
  sound::SoundLoaderStop();
  sound::SoundManagerStop(0);  // the late start's output on the test's manager
  *sound::g_sound_manager = 0;
}

TEST_F(AppStartupTest, TheMainViewCoversTheDisplayWithALayerOfItsSize) {
  // The device's back buffer, whatever the display reports.
  orvix::kernel::SetVideoMode({640, 480, 60.0f});
  const struct {
    uint32_t width, height;
  } d{render::kBackBufferWidth, render::kBackBufferHeight};
  {
    const uint32_t app = NewApp();
    AppSetUpMainView(app);
    const uint32_t view = App().main_view;
    ASSERT_NE(view, 0u);
    const render::ViewRecord& v = At<render::ViewRecord>(view);
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(v.width, d.width);
    EXPECT_EQ(v.height, d.height);
    EXPECT_EQ(At<render::RenderLayerTable>(*render::g_layer_table).layers.count, 1);
    const render::RenderLayerTable& t = At<render::RenderLayerTable>(*render::g_layer_table);
    const uint32_t layer = At<orvix::be<uint32_t>>(t.layers.data);
    const render::TextureRecord& texture = At<render::TextureRecord>(layer);
    EXPECT_EQ(texture.width, d.width) << "a layer of the display's size";
    EXPECT_EQ(texture.height, d.height) << "a layer of the display's size";
    EXPECT_EQ(v.layers[1], 0);
    EXPECT_NE(v.flags & render::ViewFlagBits::kCountsForDistance, 0);
    const render::SceneRenderer& r = At<render::SceneRenderer>(*render::g_renderer);
    EXPECT_EQ(r.camera, v.render_record);
    EXPECT_EQ(r.projection_mode, At<render::ViewRenderRecord>(v.render_record).inverse_dirty);
    const math::Matrix44& m = At<math::Matrix44>(render::ViewRenderRecordCamera(v.render_record));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(float(m.m[3][k]), kMainCameraPosition[k]) << "in front of the sample world's objects, " << k;
    }
    // Looking down by the pitch: its look and its up both turned about x.
    EXPECT_FLOAT_EQ(float(m.m[0][0]), 1.0f);
    EXPECT_FLOAT_EQ(float(m.m[1][1]), std::cos(kMainCameraPitch));
    EXPECT_FLOAT_EQ(float(m.m[1][2]), -std::sin(kMainCameraPitch));
    EXPECT_FLOAT_EQ(float(m.m[2][1]), std::sin(kMainCameraPitch));
    EXPECT_FLOAT_EQ(float(m.m[2][2]), std::cos(kMainCameraPitch));
    render::RenderCoreShutdown();
  }
}

TEST_F(AppStartupTest, ARenderSystemThatDoesNotStartLeavesNoMainView) {
  TakePhysicalMemory();  // no room for the device's ring
  const uint32_t app = NewApp();
  AppStartup(app);
  EXPECT_EQ(App().main_view, 0u);
  EXPECT_EQ(*render::g_device_record_pointer, 0u);
  EXPECT_EQ(Count("TextureRecordCreate"), 0u) << "no layer";
  AppRunPass(app);  // render-only, without a renderer
  EXPECT_EQ(*render::g_renderer, 0u);
  AppShutdown(app);
}

TEST_F(AppStartupTest, RenderOnlyPassesDrawTheSceneWithTheirPassMask) {
  const uint32_t app = NewApp();
  AppStartup(app);
  for (const uint8_t map_flag : {0, 1}) {
    calls_.clear();
    *render::g_render_options = 0;
    g_hud_pass_state->map_panel_mask = map_flag;
    AppRunPass(app);
    const uint32_t renderer = *render::g_renderer;
    ASSERT_FALSE(Routines().empty());
    EXPECT_EQ(Routines().front(), "RenderScene") << "the frame starts with the scene";
    EXPECT_EQ(First("RenderScene"), (core::StepOrderEntry{"RenderScene", {renderer, 0, map_flag ? 0x6Fu : 0x7Fu}}));
    EXPECT_EQ(core::GuestRef<render::SceneRenderer>(renderer).scene_flags, map_flag ? 0x6Fu : 0x7Fu) << "the frame ran";
    EXPECT_EQ(*render::g_render_options, render::kRenderOptionSceneOnly);
  }
}

TEST_F(AppStartupTest, JobPassesRunTheWorldFrameOrElseAPendingHandOver) {
  const uint32_t app = NewApp();
  AppStartup(app);
  const uint32_t controller = *kWorldController;
  ASSERT_NE(controller, 0u);
  const uint32_t incoming = WorldCreate(1);
  ASSERT_NE(incoming, 0u);
  struct Case {
    const char* name;
    uint8_t loop_mode;
    uint8_t switch_requested;
    uint32_t pending_world;
    bool hand_over;
  };
  const Case cases[] = {
      {"switch requested, nothing pending: the frame clears the flag", AppLoopMode::kJobs, 1, 0, false},
      {"switch requested: the frame enters the pending world", AppLoopMode::kJobs, 1, incoming, false},
      {"no switch: the hand-over", AppLoopMode::kJobs, 0, 0, true},
      {"another loop mode behaves as 0", 7, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    App().loop_mode = c.loop_mode;
    App().hand_over_requested = 1;
    WorldController& w = At<WorldController>(controller);
    w.switch_requested = c.switch_requested;
    w.pending_world = c.pending_world;
    AppRunPass(app);
    EXPECT_EQ(w.switch_requested, 0);
    EXPECT_EQ(w.pending_world, 0u);
    EXPECT_EQ(Count("RenderScene"), 0u);
    if (c.pending_world != 0) {
      EXPECT_EQ(*kCurrentWorld, incoming);
      EXPECT_EQ(At<WorldRecord>(incoming).entered, 1);
      EXPECT_EQ(At<WorldRecord>(incoming).ref_count, 1);
      EXPECT_EQ(First("WorldObjectsStep").words[0], incoming);
    } else {
      EXPECT_EQ(Count("WorldObjectsStep"), 0u);
    }
    if (c.hand_over) {
      EXPECT_EQ(App().hand_over_requested, 0) << "the launch was refused off the title's thread";
    } else {
      EXPECT_EQ(App().hand_over_requested, 1) << "the frame runs in place of the hand-over";
    }
  }
  *kWorldController = 0;
  calls_.clear();
  App().hand_over_requested = 1;
  AppRunPass(app);
  EXPECT_EQ(App().hand_over_requested, 0) << "no controller: no frame, the hand-over";
  *kWorldController = controller;
}

}  // namespace
}  // namespace tarn::app::test
