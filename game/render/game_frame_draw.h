// The world switch's frame: one texture over the whole screen, then the frame end.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Constants of the renderer: depth and first texture coordinate, fourth position word and second
// coordinate, and the quad's extent back from its far corner.
inline constexpr float kScreenQuadConstA = 0.0f;
inline constexpr float kScreenQuadConstB = 1.0f;
inline constexpr float kScreenQuadConstD = 2.0f;
inline constexpr uint32_t kScreenQuadStride = 28;

// The renderer's quad scale: the far corner of the quad is this times the display size.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_screen_quad_scale;

// Enters the frame, draws texture (a TextureRecord) over the screen with four render states put
// back afterwards, and ends the frame. With texture 0 nothing happens.
void GameFrameDraw(uint32_t texture);

}  // namespace tarn::render
