// The map panel's rectangles: flat textured quads in the map view's x/z plane, one per drawn
// batch of each rectangle's batch set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// What a rectangle (render::PanelRectRecord) names as its target.
struct MapRectBatchSet {
  uint8_t header[2];
  uint8_t batch_count;
  uint8_t padding3;
  orvix::be<uint32_t> batches;  // batch_count MaterialSets
};
static_assert(offsetof(MapRectBatchSet, batches) == 4);

inline constexpr uint32_t kMapRectStages = 3;
inline constexpr uint32_t kMapRectDeclaration = 46;

// GPU vertex of a rectangle: position, then (u, v) of each of the three stages.
struct MapRectVertex {
  orvix::be<float> position[3];
  orvix::be<float> uv[kMapRectStages][2];
};
static_assert(sizeof(MapRectVertex) == 36);

// Draws the renderer's map_rect_list; nothing (no state touched) when it is empty.
void MapPanelRects(uint32_t renderer);

}  // namespace tarn::scene
