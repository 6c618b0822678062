#include "game/sound/sound_startup.h"

#include "game/app/world_record.h"
#include "game/areas/path_request_queue.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/physics/body_layout_table.h"
#include "game/physics/slot_table.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"

namespace tarn::sound {

void SoundFrontEndStartup(uint32_t manager, uint32_t description) {
  core::LeastFormCallRecord("SoundFrontEndStartup", manager, description);
  // The loader thread belongs to the manager's creation, which is not built whole yet: it starts
  // with the front end.
  SoundLoaderStart();
  if (manager != 0) SoundLocalizedLoad(manager);
}

void EngineTeardown() {
  core::LeastFormCallRecord("EngineTeardown", 0);
  SoundLoaderStop();
}

void GameRelocateRoots() {
  core::LeastFormCallRecord("GameRelocateRoots", 0);
  core::GcRelocateField(*app::kCurrentWorld);
  core::GcRelocateField(*g_sound_manager);
  if (*physics::g_slot_table >= core::kGcPlainNumberLimit) {
    physics::SlotTableGcMark(core::GcRelocateField(*physics::g_slot_table));
  }
  physics::BodyLayoutTableGcMark();
  if (*areas::g_path_request_queue >= core::kGcPlainNumberLimit) {
    areas::PathRequestQueueGcMark(core::GcRelocateField(*areas::g_path_request_queue));
  }
}

}  // namespace tarn::sound
