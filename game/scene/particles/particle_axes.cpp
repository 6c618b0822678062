/*
 * Provides the vector algebra of the particle code: a cross product, a dot product and a normalise
 * on four-lane vectors, a pair of perpendicular axes built from these, and a 4x4 inverse. Results
 * are built from the platform-style reciprocal estimates in float_util.h rather than from a plain
 * division or square root, so they may differ from those in the last bits.
 */
#include "game/scene/particles/particle_axes.h"

#include "game/math/float_util.h"

namespace tarn::scene {

using math::Mat4f;
using math::Vec4f;

Vec4f Cross3(const Vec4f& a, const Vec4f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}

float Dot3(const Vec4f& a, const Vec4f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Only a squared length of exactly 0 is caught, which keeps the estimate away from a zero input.
// The w lane takes no part in the length but is scaled with the rest.
Vec4f Normalise3(const Vec4f& v) {
  const float squared = Dot3(v, v);
  if (squared == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  const float r0 = math::ReciprocalSqrtEstimate(squared);
  // For a squared length of 4 and an estimate of 0.49, this gives 0.49 × (1.5 - 2 × 0.2401), about
  // 0.4997, against the exact 0.5.
  const float r = r0 * (1.5f - (0.5f * squared) * (r0 * r0));
  return {v[0] * r, v[1] * r, v[2] * r, v[3] * r};
}

void Vec3PerpendicularAxes(const Vec4f& d, Vec4f* a1, Vec4f* a2, const Vec4f& threshold) {
  math::VectorFpScope vector_mode;
  bool below_every_lane = true;
  // All four lanes must exceed d's z. A z that is not a number fails each comparison and so takes
  // the x-axis branch.
  for (float lane : threshold) below_every_lane = below_every_lane && lane > d[2];
  if (below_every_lane) {
    *a1 = Normalise3(Cross3(d, {0.0f, 0.0f, 1.0f, 0.0f}));
    *a2 = Cross3(d, *a1);
  } else {
    *a2 = Normalise3(Cross3(d, {1.0f, 0.0f, 0.0f, 0.0f}));
    *a1 = Cross3(d, *a2);
  }
}

// Pairing the top and bottom 2x2 sub-determinants lets the sixteen cofactors share twelve small
// products instead of expanding each 3x3 minor.
Mat4f Matrix44InverseDet(const Mat4f& m, Vec4f* det) {
  math::VectorFpScope vector_mode;
  // The 2x2 sub-determinants of the top two rows (s) and of the bottom two (c).
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  // The adjugate: row k holds the cofactors of column k of m.
  const Mat4f adjugate = {{
      {m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3, -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3,
       m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3, -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3},
      {-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1, m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1,
       -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1, m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1},
      {m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0, -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0,
       m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0, -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0},
      {-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0, m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0,
       -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0, m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0},
  }};
  // Row 0 of the adjugate times column 0 of m is the determinant, so the cofactors are reused. For
  // a diagonal of 2, 1, 1, 1 the first cofactor is 1 and d is 2; the inverse then starts with 1 ×
  // 0.5.
  const float d = adjugate[0][0] * m[0][0] + adjugate[0][1] * m[1][0] + adjugate[0][2] * m[2][0] +
                  adjugate[0][3] * m[3][0];
  *det = {d, d, d, d};
  const float r = math::ReciprocalRefined(d);
  Mat4f inverse;
  for (int k = 3; k >= 0; --k)
    for (int j = 0; j < 4; ++j) inverse[k][j] = adjugate[k][j] * r;
  return inverse;
}

}  // namespace tarn::scene
