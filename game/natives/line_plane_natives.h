// Points against lines, segments and planes for scripts: closest points, distances and the
// projection of a vector onto a plane, Vec3 records by guest address. An address of 0 or outside
// guest memory gives kZero, or writes nothing. Lines through two equal points give NaN; a segment
// of two equal points is its start point.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The point of the infinite line through a and b nearest to p; out may be any of the inputs.
void NativeClosestPointOnLine(uint32_t out, uint32_t p, uint32_t a, uint32_t b);
void NativeClosestPointOnSegment(uint32_t out, uint32_t p, uint32_t a, uint32_t b);
float NativePointLineDistance(uint32_t p, uint32_t a, uint32_t b);
float NativePointSegmentDistance(uint32_t p, uint32_t a, uint32_t b);
// |dot(p − q, n)| and dot(p − q, n): n is not normalised.
float NativePointPlaneDistance(uint32_t p, uint32_t q, uint32_t n);
float NativePointPlaneSignedDistance(uint32_t p, uint32_t q, uint32_t n);
// out = v without its component along n; a normal near zero leaves out equal to v.
void NativeVec3ProjectOntoPlane(uint32_t out, uint32_t v, uint32_t n);

}  // namespace tarn::natives
