/*
 * Tells whether r lies on q's side of the line p0 p1, by the sign or size of its offset along the
 * perpendicular towards q.
 */
#include "game/render/marks/mark_geometry.h"

#include "game/core/shape_manager.h"

namespace tarn::render {

namespace {

// The part of q − p0 perpendicular to p0 p1; false for an edge of zero length.
bool Perpendicular(math::Vec3f p0, math::Vec3f p1, math::Vec3f q, math::Vec3f& n) {
  const math::Vec3f d = Sub(p1, p0);
  const float length2 = Dot(d, d);
  if (length2 == core::kShapeRestValue) return false;
  const math::Vec3f offset = Sub(q, p0);
  // Takes away the share along d: for p0 (0,0,0), p1 (2,0,0), q (1,3,0) it is 2 / 4 of d, leaving
  // (0,3,0).
  n = Sub(offset, Scale(d, Dot(offset, d) / length2));
  return true;
}

}  // namespace

uint32_t SameSideOfEdge(math::Vec3f r, math::Vec3f p0, math::Vec3f p1, math::Vec3f q) {
  math::Vec3f n;
  if (!Perpendicular(p0, p1, q, n)) return 0;
  return Dot(Sub(r, p0), n) > core::kShapeRestValue ? 1 : 0;
}

uint32_t SameSideOfEdgeBy(math::Vec3f r, math::Vec3f p0, math::Vec3f p1, math::Vec3f q, float margin) {
  math::Vec3f n;
  if (!Perpendicular(p0, p1, q, n)) return 0;
  // Without the fixed length, the result would scale with q's distance from the line and margin
  // would vary by triangle.
  const math::Vec3f unit = Scale(n, std::sqrt(core::kShapeUnitLengthSquared / Dot(n, n)));
  return Dot(Sub(r, p0), unit) > margin ? 1 : 0;
}

}  // namespace tarn::render
