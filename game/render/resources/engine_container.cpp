#include "game/render/resources/engine_container.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_resource_record{"render.shared_resource_record"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_list_manager{"render.render_list_manager"};
bridge::PlacedGuestGlobal<core::ShortArray> g_shared_work_array{"render.shared_work_array"};

uint32_t SharedResourceRecordCreate() {
  core::LeastFormCallRecord("SharedResourceRecordCreate", 0);
  const uint32_t record = core::NewLockedZeroed(sizeof(SharedResourceRecord));
  if (record == 0) ORVIX_LOG_ERROR(core::CoreLog(), "SharedResourceRecordCreate: no room for the record");
  return record;
}

void RenderListManagerClear(uint32_t manager) { core::LeastFormCallRecord("RenderListManagerClear", manager); }

void GcMarkSharedResourceRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkSharedResourceRecord", record);
  if (!core::GcVisitObject(record)) return;
  core::GcRelocateField(core::GuestRef<SharedResourceRecord>(record).resource);
}

void GcMarkRenderListManager(uint32_t manager) {
  core::LeastFormCallRecord("GcMarkRenderListManager", manager);
  core::GcVisitObject(manager);
}

void GcMarkResourceGlobalsA() { core::LeastFormCallRecord("GcMarkResourceGlobalsA", 0); }
void GcMarkResourceGlobalsB() { core::LeastFormCallRecord("GcMarkResourceGlobalsB", 0); }

}  // namespace tarn::render
