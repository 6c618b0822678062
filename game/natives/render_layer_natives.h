// The script natives on the render layer table: layers made for a colour kind (or the fixed
// format) with or without the current target's depth format, the depth test, the hand-back for
// reuse, the depth switch between layers and the requested render-target mode. 255 names no layer.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::natives {

// The render-target mode that the render-to-texture set-up takes over when it differs from its own.
inline constexpr bridge::GuestGlobal<uint8_t> kRequestedRenderTargetMode{0x825FA903};
// The colour kind of the fixed-format layers (engine format 33).
inline constexpr uint8_t kFixedLayerColourKind = 4;

// The layer index, or 255 (a colour kind past 5, no depth surface to copy, no room).
uint32_t NativeCreateRenderLayer(uint32_t width, uint32_t height, uint32_t colour_kind, uint32_t with_depth,
                                 uint32_t extra);
uint32_t NativeCreateFixedFormatLayer(uint32_t width, uint32_t height, uint32_t with_depth, uint32_t extra);
// The layer when its render target has a depth surface, else 255.
uint32_t NativeGetLayerWithDepth(uint32_t layer);
// 1 when the layer is on the reuse list afterwards (a layer handed back twice is listed once); 0
// for an index past the table, an empty slot or a list that cannot grow.
uint32_t NativeReleaseRenderLayer(uint32_t layer);
void NativeSwitchRenderLayer(uint32_t from, uint32_t to);
void NativeSetRenderTargetMode(uint32_t mode);

}  // namespace tarn::natives
