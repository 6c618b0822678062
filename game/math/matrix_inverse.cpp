#include "game/math/matrix_inverse.h"

#include "game/math/float_util.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"

namespace tarn::math {
namespace {

// |det| below this counts as singular.
constexpr float kSingularTolerance = 1.0e-8f;
// |det − 1| up to this counts as a determinant of one.
constexpr float kUnitDeterminantTolerance = 1.0e-6f;

// The rows (or columns) of a 3×3 minor: all but the one left out.
constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// The determinant of the 3×3 minor of m without row i and column j, as its six triple products.
float MinorDeterminant(const Mat4f& m, int i, int j) {
  const int* r = kOthers[i];
  const int* c = kOthers[j];
  const float a = m[r[0]][c[0]], b = m[r[0]][c[1]], k = m[r[0]][c[2]];
  const float d = m[r[1]][c[0]], e = m[r[1]][c[1]], f = m[r[1]][c[2]];
  const float g = m[r[2]][c[0]], h = m[r[2]][c[1]], l = m[r[2]][c[2]];
  return a * e * l + b * f * g + k * d * h - k * e * g - b * d * l - a * f * h;
}

// Divides by d unless d is within the tolerance of one (a NaN divides).
bool NeedsDivision(float d) { return !MagnitudeAtMost(d - 1.0f, kUnitDeterminantTolerance); }

}  // namespace

void Matrix44Inverse(Matrix44* out, const Matrix44* in) {
  const float det = Matrix44Determinant(in);
  if (MagnitudeBelow(det, kSingularTolerance)) {
    Store(*out, kIdentity);
    return;
  }
  const Mat4f m = Load(*in);
  // The cofactors, written transposed: the adjugate.
  Mat4f r;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const float minor = MinorDeterminant(m, i, j);
      r[j][i] = (i + j) % 2 == 0 ? minor : -minor;
    }
  if (NeedsDivision(det)) {
    const float inverse = 1.0f / det;
    for (auto& row : r)
      for (float& v : row) v *= inverse;
  }
  Store(*out, r);
}

void Matrix44InverseAffine(Matrix44* out, const Matrix44* in) {
  const Mat4f m = Load(*in);
  const float d = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * m[2][0] +
                  ((m[1][1] * m[2][2] - m[2][1] * m[1][2]) * m[0][0] -
                   m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]));
  Mat4f r = kIdentity;
  if (MagnitudeBelow(d, kSingularTolerance)) {
    Store(*out, r);
    return;
  }
  r[0][0] = m[2][2] * m[1][1] - m[1][2] * m[2][1];
  r[0][1] = -(m[2][2] * m[0][1] - m[2][1] * m[0][2]);
  r[0][2] = m[1][2] * m[0][1] - m[0][2] * m[1][1];
  r[1][0] = -(m[2][2] * m[1][0] - m[1][2] * m[2][0]);
  r[1][1] = m[2][2] * m[0][0] - m[0][2] * m[2][0];
  r[1][2] = -(m[1][2] * m[0][0] - m[0][2] * m[1][0]);
  r[2][0] = m[2][1] * m[1][0] - m[2][0] * m[1][1];
  r[2][1] = -(m[2][1] * m[0][0] - m[0][1] * m[2][0]);
  r[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (NeedsDivision(d)) {
    const float inverse = 1.0f / d;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] *= inverse;
  }
  for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
  Store(*out, r);
}

}  // namespace tarn::math

namespace tarn::math {

void Matrix44InvertNormalized(Matrix44* out, const Matrix44* in) {
  Matrix44 normalized = *in;
  Matrix44NormalizeRows(&normalized);
  Matrix44Inverse(out, &normalized);
}

}  // namespace tarn::math
