/*
 * Copies render targets into textures, sets the device's viewport and keeps the front texture on
 * display. Arguments that the graphics library takes by address are first written to one shared
 * scratch block. A resolve derives its library flags from the destination texture's format, then
 * picks one of three copy calls by target mode and destination point. Each copy is counted and
 * traced just before it is issued.
 */
#include "game/render/render_target_resolve.h"

#include <atomic>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

namespace console = orvix::console;

// The library reads its arguments from guest memory; the callers hold the device lock.
struct ResolveScratch {
  console::GpuSurfaceDesc desc;
  console::GpuPoint point;
  console::GpuViewport viewport;
};
// One block serves every call, so its contents hold only until the next resolve or viewport
// change; this is why the callers need the lock.
bridge::PlacedGuestGlobal<ResolveScratch> g_resolve_scratch{"render.resolve_scratch"};

// Counts both whole-surface branches of RttResolve, including the one with a destination point.
std::atomic<uint32_t> g_whole_resolves{0};
std::atomic<uint32_t> g_rect_resolves{0};

bool IsDepthBufferFormat(uint32_t format) {
  return format == 0x1A220197 || format == 0x2D200196 || format == 0x2DA00196 || format == 0x1A2201A1;
}

uint32_t Device(uint32_t device_record) { return core::GuestRef<DeviceRecord>(device_record).device; }

}  // namespace

// The clear requests are translated first and then adjusted to the format. For a depth format the
// depth clear is taken out again and the depth source put in: both clear requests give
// kGpuResolveClearTarget | kGpuResolveDepth. RttResolve makes up for the removed clear afterwards.
uint32_t RttResolveFlags(uint32_t flags, uint32_t format) {
  uint32_t resolve = 0;
  if (flags & kRttResolveClearColour) resolve |= console::kGpuResolveClearTarget;
  if (flags & kRttResolveClearDepth) resolve |= console::kGpuResolveClearDepth;
  if (format == kResolveExpandedFormat) {
    resolve |= kResolveExpandedBias;
  } else if (IsDepthBufferFormat(format)) {
    resolve = (resolve & ~console::kGpuResolveClearDepth) | console::kGpuResolveDepth;
  }
  return resolve;
}

void RttResolve(uint32_t device_record, uint32_t texture_record, uint32_t render_target, uint32_t flags,
                uint32_t clear_colour, uint32_t dest_x, uint32_t dest_y, uint32_t source_rect) {
  const uint32_t device = Device(device_record);
  const uint32_t texture = core::GuestRef<TextureRecord>(texture_record).texture;
  ResolveScratch& scratch = *g_resolve_scratch;
  // Cleared so that no format from an earlier resolve's texture carries over into the flags.
  scratch.desc = {};
  console::GpuTextureGetLevelDesc(texture, 0, g_resolve_scratch.address() + offsetof(ResolveScratch, desc));
  const uint32_t resolve = RttResolveFlags(flags, g_resolve_scratch->desc.format);
  const RenderTargetRecord& target = core::GuestRef<RenderTargetRecord>(render_target);
  if (target.mode == kRenderTargetRectMode) {
    // The target's left, top, width and height lie in sequence and serve directly as the rectangle
    // when the caller passes none. The other two branches ignore source_rect.
    const uint32_t rect = source_rect != 0 ? source_rect : render_target + uint32_t(offsetof(RenderTargetRecord, left));
    g_resolve_scratch->point = {int32_t(dest_x), int32_t(dest_y)};
    TarnRttResolveRect(device);
    console::GpuResolveWorker(device, resolve, rect, texture, g_resolve_scratch.address() + offsetof(ResolveScratch, point),
                              0, 0, clear_colour, kViewportFar, 0, 0);
  } else if (dest_x == 0 && dest_y == 0) {
    TarnRttResolve(resolve, texture);
    console::GpuResolve(device, resolve, 0, texture, clear_colour, 0, 0, 0, kViewportFar);
  } else {
    // The whole surface into a part of a larger texture (a shadow cascade into its quarter): the
    // whole-surface copy has no destination point, and would land every part at the corner.
    TarnRttResolve(resolve, texture);
    g_resolve_scratch->point = {int32_t(dest_x), int32_t(dest_y)};
    console::GpuResolveWorker(device, resolve, 0, texture, g_resolve_scratch.address() + offsetof(ResolveScratch, point),
                              0, 0, clear_colour, kViewportFar, 0, 0);
  }
  // Needed because RttResolveFlags drops the depth clear for depth formats. It has to come after
  // the copy, or the texture would receive the cleared depth.
  if ((resolve & console::kGpuResolveDepth) && (flags & kRttResolveClearDepth)) {
    console::GpuClear(device, 0, 0, console::kGpuClearZBuffer, 0, kViewportFar, 0, 0);
  }
}

// An empty rectangle is ignored and the current viewport stays in force.
void DeviceSetViewportRect(uint32_t device_record, uint32_t rect) {
  const ViewportRect& r = core::GuestRef<ViewportRect>(rect);
  if (r.width == 0 || r.height == 0) return;
  g_resolve_scratch->viewport = {uint32_t(r.x), uint32_t(r.y), uint32_t(r.width), uint32_t(r.height), kViewportNear,
                                 kViewportFar};
  console::GpuSetViewport(Device(device_record), g_resolve_scratch.address() + offsetof(ResolveScratch, viewport));
}

void DevicePersistDisplay() {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  const DeviceRecord& d = core::GuestRef<DeviceRecord>(record);
  if (d.device == 0) return;  // no device yet: nothing on screen to keep
  console::GpuSetShaderRegisterSplit(d.device, 0, 0, 0);
  // The mask keeps the index to the two front textures: 2 selects entry 0, 3 selects entry 1.
  // Without a front texture the call below gets 0.
  const uint32_t front = d.front_textures[d.front_index & 1];
  const uint32_t texture = front != 0 ? uint32_t(core::GuestRef<TextureRecord>(front).texture) : 0;
  console::GpuAllocateRing(d.device, texture, 0);
}

// The counters are loaded one after the other, so a resolve on another thread in between may show
// in only one of them.
RttResolveCounts RttResolveCountsGet() { return {g_whole_resolves.load(), g_rect_resolves.load()}; }

// Copies nothing itself: it records the resolve that RttResolve issues next.
void TarnRttResolve(uint32_t flags, uint32_t texture) {
  g_whole_resolves.fetch_add(1, std::memory_order_relaxed);
  ORVIX_LOG_TRACE(core::CoreLog(), "RttResolve: flags {:#010x} into {:#010x}", flags, texture);
}

void TarnRttResolveRect(uint32_t device) {
  g_rect_resolves.fetch_add(1, std::memory_order_relaxed);
  ORVIX_LOG_TRACE(core::CoreLog(), "RttResolve: a rectangle on device {:#010x}", device);
}

}  // namespace tarn::render
