#include "game/render/render_engine.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/resources/container_directory.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_engine{"render.engine"};

void EngineInit() {
  core::LeastFormCallRecord("EngineInit", 0);
  const uint32_t engine = orvix::console::GuestMalloc(sizeof(EngineObject));
  if (engine == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineInit: no room for the engine object");
  } else {
    orvix::console::GuestMemset(engine, 0, sizeof(EngineObject));
  }
  *g_engine = engine;
}

void EngineShutdown() {
  core::LeastFormCallRecord("EngineShutdown", 0);
  if (*g_engine != 0) {
    ContainerDirectoryClear(*g_engine);
    orvix::console::GuestFree(*g_engine);
  }
  *g_engine = 0;
}

void EngineRegisterId(uint32_t id) {
  core::LeastFormCallRecord("EngineRegisterId", id);
  if (*g_engine == 0) return;
  EngineObject& e = core::GuestRef<EngineObject>(*g_engine);
  const uint32_t count = e.id_count < kEngineIdCapacity ? uint32_t(e.id_count) : kEngineIdCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    if (e.ids[i] == id) return;
  }
  if (count == kEngineIdCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineRegisterId: the id table is full; {:#010x} is not kept", id);
    return;
  }
  e.ids[count] = id;
  e.id_count = count + 1;
  e.dirty = 1;
}

void EngineFlushContainerState() {
  core::LeastFormCallRecord("EngineFlushContainerState", 0);
  if (*g_engine != 0) core::GuestRef<EngineObject>(*g_engine).dirty = 0;
}

}  // namespace tarn::render
