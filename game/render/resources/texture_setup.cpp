/*
 * Turns texture records into render textures, owned sub-textures, a shared placeholder or a
 * half-size copy, and swaps the depth surface a render texture draws with. A render set-up makes
 * the texture and stores its sizes first, drops the former sub-textures before storing new ones,
 * and sets the viewport last because that is read from the finished sizes.
 * TextureRecordSetupTarget wraps the half-size set-up, then puts back the count and narrows the
 * viewport. Records and descriptions are 32-bit guest addresses resolved through GuestRef, and
 * references are counted by hand in ref_count, so each path must settle who holds one.
 */
#include "game/render/resources/texture_setup.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/render_system.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kPlaceholderSide = 2;
inline constexpr uint32_t kPlaceholderFormat = 2;  // 16-bit colour
inline constexpr uint8_t kReducedCopyFlags =
    TextureFlags::kReducedCopy | TextureFlags::kFromDescription | TextureFlags::kSubTexture;
inline constexpr uint32_t kCopyFilter = 1;  // point
inline constexpr uint32_t kSubTextureUsage = 8;
inline constexpr uint32_t kPlaceholderPoolWord = 159;
inline constexpr uint32_t kOwnerSelf = 0xFFFFFFFF;  // the record itself
inline constexpr uint32_t kRenderColourFormat = 30;
// Equal values sit on the diagonals, so the 2 x 2 texture is a checkerboard. The first index is
// the row.
inline constexpr uint16_t kPlaceholderTexels[kPlaceholderSide][kPlaceholderSide] = {{0xF81F, 0x001F},
                                                                                  {0x001F, 0xF81F}};

// Takes no address of 0: the callers test for that first.
void AddReference(uint32_t resource) {
  orvix::be<uint16_t>& count = core::GuestRef<GpuResourceRecord>(resource).ref_count;
  count = uint16_t(count + 1);
}

}  // namespace

namespace {

// Formats a render texture's colour texture is made in instead.
uint32_t RenderColourFormat(uint32_t format) {
  return format == 32 || format == 33 || format == 37 ? kRenderColourFormat : format;
}

// Tests the low 16 bits because the records store sides in 16 bits: 0x10000 would be stored as 0
// and so becomes 1, while 0x10004 passes unchanged and is stored as 4.
uint32_t SideOrOne(uint32_t side) { return (side & 0xFFFF) == 0 ? 1 : side; }

// Drops the references the record holds on its two sub-textures. Both words are cleared before the
// releases, so the record does not name a texture that a release has just freed.
void SubTexturesRelease(uint32_t texture) {
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  const uint32_t depth = t.depth_texture, extra = t.extra_texture;
  t.depth_texture = 0u;
  t.extra_texture = 0u;
  TextureRecordRelease(depth);
  TextureRecordRelease(extra);
}

// The description's surfaces at width x height; 1, or 0 when EDRAM or the library has no room.
uint32_t SurfacesCreate(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                        uint8_t colour_independent) {
  const uint32_t record = *g_device_record_pointer;
  const uint32_t description = core::GuestRef<TextureRecord>(texture).render_target;
  if (record == 0 || description == 0) return 0;
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(description);
  // RenderTargetSurfacesCreate is given no size, so the description must carry it before the call.
  // The size stays written even when the creation fails.
  d.width = width;
  d.height = height;
  return RenderTargetSurfacesCreate(record, description, format, depth_format, 0, 1, colour_independent);
}

}  // namespace

void TextureRecordSetupTarget(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                              uint32_t levels, uint32_t count, uint8_t depth_flag) {
  // The half-size set-up leaves the count at 0. The count is read before it and put back after, so
  // that holders of a record being set up again keep their references.
  const uint16_t references = core::GuestRef<TextureRecord>(texture).ref_count;
  TextureRecordSetupHalfSize(texture, width, height, format, usage, levels, count, depth_flag);
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  t.ref_count = references;
  // Its draws are resolved into its quarters: each covers the surfaces whole, which a viewport of
  // the whole texture would not (three quarters of it would lie past the surfaces' tiles).
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(t.render_target);
  // SurfacesCreate has put the halved size in the description, so this replaces the whole-texture
  // viewport: a 1280 x 720 texture has 640 x 360 surfaces and ends with a 640 x 360 viewport.
  d.viewport_width = uint16_t(uint32_t(d.width));
  d.viewport_height = uint16_t(uint32_t(d.height));
}

