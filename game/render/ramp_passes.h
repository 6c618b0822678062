// The grid pass's set-up steps on the device record's render textures: the ramp texture filled on
// the CPU from the colour keys, the colour strip of the output view drawn into render texture 244,
// and the one-time clear of six render textures.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRampWidth = 256;
inline constexpr uint32_t kRampHeight = 16;
inline constexpr uint32_t kRampSegments = 7;
inline constexpr uint32_t kRampSegmentSpan = 36;  // the last segment runs to the edge (40 columns)

inline constexpr uint32_t kRampStops = 5;
// A vertex of the colour strip: two per stop.
struct StripVertex {
  orvix::be<float> x, y, z, w;
  orvix::be<float> c0, c1, c2;
  uint8_t unused28[4];  // written zero
};
static_assert(sizeof(StripVertex) == 32);

// Fills level 0 of the 256 x 16 texture: every row the same gradient over the eight colour keys,
// texels {255, red, green, blue}. device is not read. Nothing is written when the lock gives no rows.
void RampTextureFill(uint32_t device, uint32_t texture);
// Draws the output view's five-stop colour strip into render texture 244 and copies it into that
// texture. Nothing without render texture 244.
void RampStripPass(uint32_t device_record, uint32_t view);
// The strip's ten vertices at at from the view's three five-stop colour arrays.
void RampStripVerticesWrite(uint32_t at, uint32_t view);
// Clears render textures 228, 236, 232, 256, 260 and 264 (an absent one is skipped, logged) and sets
// the record's renderTexturesCleared.
void RenderTexturesClear(uint32_t device_record);

}  // namespace tarn::render
