// Render-texture set-up, plain and sub-texture records, the placeholder, the copy without the top
// level and the depth-surface swap.
#pragma once

#include <cstdint>

namespace tarn::render {

// Makes the record a render texture of width x height (a side of 0 counts as 1): a one-level
// colour texture with its own memory (formats 32, 33 and 37 made as 30; none when depth_only), the
// description's surfaces (colour word 0 when they cannot be had; surface_byte places the colour
// surface apart from the depth tiles), with_extra an extra texture of format 20, and with
// depth_only and a depth format a depth texture. The count stays; the record's old GPU objects are
// not released (callers that set a record up again release its resources first).
void TextureRecordSetup(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                        uint32_t, uint8_t surface_byte, uint8_t depth_only, uint32_t, uint8_t with_extra);
// Makes the record a render target of width x height resolved in quarters: set up as
// TextureRecordSetupHalfSize does, keeping its references, with a viewport over its surfaces.
void TextureRecordSetupTarget(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                              uint32_t levels, uint32_t count, uint8_t depth_flag);
// The half-size variant: the texture as asked (no own memory, no format mapping), surfaces of half
// the width and height with a depth surface of format 20 (both words 0 when they cannot be had),
// a depth texture of format 20 when depth_only, count 0 afterwards.
void TextureRecordSetupHalfSize(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t,
                                uint32_t, uint32_t, uint8_t depth_only);

// The kind byte of a render texture's colour texture, and the format of the extra and half-size
// depth textures.
inline constexpr uint32_t kRenderTextureUsage = 2;
inline constexpr uint32_t kExtraTextureFormat = 20;

// The viewport of the record's description over its whole texture; no saved depth surface.
void TextureViewportWhole(uint32_t texture);

// A new 28-byte plain record with no texture, count 0 (the words are the creation's pool and
// owner); 0 (logged) when the heap has no room.
uint32_t PlainTextureRecordCreate(uint32_t pool_word, uint32_t owner_word);
// A sub-texture a render texture owns: a plain record with a one-level width x height texture of
// the format, flagged kSubTexture and holding its owner's reference; 0 when the heap has no room.
uint32_t SubTextureCreate(uint32_t width, uint32_t height, uint32_t format);

// Binds depth (a GpuResourceRecord, or 0) as the render texture's depth surface, keeping the one it
// displaces alive in the record's saved depth surface until the next swap or its release. 1 when it
// is bound (or already was); 0 when it is smaller than the texture, cannot be described, or the
// record has no render target (logged).
uint32_t TextureRecordSetDepthSurface(uint32_t texture, uint32_t depth);

// Makes the placeholder texture once: a 2 x 2 texture of format 2 in two colours, held by
// g_placeholder_texture. Its texels stay undefined when its level cannot be locked; no room for the
// record leaves the global 0 (logged).
void PlaceholderTextureGet();
// A new plain record (count 0, flagged a reduced sub-texture) of half the texture's size holding
// its levels from 1 on (a one-level texture's level 0, scaled), with the level-drop switch off.
// 0 (logged) when the heap has no room.
uint32_t TextureCopyDropTopLevel(uint32_t texture);

}  // namespace tarn::render
