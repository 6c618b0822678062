#include "game/render/view_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/math/types.h"
#include "game/render/renderer.h"
#include "game/render/view_projection.h"

namespace tarn::render {

namespace {

// Zeroed storage of size bytes from the game heap, or 0.
uint32_t NewZeroed(uint32_t size) {
  uint32_t block;
  {
    core::HeapLockScope lock;
    block = core::HeapNew(size);
  }
  if (block == 0) return 0;
  for (uint32_t i = 0; i < size; ++i) core::GuestRef<uint8_t>(block + i) = 0;
  return block;
}

}  // namespace

uint32_t ViewCreate() {
  const uint32_t view = NewZeroed(sizeof(ViewRecord));
  if (view == 0) return 0;
  const uint32_t camera = NewZeroed(sizeof(ViewRenderRecord));
  if (camera == 0) {
    core::HeapFreeLocked(view);
    return 0;
  }
  ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera);
  c.ref_count = 1;
  c.inverse_target = camera + offsetof(ViewRenderRecord, matrix);
  math::Store(c.matrix, math::kIdentity);
  ViewRecord& v = core::GuestRef<ViewRecord>(view);
  v.x_fraction = kViewZeroFraction;
  v.y_fraction = kViewZeroFraction;
  v.width_fraction = kViewUnitFraction;
  v.height_fraction = kViewUnitFraction;
  v.render_record = camera;
  return view;
}

void ViewUpdateParams(uint32_t view) {
  const ViewPixelRect rect = ComputeViewRect(view);
  if (rect.width == 0 || rect.height == 0) return;
  core::GuestRef<ViewRecord>(view).aspect = float(rect.width) / float(rect.height);
}

void ViewDelete(uint32_t view) {
  ViewRecord& v = core::GuestRef<ViewRecord>(view);
  if (const uint32_t camera = v.render_record; camera != 0) {
    ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera);
    c.ref_count = uint16_t(c.ref_count - 1);
    if (c.ref_count == 0) core::HeapFreeLocked(camera);
    v.render_record = 0;
  }
  core::HeapFreeLocked(view);
}

ViewPixelRect ComputeViewRect(uint32_t view) {
  const ViewRecord& v = core::GuestRef<ViewRecord>(view);
  auto offset = [](float fraction, uint16_t size) {
    return uint16_t(math::TruncateToInt64Saturated(fraction * float(size)));
  };
  return {uint32_t(v.left) + offset(v.x_fraction, v.width), uint32_t(v.top) + offset(v.y_fraction, v.height),
          ViewPixelSize(v.width_fraction, v.width), ViewPixelSize(v.height_fraction, v.height)};
}

}  // namespace tarn::render
