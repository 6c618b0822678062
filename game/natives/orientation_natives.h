// The natives that turn the current object to face a direction while keeping the length of each
// axis row and its position: a basis built from a direction and a reference, or the Y axis pointed
// along a direction with the least turn of the other two.
#pragma once

#include <cstdint>

namespace tarn::natives {

// |cos| between the direction and the old Z axis above which the old X axis is the reference of
// NativeObjectAlignAxisY.
inline constexpr float kAlignParallelThreshold = 0.999f;

void NativeObjectSetBasisFromDirection(uint32_t direction, uint32_t reference);
void NativeObjectAlignAxisY(uint32_t direction);

}  // namespace tarn::natives
