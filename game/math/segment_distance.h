// Distances between points and segments and between two segments, mostly squared.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// A segment whose squared length is below this (compared as bit patterns) counts as its start point.
inline constexpr float kSegmentLengthTolerance = 1.0e-6f;

// out = the point of segment a-b nearest to p: a or b bit for bit when p projects beyond them, and
// a for a segment shorter than the tolerance. out must not overlap a or b.
void ClosestPointOnSegment(Vec3* out, const Vec3* p, const Vec3* a, const Vec3* b);
float PointSegmentDistanceSq(const Vec3* p, const Vec3* a, const Vec3* b);
// The same in the x-y plane; z is not read.
float PointSegmentDistanceSqXY(const Vec3* p, const Vec3* a, const Vec3* b);
// Between segments p0-p1 and q0-q1, either of which may be a single point.
float SegmentSegmentDistanceSq(const Vec3* p0, const Vec3* p1, const Vec3* q0, const Vec3* q1);

}  // namespace tarn::math
