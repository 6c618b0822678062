/*
 * Evaluates a Hermite segment one axis at a time, as a cubic in u whose coefficients come from the
 * end points and tangents.
 */
#include "game/math/hermite_point.h"

namespace tarn::math {
namespace {

// With a = 0, b = 1, zero tangents and u = 0.5 this gives 3·0.25 − 2·0.125 = 0.5.
float Component(float a, float b, float ta, float tb, float u) {
  const float d = b - a;
  const float u2 = u * u;
  return a + ta * u + (kHermiteK3 * d - kHermiteK2 * ta - tb) * u2 + (ta + tb - kHermiteK2 * d) * (u2 * u);
}

}  // namespace

void HermitePoint(const Vec3* a, const Vec3* b, const Vec3* ta, const Vec3* tb, Vec3* out, float span, float t) {
  // span must not be 0: its reciprocal would be infinite, and u infinite or NaN.
  const float u = t * (1.0f / span);
  const float x = Component(a->x, b->x, ta->x, tb->x, u);
  const float y = Component(a->y, b->y, ta->y, tb->y, u);
  const float z = Component(a->z, b->z, ta->z, tb->z, u);
  out->x = x;
  out->y = y;
  out->z = z;
}

}  // namespace tarn::math
