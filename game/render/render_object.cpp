#include "game/render/render_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

void GcMarkRenderObject(uint32_t object) {
  if (object < core::kGcPlainNumberLimit || !core::GcVisitObject(object)) return;
  RenderObject& o = core::GuestRef<RenderObject>(object);
  core::GcRelocateField(o.mesh_set);
  core::GcRelocateField(o.transform);
  core::GcRelocateField(o.bounds);
}

void ObjectListUpdate(uint32_t object, uint32_t flags) {
  using Flags = RenderObjectFlags;
  RenderObject& r = core::GuestRef<RenderObject>(object);
  uint32_t n = flags;
  if (n & Flags::kFullWeight) {
    n &= ~Flags::kKeepWeightScale;
    r.level_base = kFullWeightScale;
    r.level_product = uint16_t(r.level * kFullWeightScale);
  }
  if (!(n & Flags::kLightLinked)) n &= ~Flags::kLightLinkBits;
  if (!(n & Flags::kHoldsByte)) r.held_byte = 0;
  r.flags = n;
}

void ObjectListPendingUpdateB(uint32_t node, uint8_t kind) {
  core::LeastFormCallRecord("ObjectListPendingUpdateB", node, kind);
}

}  // namespace tarn::render
