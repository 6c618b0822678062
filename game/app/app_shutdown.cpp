// The orderly shutdown after the quit flag: the controller's kept tables, the start-up's world
// reference, the main view and the world controller go first, then the render engine, the start
// data block and the subsystems.
#include "bridge/guest_stack_frame.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/core/step_order_log.h"
#include "game/app/script_runtime.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_controller.h"
#include "game/app/world_destroy.h"
#include "game/app/world_record.h"
#include "game/app/world_teardown.h"
#include "game/characters/engine_setup.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/frame_arena_setup.h"
#include "game/characters/object_services.h"
#include "game/characters/playback/anim_manager.h"
#include "game/core/core_startup.h"
#include "game/core/guest_ref.h"
#include "game/core/start_data_block.h"
#include "game/render/device_lock.h"
#include "game/render/render_engine.h"
#include "game/render/render_system.h"
#include "game/render/view_record.h"
#include "game/sound/sound_startup.h"

namespace tarn::app {

namespace {

void WorldReferenceDrop() {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  WorldRecord& w = core::GuestRef<WorldRecord>(world);
  w.ref_count = uint16_t(w.ref_count - 1);
  if (w.ref_count != 0) return;
  bridge::GuestStackFrame frame;
  auto record = frame.Local<TimeStampTable>();
  WorldDestroy(world, record.address(), 1);
}

// A block that holds data is replaced by an empty one (or none, when the heap has no room).
void StartDataBlockEmpty() {
  const uint32_t block = *core::g_start_data_block;
  if (block == 0 || core::GuestRef<core::DataBlock>(block).flag == 0) return;
  core::DataBlockRelease(block, 1);
  *core::g_start_data_block = core::DataBlockNewEmpty();
}

}  // namespace

void AppShutdown(uint32_t app) {
  WorldControllerKeptTablesRelease();
  WorldReferenceDrop();
  *kCurrentWorld = 0;
  if (const uint32_t view = core::GuestRef<AppObject>(app).main_view; view != 0) render::ViewDelete(view);
  physics::EntryHandleTableReset();
  GameModeRecordClear();
  if (const uint32_t controller = *kWorldController; controller != 0) WorldControllerDestroy(controller);
  *kWorldController = 0;
  render::DeviceLockEnter();
  core::StepOrderLogStep("EngineShutdown");
  render::EngineShutdown();
  render::DeviceLockLeave();
  StartDataBlockEmpty();
  sound::EngineTeardown();
  ScriptRuntimeRelease();
  core::StepOrderLogStep("RenderCoreShutdown");
  render::RenderCoreShutdown();
  core::CoreShutdown();
}

}  // namespace tarn::app
