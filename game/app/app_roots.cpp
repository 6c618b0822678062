// The collector's root hook: after every compaction of the game heap it relocates the
// application's own two roots (the world controller and the main view) and walks every other
// subsystem's roots, in a fixed order. Also the native table's pending-queue query.
#include "bridge/guest_function.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/script_runtime.h"
#include "game/app/world_controller.h"
#include "game/app/world_teardown.h"
#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/objects/collector_routines.h"
#include "game/objects/param_entry.h"
#include "game/objects/update_manager.h"
#include "game/render/render_system.h"
#include "game/script/script_vm.h"
#include "game/sound/sound_startup.h"

namespace tarn::app {

void HeapRelocateRootsHook() {
  core::GcRelocateRegistryRoots();
  if (*kWorldController >= core::kGcPlainNumberLimit) {
    WorldControllerGcRoots(core::GcRelocateField(*kWorldController));
  }
  core::GcRelocateServiceRoots();
  if (*objects::g_param_slot_pool >= core::kGcPlainNumberLimit) {
    objects::GcMarkParamManager(core::GcRelocateField(*objects::g_param_slot_pool));
  }
  objects::GcRelocateUpdateManager();
  core::StepOrderLogStep("GcRelocateRoots");
  render::GcRelocateRoots();
  ScriptRuntimeRelocate();
  sound::GameRelocateRoots();
  if (*kAppObject == 0) return;
  AppObject& a = core::GuestRef<AppObject>(*kAppObject);
  if (a.main_view >= core::kGcPlainNumberLimit) {
    core::GcRelocateField(a.main_view);
    render::GcMarkEngineRoot(a.main_view);
  }
}
TARN_GUEST_FUNCTION(HeapRelocateRootsHook);

uint32_t NativeTableHasPending(uint32_t table) {
  const script::ScriptVm& vm = core::GuestRef<script::ScriptVm>(table);
  return vm.post_counts[0] != 0 || vm.post_counts[1] != 0 ? 1 : 0;
}

}  // namespace tarn::app
