// A texture record's console texture for a size: made, or kept when it already fits.
#pragma once

#include <cstdint>

namespace tarn::render {

// Gives the record a width x height texture of the engine format id (levels, usage): the one it
// holds when that has the size and format, else a new one in place of it. The last four words are
// the creation's count, depth flag and two words that do not change the texture.
void TextureRecordSetup(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                        uint32_t levels, uint32_t count, uint8_t depth_flag, uint32_t word8, uint8_t byte9);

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
