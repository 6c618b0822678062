/*
 * Ends the life of a shared curve when its last reference is dropped, and lets the heap collector
 * mark it and update its data block address.
 */
#include "game/math/curve_resource.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"

namespace tarn::math {

void CurveResourceRelease(uint32_t resource) {
  CurveResource& r = core::GuestRef<CurveResource>(resource);
  const uint16_t count = r.references;
  r.references = uint16_t(count - 1);
  if (count != 1) return;
  core::RegistryReleaseById(*core::g_object_directory, resource);
  core::HeapLockScope lock;
  core::HeapFree(resource);
}

void GcMarkObjectCB(uint32_t resource) {
  if (!core::GcVisitObject(resource)) return;
  CurveRecord& curve = core::GuestRef<CurveResource>(resource).curve;
  // Kind 0 keeps the number itself in value, so 1.0 would be the word 0x3F800000 and must not
  // reach the collector as an address.
  if (curve.kind == CurveRecord::kConstant || curve.kind > CurveRecord::kLastBlockKind) return;
  core::GcRelocateField(curve.value, curve.owned != 0 ? 1 : 0);
}

}  // namespace tarn::math
