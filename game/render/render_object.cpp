#include "game/render/render_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/object_light_links.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::render {

void GcMarkRenderObject(uint32_t object) {
  if (object < core::kGcPlainNumberLimit || !core::GcVisitObject(object)) return;
  RenderObject& o = core::GuestRef<RenderObject>(object);
  core::GcRelocateField(o.mesh_set);
  core::GcRelocateField(o.transform);
  core::GcRelocateField(o.bounds);
  const uint32_t lights = core::GcRelocateField(o.lights);
  if (lights < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < o.light_count && i < o.light_capacity; ++i) {
    core::GcRelocateField(core::GuestRef<LightLink>(lights + i * uint32_t(sizeof(LightLink))).light);
  }
}

void ObjectListUpdate(uint32_t object, uint32_t flags) {
  using Flags = RenderObjectFlags;
  RenderObject& r = core::GuestRef<RenderObject>(object);
  const uint32_t old = r.flags;
  uint32_t n = flags;
  const auto changes = [&](uint32_t bit) { return ((old ^ n) & bit) != 0; };
  if (changes(Flags::kLightList)) {
    if (n & Flags::kLightList) {
      // A list that linking made already is the one kept.
      if (r.lights == 0u) {
        const uint32_t links = core::NewLockedZeroed(kLightLinkGrowth * uint32_t(sizeof(LightLink)));
        r.lights = links;
        r.light_capacity = links != 0 ? kLightLinkGrowth : 0;
      }
    } else {
      ObjectFlushPending(object);
      if (r.lights != 0u) core::HeapFreeLocked(r.lights);
      r.light_capacity = 0;
      r.lights = 0;
    }
  }
  if (changes(Flags::kDropsSeparate) && (n & Flags::kDropsSeparate)) n &= ~Flags::kSeparate;
  if (n & Flags::kFullWeight) {
    n &= ~Flags::kKeepWeightScale;
    r.level_base = kFullWeightScale;
    r.level_product = uint16_t(r.level * kFullWeightScale);
  }
  if (!(n & Flags::kLightLinked)) {
    n &= ~Flags::kLightLinkBits;
    // The object's own links stay; the lights that list it let it go.
    for (uint32_t i = 0; r.lights != 0u && i < r.light_count; ++i) {
      const uint32_t light = core::GuestRef<LightLink>(r.lights + i * uint32_t(sizeof(LightLink))).light;
      if (light != 0 && (core::GuestRef<LightRecord>(light).light_flags & LightRecordFlags::kBackLinks)) {
        LightUnlinkObject(light, object);
      }
    }
  }
  if (!(n & Flags::kHoldsByte)) r.held_byte = 0;
  if (r.list_object != 0u && ((n ^ old) & ~Flags::kKeepWeightScale) != 0) scene::PtrArrayObjectReset(r.list_object);
  r.flags = n;
}

void ObjectListPendingUpdateB(uint32_t node, uint8_t kind) {
  core::LeastFormCallRecord("ObjectListPendingUpdateB", node, kind);
}

}  // namespace tarn::render
