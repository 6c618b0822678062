// The map panel's rectangles: flat textured quads in the map view's x/z plane, one per drawn
// batch of each rectangle's batch set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kMapRectStages = 3;
inline constexpr uint32_t kMapRectDeclaration = 46;

// GPU vertex of a rectangle: position, then (u, v) of each of the three stages.
struct MapRectVertex {
  orvix::be<float> position[3];
  orvix::be<float> uv[kMapRectStages][2];
};
static_assert(sizeof(MapRectVertex) == 36);

// Draws the renderer's map_rect_list (render::PanelRectRecord: x, z, width, height, the aspect
// flag and a MaterialSet whose records are the batches); nothing, no state touched, when it is
// empty. A flagged rectangle is scaled by the aspect once per call, in a copy: the list keeps
// what the panel appended.
void MapPanelRects(uint32_t renderer);

}  // namespace tarn::scene
