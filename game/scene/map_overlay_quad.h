// One HUD map overlay quad: a coloured, textured rectangle in the map's x/z plane seen through
// the map camera.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct MapOverlayQuad {
  orvix::be<uint32_t> material;  // MaterialSet
  orvix::be<float> x0, z0, x1, z1;
  orvix::be<float> colour[4];
  orvix::be<float> uv[4][2];  // corners (x0, z0), (x1, z0), (x1, z1), (x0, z1)
  uint8_t aspect_scale;       // not 0: x times the view's aspect
};
static_assert(offsetof(MapOverlayQuad, colour) == 20 && offsetof(MapOverlayQuad, uv) == 36);
static_assert(offsetof(MapOverlayQuad, aspect_scale) == 68);

// Draws the quad with the renderer behind g_renderer.
void MapOverlayQuadDraw(uint32_t quad);

}  // namespace tarn::scene
