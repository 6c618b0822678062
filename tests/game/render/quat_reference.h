// Quaternion references for the particle orientations: products in double, and the check that an
// orientation turns vectors as the math library's rotation of a reference quaternion does.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "game/math/quat.h"
#include "game/math/types.h"

namespace tarn::test {

// (sin(θ/2)·axis, cos(θ/2)) products in double, for comparison.
struct RefQuat {
  double x, y, z, w;
};
inline RefQuat Mul(const RefQuat& a, const RefQuat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline RefQuat Ref(const math::Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline RefQuat Negated(const RefQuat& q) { return {-q.x, -q.y, -q.z, -q.w}; }

// Component by component, signs included.
inline void ExpectQuatNear(const math::Quat& got, const RefQuat& want, double tolerance) {
  EXPECT_NEAR(float(got.x), want.x, tolerance);
  EXPECT_NEAR(float(got.y), want.y, tolerance);
  EXPECT_NEAR(float(got.z), want.z, tolerance);
  EXPECT_NEAR(float(got.w), want.w, tolerance);
}

// got turns each axis where the rotations of the math library, applied in order, take it.
inline void ExpectTurnsLike(const math::Quat& got, std::initializer_list<math::Quat> in_order, float tolerance) {
  const math::Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const math::Vec3& axis : axes) {
    math::Vec3 a = axis, b = axis;
    math::QuatRotateVector3(&got, &a);
    for (const math::Quat& q : in_order) math::QuatRotateVector3(&q, &b);
    EXPECT_NEAR(float(a.x), float(b.x), tolerance);
    EXPECT_NEAR(float(a.y), float(b.y), tolerance);
    EXPECT_NEAR(float(a.z), float(b.z), tolerance);
  }
}

}  // namespace tarn::test