void TextureRecordSetup(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                        uint32_t, uint8_t surface_byte, uint8_t depth_only, uint32_t, uint8_t with_extra) {
  width = SideOrOne(width);
  height = SideOrOne(height);
  const uint16_t references = core::GuestRef<TextureRecord>(texture).ref_count;
  // The surfaces keep the format asked for: the EDRAM has no surface of the texture's format 30,
  // and the surfaces' creation picks the EDRAM format of each.
  const uint32_t surface_format = format;
  // From here on format is the texture's and surface_format the surfaces': a request for 32 makes
  // a texture of 30 over surfaces asked for as 32, while a request for 6 uses 6 for both.
  format = RenderColourFormat(format);
  if (depth_only != 0) {
    TextureCreateGpu(texture, width, height, 1, 0, kRenderTextureUsage, 0, 0, 0);
    TextureRecord& t = core::GuestRef<TextureRecord>(texture);
    // TextureViewportWhole reads these two fields at the end, so the depth-only case stores them
    // itself instead of relying on the creation.
    t.width = uint16_t(width);
    t.height = uint16_t(height);
  } else {
    TextureCreateGpu(texture, width, height, 1, format, kRenderTextureUsage, 0, 0, 1);
  }
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  t.ref_count = references;
  t.requested_width = uint16_t(width);
  t.requested_height = uint16_t(height);
  // An assignment, not an OR: flags from an earlier use of the record are dropped here.
  t.flags = TextureFlags::kRenderTexture;
  // Must come before the new sub-textures are stored below, or the words for the old ones would be
  // overwritten and their references lost.
  SubTexturesRelease(texture);
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(core::GuestRef<TextureRecord>(texture).render_target);
  d.mode = 0;
  // A failure does not end the set-up: the colour word becomes 0 and the record still gets its
  // sub-textures, depth format and viewport.
  if (SurfacesCreate(texture, width, height, surface_format, depth_format, surface_byte) == 0) d.colour_surface = 0u;
  if (with_extra != 0) {
    core::GuestRef<TextureRecord>(texture).extra_texture = SubTextureCreate(width, height, kExtraTextureFormat);
  }
  // Both conditions count: a colour set-up with a depth format passes that format to the surfaces
  // but gets no depth texture.
  if (depth_format != 0 && depth_only != 0) {
    core::GuestRef<TextureRecord>(texture).depth_texture = SubTextureCreate(width, height, depth_format);
  }
  core::GuestRef<TextureRecord>(texture).depth_format = uint8_t(depth_format);
  TextureViewportWhole(texture);
}

// Unlike TextureRecordSetup, this neither maps the format nor keeps the reference count; a caller
// that needs the count has to save it, as TextureRecordSetupTarget does.
void TextureRecordSetupHalfSize(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t,
                                uint32_t, uint32_t, uint8_t depth_only) {
  width = SideOrOne(width);
  height = SideOrOne(height);
  TextureCreateGpu(texture, width, height, 1, depth_only != 0 ? 0 : format, kRenderTextureUsage, 0, 0, 0);
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  t.width = uint16_t(width);
  t.height = uint16_t(height);
  t.requested_width = uint16_t(width);
  t.requested_height = uint16_t(height);
  t.flags = TextureFlags::kRenderTexture;
  SubTexturesRelease(texture);
  if (depth_only != 0) {
    core::GuestRef<TextureRecord>(texture).depth_texture = SubTextureCreate(width, height, kExtraTextureFormat);
  }
  // The texture keeps its full size and the surfaces get half, rounded down: 641 gives 320. The
  // mask drops what lies above a 16-bit side, so 0x10004 gives 2, half of the 4 stored in the
  // record.
  const uint32_t half_width = (width >> 1) & 0x7FFF, half_height = (height >> 1) & 0x7FFF;
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(core::GuestRef<TextureRecord>(texture).render_target);
  d.mode = 0;
  d.left = 0u;
  d.top = 0u;
  if (SurfacesCreate(texture, half_width, half_height, format, kExtraTextureFormat, 1) == 0) {
    const uint32_t description = core::GuestRef<TextureRecord>(texture).render_target;
    RenderTargetRecord& failed = core::GuestRef<RenderTargetRecord>(description);
    // Both words go to 0, so that a later reader finds no surface instead of a leftover address.
    failed.colour_surface = 0u;
    failed.depth_surface = 0u;
  }
  core::GuestRef<TextureRecord>(texture).depth_format = uint8_t(kExtraTextureFormat);
  TextureViewportWhole(texture);
}

