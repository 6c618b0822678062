// A segment against a point, and against a vertex list that stands for a point, a segment or a
// convex planar polygon (the hit test that scripts call).
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::math {

// SegmentHitsPolygon's reach for a point and (compared with the squared distance) for a segment.
inline constexpr float kSegmentContactDistance = 0.1f;

// The distance from p to segment a-b; the nearest point is written to closest (a for a segment
// shorter than kDirectionTolerance in squared length).
float PointSegmentDistance(const Vec3* a, const Vec3* b, const Vec3* p, Vec3* closest);
// 1 when segment a-b hits the count vertices: one vertex within the contact distance (hit point
// the vertex), a segment V0-V1 whose squared distance is below it (hit point V0), or a convex
// polygon of either winding that the segment crosses or touches (hit point the crossing; for a
// segment in the polygon's plane its first point on the polygon). A polygon whose first three
// vertices are collinear is never hit. The hit point goes to hit unless hit is null.
uint32_t SegmentHitsPolygon(const Vec3* a, const Vec3* b, uint16_t count, const Vec3* vertices, Vec3* hit);

}  // namespace tarn::math
