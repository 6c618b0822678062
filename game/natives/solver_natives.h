// Small solvers for scripts: a cubic Bernstein blend, the real roots of a quadratic, the first hit
// of a ray with a sphere, a segment against a point, a segment or a convex polygon, and the seed of
// the shared quick generator. Records by guest address; an address of 0 or outside guest memory
// gives 0 without a write.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr float kThree = 3.0f;
// |d| below it (by bit pattern) makes the two roots one.
inline constexpr float kRootTolerance = 1.0e-6f;

float NativeCubicBezier(float t, float p0, float p1, float p2, float p3);
// Coefficients {a, b, c} of a·x² + b·x + c; writes 0, 1 or 2 roots (a single root twice) and gives
// their number.
uint32_t NativeQuadraticRoots(uint32_t coefficients, uint32_t roots);
// The entry point from outside, the exit point from inside, measured along the unnormalised
// direction; 1 and the hit point, or 0.
uint32_t NativeRaySphereIntersect(uint32_t origin, uint32_t direction, uint32_t centre, float radius, uint32_t hit);
// The vertex count is the low 16 bits; the point record may be 0.
uint32_t NativeSegmentPolygonIntersect(uint32_t a, uint32_t b, uint32_t count, uint32_t vertices, uint32_t point);
void NativeRandomSetSeed(uint32_t seed);

}  // namespace tarn::natives
