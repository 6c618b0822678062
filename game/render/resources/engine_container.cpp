#include "game/render/resources/engine_container.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_resource_record{"render.shared_resource_record"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_list_manager{"render.render_list_manager"};
bridge::PlacedGuestGlobal<core::ShortArray> g_shared_work_array{"render.shared_work_array"};

uint32_t SharedResourceRecordCreate() {
  const uint32_t record = core::NewLockedZeroed(sizeof(SharedResourceRecord));
  if (record == 0) ORVIX_LOG_ERROR(core::CoreLog(), "SharedResourceRecordCreate: no room for the record");
  return record;
}

// Nothing fills the render list manager yet, so it holds nothing to release; its block stays the
// caller's to free.
void RenderListManagerClear(uint32_t /*manager*/) {}

void GcMarkSharedResourceRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  core::GcRelocateField(core::GuestRef<SharedResourceRecord>(record).resource);
}

void GcMarkRenderListManager(uint32_t manager) {
  core::GcVisitObject(manager);
}

// Every render-resource global kept here is relocated by its own step of GcRelocateRoots, so these
// two collector steps have nothing left to visit.
void GcMarkResourceGlobalsA() {}
void GcMarkResourceGlobalsB() {}

}  // namespace tarn::render