// Reads the record's stored width and height, so it has to run after they are final. The saved
// depth surface is forgotten without a release; a record being set up again must have had its
// resources released before.
void TextureViewportWhole(uint32_t texture) {
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(t.render_target);
  d.viewport_x = 0;
  d.viewport_y = 0;
  d.viewport_width = t.width;
  d.viewport_height = t.height;
  t.saved_depth_surface = 0u;
}

uint32_t PlainTextureRecordCreate(uint32_t pool_word, uint32_t owner_word) {
  const uint32_t record = core::NewLockedZeroed(kPlainTextureRecordSize);
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PlainTextureRecordCreate: no room for a texture record");
    return 0;
  }
  TextureCreateGpu(record, 0, 0, 0, 0, 0, pool_word & 0xFFFF, owner_word, 0);
  // Written after the creation, so the plain record reports no levels whatever the creation
  // stored.
  core::GuestRef<TextureRecord>(record).level_count = 0;
  return record;
}

// Works in two steps: an empty plain record, then the one-level texture made in it.
uint32_t SubTextureCreate(uint32_t width, uint32_t height, uint32_t format) {
  const uint32_t record = PlainTextureRecordCreate(0, 0);
  if (record == 0) return 0;
  TextureCreateGpu(record, width, height, 1, format, kSubTextureUsage, 0, 0, 0);
  TextureRecord& t = core::GuestRef<TextureRecord>(record);
  // An OR this time, which keeps the flags the creation has set.
  t.flags = uint8_t(t.flags | TextureFlags::kSubTexture);
  // The owner's reference, which SubTexturesRelease gives back when the render texture is set up
  // again.
  t.ref_count = uint16_t(t.ref_count + 1);
  return record;
}

