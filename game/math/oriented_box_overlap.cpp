/*
 * Answers overlap and containment questions by moving the problem into a simpler frame. Two
 * oriented boxes are reduced to one oriented box against an axis-aligned one, which the
 * separating-axis test settles by comparing centre distance with summed radii. The point test
 * scales the box to a unit cube instead. The results depend on orthonormal axis rows, because the
 * rigid inverse and the projected radii assume them.
 */
#include "game/math/oriented_box_overlap.h"

#include <cmath>

#include "game/math/geom_constants.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"

namespace tarn::math {
namespace {

// The comparison must stay strict. When a box axis is parallel to a world axis their cross product
// is zero, projection and radius are both 0, and 0 > 0 rightly separates nothing.
bool Separates(float projection, float radius) { return std::fabs(projection) > radius; }

}  // namespace

uint32_t OrientedBoxOverlapsAabb(const OrientedBox* box, const Aabb* aabb) {
  const Mat4f m = Load(box->transform);
  const float a0 = box->size.x * kGeomHalf, a1 = box->size.y * kGeomHalf, a2 = box->size.z * kGeomHalf;
  const Vec3f lo = Load(aabb->min), hi = Load(aabb->max);
  const float hx = (hi.x - lo.x) * kGeomHalf, hy = (hi.y - lo.y) * kGeomHalf, hz = (hi.z - lo.z) * kGeomHalf;
  // From here on only the offset from the oriented box's centre to the other box's centre matters.
  const float dx = (lo.x + hi.x) * kGeomHalf - m[3][0];
  const float dy = (lo.y + hi.y) * kGeomHalf - m[3][1];
  const float dz = (lo.z + hi.z) * kGeomHalf - m[3][2];
  // R[i][j]: component j of axis row i, and its magnitude.
  float R[3][3], A[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      R[i][j] = m[i][j];
      A[i][j] = std::fabs(m[i][j]);
    }
  }
  enum { X = 0, Y = 1, Z = 2 };
  const float a[3] = {a0, a1, a2};
  const float d[3] = {dx, dy, dz};
  const float h[3] = {hx, hy, hz};

  // World axes.
  for (int j = 0; j < 3; ++j) {
    // With h = 1 and an unrotated box of size 2 the radii add up to 2: a centre distance of 2
    // touches, 2.5 separates.
    if (Separates(d[j], h[j] + ((a1 * A[1][j] + a2 * A[2][j]) + a0 * A[0][j]))) return 0;
  }
  // The box's axes.
  for (int i = 0; i < 3; ++i) {
    const float p = (dy * R[i][Y] + dz * R[i][Z]) + dx * R[i][X];
    if (Separates(p, a[i] + ((hy * A[i][Y] + hz * A[i][Z]) + hx * A[i][X]))) return 0;
  }
  // World axis w × box axis i. The box radius uses the other two axes (b, c) in ascending order:
  // (w × R_i) · R_b = ±R_c[w], so a_b·|R_c[w]| + a_c·|R_b[w]|.
  constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 3; ++i) {  // x × R_i
    const int b = kOthers[i][0], c = kOthers[i][1];
    // x × R_i is (0, −R_i.z, R_i.y), dotted here with d. The axis is not normalised, since
    // projection and radius carry the same length factor.
    const float p = dz * R[i][Y] - dy * R[i][Z];
    if (Separates(p, (hy * A[i][Z] + hz * A[i][Y]) + (a[b] * A[c][X] + a[c] * A[b][X]))) return 0;
  }
  for (int i = 0; i < 3; ++i) {  // y × R_i
    const int b = kOthers[i][0], c = kOthers[i][1];
    const float p = dx * R[i][Z] - dz * R[i][X];
    if (Separates(p, (hx * A[i][Z] + hz * A[i][X]) + (a[b] * A[c][Y] + a[c] * A[b][Y]))) return 0;
  }
  for (int i = 0; i < 3; ++i) {  // z × R_i
    const int b = kOthers[i][0], c = kOthers[i][1];
    const float p = dy * R[i][X] - dx * R[i][Y];
    if (Separates(p, (hx * A[i][Y] + hy * A[i][X]) + (a[b] * A[c][Z] + a[c] * A[b][Z]))) return 0;
  }
  return 1;
}

uint32_t OrientedBoxesOverlap(const OrientedBox* first, const OrientedBox* second) {
  Matrix44 relative;
  Matrix44InverseRigid(&relative, &first->transform);
  // Second transform first, then the first box's inverse: second's local space to world to first's
  // local space. Writing over an input is allowed by the product.
  Matrix44Multiply(&relative, &second->transform, &relative);
  OrientedBox second_in_first;
  OrientedBoxFromRows(&second_in_first, &relative, &second->size);
  const float h0 = first->size.x * kGeomHalf, h1 = first->size.y * kGeomHalf, h2 = first->size.z * kGeomHalf;
  Aabb extent;
  // In its own frame the first box is centred on the origin, so its half sizes are the bounds.
  Store(extent.min, Vec3f{-h0, -h1, -h2});
  Store(extent.max, Vec3f{h0, h1, h2});
  return OrientedBoxOverlapsAabb(&second_in_first, &extent);
}

uint32_t OrientedBoxContainsPoint(const OrientedBox* box, const Vec3* point) {
  Matrix44 s = box->transform;
  const float size[3] = {box->size.x, box->size.y, box->size.z};
  // Dividing the rows by the sizes comes before the inverse on purpose: its transpose turns them
  // into columns axis / size, and the translation picks up the same factor. So q[k] is the offset
  // from the centre along axis k over size k; with size 4, an offset of 1 gives 0.25 (inside) and
  // 3 gives 0.75 (outside).
  for (int i = 0; i < 3; ++i) {
    const float scale = 1.0f / size[i];
    for (int j = 0; j < 3; ++j) s.m[i][j] = s.m[i][j] * scale;
  }
  Matrix44InverseRigid(&s, &s);
  const Mat4f m = Load(s);
  const Vec3f p = Load(*point);
  float q[3];
  for (int k = 0; k < 3; ++k) q[k] = ((p.x * m[0][k] + p.y * m[1][k]) + p.z * m[2][k]) + m[3][k];
  if (q[0] > kGeomHalf || q[1] > kGeomHalf || q[2] > kGeomHalf) return 0;
  if (q[0] < kGeomMinusHalf || q[1] < kGeomMinusHalf || q[2] < kGeomMinusHalf) return 0;
  return 1;
}

}  // namespace tarn::math
