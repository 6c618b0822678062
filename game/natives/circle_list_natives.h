// The circle list natives over the obstacle map: add a circle, push a point (x, y, radius) out of
// the circles, and the detour points of a segment as a script array. Without a map they do
// nothing, and the segment query answers -1.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The answer of NativeCircleSegmentPoints when there is no map or the query yields no point.
inline constexpr uint32_t kNoCirclePoints = 0xFFFFFFFF;

// Adds the circle *point: x, y and its radius.
void NativeAddCircle(uint32_t point);
// Moves the x and y of *point (x, y, radius) out of the first circle its disc overlaps; the radius
// is left as it is.
void NativePushPointOutOfCircles(uint32_t point);
// A handle of an array of Vec3s (z 0) of the detour points of the segment from *a to *b, a's third
// float the swept radius; with_ends non-zero puts a and b in front and behind. kNoCirclePoints
// without a map or points.
uint32_t NativeCircleSegmentPoints(uint32_t a, uint32_t b, uint32_t with_ends);

}  // namespace tarn::natives
