// The outline offset natives: a point moved to a place near the wall of an area. The nearest edge
// of the area's outline gives its nearest point, and the point steps off the edge along the
// direction blended from the edge's two vertex rays; the height of the input point is held to the
// area's range. Both answer a Vec3 in the result buffer (result kind 7): the input point itself
// where there is no area, no polygon, no edge near enough or no usable direction.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The squared distance the nearest-edge search starts from, the offset from the edge at which the
// crossing test's segment starts, and the factor that takes it halfway to a crossing.
inline constexpr float kOutlineEdgeDistanceStart = 1.0e30f;
inline constexpr float kOutlineOffsetStart = 0.01f;
inline constexpr float kOutlineOffsetMidpoint = 0.5f;

// The area is the one NativeFindNearArea finds for the point and the mask's low 16 bits. The point
// moves when the nearest edge's squared distance is below the square root of d: to d off the edge,
// or halfway from the segment's start to where that step would cross the outline.
void NativeOffsetFromNearestEdge(uint32_t result, uint32_t point, float d, uint32_t mask);
// The object's own area; the point goes to kAreaSnapOffset off its nearest edge.
void NativeSnapToOutline(uint32_t result, uint32_t point, uint32_t object);

}  // namespace tarn::natives
