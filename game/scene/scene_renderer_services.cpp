#include "game/scene/scene_renderer_services.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::scene {

void RendererListsCreate(uint32_t renderer) { core::LeastFormCallRecord("RendererListsCreate", renderer); }

void GcMarkRenderer(uint32_t renderer) {
  core::LeastFormCallRecord("GcMarkRenderer", renderer);
  // A renderer outside the game heap is not the collector's to mark; what it holds is all the same.
  if (core::HeapRegionsHold(renderer) && !core::GcVisitObject(renderer)) return;
  core::GcRelocateField(core::GuestRef<render::SceneRenderer>(renderer).camera);
}

void GcMarkMeshGlobals() { core::LeastFormCallRecord("GcMarkMeshGlobals", 0); }

}  // namespace tarn::scene
