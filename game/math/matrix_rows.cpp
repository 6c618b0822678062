#include "game/math/matrix_rows.h"

#include <cmath>

#include "game/math/float_util.h"

namespace tarn::math {
namespace {

// Three-component products of the vector unit, the fourth lane masked off.
float LengthSquared3(const Vec4f& r) { return r[2] * r[2] + (r[1] * r[1] + r[0] * r[0]); }
// The masked fourth lane's +0 comes first, so a sum of zero products is +0, never −0.
float Dot3(const Vec4f& a, const Vec4f& b) { return (0.0f + a[2] * b[2]) + (a[1] * b[1] + a[0] * b[0]); }
Vec4f Scale(const Vec4f& r, float k) { return {r[0] * k, r[1] * k, r[2] * k, r[3] * k}; }
// a × b in the first three lanes; the fourth lane is −(a.w·b.w − a.w·b.w), −0 for finite lanes.
Vec4f Cross(const Vec4f& a, const Vec4f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0],
          -(a[3] * b[3] - a[3] * b[3])};
}
float Triple(const Vec4f& a, const Vec4f& b, const Vec4f& c) { return Dot3(a, Cross(b, c)); }
void FlipSign3(Vec4f& r) {
  for (int i = 0; i < 3; ++i) r[i] = FlipSign(r[i]);
}
void FlipSign4(Vec4f& r) {
  for (float& v : r) v = FlipSign(v);
}

// Rows 0 to 2 of m rebuilt around row 1 (rows 3 untouched).
void Orthonormalize(Mat4f& m) {
  const Vec4f u = Scale(m[1], ReciprocalSqrtRefined(LengthSquared3(m[1])));
  const Vec4f a = Scale(m[0], ReciprocalSqrtRefined(LengthSquared3(m[0])));
  m[2] = Cross(a, u);
  m[0] = Cross(u, m[2]);
  m[1] = u;
}

}  // namespace

void Matrix44NormalizeRows(Matrix44* matrix) {
  VectorFpScope vector_mode;
  Mat4f m = Load(*matrix);
  for (int i = 0; i < 3; ++i) m[i] = Scale(m[i], ReciprocalSqrtRefined(LengthSquared3(m[i])));
  Store(*matrix, m);
}

void Matrix44RowLengths(const Matrix44* matrix, Vec3* out) {
  VectorFpScope vector_mode;
  const Mat4f m = Load(*matrix);
  float length[3];
  for (int i = 0; i < 3; ++i) {
    const float s = LengthSquared3(m[i]);
    length[i] = ReciprocalSqrtRefined(s) * s;
  }
  Store(*out, {length[0], length[1], length[2]});
}

void Matrix44ScaleRows(Matrix44* m, const Vec3* s) {
  const float f[3] = {s->x, s->y, s->z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m->m[i][j] = m->m[i][j] * f[i];
  }
}

void Matrix44ExtractScale(Matrix44* out, const Matrix44* in) {
  const Mat4f m = Load(*in);
  Mat4f r = {};
  for (int i = 0; i < 3; ++i) r[i][i] = std::sqrt(m[i][2] * m[i][2] + (m[i][0] * m[i][0] + m[i][1] * m[i][1]));
  r[3][3] = 1.0f;
  Store(*out, r);
}

void Matrix44ExtractRotation(Matrix44* out, const Matrix44* in) {
  VectorFpScope vector_mode;
  const Mat4f m = Load(*in);
  Vec4f row[3];
  for (int i = 0; i < 3; ++i) {
    const float k = ReciprocalSqrtRefined(LengthSquared3(m[i]));
    row[i] = {m[i][0] * k, m[i][1] * k, m[i][2] * k, 0.0f};
  }
  Vec4f &x = row[0], &y = row[1], &z = row[2];
  // A mirrored basis has row 1 reversed; the later tests only act on −0, rounding and NaNs.
  if (SignBitSet(Triple(z, x, y))) FlipSign3(y);
  if (SignBitSet(Triple(x, y, z))) FlipSign3(z);
  if (SignBitSet(Triple(y, z, x))) FlipSign3(x);
  if (SignBitSet(Triple(x, y, z))) {
    FlipSign4(x);
    FlipSign4(y);
    FlipSign4(z);
  }
  Store(*out, {{x, y, z, {0, 0, 0, 1}}});
}

void Matrix44Orthonormalize(Matrix44* matrix) {
  VectorFpScope vector_mode;
  Mat4f m = Load(*matrix);
  Orthonormalize(m);
  Store(*matrix, m);
}

void Matrix44OrthonormalizeScaled(Matrix44* matrix) {
  VectorFpScope vector_mode;
  Mat4f m = Load(*matrix);
  float old_length_squared[3];
  for (int i = 0; i < 3; ++i) old_length_squared[i] = LengthSquared3(m[i]);
  Orthonormalize(m);
  for (int i = 0; i < 3; ++i) m[i] = Scale(m[i], old_length_squared[i]);
  Store(*matrix, m);
}

}  // namespace tarn::math
