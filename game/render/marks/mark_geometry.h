// Host-value vector arithmetic of the mark placement: sums, products and the row-vector
// transforms of a Matrix44, in single precision and in the order the routines state them. The
// side-of-edge tests are core::LineSideTest and core::LineSideDistanceTest.
#pragma once

#include <cmath>

#include "game/math/dot.h"
#include "game/math/types.h"

namespace tarn::render {

inline math::Vec3f Cross(math::Vec3f a, math::Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// w × sqrt(1 / |w|²).
inline math::Vec3f Unit(math::Vec3f w) { return Scale(w, std::sqrt(1.0f / Dot(w, w))); }

// v times the 3×3 block of m (row vector, no translation).
inline math::Vec3f RotateByRows(math::Vec3f v, const math::Matrix44& m) {
  math::Vec3f out;
  float* o[3] = {&out.x, &out.y, &out.z};
  for (int j = 0; j < 3; ++j) *o[j] = v.x * float(m.m[0][j]) + v.y * float(m.m[1][j]) + v.z * float(m.m[2][j]);
  return out;
}

}  // namespace tarn::render
