#include "game/render/ref_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/ref_counted16.h"
#include "game/render/resources/texture.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

void RefObjectRelease(uint32_t object) { core::RefCounted16Release(object); }

void GcMarkObjectB(uint32_t object) { core::GcVisitObject(object); }

void GcMarkBlock(uint32_t texture) {
  if (!core::GcVisitObject(texture)) return;
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  if (t.own_memory != 0u) core::GcRelocateField(t.texture);
}

}  // namespace tarn::render
