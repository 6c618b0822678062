/*
 * Builds a curve resource from a registry element's block and takes it apart at its last release.
 * Loading depends on order: the block fetch sets up the load cursor, the record is then allocated,
 * and CurveReadFromStream fills in its curve from that cursor.
 */
#include "game/math/curves/curve_resource.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/math/curves/curve_storage.h"
#include "game/math/math_log.h"

namespace tarn::math {

using core::GuestRef;

uint32_t CurveResourceLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // Without a block the load cursor belongs to another one.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) {
      ORVIX_LOG_ERROR(MathLog(), "CurveResourceLoad: element {} has no block to read a curve from", element);
      return 0;
    }
  }
  uint32_t resource;
  {
    core::HeapLockScope lock;
    resource = core::HeapNew(sizeof(CurveResource));
  }
  if (resource == 0) return 0;
  // The new record becomes a constant curve of value 0 before the reader runs, so leftover heap
  // bytes are never taken for a kind or an address.
  GuestRef<CurveResource>(resource) = {0, 0, {uint8_t(CurveKind::kConstant), 1, 0, 0, 0}};
  CurveReadFromStream(resource + offsetof(CurveResource, curve), 0);
  return resource;
}
TARN_GUEST_FUNCTION(CurveResourceLoad);

void CurveResourceRelease(uint32_t resource) {
  CurveResource& r = GuestRef<CurveResource>(resource);
  const uint16_t count = r.reference_count;
  r.reference_count = uint16_t(count - 1);
  if (count != 1) return;
  // The curve's data goes first, while the record holding its address still exists. The directory
  // entry goes before the memory, so that it never names a freed resource.
  CurveFreeData(resource + offsetof(CurveResource, curve));
  core::RegistryReleaseById(*core::g_object_directory, resource);
  core::HeapFreeLocked(resource);
}

void GcMarkObjectCB(uint32_t resource) {
  if (!core::GcVisitObject(resource)) return;
  CurveRelocate(resource + offsetof(CurveResource, curve));
}
TARN_GUEST_FUNCTION(GcMarkObjectCB);

void CurveEmptyA() {}
TARN_GUEST_FUNCTION(CurveEmptyA);
void CurveEmptyB() {}
TARN_GUEST_FUNCTION(CurveEmptyB);

}  // namespace tarn::math
