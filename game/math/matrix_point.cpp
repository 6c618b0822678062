/*
 * Moves points through row-vector matrices, inverts rigid ones, tests rows for scale, and converts
 * between matrices, quaternions and direction vectors. Most routines load guest records into host
 * floats, compute there and store at the end, which lets an output share its input's record.
 */
#include "game/math/matrix_point.h"

#include <cmath>

#include "game/math/float_util.h"
#include "orvix/memory/memory.h"

namespace tarn::math {
namespace {

// Column j of the point: the three products added by fused multiply-adds, the translation last.
Vec3f Transform(const Mat4f& m, const Vec3f& p) {
  float out[3];
  // The y product is rounded first, z and x are fused onto it, and the translation is added with a
  // rounding of its own.
  for (int j = 0; j < 3; ++j)
    out[j] = m[3][j] + FusedMultiplyAdd(p.x, m[0][j], FusedMultiplyAdd(p.z, m[2][j], p.y * m[1][j]));
  return {out[0], out[1], out[2]};
}

Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v·√(1/|v|²): a division and an exact square root.
Vec3f Normalized(const Vec3f& v) {
  // A zero vector gives NaN components, because k is infinite and 0·∞ is NaN.
  const float k = std::sqrt(1.0f / (v.x * v.x + v.y * v.y + v.z * v.z));
  return {v.x * k, v.y * k, v.z * k};
}

}  // namespace

void TransformPoint(Vec3* out, const Matrix44* m, const Vec3* p) { Store(*out, Transform(Load(*m), Load(*p))); }

void TransformPointInPlace(Vec3* p, const Matrix44* m) { Store(*p, Transform(Load(*m), Load(*p))); }

// Holds only for orthonormal rows 0 to 2, whose inverse is their transpose; scale is not undone.
// Column 3 of in is ignored.
void Matrix44InverseRigid(Matrix44* out, const Matrix44* in) {
  const Mat4f m = Load(*in);
  Mat4f r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    r[i][3] = 0.0f;
  }
  // The new translation is the old one dotted with each row, negated: without rotation, (5, 0, 0)
  // becomes (−5, 0, 0).
  for (int j = 0; j < 3; ++j) r[3][j] = -((m[3][0] * m[j][0] + m[3][1] * m[j][1]) + m[3][2] * m[j][2]);
  r[3][3] = 1.0f;
  Store(*out, r);
}

// Returns 1 at the first row whose squared length differs from 1 by more than that row's
// tolerance, else 0. A difference equal to the tolerance passes, and so does a NaN, since both
// comparisons are then false.
uint32_t MatrixRowsScaled(const Matrix44* matrix) {
  VectorFpScope vector_mode;
  const auto& tolerance = *orvix::memory::Memory::active()->At<RowScaleTolerance>(kRowScaleToleranceAddress);
  for (int i = 0; i < 3; ++i) {
    const float x = matrix->m[i][0], y = matrix->m[i][1], z = matrix->m[i][2];
    const float e = (z * z + (y * y + x * x)) - 1.0f;
    const float bound = tolerance.row[i];
    if (e > bound || e < -bound) return 1;
  }
  return 0;
}

void MatrixToQuat(Quat* q, const Matrix44* matrix) {
  const Mat4f m = Load(*matrix);
  float x, y, z, w;
  const float trace = (m[1][1] + m[0][0]) + m[2][2];
  // A positive trace puts w above 0.5, so the division below is well conditioned. For m01 = 1, m10
  // = −1, m22 = 1 and the rest 0, the trace is 1, w ≈ 0.707, s ≈ 0.354 and z = 2s ≈ 0.707.
  if (trace > 0.0f) {
    w = 0.5f * std::sqrt(trace + 1.0f);
    const float s = 1.0f / (w * 4.0f);
    x = (m[1][2] - m[2][1]) * s;
    y = (m[2][0] - m[0][2]) * s;
    z = (m[0][1] - m[1][0]) * s;
  } else {
    // The largest diagonal element, the earlier one on a tie.
    int i = 0;
    // Starting from the largest diagonal element keeps the divisor away from zero: for a rotation
    // that component is at least 0.5. The diagonal (1, −1, −1) gives x = 1 and the others zero.
    float best = m[0][0];
    if (m[1][1] > best) {
      i = 1;
      best = m[1][1];
    }
    if (m[2][2] > best) i = 2;
    if (i == 0) {
      x = 0.5f * std::sqrt(1.0f + ((m[0][0] - m[1][1]) - m[2][2]));
      const float s = 1.0f / (x * 4.0f);
      y = (m[0][1] + m[1][0]) * s;
      z = (m[0][2] + m[2][0]) * s;
      w = (m[1][2] - m[2][1]) * s;
    } else if (i == 1) {
      y = 0.5f * std::sqrt(1.0f + m[1][1] - m[2][2] - m[0][0]);
      const float s = 1.0f / (y * 4.0f);
      x = (m[0][1] + m[1][0]) * s;
      z = (m[1][2] + m[2][1]) * s;
      w = (m[2][0] - m[0][2]) * s;
    } else {
      z = 0.5f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
      const float s = 1.0f / (z * 4.0f);
      x = (m[0][2] + m[2][0]) * s;
      y = (m[1][2] + m[2][1]) * s;
      w = (m[0][1] - m[1][0]) * s;
    }
  }
  // q and −q are the same rotation: the one with w ≥ 0, by sign bits (a zero becomes −0).
  if (w < 0.0f) {
    x = FlipSign(x);
    y = FlipSign(y);
    z = FlipSign(z);
    w = FlipSign(w);
  }
  Store(*q, {x, y, z, w});
}

// Row 1 is the unit direction, row 0 its normalised cross product with u, and row 2 completes the
// frame, already of unit length. d = (0, 1, 0) with u = (0, 0, 1) gives the identity rows.
// Parallel or zero inputs leave NaNs. Row 3 and column 3 of out keep their values.
void Matrix44BasisFromDirection(Matrix44* out, const Vec3* d, const Vec3* u) {
  const Vec3f dv = Load(*d);
  const Vec3f uv = Load(*u);
  const Vec3f row1 = Normalized(dv);
  const Vec3f row0 = Normalized(Cross(row1, uv));
  const Vec3f row2 = Cross(row0, row1);
  const Vec3f rows[3] = {row0, row1, row2};
  for (int i = 0; i < 3; ++i) {
    out->m[i][0] = rows[i].x;
    out->m[i][1] = rows[i].y;
    out->m[i][2] = rows[i].z;
  }
}

}  // namespace tarn::math
