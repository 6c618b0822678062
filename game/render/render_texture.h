// The device's render textures: textures that passes draw into, made at start-up for the layer's
// size, with their release and the collector's steps over them and over the device's surfaces.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kRenderTextureKind = 154;  // the texture records' creation word
inline constexpr uint32_t kRenderTextureWidthStep = 32;
inline constexpr uint32_t kRenderTextureHeightStep = 40;
inline constexpr uint32_t kRenderTextureSizeMask = 15;
inline constexpr uint32_t kDepthHeaderFormat = 0x1A220197;
inline constexpr uint32_t kColourHeaderFormat = 0x18280186;

// n rounded up by the mask (15: to a multiple of 16).
uint32_t RenderTextureSizeRound(uint32_t mask, uint32_t n);

// Makes a RenderTexture of width x height (rounded: its texture to multiples of 32 by 40) with a
// texture of the engine format id and stores it at the guest word slot. 1, or 0 (logged, 0
// stored) when the heap has no room.
uint32_t RenderTextureCreate(uint32_t record, uint32_t slot, uint32_t width, uint32_t height, uint32_t id,
                             uint32_t texture_id, uint8_t rounded);
void RenderTextureInit(uint32_t texture, uint32_t width, uint32_t height, uint32_t id, uint32_t texture_id,
                       uint8_t rounded);
// The render texture's depth-surface header over its texture's memory, made on first use; 0 when
// the heap has no room.
uint32_t RenderTextureDepthHeader(uint32_t texture);
// The same over the same memory read as colour (the resolved depth and stencil as bytes).
uint32_t ResolveTargetTextureB(uint32_t texture);
// The device record's nine render textures for a layer of width x height. 1.
uint32_t RenderTexturesCreate(uint32_t record, uint32_t width, uint32_t height);
// Releases the render texture's texture record and blocks and frees it.
void RenderTextureDestroy(uint32_t texture);

// Releases a front-buffer texture record's console texture and frees the record.
void FrontBufferRecordRelease(uint32_t texture);

// Collector steps: relocate a pointer field (values below 8192 are no pointers) and mark what it
// points to, a game object or a RenderTexture.
void GcRelocateMarkField(uint32_t field);
void GcRelocateMarkRenderTextureField(uint32_t field);
void GcMarkRenderTexture(uint32_t texture);
// Relocates and marks the colour and depth surfaces of a RenderTargetRecord.
void GcMarkRenderTarget(uint32_t description);

}  // namespace tarn::render
