/*
 * Marks a texture record for the collector, going on to its texture field only when GcVisitObject
 * accepts the record.
 */
#include "game/render/ref_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/resources/texture.h"

namespace tarn::render {

void GcMarkBlock(uint32_t texture) {
  if (!core::GcVisitObject(texture)) return;
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  if (t.own_memory != 0u) core::GcRelocateField(t.texture);
}

}  // namespace tarn::render
