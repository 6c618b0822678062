#include "game/render/device_collector.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/resource_graphs.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"

namespace tarn::render {

void GcRelocateMarkRefB(uint32_t field) {
  const uint32_t resource = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(field));
  if (resource < core::kGcPlainNumberLimit || !core::GcVisitObject(resource)) return;
  for (uint32_t i = 0; i < kResourceLayerCount; ++i) GcMarkResourceSubRecord(ResourceLayerAddress(resource, i));
}

void GcRelocateMarkTextureField(uint32_t field) {
  const uint32_t texture = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(field));
  if (texture >= core::kGcPlainNumberLimit) GcMarkTexture(texture);
}

}  // namespace tarn::render
