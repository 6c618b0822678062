/*
 * Creates and tears down views and their render records on the game heap, and makes a view the
 * current one for drawing. Records are named by guest addresses, with 0 for none. A view holds one
 * reference on its render record and a texture that goes back to the device's pool when the view
 * is deleted. ComputeViewRect passes the view's rectangle on to the render target, the device and
 * the renderer, and sets the factor that CurrentPixelSizeFactor reads.
 */
#include "game/render/view_record.h"

#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/shared_float.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/engine_services.h"
#include "game/render/render_target_resolve.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_texture.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/render/view_rect.h"

namespace tarn::render {

namespace {

// Set by the first ViewCreate and left set by ViewDelete, so a view made after all others are gone
// does not count as first.
bridge::PlacedGuestGlobal<uint8_t> g_first_view_made{"render.first_view_made"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_current_pixel_size_factor{"render.current_pixel_size_factor"};

// The device record's last pooled view resource, taken off the pool; else a new one (0 when
// none could be made).
uint32_t ViewResourceTake(uint32_t device) {
  core::ShortArray& pool = core::GuestRef<DeviceRecord>(device).deferred_release;
  // A count above the capacity or a missing block is treated as an empty pool, and a new texture
  // is made. With a count of 3, the entry taken is index 2, at byte 8.
  if (const uint16_t n = pool.count; n != 0 && n <= pool.capacity && pool.data != 0) {
    pool.count = uint16_t(n - 1);
    return core::GuestRef<orvix::be<uint32_t>>(pool.data + uint32_t(n - 1) * sizeof(uint32_t));
  }
  // The new texture's address comes back through a guest address, so the slot has to live in guest
  // memory. It starts at 0, which is the result if nothing is written to it.
  bridge::GuestStackFrame frame;
  auto slot = frame.Local<orvix::be<uint32_t>>();
  *slot = 0;
  RenderTextureCreate(device, slot.address(), kViewResourceSize, kViewResourceSize, kViewResourceFormat,
                      kViewResourceTextureWord, 1);
  return *slot;
}

// Frees the array block only; whatever its entries point to is not released.
void FreeListData(core::ShortArray& list) {
  if (list.data != 0) core::HeapFreeLocked(list.data);
  list.data = 0;
  list.capacity = 0;
  list.count = 0;
}

}  // namespace

uint32_t CameraWorldMatrix(uint32_t camera) {
  const ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera);
  // For a record at 0x1000 that names no matrix the result is 0x1008, inside the record itself, so
  // it is valid only as long as the record is.
  if (c.inverse_target != 0u) return c.inverse_target;
  return camera + uint32_t(offsetof(ViewRenderRecord, matrix));
}

uint32_t ViewRenderRecordCreate() {
  const uint32_t record = core::NewLocked(sizeof(ViewRenderRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ViewRenderRecordCreate: no room for a render record");
    return 0;
  }
  ViewRenderRecord& r = core::GuestRef<ViewRenderRecord>(record);
  math::Store(r.matrix, math::kIdentity);
  r.inverse_target = 0;
  r.param_a = kRenderRecordParams[0];
  r.param_b = kRenderRecordParams[1];
  r.param_c = kRenderRecordParams[2];
  r.param_d = kRenderRecordParams[3];
  r.ref_count = 0;
  r.inverse_dirty = 0;
  r.padding3 = 0;
  return record;
}

uint32_t ViewRenderRecordCamera(uint32_t record) {
  const uint32_t target = core::GuestRef<ViewRenderRecord>(record).inverse_target;
  return target != 0 ? target : record + uint32_t(offsetof(ViewRenderRecord, matrix));
}

uint32_t ViewCreate() {
  const uint32_t view = core::NewLocked(sizeof(ViewRecord));
  if (view == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ViewCreate: no room for a view");
    return 0;
  }
  const uint32_t record = ViewRenderRecordCreate();
  if (record == 0) {
    // The view's block is still uninitialised here and owns nothing, so freeing it is the whole
    // clean-up.
    core::HeapFreeLocked(view);
    return 0;
  }
  ViewRenderRecord& r = core::GuestRef<ViewRenderRecord>(record);
  r.ref_count = uint16_t(r.ref_count + 1);
  ViewRecord& v = core::GuestRef<ViewRecord>(view);
  // Clears every field, so it has to come before the other stores. The fields not set below, such
  // as gpu_resource without a device, rely on this 0.
  v = {};
  v.layers[0] = v.layers[1] = v.marker_byte = kNoLayer;
  v.flag_word = kViewFlagWordCreated;
  v.overlay_level = kViewZeroFraction;
  v.tint = kViewZeroFraction;
  // Each ramp starts as {0, 1, 0, 0.5, 1}: two fixed stops, then the three of kViewRampValues.
  for (auto& ramp : v.ramps) {
    ramp[0] = kViewZeroFraction;
    ramp[1] = kViewUnitFraction;
    for (uint32_t k = 0; k < 3; ++k) ramp[2 + k] = kViewRampValues[k];
  }
  v.fade = kViewZeroFraction;
  v.shading = kViewShading;
  v.status_a = 1;
  v.caller_byte = 1;
  v.counter = 1;
  v.x_fraction = kViewZeroFraction;
  v.y_fraction = kViewZeroFraction;
  v.width_fraction = kViewUnitFraction;
  v.height_fraction = kViewUnitFraction;
  v.render_record = record;
  ShortArrayReserve32(view + uint32_t(offsetof(ViewRecord, render_objects)), kViewListCapacity);
  ShortArrayReserve32(view + uint32_t(offsetof(ViewRecord, pointers)), kViewListCapacity);
  if (*g_first_view_made == 0) {
    *g_first_view_made = 1;
    v.flags = uint8_t(v.flags | kFirstViewFlags);
  }
  if (const uint32_t device = *g_device_record_pointer; device != 0) v.gpu_resource = ViewResourceTake(device);
  v.flag_word = v.flag_word | kViewFlagWordCreated;
  return view;
}

void ViewDelete(uint32_t view) {
  ViewRecord& v = core::GuestRef<ViewRecord>(view);
  if (const uint32_t resource = v.gpu_resource; resource != 0) {
    const uint32_t device = *g_device_record_pointer;
    const uint32_t pool = device + uint32_t(offsetof(DeviceRecord, deferred_release));
    // The test for a device comes first because with a device of 0 the pool address is just the
    // field's offset. A texture that cannot be pooled is logged and dropped from the view.
    if (device == 0 || !core::ShortArrayPushWord(pool, resource)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ViewDelete: the view resource {:#010x} has no pool to go back to", resource);
    }
    v.gpu_resource = 0;
  }
  // Gives back the reference taken in ViewCreate; the record outlives the view while another
  // holder, such as the renderer's camera, still counts it.
  if (const uint32_t record = v.render_record; record != 0) RefCounted16ReleasePlain(record);
  FreeListData(v.render_objects);
  FreeListData(v.pointers);
  core::HeapFreeLocked(view);
}

void ComputeViewRect(uint32_t view, uint32_t argument) {
  TarnViewRect(view, 0);
  const ViewSubRect rect = ViewSubRectangle(view);
  const uint16_t x = uint16_t(rect.left), y = uint16_t(rect.top);
  const uint32_t device = *g_device_record_pointer;
  // Without a saved render target only the viewport part is skipped; the renderer and the
  // pixel-size factor are still updated.
  if (const uint32_t top = device != 0 ? RenderTargetStackTop(device) : 0; top != 0) {
    RenderTargetRecord& t = core::GuestRef<RenderTargetRecord>(top);
    t.viewport_x = x;
    t.viewport_y = y;
    t.viewport_width = rect.width;
    t.viewport_height = rect.height;
    DeviceSetViewportRect(device, top + uint32_t(offsetof(RenderTargetRecord, viewport_x)));
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ComputeViewRect: no saved render target to set view {:#010x} into",
                             view);
  }
  if (const uint32_t renderer = *g_renderer; renderer != 0) {
    SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
    r.camera_aux = view;
    r.pixel_rect = {x, y, rect.width, rect.height};
    // With an argument of 0 the renderer keeps its former camera and mode. Otherwise the byte at
    // offset 2, the record's projection mode, goes into the top byte of render_mode: 1 becomes
    // 0x01000000.
    if (argument != 0) {
      RendererCameraSet(renderer, argument);
      r.render_mode = uint32_t(core::GuestRef<uint8_t>(argument + 2)) << 24;
    }
  }
  *g_current_pixel_size_factor = core::SharedFloat(core::GuestRef<ViewRecord>(view).pixel_size_factor);
}

void RendererCameraSet(uint32_t renderer, uint32_t camera) {
  // Counting first matters when camera is already the renderer's: a count of 1 goes to 2 and back
  // to 1, where the other order would take it to 0 in between.
  if (camera != 0) {
    ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera);
    c.ref_count = uint16_t(c.ref_count + 1);
  }
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  const uint32_t old = r.camera;
  r.camera = camera;
  if (old != 0) RefCounted16ReleasePlain(old);
}

// This is a copy made by ComputeViewRect, so a later change to the view's own factor shows only
// once the view is made current again.
float CurrentPixelSizeFactor() { return *g_current_pixel_size_factor; }

void TarnViewRect(uint32_t view, uint32_t from) {
  const ViewRecord& v = core::GuestRef<ViewRecord>(view);
  // The offset is printed y first, in the record's order; from is only a tag for the log line.
  ORVIX_LOG_TRACE(core::CoreLog(),
                  "TARN viewrect from {:08X}: view {:08X} offset ({},{}) size {}x{} fractions x {} y {} w {} h {}",
                  from, view, uint16_t(v.top), uint16_t(v.left), uint16_t(v.width), uint16_t(v.height), float(v.x_fraction),
                  float(v.y_fraction), float(v.width_fraction), float(v.height_fraction));
}

}  // namespace tarn::render