uint32_t TextureRecordSetDepthSurface(uint32_t texture, uint32_t depth) {
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  if (t.render_target == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRecordSetDepthSurface: {:#010x} has no render target", texture);
    return 0;
  }
  RenderTargetRecord& target = core::GuestRef<RenderTargetRecord>(t.render_target);
  const uint32_t old = target.depth_surface;
  // Binding the surface that is already bound changes no count and leaves the saved surface alone.
  if (old == depth) return 1;
  // Sizes are compared when one surface replaces another; clearing the binding, or binding where
  // there was none, skips this. A larger surface passes: for a 1280 x 720 texture 1280 x 736 is
  // accepted and 1024 x 720 refused, before anything has changed.
  if (old != 0 && depth != 0) {
    bridge::GuestStackFrame frame;
    auto desc = frame.Local<orvix::console::GpuSurfaceDesc>();
    const uint32_t surface = core::GuestRef<GpuResourceRecord>(depth).surface;
    if (orvix::console::GpuSurfaceGetDesc(surface, desc.address()) != orvix::console::kGpuOk) return 0;
    if (uint32_t(desc->height) < t.height || uint32_t(desc->width) < t.width) return 0;
  }
  // The displaced surface gains the saved field's reference before it loses the description's
  // further down, so its count goes 1, 2, 1 and does not touch 0 in between.
  if (old != 0) AddReference(old);
  if (t.saved_depth_surface != 0u) GpuResourceRelease(t.saved_depth_surface);
  core::GuestRef<TextureRecord>(texture).saved_depth_surface = old;
  if (depth != 0) AddReference(depth);
  if (old != 0) GpuResourceRelease(old);
  core::GuestRef<RenderTargetRecord>(core::GuestRef<TextureRecord>(texture).render_target).depth_surface = depth;
  return 1;
}

void PlaceholderTextureGet() {
  // The global doubles as the "already made" mark, so later calls return here.
  if (*g_placeholder_texture != 0) return;
  const uint32_t record = PlainTextureRecordCreate(kPlaceholderPoolWord, 0);
  if (record == 0) return;
  TextureCreateGpu(record, kPlaceholderSide, kPlaceholderSide, 1, kPlaceholderFormat, 0, 0, 0, 0);
  *g_placeholder_texture = record;
  TextureRecord& t = core::GuestRef<TextureRecord>(record);
  // The global is set before the texels are written, so a failed lock below still leaves a held
  // texture, and the fill is not tried again.
  t.ref_count = uint16_t(t.ref_count + 1);  // the global's
  bridge::GuestStackFrame frame;
  auto data = frame.Local<orvix::be<uint32_t>>();
  auto pitch = frame.Local<orvix::be<uint16_t>>();
  if (TextureLockLevel(record, data.address(), pitch.address(), 0) == 0) return;
  for (uint32_t y = 0; y < kPlaceholderSide; ++y) {
    for (uint32_t x = 0; x < kPlaceholderSide; ++x) {
      // Rows lie pitch bytes apart, which may be more than the 4 bytes two texels take: with a
      // pitch of 32, the texel at x 1, y 1 is at byte 34.
      core::GuestRef<orvix::be<uint16_t>>(uint32_t(*data) + y * uint32_t(*pitch) + 2 * x) = kPlaceholderTexels[y][x];
    }
  }
  orvix::console::GpuTextureUnlockRect(core::GuestRef<TextureRecord>(record).texture, 0);
}

uint32_t TextureCopyDropTopLevel(uint32_t texture) {
  namespace console = orvix::console;
  const TextureRecord& source = core::GuestRef<TextureRecord>(texture);
  // With two or more levels the top one is skipped: a 64 x 32 source of 5 levels gives a 32 x 16
  // copy of 4, level i coming from source level i + 1 at equal size. A single level has nothing to
  // skip and is scaled down instead.
  const uint32_t drop = source.level_count >= 2 ? 1 : 0;
  const uint32_t copy = PlainTextureRecordCreate(0, kOwnerSelf);
  if (copy == 0) return 0;
  const uint32_t width = source.width / 2u, height = source.height / 2u;
  const uint32_t levels = source.level_count - drop;
  TextureRecord& c = core::GuestRef<TextureRecord>(copy);
  c.width = uint16_t(width);
  c.height = uint16_t(height);
  c.level_count = uint8_t(levels);
  c.format = source.format;
  // The mode is global, so it is saved, switched off for this one creation and put back at once.
  // Left on, it could take a further level from a copy whose sizes are already reduced.
  const uint8_t mode = *g_texture_creation_mode;
  *g_texture_creation_mode = 0;
  TextureCreateGpu(copy, width, height, levels, source.format, 0, 0, 0, 0);
  core::GuestRef<TextureRecord>(copy).flags = kReducedCopyFlags;
  *g_texture_creation_mode = mode;
  const uint32_t from = core::GuestRef<TextureRecord>(texture).texture;
  const uint32_t to = core::GuestRef<TextureRecord>(copy).texture;
  // The copy is returned without contents when either side has no GPU texture; a result of 0 is
  // kept for a missing record. This return comes before the lock is taken, so there is nothing to
  // undo.
  if (from == 0 || to == 0) return copy;
  DeviceLockEnter();
  for (uint32_t i = 0; i < levels; ++i) {
    // Getting a level's surface takes a reference, which is given back in the same pass even when
    // the other surface is missing and nothing is copied.
    const uint32_t s = console::GpuTextureGetSurfaceLevel(from, drop + i);
    const uint32_t d = console::GpuTextureGetSurfaceLevel(to, i);
    if (s != 0 && d != 0) console::GpuLoadSurfaceFromSurface(d, 0, 0, s, 0, 0, kCopyFilter, 0);
    if (s != 0) console::GpuResourceDecRef(s);
    if (d != 0) console::GpuResourceDecRef(d);
  }
  DeviceLockLeave();
  return copy;
}

}  // namespace tarn::render
