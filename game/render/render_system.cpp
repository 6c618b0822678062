#include "game/render/render_system.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/renderer.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/kernel/video_mode.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_state{"render.state"};
bridge::PlacedGuestGlobal<uint8_t> g_texture_creation_mode{"render.texture_creation_mode"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_options{"render.options"};

namespace {

// Zeroed console-heap storage, or 0 (logged with what it was for).
uint32_t SystemZeroed(uint32_t size, const char* what) {
  const uint32_t block = orvix::console::GuestMalloc(size);
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStartup: no room for the {} ({} bytes)", what, size);
    return 0;
  }
  orvix::console::GuestMemset(block, 0, size);
  return block;
}

void SystemFree(orvix::be<uint32_t>& pointer) {
  if (pointer != 0) orvix::console::GuestFree(pointer);
  pointer = 0;
}

uint32_t RenderLayerTableCreate() {
  const uint32_t table = SystemZeroed(sizeof(RenderLayerTable), "render-layer table");
  if (table == 0) return 0;
  const uint32_t layers = SystemZeroed(kRenderLayerCapacity * sizeof(uint32_t), "render-layer pointers");
  if (layers == 0) {
    orvix::console::GuestFree(table);
    return 0;
  }
  core::GuestRef<RenderLayerTable>(table).layers.data = layers;
  return table;
}

RenderLayerRecord* LayerAt(const RenderLayerTable& t, uint32_t index) {
  const uint32_t layer = core::GuestRef<orvix::be<uint32_t>>(t.layers.data + index * sizeof(uint32_t));
  return layer != 0 ? &core::GuestRef<RenderLayerRecord>(layer) : nullptr;
}

void RenderLayerTableFree(orvix::be<uint32_t>& pointer) {
  if (pointer == 0) return;
  RenderLayerTable& t = core::GuestRef<RenderLayerTable>(pointer);
  for (uint32_t i = 0; i < t.layers.count && i < kRenderLayerCapacity; ++i) {
    if (RenderLayerRecord* layer = LayerAt(t, i)) {
      SystemFree(layer->target);
      orvix::console::GuestFree(core::GuestRef<orvix::be<uint32_t>>(t.layers.data + i * sizeof(uint32_t)));
    }
  }
  SystemFree(t.layers.data);
  SystemFree(pointer);
}

uint32_t RenderLayerCreate(uint16_t width, uint16_t height) {
  const uint32_t layer = SystemZeroed(sizeof(RenderLayerRecord), "render layer");
  if (layer == 0) return 0;
  const uint32_t target = SystemZeroed(sizeof(RenderTargetRecord), "render target");
  if (target == 0) {
    orvix::console::GuestFree(layer);
    return 0;
  }
  RenderTargetRecord& r = core::GuestRef<RenderTargetRecord>(target);
  r.viewport_width = width;
  r.viewport_height = height;
  RenderLayerRecord& l = core::GuestRef<RenderLayerRecord>(layer);
  l.ref_count = 1;
  l.target = target;
  return layer;
}

}  // namespace

uint32_t RenderStartup() {
  core::LeastFormCallRecord("RenderStartup", 0);
  orvix::kernel::X_VIDEO_MODE queried{};
  orvix::kernel::VdQueryVideoMode(&queried);
  if (queried.display_width == 0 || queried.display_height == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStartup: the display reports no size ({}x{}); no device",
                    uint32_t(queried.display_width), uint32_t(queried.display_height));
    *g_device_record_pointer = 0;
    return 0;
  }
  const uint32_t device = SystemZeroed(sizeof(DeviceRecord), "device record");
  const uint32_t parameters = device != 0 ? SystemZeroed(sizeof(PresentParameters), "presentation parameters") : 0;
  if (parameters == 0) {
    if (device != 0) orvix::console::GuestFree(device);
    *g_device_record_pointer = 0;
    return 0;
  }
  PresentParameters& p = core::GuestRef<PresentParameters>(parameters);
  p.back_buffer_width = uint32_t(queried.display_width);
  p.back_buffer_height = uint32_t(queried.display_height);
  core::GuestRef<DeviceRecord>(device).present_parameters = parameters;
  *g_device_record_pointer = device;
  DeviceLockEnter();
  *g_renderer = SystemZeroed(sizeof(RendererObject), "renderer object");
  *g_layer_table = RenderLayerTableCreate();
  *g_render_state = SystemZeroed(sizeof(RenderStateRecord), "render state record");
  DeviceLockLeave();
  return 1;
}

void RenderResourcesRelease() {
  core::LeastFormCallRecord("RenderResourcesRelease", 0);
  RenderLayerTableFree(*g_layer_table);
  SystemFree(*g_render_state);
  SystemFree(*g_renderer);
  if (*g_device_record_pointer != 0) SystemFree(core::GuestRef<DeviceRecord>(*g_device_record_pointer).present_parameters);
  SystemFree(*g_device_record_pointer);
}

uint8_t RenderLayerTableResize(uint32_t table, uint16_t width, uint16_t height, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t, uint8_t) {
  core::LeastFormCallRecord("RenderLayerTableResize", table, width, height);
  if (table == 0) return kNoLayer;
  if ((width == kDisplaySize || height == kDisplaySize) && *g_device_record_pointer != 0) {
    const PresentParameters& p =
        core::GuestRef<PresentParameters>(core::GuestRef<DeviceRecord>(*g_device_record_pointer).present_parameters);
    if (width == kDisplaySize) width = uint16_t(uint32_t(p.back_buffer_width));
    if (height == kDisplaySize) height = uint16_t(uint32_t(p.back_buffer_height));
  }
  RenderLayerTable& t = core::GuestRef<RenderLayerTable>(table);
  const uint32_t count = t.layers.count < kRenderLayerCapacity ? t.layers.count : kRenderLayerCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    const RenderLayerRecord* layer = LayerAt(t, i);
    if (layer == nullptr || layer->target == 0) continue;
    const RenderTargetRecord& r = core::GuestRef<RenderTargetRecord>(layer->target);
    if (r.viewport_width == width && r.viewport_height == height) return uint8_t(i);
  }
  if (count == kRenderLayerCapacity) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerTableResize: all {} layers are in use; no {}x{} layer",
                    kRenderLayerCapacity, width, height);
    return kNoLayer;
  }
  const uint32_t layer = RenderLayerCreate(width, height);
  if (layer == 0) return kNoLayer;
  core::GuestRef<orvix::be<uint32_t>>(t.layers.data + count * sizeof(uint32_t)) = layer;
  t.layers.count = uint8_t(count + 1);
  return uint8_t(count);
}

void RenderTargetSwitch(uint8_t old_layer, uint8_t new_layer) {
  core::LeastFormCallRecord("RenderTargetSwitch", old_layer, new_layer);
}

void DeviceUnbindAll() { core::LeastFormCallRecord("DeviceUnbindAll", 0); }

void DevicePersistDisplay(uint32_t device) { core::LeastFormCallRecord("DevicePersistDisplay", device); }

}  // namespace tarn::render
