// The 3 x 3 reductions of the grid pass: the region mapping between a source and the reduced
// target, the downsample into render texture 252, and the alternate mode's blur chain with its
// history composite.
#pragma once

#include <cstdint>

#include "game/render/grid_pass_records.h"

namespace tarn::render {

struct RegionSizes {
  int32_t ws, hs;  // source
  int32_t wt, ht;  // target
};
// The draw form: the target rectangle (clamped one-sidedly) and the source rectangle it samples.
struct RegionDraw {
  std::array<float, 4> target, source;
};
RegionDraw RegionMapDraw(const RegionSizes& sizes, const std::array<float, 4>& region);
// The result form: where the reduced region lies in the target, clamped as the draw form.
std::array<float, 4> RegionMapResult(const RegionSizes& sizes, const std::array<float, 4>& region);

// Reduces region (a FloatRect of the source layer's texture) into render texture 252 with shader
// pair 7 after clearing it, resolves it and writes the reduced region's rectangle to result. 1.
uint32_t DownsamplePass(uint32_t device_record, uint32_t source_layer, uint32_t region, uint32_t result);
// Reduces region into render texture 264, blurs it vertically into 252 and horizontally back, and
// for a 1280 x 720 or 1280 x 736 source blends it into the history texture 236. blur_rect receives
// the blurred rectangle. 1.
uint32_t BlurChainPass(uint32_t device_record, uint32_t view, uint32_t source_layer, uint32_t region,
                       uint32_t blur_rect);

}  // namespace tarn::render
