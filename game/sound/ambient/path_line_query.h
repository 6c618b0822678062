// Whether the straight segment between two nodes of a region is free of the region's outline.
#pragma once

#include <cstdint>

namespace tarn::sound {

// 1 when the segment from node a to node b meets no outline edge of the region's slab map (and
// for a region without nodes), else 0. Two nodes of the same x give a query of non-finite slope,
// which the slab map's vertical tests never read.
uint32_t LineQueryIsClear(uint32_t region, uint32_t a, uint32_t b);

}  // namespace tarn::sound
