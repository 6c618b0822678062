// Constants of the area code, by role. Where two routines share a role they share the value.
#pragma once

#include <cstdint>

namespace tarn::areas {

// The height range a fresh outline starts with: every height.
inline constexpr float kOutlineLowestStart = -1.0e30f;
inline constexpr float kOutlineHighestStart = 1.0e30f;
// Stands in the element of polygon 0's circle, the third float of every vertex ray and the whole
// ray of a vertex whose ray met nothing; also the threshold of the connection rebuild's sign tests.
inline constexpr float kFiller = 0.0f;
// Centres of boxes and segments.
inline constexpr float kHalfSize = 0.5f;

// Vec3NormalizePlanar: below this in x and y a vector has no direction; the length it scales to.
inline constexpr float kPlanarTinyLength = 1.0e-6f;
inline constexpr float kPlanarUnitLength = 1.0f;

// Vertex rays: turns of the boundary at or below the first are right turns, at or above the second
// left turns, in between straight; the reach of a ray, beyond the size of any area.
inline constexpr float kRightTurnLimit = -1.0e-3f;
inline constexpr float kLeftTurnLimit = 1.0e-3f;
inline constexpr float kRayReach = 1.0e5f;
// What a vertex whose ray met nothing keeps as its ray edge index.
inline constexpr uint16_t kNoRayEdge = 0xFFFF;

// Obstacle outlines and connection approach points share these: the square of the obstacle rays'
// component (and the edge fraction of an approach point), the factor of their low-side components,
// their third component (and the start of the obstacle's top), and the obstacle's height floor
// (and the approach point's distance factor).
inline constexpr float kHalfSquare = 0.5f;
inline constexpr float kLowSideFactor = -1.0f;
inline constexpr float kRayThirdComponent = 0.0f;
inline constexpr float kHeightFloor = 1.0f;
// The approach point's squared distance factor: it lies kHeightFloor * sqrt(this) off the edge.
inline constexpr float kApproachDistanceSquared = 0.25f;

// Outline rebuild from corner objects: the empty extremes of the height trackers, the least span
// and the margins below and above.
inline constexpr float kCornerHeightEmptyMin = 1.0e30f;
inline constexpr float kCornerHeightEmptyMax = -1.0e30f;
inline constexpr float kCornerHeightMinimumSpan = 2.0f;
inline constexpr float kCornerHeightMarginBelow = 0.5f;
inline constexpr float kCornerHeightMarginAbove = 0.5f;

}  // namespace tarn::areas
