#include "game/math/matrix_product.h"

#include "game/math/float_util.h"

namespace tarn::math {
namespace {

// Row i of a times column j of b, summed pairwise as the vector unit does.
float RowColumn(const Mat4f& a, const Mat4f& b, int i, int j) {
  return (a[i][3] * b[3][j] + a[i][2] * b[2][j]) + (a[i][1] * b[1][j] + a[i][0] * b[0][j]);
}

}  // namespace

Mat4f Multiply(const Mat4f& a, const Mat4f& b) {
  VectorFpScope vector_mode;
  Mat4f out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = RowColumn(a, b, i, j);
  return out;
}

void Matrix44Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b) {
  Store(*out, Multiply(Load(*a), Load(*b)));
}

void Matrix44MultiplyAffine(Matrix44* out, const Matrix44* a, const Matrix44* b) {
  VectorFpScope vector_mode;
  const Mat4f am = Load(*a);
  const Mat4f bm = Load(*b);
  Mat4f r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = RowColumn(am, bm, i, j);
    r[i][3] = 0.0f;
  }
  r[3][3] = bm[3][3];
  Store(*out, r);
}

float Matrix44Determinant(const Matrix44* matrix) {
  const Mat4f m = Load(*matrix);
  // 2×2 minors of columns 2 and 3, then the 3×3 minors of column 0 expanded along column 1.
  const float t01 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
  const float t12 = m[1][2] * m[2][3] - m[1][3] * m[2][2];
  const float t02 = m[0][2] * m[2][3] - m[0][3] * m[2][2];
  const float t13 = m[1][2] * m[3][3] - m[3][2] * m[1][3];
  const float t03 = m[0][2] * m[3][3] - m[3][2] * m[0][3];
  const float t23 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c0 = m[3][1] * t12 + (m[1][1] * t23 - m[2][1] * t13);
  const float c1 = t02 * m[3][1] + (m[0][1] * t23 - t03 * m[2][1]);
  const float c2 = t01 * m[3][1] + (m[0][1] * t13 - t03 * m[1][1]);
  const float c3 = t01 * m[2][1] + (m[0][1] * t12 - t02 * m[1][1]);
  return (c2 * m[2][0] + (c0 * m[0][0] - m[1][0] * c1)) - c3 * m[3][0];
}

}  // namespace tarn::math
