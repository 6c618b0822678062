// The grid pass's screen-space filters: eight filter passes over the device record's four filter
// targets, and the weighted layers of the output view drawn into a 3 x 3 atlas.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kAtlasLayerCount = 9;
// A layer of the atlas: a MaterialSet whose first sampler's binding gives the texture, and its weight.
struct AtlasLayer {
  orvix::be<uint32_t> layer;
  orvix::be<float> weight;
};
static_assert(sizeof(AtlasLayer) == 8);

// Runs the eight filter passes over render textures 252 to 264 with the fractions of area (a
// FloatRect whose x1 and y1 are the drawn and resolved fractions); the result is in 260. 1. Nothing
// is drawn (logged) without the four targets, the grid view's target or their texture records.
uint32_t GridFilterChain(uint32_t device_record, uint32_t ignored, uint32_t area);
// Draws each of the nine layers at layers (AtlasLayer entries) whose weight is above the threshold
// into its cell of a 3 x 3 layout of the bound target.
void GridLayerAtlasDraw(uint32_t device_record, uint32_t layers);

}  // namespace tarn::render
