/*
 * Creates, counts, releases and marks texture records, both plain ones and render textures that
 * own surfaces and sub-textures. TextureRecordRelease and TextureReleaseOrForward share one
 * pattern: drop a reference and, on the last one, leave the registry, destroy the device resources
 * and free the memory. TextureRecordRelease picks the path by the record's flags, and owned
 * sub-textures come back through it. TextureRelease stands apart: it ends a record without
 * destroying its device resources.
 */
#include "game/render/resources/texture.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_resource.h"
#include "game/render/ref_object.h"
#include "game/render/render_system.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/gpu_resources.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_placeholder_texture{"render.placeholder_texture"};

namespace {

TextureRecord& Texture(uint32_t texture) { return core::GuestRef<TextureRecord>(texture); }

// Drops one reference; true when it was the last. A count already at 0 is refused (logged) so that
// it cannot wrap into a count that frees the record again later.
bool DropReference(const char* routine, uint32_t texture) {
  orvix::be<uint16_t>& count = Texture(texture).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: texture {:#010x} holds no reference", routine, texture);
    return false;
  }
  return core::RefCounted16Drop(texture);
}

// A texture registered under its own address leaves the registry with its last reference.
void Unregister(uint32_t texture) {
  if (Texture(texture).flags & TextureFlags::kSubTexture) return;
  const uint32_t directory = *core::g_object_directory;
  if (directory == 0) return;
  const int32_t element = core::DirectoryFindObject(directory, texture);
  // A negative index means that the address is not registered, which is an ordinary case here and
  // not logged.
  if (element >= 0) core::RegistryReleaseIndex(directory, uint32_t(element));
}

// The field is cleared before the release, so that the record no longer names a surface it has
// given up and a repeated call finds 0.
template <typename Field>
void ReleaseSurfaceField(Field& field) {
  const uint32_t surface = field;
  if (surface == 0) return;
  field = 0u;
  GpuResourceRelease(surface);
}

// Works as for a surface, but goes back into TextureRecordRelease, so the sub-texture is subject
// to its own count and flags.
template <typename Field>
void ReleaseTextureField(Field& field) {
  const uint32_t sub = field;
  if (sub == 0) return;
  field = 0u;
  TextureRecordRelease(sub);
}

}  // namespace

uint32_t TextureRecordCreate(uint32_t kind_word, uint32_t create_word, uint32_t record_size) {
  // A smaller record_size is raised to 52, while 76 stays 76. The memory must be zeroed: a release
  // skips the surface and sub-texture fields that are still 0.
  const uint32_t texture = core::NewLockedZeroed(std::max<uint32_t>(record_size, sizeof(TextureRecord)));
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRecordCreate: no room for a texture record");
    return 0;
  }
  TextureCreateGpu(texture, 0, 0, 0, 0, 0, kind_word & 0xFFFF, create_word, 0);
  const uint32_t target = core::NewLockedZeroed(sizeof(RenderTargetRecord));
  if (target == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRecordCreate: no room for the render target of {:#010x}", texture);
    // The record has not been handed out or registered yet, so it is freed directly, without going
    // through its count.
    core::HeapFreeLocked(texture);
    return 0;
  }
  Texture(texture).render_target = target;
  return texture;
}

void TextureRecordRelease(uint32_t texture) {
  if (texture == 0) return;
  // This test comes before the count is touched because the forwarded call drops the reference
  // itself; dropping it here as well would take two.
  if (Texture(texture).flags & (TextureFlags::kTiled | TextureFlags::kRenderTexture)) {
    TextureReleaseOrForward(texture);
    return;
  }
  if (!DropReference("TextureRecordRelease", texture)) return;
  // The registry entry goes first, so that the directory no longer names the record once its
  // texture is destroyed.
  Unregister(texture);
  DeviceLockEnter();
  DeviceTextureDestroy(texture);
  DeviceLockLeave();
  core::HeapFreeLocked(texture);
}

void TextureReleaseOrForward(uint32_t texture) {
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureReleaseOrForward: no texture");
    return;
  }
  if (!DropReference("TextureReleaseOrForward", texture)) return;
  Unregister(texture);
  // The render-target record must still exist here, because its two surfaces are reached through
  // it; its own memory is freed only afterwards.
  TextureRecordReleaseResources(texture);
  const uint32_t target = Texture(texture).render_target;
  if (target != 0) core::HeapFreeLocked(target);
  core::HeapFreeLocked(texture);
}

