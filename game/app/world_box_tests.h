// The world's box and distance tests against one object and against the active views.
#pragma once

#include <cstdint>

namespace tarn::app {

inline constexpr uint32_t kSizeClassCount = 16;
// Distance factors by size class (the low nibble of the object's detail byte, GameObject::byte9):
// a larger class is seen from farther, so its squared distance counts for less.
extern const float kSizeClassFactors[kSizeClassCount];

// The squared distance from point (three f32) to the object's box (0 when the point lies inside on
// every axis), stored as the render node's nearest distance; 1 when that distance times the
// factor of the object's size class is below threshold, else 0.
uint8_t ObjectBoxInRange(uint32_t ignored, uint32_t object, uint8_t use_reference, uint32_t point, float threshold);

// The highest NodeBoxTest level of the box (six f32) over the world's active views (viewer range
// not 0.0) whose view node takes part in the box test; 0 when none does. The views are the world's
// view slots, as many as have viewer records.
uint8_t ViewsMaxTestLevel(uint32_t world, uint32_t box);

}  // namespace tarn::app
