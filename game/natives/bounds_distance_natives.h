// The natives that measure around the current object: the diagonal of its bounds box, and the
// distance and direction to the objects of the world's eight object slots.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The distance reported when the slot holds no object (or is not a slot).
inline constexpr float kNoObjectDistance = 1.0e9f;

float NativeBoundsDiagonal();
float NativeSlotObjectDistance(uint32_t slot);
// out := slot object's position − current object's position; out stays as it was for a slot
// outside the eight or an empty one.
void NativeSlotObjectDirection(uint32_t out, uint32_t slot);

}  // namespace tarn::natives
