#include "game/render/ref_object.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

void RefObjectRelease(uint32_t object) {
  orvix::be<uint16_t>& count = core::GuestRef<orvix::be<uint16_t>>(object);
  const uint16_t old = count;
  count = uint16_t(old - 1);
  if (old != 1) return;
  core::RegistryReleaseById(*core::g_object_directory, object);
  core::HeapLockScope lock;
  core::HeapFree(object);
}

void GcMarkObjectB(uint32_t object) { core::GcVisitObject(object); }

void GcMarkBlock(uint32_t block) {
  if (!core::GcVisitObject(block)) return;
  core::GcRelocateField(core::GuestRef<RenderBlock>(block).pointer);
}

}  // namespace tarn::render
