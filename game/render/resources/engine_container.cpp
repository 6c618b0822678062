#include "game/render/resources/engine_container.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/render_engine.h"
#include "game/render/resources/container_directory.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/performance_counter.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shared_resource_record{"render.shared_resource_record"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_list_manager{"render.render_list_manager"};
bridge::PlacedGuestGlobal<core::ShortArray> g_shared_work_array{"render.shared_work_array"};

uint32_t EngineObjectCreate() {
  core::LeastFormCallRecord("EngineObjectCreate", 0);
  const uint32_t engine = orvix::console::GuestMalloc(sizeof(EngineObject));
  if (engine == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineObjectCreate: no room for the engine object");
    return 0;
  }
  orvix::console::GuestMemset(engine, 0, sizeof(EngineObject));
  EngineObject& e = core::GuestRef<EngineObject>(engine);
  const uint32_t counter = orvix::console::GuestMalloc(8);
  if (counter != 0) {
    orvix::console::GuestQueryPerformanceCounter(counter);
    e.stamps[0] = core::GuestRef<orvix::be<uint32_t>>(counter);
    e.stamps[1] = core::GuestRef<orvix::be<uint32_t>>(counter + 4);
    orvix::console::GuestFree(counter);
  }
  for (auto& id : e.ids) id = kEngineFreeId;
  return engine;
}

void EngineObjectClose(uint32_t engine) { core::LeastFormCallRecord("EngineObjectClose", engine); }

void EngineObjectDestroy(uint32_t engine) {
  core::LeastFormCallRecord("EngineObjectDestroy", engine);
  ContainerDirectoryClear(engine);
  orvix::console::GuestFree(engine);
}

uint32_t ResourceFileOpen(uint32_t engine) {
  core::LeastFormCallRecord("ResourceFileOpen", engine);
  return 0;
}

void SatxFileSave(uint32_t engine, uint32_t flags) { core::LeastFormCallRecord("SatxFileSave", engine, flags); }

void ContainerListingWrite(uint32_t engine) { core::LeastFormCallRecord("ContainerListingWrite", engine); }

uint32_t SharedResourceRecordCreate() {
  core::LeastFormCallRecord("SharedResourceRecordCreate", 0);
  const uint32_t record = core::NewLockedZeroed(sizeof(SharedResourceRecord));
  if (record == 0) ORVIX_LOG_ERROR(core::CoreLog(), "SharedResourceRecordCreate: no room for the record");
  return record;
}

void RenderResourceListsFree() { core::LeastFormCallRecord("RenderResourceListsFree", 0); }

void RenderListManagerClear(uint32_t manager) { core::LeastFormCallRecord("RenderListManagerClear", manager); }

void GcMarkEngineObject(uint32_t engine) { core::LeastFormCallRecord("GcMarkEngineObject", engine); }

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
