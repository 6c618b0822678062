// The physics shapes into world space and their axis-aligned bounds. The shape routines share one
// argument pattern (out, first matrix, second matrix, shape, scale); the physics interface passes
// its world matrix as both matrices, and the pointers marked unused are never read. No output may
// overlap an input.
#pragma once

#include "game/math/shapes.h"

namespace tarn::math {

// out.p0 = seg.p0 through m0, out.p1 = seg.p1 through m1.
void SegmentTransform(Segment* out, const Matrix44* m0, const Matrix44* m1, const Segment* seg);
// The path of one point between two frames: out.p0 = p through m0, out.p1 = p through m1.
void SegmentFromPoint(Segment* out, const Matrix44* m0, const Matrix44* m1, const Vec3* p);
// The centre through m, the radius times scale.
void SphereTransform(Sphere* out, const Matrix44* m, const void* unused, const Sphere* sphere, float scale);
// p0 through m0, p1 through m1, the radius times scale.
void CapsuleTransform(Capsule* out, const Matrix44* m0, const Matrix44* m1, const void* unused,
                      const Capsule* capsule, float scale);

// The box of the two end points; on an axis where p0 − p1 is NaN, min takes p0 and max p1.
void AabbFromSegment(const Segment* seg, Aabb* out);
// The box of the end points widened by the radius on every side (a negative radius shrinks it).
void AabbFromCapsule(const Capsule* capsule, Aabb* out);
// The world box of the local box scaled by scale about its own centre and then transformed by m.
void AabbFromTransformedBox(Aabb* out, const Matrix44* m, const void* unused, const Aabb* box, float scale);
// The box of the oriented box's eight corners.
void AabbFromOrientedBox(const OrientedBoxShape* obox, Aabb* out);

}  // namespace tarn::math
