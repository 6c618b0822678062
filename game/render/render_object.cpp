#include "game/render/render_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::render {

void GcMarkRenderObject(uint32_t object) {
  if (object < core::kGcPlainNumberLimit || !core::GcVisitObject(object)) return;
  RenderObject& o = core::GuestRef<RenderObject>(object);
  core::GcRelocateField(o.mesh_set);
  core::GcRelocateField(o.transform);
  core::GcRelocateField(o.bounds);
}

}  // namespace tarn::render
