// Texture resource records: a 16-bit reference count first, flags in the third byte, then the
// console texture and what it was made with. The first 28 bytes stand alone as the plain texture
// record; the 52-byte record adds what a render texture owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct TextureRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t flags;  // TextureFlags
  uint8_t usage;  // the kind byte handed to the creation (TextureUsage)
  orvix::be<uint32_t> texture;  // the console texture, or the header of one with its own memory
  orvix::be<uint32_t> size;     // counted in GpuMemoryCounter
  orvix::be<uint16_t> width;
  orvix::be<uint16_t> height;
  uint8_t image_flags;  // TextureImageFlags
  uint8_t byte17;
  uint8_t level_count;
  uint8_t format;  // engine pixel-format id
  orvix::be<uint32_t> own_memory;  // physical memory of a texture with its own memory, else 0
  orvix::be<uint32_t> own_memory_size;
  // The 52-byte record from here.
  orvix::be<uint16_t> requested_width;
  orvix::be<uint16_t> requested_height;
  uint8_t depth_format;
  uint8_t cube;  // not 0 for six-face, layer and tiled textures that bind their own target
  uint8_t unused34[2];
  orvix::be<uint32_t> saved_depth_surface;  // GpuResourceRecord displaced from the target
  orvix::be<uint32_t> render_target;        // RenderTargetRecord (180 bytes, owned)
  orvix::be<uint32_t> depth_texture;        // plain record (owned), or 0
  orvix::be<uint32_t> extra_texture;        // plain record of format 20 (owned), or 0
};
static_assert(offsetof(TextureRecord, flags) == 2 && offsetof(TextureRecord, texture) == 4);
static_assert(offsetof(TextureRecord, size) == 8 && offsetof(TextureRecord, width) == 12);
static_assert(offsetof(TextureRecord, image_flags) == 16 && offsetof(TextureRecord, level_count) == 18);
static_assert(offsetof(TextureRecord, format) == 19 && offsetof(TextureRecord, own_memory) == 20);
static_assert(offsetof(TextureRecord, own_memory_size) == 24 && offsetof(TextureRecord, requested_width) == 28);
static_assert(offsetof(TextureRecord, depth_format) == 32 && offsetof(TextureRecord, cube) == 33);
static_assert(offsetof(TextureRecord, saved_depth_surface) == 36 && offsetof(TextureRecord, render_target) == 40);
static_assert(offsetof(TextureRecord, depth_texture) == 44 && offsetof(TextureRecord, extra_texture) == 48);
static_assert(sizeof(TextureRecord) == 52);
inline constexpr uint32_t kPlainTextureRecordSize = offsetof(TextureRecord, requested_width);

struct TextureFlags {
  static constexpr uint8_t kSubTexture = 0x02;  // owned by another record, never registered
  static constexpr uint8_t kFromDescription = 0x04;
  static constexpr uint8_t kTiled = 0x08;          // 76-byte tiled render texture
  static constexpr uint8_t kRenderTexture = 0x10;  // owns a render target and sub-textures
  static constexpr uint8_t kResourcesHeld = 0x20;  // cleared when the resources go
  static constexpr uint8_t kReducedCopy = 0x80;
};

struct TextureImageFlags {
  static constexpr uint8_t kTopLevelDropped = 0x02;
  static constexpr uint8_t kCompressed = 0x04;
};

// The texture drawn where a texture is missing.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_placeholder_texture;

// A new record with no texture, count 0, and a zeroed render-target record; 0 (logged) when the
// heap has no room. The two words are the creation's pool and owner words; record_size (at least
// the 52 bytes of a TextureRecord) leaves room for an extension, as the 76 of a tiled texture.
uint32_t TextureRecordCreate(uint32_t kind_word, uint32_t create_word, uint32_t record_size = sizeof(TextureRecord));

// Drops one reference of any texture record: tiled and render textures go to
// TextureReleaseOrForward; the last reference of a plain record removes its registry entry
// (sub-textures have none), destroys its texture under the device lock and frees it. Nothing for 0.
void TextureRecordRelease(uint32_t texture);

// Drops one reference of a render (or tiled) texture; the last one removes its registry entry,
// releases everything it owns and frees the render-target record and the record. A release at
// count 0 wraps the count and frees nothing.
void TextureReleaseOrForward(uint32_t texture);

// Releases the texture, the surfaces and the sub-textures a 52-byte record owns and clears
// kResourcesHeld; the record stays. No lock: callers that need the device lock hold it.
void TextureRecordReleaseResources(uint32_t texture);

// Drops one reference of a counted resource record; the last one removes its registry entry and
// frees it under the heap lock, and nothing else. A null record or one that holds no reference is
// refused (logged).
void TextureRelease(uint32_t texture);
// Drops one reference of a texture record as TextureRecordRelease does: the last one destroys its
// device resources (tiled and render textures go to their owner's release). A null record, or a
// registered record of another kind, is refused (logged).
void TextureDropRef(uint32_t texture);

// The collector's mark step of a 52-byte record: the record once, then its saved depth surface,
// render target and sub-textures.
void GcMarkTexture(uint32_t texture);

// The texture-coordinate range of the render target a texture shows, from the u16 rectangle
// (P, Q, R, S) at the end of its RenderTargetRecord: u from P / (P + R) to R / (P + R), v from
// Q / (Q + S) to S / (Q + S). An axis whose sum is 0 keeps the values given (it has no range), as
// does a texture without a render target.
void RenderTextureUvRect(uint32_t texture, float& u_min, float& v_min, float& u_max, float& v_max);

}  // namespace tarn::render
