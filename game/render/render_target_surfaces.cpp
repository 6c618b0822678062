/*
 * Builds a render target's depth and colour surfaces in three layers: tiles from EdramAlloc, a
 * library surface placed at those tiles, and a reference-counted record that holds both.
 * RenderTargetSurfacesCreate runs the layers for depth first, because the colour tiles may be
 * placed after the depth tiles, and undoes what it has made when a later step fails. Both surfaces
 * pass through one shared parameter block, filled anew for each.
 */
#include "game/render/render_target_surfaces.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/edram.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/pixel_formats.h"
#include "game/render/render_target.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

// The library reads its parameter block from guest memory; the callers hold the device lock.
bridge::PlacedGuestGlobal<orvix::console::GpuSurfaceParameters> g_surface_parameters{"render.surface_parameters"};

// 720 gives (720 + 31) & ~31 = 736, and 1280 stays 1280. The result is cut to 16 bits: 65504 is
// the largest size that survives, and 65505 already becomes 0.
uint32_t RoundUp32(uint32_t n) { return uint16_t((n + kSurfaceAlignment - 1) & ~(kSurfaceAlignment - 1)); }

uint32_t LibrarySurface(uint32_t record, uint32_t& byte_size, uint32_t width, uint32_t height, uint32_t code,
                        uint32_t edram_base) {
  *g_surface_parameters = {edram_base, 0, 0};
  // Colour and depth both take the sample setting from the device record, which keeps the two
  // surfaces of one target alike.
  const uint32_t multisample = core::GuestRef<DeviceRecord>(record).multisample_request;
  const uint32_t surface =
      orvix::console::GpuCreateSurface(width, height, code, multisample, g_surface_parameters.address());
  byte_size = surface != 0 ? uint32_t(core::GuestRef<orvix::console::GpuSurface>(surface).size) : 0;
  return surface;
}

// Wraps a new surface, holding its first reference and its tiles; 0 when there is no surface.
uint32_t HoldSurface(uint32_t surface, uint32_t byte_size, uint16_t base, uint16_t count, uint8_t shared) {
  const uint32_t held = SurfaceRecordCreate(surface, byte_size);
  if (held == 0) {
    // A surface without a record has no other owner, so its library reference is dropped here; the
    // tiles stay with the caller to give back.
    if (surface != 0) orvix::console::GpuResourceDecRef(surface);
    return 0;
  }
  GpuResourceRecord& r = core::GuestRef<GpuResourceRecord>(held);
  r.ref_count = uint16_t(r.ref_count + 1);
  r.edram_base = base;
  r.edram_count = count;
  r.edram_shared = shared;
  return held;
}

}  // namespace

uint32_t SurfaceRecordCreate(uint32_t surface, uint32_t byte_size) {
  if (surface == 0) return 0;
  const uint32_t record = core::NewLocked(sizeof(GpuResourceRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SurfaceRecordCreate: no room for a surface record");
    return 0;
  }
  GpuResourceRecord& r = core::GuestRef<GpuResourceRecord>(record);
  r = {};
  r.surface = surface;
  r.byte_size = byte_size;
  r.edram_base = kNoEdramTile;
  r.edram_count = kNoEdramTile;
  // Counted only once the record exists, so a failed creation leaves the total alone.
  orvix::add_shared_be(*g_gpu_memory_count, uint32_t(byte_size));
  return record;
}

uint32_t RenderTargetSurfacesCreate(uint32_t record, uint32_t description, uint32_t colour_id, uint32_t depth_id,
                                    uint32_t category, uint8_t depth_shared, uint8_t colour_independent) {
  // Replaced first, so that the width, the tiles and the library format below go by the same id.
  if (colour_id == kColourId33) colour_id = kColourIdWide;
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(description);
  const uint32_t width = RoundUp32(d.mode != 0 ? uint32_t(d.width) : RenderTargetDescWidth(description, colour_id));
  const uint32_t height = RoundUp32(d.height);

  uint16_t depth_base = kNoEdramTile;
  uint16_t depth_count = 0;
  // The old value is overwritten without a release, so the description must own no surfaces on
  // entry.
  d.depth_surface = 0;
  if (depth_id != 0) {
    if (!EdramAlloc(record, depth_base, depth_count, width, height, kEdramNoRegion, 0, depth_id, depth_shared)) {
      return 0;
    }
    uint32_t byte_size = 0;
    const uint32_t surface = DepthSurfaceCreate(record, byte_size, width, height, colour_id, category, depth_base);
    d.depth_surface = HoldSurface(surface, byte_size, depth_base, depth_count, depth_shared);
    if (d.depth_surface == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "RenderTargetSurfacesCreate: no depth surface of {} x {}", width, height);
      // HoldSurface failed, so no record owns the tiles and they go back directly.
      EdramRelease(record, depth_base, depth_count, depth_shared);
      return 0;
    }
  }

  // Without a depth surface, depth_base is still kNoEdramTile, so the colour surface then gets no
  // region whatever colour_independent says.
  const uint32_t region = colour_independent != 0 ? kNoEdramTile : depth_base;
  uint16_t base = kNoEdramTile;
  uint16_t count = 0;
  uint32_t colour = 0;
  if (EdramAlloc(record, base, count, width, height, region, depth_count, colour_id, 1)) {
    uint32_t byte_size = 0;
    const uint32_t surface = ColourSurfaceCreate(record, byte_size, width, height, colour_id, category, base);
    colour = HoldSurface(surface, byte_size, base, count, 1);
    if (colour == 0) EdramRelease(record, base, count, 1);
  }
  if (colour == 0) {
    // By now the depth tiles are recorded on the surface record, so only its reference is dropped
    // and EdramRelease is not called for them.
    if (d.depth_surface != 0) GpuResourceRelease(d.depth_surface);
    d.depth_surface = 0;
    return 0;
  }
  // Written last: after a failure the field still has the value it came in with.
  d.colour_surface = colour;
  return 1;
}

uint32_t ColourSurfaceCreate(uint32_t record, uint32_t& byte_size, uint32_t width, uint32_t height,
                             uint32_t colour_id, uint32_t /*category*/, uint32_t edram_base) {
  return LibrarySurface(record, byte_size, width, height, ToD3DFormat(colour_id, 0), edram_base);
}

// The ids do not choose the format here; depth surfaces are made with one code whatever depth_id
// the tiles were allocated for.
uint32_t DepthSurfaceCreate(uint32_t record, uint32_t& byte_size, uint32_t width, uint32_t height,
                            uint32_t /*colour_id*/, uint32_t /*category*/, uint32_t edram_base) {
  return LibrarySurface(record, byte_size, width, height, kDepthSurfaceCode, edram_base);
}

uint32_t RenderTargetDescWidth(uint32_t description, uint32_t /*colour_id*/) {
  return core::GuestRef<RenderTargetRecord>(description).width;
}

// No display mode is known to change a texture's format, so a texture that follows a surface keeps
// the format it asked for: callers may rely on getting format back.
uint32_t TextureFormatForSurface(uint32_t /*surface*/, uint32_t /*display_mode*/, uint32_t format) {
  return format;
}

}  // namespace tarn::render
