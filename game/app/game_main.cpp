// The game's main and its run loop.
#include <mutex>

#include "bridge/guest_function.h"
#include "game/core/step_order_log.h"
#include "game/scene/scene_frame.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/hud_passes.h"
#include "game/app/initializer_table.h"
#include "game/app/job_queue.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_end.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_system.h"
#include "game/render/renderer.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/title_routines.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

namespace {

inline constexpr uint32_t kAllScenePasses = 0x7F;
inline constexpr uint32_t kTacticalMapPass = 0x10;  // left out while the tactical map draws it

void RenderOnlyPass() {
  orvix::store_shared_be(*render::g_render_options, *render::g_render_options | render::kRenderOptionSceneOnly);
  const uint32_t mask = g_hud_pass_state->map_panel_mask != 0 ? kAllScenePasses & ~kTacticalMapPass : kAllScenePasses;
  core::StepOrderLogStep("RenderScene", uint32_t(*render::g_renderer), 0, mask);
  scene::RenderScene(*render::g_renderer, 0, mask);
  const uint32_t renderer = *render::g_renderer;
  render::FrameEntry(renderer);
  render::FrameDraw(renderer);
}

// A job pass without a world has no frame job that draws and presents: the frame's end still
// presents, so that the loop keeps the frame pace instead of spinning.
void FramePaceWithoutWorld() {
  const uint32_t record = *render::g_device_record_pointer;
  const bool device = record != 0 && core::GuestRef<render::DeviceRecord>(record).device != 0;
  if (device) render::DeviceCriticalEnter(record);
  render::FrameEndPresent(record, 0, 1, 0.0f);
  if (device) render::DeviceCriticalLeave(record);
}

void JobPass() {
  if (const uint32_t jobs = *g_job_system; jobs != 0) {
    JobRunMain(jobs, 0);
  } else {
    static std::once_flag told;
    std::call_once(told, [] {
      ORVIX_LOG_ERROR(orvix::log::core(), "AppRun: the engine made no job system; the passes run without jobs");
    });
  }
  const uint32_t controller = *kWorldController;
  if (controller != 0 && core::GuestRef<WorldController>(controller).switch_requested != 0) {
    GameFrame(controller);
    return;
  }
  const uint32_t app = *kAppObject;
  // Set by the script job, which runs on other threads when the table is threaded.
  if (orvix::load_shared<uint8_t>(&core::GuestRef<AppObject>(app).hand_over_requested) != 0) AppHandOver(app);
  if (*kCurrentWorld == 0) FramePaceWithoutWorld();
}

}  // namespace

uint32_t GameMain(int32_t, uint32_t) {
  uint32_t command_line = orvix::console::GuestGetCommandLine();
  if (command_line == 0) command_line = g_app_texts.address() + uint32_t(offsetof(AppTexts, default_command_line));
  const uint32_t app = orvix::console::GuestMalloc(sizeof(AppObject));
  if (app == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "GameMain: no room for the application object; the game does not start");
    return 0;
  }
  orvix::console::GuestMemset(app, 0, sizeof(AppObject));
  orvix::store_shared_be(*kAppObject, app);  // other threads read the application object
  AppRun(app, 0, command_line);
  // The loader thread runs until the process ends; the manager it reads is gone by now.
  sound::SoundLoaderStop();
  orvix::console::GuestFree(*kAppObject);
  return 0;
}

bool AppQuitRequest() {
  const uint32_t app = orvix::load_shared_be(*kAppObject);
  if (app == 0) return false;
  orvix::store_shared<uint8_t>(&core::GuestRef<AppObject>(app).quit, 1);
  return true;
}

void AppHeapRootsInstall() { *core::g_gc_root_callback = TARN_GUEST_ADDRESS(HeapRelocateRootsHook); }

void AppRun(uint32_t app, uint32_t, uint32_t command_line) {
  AppHeapRootsInstall();
  AppObject& a = core::GuestRef<AppObject>(app);
  a.quit = 0;
  a.archive_name[0] = 0;
  AppParseCommandLine(app, command_line);
  AppStartup(app);
  // The quit flag is set from other threads.
  while (orvix::load_shared<uint8_t>(&core::GuestRef<AppObject>(app).quit) == 0) AppRunPass(app);
  AppShutdown(app);
}

void AppRunPass(uint32_t app) {
  if (core::GuestRef<AppObject>(app).loop_mode == AppLoopMode::kRenderOnly) {
    RenderOnlyPass();
  } else {
    JobPass();
  }
}

}  // namespace tarn::app
