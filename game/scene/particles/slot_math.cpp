/*
 * Implements the matrix products that carry slot vectors between spaces, with row vectors on the
 * left and the translation in row 3. In MatrixProduct, a therefore applies first and b second.
 */
#include "game/scene/particles/slot_step.h"

namespace tarn::scene {

using math::Mat4f;
using math::Vec4f;

Mat4f MatrixProduct(const Mat4f& a, const Mat4f& b) {
  Mat4f p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) p[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  return p;
}

// Undoes TransformDirection when the rotation rows are orthonormal; with scaled rows it does not.
Vec4f TimesTransposed(const Vec4f& v, const Mat4f& m) {
  Vec4f r;
  for (int j = 0; j < 3; ++j) r[j] = v[0] * m[j][0] + v[1] * m[j][1] + v[2] * m[j][2];
  r[3] = 0.0f;
  return r;
}

// The w lane comes from column 3 of m, so it is 0 only when the rows have 0 there.
Vec4f TransformDirection(const Vec4f& v, const Mat4f& m) {
  Vec4f r;
  for (int k = 0; k < 4; ++k) r[k] = v[0] * m[0][k] + v[1] * m[1][k] + v[2] * m[2][k];
  return r;
}

Vec4f TransformPoint(const Vec4f& v, const Mat4f& m) {
  Vec4f r;
  for (int k = 0; k < 4; ++k) r[k] = v[0] * m[0][k] + v[1] * m[1][k] + v[2] * m[2][k] + m[3][k];
  return r;
}

}  // namespace tarn::scene
