// The world's bounds over its placed objects, recomputed once per frame and published to the map
// tree (which is rebuilt over them when they change) and to the renderer.
#pragma once

#include <cstdint>

namespace tarn::app {

// Only for a world with a map tree: every live object of the active list loses its cell (it is
// placed again by the map tree refresh); the objects that are placed, boxed and attachable widen
// the bounds (oriented ones by the box of their object-space record). The world's saved view
// block and the renderer's copy take the bounds; the tree's stored bounds take the ground
// rectangle, and its dirty byte is set when that rectangle changed.
void WorldBoundsUpdate(uint32_t world);

}  // namespace tarn::app
