/*
 * Builds oriented box records from matrix rows or an axis-aligned box, copies them, and computes
 * the axis-aligned box around one. OrientedBoxFromAabb prepares an identity matrix with the centre
 * in row 3 and hands it to OrientedBoxFromRows, which sets column 3 itself.
 */
#include "game/math/oriented_box.h"

#include <cmath>
#include <cstring>

#include "game/math/geom_constants.h"

namespace tarn::math {

void CopyFloats19(OrientedBox* dst, const OrientedBox* src) {
  const auto* from = reinterpret_cast<const unsigned char*>(src);
  auto* to = reinterpret_cast<unsigned char*>(dst);
  for (size_t i = 0; i < sizeof(OrientedBox); i += 4) std::memmove(to + i, from + i, 4);
}

void OrientedBoxFromRows(OrientedBox* out, const Matrix44* rows, const Vec3* size) {
  const Vec3 s = *size;  // size may lie inside rows' storage; nothing here assumes it does not
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) std::memmove(out->transform.m[i][j].raw(), rows->m[i][j].raw(), 4);
    out->transform.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  out->size = s;
}

void OrientedBoxFromAabb(OrientedBox* out, const Aabb* box) {
  const Vec3f lo = Load(box->min), hi = Load(box->max);
  Matrix44 m;
  Store(m, kIdentity);
  // A box from 2 to 6 gets centre 4 and size 4 on that axis.
  m.m[3][0] = (lo.x + hi.x) * kGeomHalf;
  m.m[3][1] = (lo.y + hi.y) * kGeomHalf;
  m.m[3][2] = (lo.z + hi.z) * kGeomHalf;
  Vec3 s;
  Store(s, Vec3f{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  OrientedBoxFromRows(out, &m, &s);
}

void OrientedBoxBounds(Aabb* out, const OrientedBox* box) {
  const Mat4f m = Load(box->transform);
  const float h[3] = {box->size.x * kGeomHalf, box->size.y * kGeomHalf, box->size.z * kGeomHalf};
  float lo[3], hi[3];
  for (int j = 0; j < 3; ++j) {
    // The half extent along world axis j sums what each half edge projects onto it. Half edges 2
    // and 1 turned 45° in the plane reach 0.707 · 3 ≈ 2.12. The magnitudes keep r from going
    // negative even for a negative size.
    const float r = (std::fabs(h[0] * m[0][j]) + std::fabs(h[2] * m[2][j])) + std::fabs(h[1] * m[1][j]);
    lo[j] = m[3][j] - r;
    hi[j] = m[3][j] + r;
  }
  Store(out->min, Vec3f{lo[0], lo[1], lo[2]});
  Store(out->max, Vec3f{hi[0], hi[1], hi[2]});
}

}  // namespace tarn::math