void TextureRecordReleaseResources(uint32_t texture) {
  DeviceTextureDestroy(texture);
  if (const uint32_t target = Texture(texture).render_target; target != 0) {
    ReleaseSurfaceField(core::GuestRef<RenderTargetRecord>(target).colour_surface);
    ReleaseSurfaceField(core::GuestRef<RenderTargetRecord>(target).depth_surface);
  }
  ReleaseSurfaceField(Texture(texture).saved_depth_surface);
  // Only a record with this flag has fields beyond the 52 bytes, so the wider view is taken only
  // behind the test.
  if (Texture(texture).flags & TextureFlags::kTiled) {
    // The tiled extension's EDRAM surfaces go with the record, else they would never be freed.
    TiledRenderTexture& t = core::GuestRef<TiledRenderTexture>(texture);
    for (auto* field : {&t.colour_surface, &t.depth_surface}) {
      const uint32_t surface = *field;
      *field = 0u;
      if (surface != 0) orvix::console::GpuResourceDecRef(surface);
    }
  }
  ReleaseTextureField(Texture(texture).extra_texture);
  ReleaseTextureField(Texture(texture).depth_texture);
  // Only this bit is cleared: flags 0x30 become 0x10, so the record still counts as a render
  // texture.
  Texture(texture).flags &= uint8_t(~TextureFlags::kResourcesHeld);
}

void TextureRelease(uint32_t texture) {
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRelease: no texture");
    return;
  }
  orvix::be<uint16_t>& count = Texture(texture).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureRelease: texture {:#010x} holds no reference", texture);
    return;
  }
  // A loaded texture's registry entry goes with its last reference.
  if (core::RefCounted16Drop(texture)) core::RefCounted16End(texture);
}

void TextureDropRef(uint32_t texture) {
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureDropRef: no texture");
    return;
  }
  // A registered record of another kind would be read, and freed, as a texture.
  if (const uint32_t directory = *core::g_object_directory; directory != 0) {
    if (const int32_t element = core::DirectoryFindObject(directory, texture); element >= 0) {
      const core::IdRegistryEntry* entry = core::DirectoryEntry(directory, uint32_t(element));
      // The kind can be checked only for a registered record; an address that the directory does
      // not know goes on to the release.
      if (entry != nullptr && entry->type != kTextureResourceType) {
        ORVIX_LOG_ERROR(core::CoreLog(), "TextureDropRef: {:#010x} is a record of kind {:#06x}, not a texture",
                        texture, uint16_t(entry->type));
        return;
      }
    }
  }
  // The flags choose the release path there, so tiled and render textures need no case of their
  // own here.
  TextureRecordRelease(texture);
}

// The record's block is marked first. Each pointer field is then relocated and followed only when
// the resulting value reaches kGcPlainNumberLimit; a smaller value is not treated as an object.
void GcMarkTexture(uint32_t texture) {
  GcMarkBlock(texture);
  if (const uint32_t saved = core::GcRelocateField(Texture(texture).saved_depth_surface);
      saved >= core::kGcPlainNumberLimit) {
    core::GcVisitObject(saved);
  }
  // The texture owns its description: marked once here, so that its surfaces are relocated once.
  if (const uint32_t target = core::GcRelocateField(Texture(texture).render_target);
      target >= core::kGcPlainNumberLimit && core::GcVisitObject(target)) {
    GcMarkRenderTarget(target);
  }
  if (const uint32_t depth = core::GcRelocateField(Texture(texture).depth_texture);
      depth >= core::kGcPlainNumberLimit) {
    // GcMarkBlock is enough for a sub-texture: a plain record ends at 28 bytes, before the pointer
    // fields that this function follows.
    GcMarkBlock(depth);
  }
  if (const uint32_t extra = core::GcRelocateField(Texture(texture).extra_texture);
      extra >= core::kGcPlainNumberLimit) {
    GcMarkBlock(extra);
  }
}

}  // namespace tarn::render

namespace tarn::render {

// The four references must hold usable values on entry, since a missing target or an axis without
// a range leaves them unwritten.
void RenderTextureUvRect(uint32_t texture, float& u_min, float& v_min, float& u_max, float& v_max) {
  const uint32_t target = core::GuestRef<TextureRecord>(texture).render_target;
  if (target == 0) return;
  const RenderTargetRecord& t = core::GuestRef<RenderTargetRecord>(target);
  const float p = float(uint16_t(t.viewport_x)), q = float(uint16_t(t.viewport_y));
  const float r = float(uint16_t(t.viewport_width)), s = float(uint16_t(t.viewport_height));
  // Both terms are unsigned 16-bit values, so the sum is 0 only when both are 0, and the test
  // keeps the division defined. A viewport at x 0 with width 640 gives u from 0 to 1.
  if (p + r != 0.0f) {
    u_min = p / (p + r);
    u_max = r / (p + r);
  }
  if (q + s != 0.0f) {
    v_min = q / (q + s);
    v_max = s / (q + s);
  }
}

}  // namespace tarn::render
