// Level-of-detail choice of a render resource by viewing distance.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kLodLevelCount = 4;

// The level (0 to 3) of resource to draw entry (a RenderObject) at; fraction (an f32 in guest
// memory) receives how far the distance has gone from that level's threshold towards the next.
int32_t LodSelectByDistance(uint32_t resource, uint32_t entry, uint32_t fraction);

}  // namespace tarn::render
