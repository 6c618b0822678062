/*
 * Keeps the device record's render targets as a counted array of copied descriptions and binds the
 * one to draw into. RenderTargetSet appends a copy, and RenderTargetRestore drops the top one and
 * binds the copy below it, so pushes and restores must pair up. Both bind through
 * RttSetRenderTarget, which turns surface records into library surfaces and then sets the viewport
 * or runs the set-up with clear. The current device record is the state they share, and
 * RenderTargetStackRelease takes it apart at the end.
 */
#include "game/render/render_target_stack.h"

#include <atomic>
#include <cstring>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/device_release.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target_resolve.h"
#include "game/render/render_texture.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"

namespace tarn::render {
namespace {

using core::GuestRef;
namespace console = orvix::console;

// The set-up with clear reads its colour from guest memory.
struct ClearColour {
  orvix::be<float> rgba[4];
};
// One block for the whole program, so its contents last only until the next set-up with clear;
// RttSetRenderTarget fills it again before each use.
bridge::PlacedGuestGlobal<ClearColour> g_target_clear_colour{"render.target_clear_colour"};

std::atomic<uint32_t> g_target_binds{0};

uint32_t Entry(uint32_t record, uint32_t n) {
  return record + uint32_t(offsetof(DeviceRecord, render_targets)) + n * kRenderTargetRecordSize;
}

void ReleaseSurfaces(RenderTargetRecord& entry) {
  for (orvix::be<uint32_t>* surface : {&entry.colour_surface, &entry.depth_surface}) {
    if (*surface != 0) GpuResourceRelease(*surface);
    *surface = 0;
  }
}

// Descriptions hold surface records, while the library wants the surface inside one. A zero field
// passes on as a zero surface instead of being read as an address.
uint32_t SurfaceObject(uint32_t resource) { return resource != 0 ? uint32_t(GuestRef<GpuResourceRecord>(resource).surface) : 0; }

}  // namespace

void RenderTargetSet(uint32_t, uint32_t description, uint8_t defer) {
  const uint32_t record = *g_device_record_pointer;
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  const uint32_t n = d.render_target_count;
  if (n >= kSavedRenderTargetCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderTargetSet: the stack holds {} entries already", n);
    return;
  }
  // The entry is a copy, so the caller may change or discard its description afterwards without
  // disturbing a later restore.
  std::memcpy(&GuestRef<uint8_t>(Entry(record, n)), &GuestRef<uint8_t>(description), kRenderTargetRecordSize);
  d.render_target_count = n + 1;
  const RenderTargetRecord& desc = GuestRef<RenderTargetRecord>(description);
  // The entry holds references of its own, dropped by RenderTargetRestore or
  // RenderTargetStackRelease; the caller keeps its own.
  GpuResourceAddRef(desc.colour_surface);
  GpuResourceAddRef(desc.depth_surface);
  if (defer == 0) RttSetRenderTarget(record, description, 0);
}

void RenderTargetRestore(uint32_t) {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderTargetRestore: no device record");
    return;
  }
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  const uint32_t n = d.render_target_count;
  // With 3 entries, entry 2 is released and entry 1 bound. With 1, n - 2 would wrap below zero and
  // nothing would be left to bind.
  if (n < 2 || n > kSavedRenderTargetCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderTargetRestore: nothing above the base entry ({} entries)", n);
    return;
  }
  d.render_target_count = n - 1;
  ReleaseSurfaces(GuestRef<RenderTargetRecord>(Entry(record, n - 1)));
  RttSetRenderTarget(record, Entry(record, n - 2), 0);
}

void RttSetRenderTarget(uint32_t device_record, uint32_t description, uint32_t) {
  const RenderTargetRecord& desc = GuestRef<RenderTargetRecord>(description);
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  const uint32_t colour = SurfaceObject(desc.colour_surface);
  TarnRttSetRenderTarget(device, colour, description);
  console::GpuSetRenderTargetEntry(device, 0, colour);
  console::GpuSetDepthStencilSurface(device, SurfaceObject(desc.depth_surface));
  if (desc.mode < kRenderTargetSetupClearMode) {
    // The address is read as a ViewportRect, so viewport_x must be followed by y, width and height
    // as 16-bit fields in that order.
    DeviceSetViewportRect(device_record, description + uint32_t(offsetof(RenderTargetRecord, viewport_x)));
    return;
  }
  ClearColour& c = *g_target_clear_colour;
  for (auto& component : c.rgba) component = kDeviceConstantA;
  console::GpuRenderTargetSetupClear(device, 1, desc.mode, description + kRenderTargetClearBlockOffset,
                                     g_target_clear_colour.address(), kDeviceConstantB, 0);
}

void TextureTargetBegin(uint32_t target, uint8_t clear) {
  const uint32_t texture = GuestRef<RenderTexture>(target).texture;
  if (texture == 0) return;
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  if (t.cube == 0) {
    RenderTargetSet(*g_device_record_pointer, t.render_target, 0);
  } else {
    SetupRenderTarget(texture, 1);
  }
  if (clear != 0) {
    const uint32_t device = GuestRef<DeviceRecord>(*g_device_record_pointer).device;
    // The clear acts on the bound target, so it must follow the bind; the one flag passed limits
    // it to colour.
    console::GpuClear(device, 0, 0, console::kGpuClearTarget, 0, kDeviceConstantA, 0, 0);
  }
}

void RenderTargetStackRelease(uint32_t) {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  // A count past the stack's room is no count this stack ever held: only the entries are released.
  if (d.render_target_count > kSavedRenderTargetCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderTargetStackRelease: a count of {}", uint32_t(d.render_target_count));
    d.render_target_count = kSavedRenderTargetCount;
  }
  while (d.render_target_count != 0) {
    // The count drops before the surfaces go, so it never includes an entry whose surfaces are
    // already released.
    d.render_target_count = d.render_target_count - 1;
    ReleaseSurfaces(GuestRef<RenderTargetRecord>(Entry(record, d.render_target_count)));
  }
  // The entries lie inside the record, so they are emptied before the record is freed.
  DeviceRecordRelease(record);
  core::HeapFreeLocked(record);
}

uint32_t RenderTargetStackTop(uint32_t device_record) {
  const uint32_t n = GuestRef<DeviceRecord>(device_record).render_target_count;
  if (n == 0 || n > kSavedRenderTargetCount) return 0;
  return Entry(device_record, n - 1);
}

uint32_t RttSetRenderTargetCount() { return g_target_binds.load(std::memory_order_relaxed); }

void TarnRttSetRenderTarget(uint32_t device, uint32_t colour, uint32_t description) {
  g_target_binds.fetch_add(1, std::memory_order_relaxed);
  ORVIX_LOG_TRACE(core::CoreLog(), "RttSetRenderTarget: {:#010x} on device {:#010x} ({:#010x})", colour, device,
                  description);
}

}  // namespace tarn::render
