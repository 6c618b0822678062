// Vec3 tests, projections and angles on the scalar unit (products added by fused multiply-adds).
// Truth values are exactly 1 or 0; every routine reads its inputs before it writes.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::math {

// The "near zero" bound of Vec3NormalizeGuarded, Vec3IsNearZero and Vec3IsNonZero: each
// component's magnitude strictly below it.
inline constexpr float kVec3SmallTolerance = 1.0e-6f;

// out = v scaled to unit length; nothing is written when v is near zero. out may be v.
void Vec3NormalizeGuarded(Vec3* out, const Vec3* v);
// v minus its component along n (any length); v is left as it was when n is near zero.
void Vec3ProjectOntoPlane(Vec3* v, const Vec3* n);
uint32_t Vec3IsNearZero(const Vec3* v);
uint32_t Vec3IsNonZero(const Vec3* v);
// 1 when the largest coordinate difference of a and b is at most the tolerance.
uint32_t Vec3WithinTolerance(const Vec3* a, const Vec3* b, float tolerance);
// 1 when the largest component magnitude of a × b is at most the tolerance (a and b parallel).
uint32_t Vec3CrossNearZero(const Vec3* a, const Vec3* b, float tolerance);
// The distance from p to the infinite line through a and b (NaN for a = b).
float PointLineDistance(const Vec3* p, const Vec3* a, const Vec3* b);
// The cosine of the angle between a and b, clamped to [−1, 1] (NaN for a zero vector).
float Vec3AngleCos(const Vec3* a, const Vec3* b);
// The sine of the angle between a and b, negative when a × b points away from ref; 0 for
// parallel vectors.
float Vec3SignedSine(const Vec3* a, const Vec3* b, const Vec3* ref);
// The angle between a and b in radians, negative when a × b points away from ref.
float Vec3SignedAngle(const Vec3* a, const Vec3* b, const Vec3* ref);

}  // namespace tarn::math
