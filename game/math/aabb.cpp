/*
 * Computes and tests axis-aligned boxes, held as a minimum and a maximum corner, and spheres. A
 * box can be grown from AabbSetEmpty, whose inverted corners give way to the first point or box
 * added. Routines that write a box load their inputs first, so the result may overwrite an input.
 */
#include "game/math/aabb.h"

#include <algorithm>
#include <cmath>

#include "game/math/float_util.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {
namespace {

constexpr float kHalf = 0.5f;

float Axis(const Vec3& v, int k) { return k == 0 ? float(v.x) : k == 1 ? float(v.y) : float(v.z); }

}  // namespace

void AabbSetEmpty(Aabb* box) {
  Store(box->min, {kAabbEmptyExtent, kAabbEmptyExtent, kAabbEmptyExtent});
  const float negative = 0.0f - kAabbEmptyExtent;
  Store(box->max, {negative, negative, negative});
}

void AabbCentre(const Aabb* box, Vec3* out) {
  const Vec3f lo = Load(box->min), hi = Load(box->max);
  Store(*out, {(lo.x + hi.x) * kHalf, (hi.y + lo.y) * kHalf, (hi.z + lo.z) * kHalf});
}

void AabbExtendPoint(Aabb* box, const Vec3* p) {
  const Vec3f v = Load(*p);
  Vec3f lo = Load(box->min), hi = Load(box->max);
  // A NaN coordinate fails both comparisons and leaves the box unchanged on that axis.
  if (v.x < lo.x) lo.x = v.x;
  if (v.y < lo.y) lo.y = v.y;
  if (v.z < lo.z) lo.z = v.z;
  if (v.x > hi.x) hi.x = v.x;
  if (v.y > hi.y) hi.y = v.y;
  if (v.z > hi.z) hi.z = v.z;
  Store(box->min, lo);
  Store(box->max, hi);
}

uint32_t AabbIsValid(const Aabb* box) {
  const float v[6] = {box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z};
  for (const float x : v)
    if (!orvix::console::GuestIsFinite(x)) return 0;
  // The empty box is finite but fails here, since its minimum is above its maximum.
  return v[0] <= v[3] && v[1] <= v[4] && v[2] <= v[5] ? 1 : 0;
}

void AabbTransform(Aabb* out, const Aabb* box, const Matrix44* matrix) {
  const Mat4f m = Load(*matrix);
  const Vec3f lo = Load(box->min), hi = Load(box->max);
  const float in_min[3] = {lo.x, lo.y, lo.z}, in_max[3] = {hi.x, hi.y, hi.z};
  // Both corners start at the translation, and each matrix element then adds its smaller product
  // to the minimum and its larger one to the maximum. For an input range of 1 to 3 and an element
  // of −2, e is −2 and f is −6, so −6 goes to the minimum and −2 to the maximum.
  float out_min[3] = {m[3][0], m[3][1], m[3][2]};
  float out_max[3] = {m[3][0], m[3][1], m[3][2]};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const float e = in_min[j] * m[j][i];
      const float f = in_max[j] * m[j][i];
      out_min[i] += SelectNonNegative(e - f, f, e);
      out_max[i] += SelectNonNegative(e - f, e, f);
    }
  }
  Store(out->min, {out_min[0], out_min[1], out_min[2]});
  Store(out->max, {out_max[0], out_max[1], out_max[2]});
}

uint32_t AabbOverlap(const Aabb* a, const Aabb* b) {
  for (int k = 0; k < 3; ++k) {
    const float ca = (Axis(a->max, k) + Axis(a->min, k)) * kHalf;
    const float cb = (Axis(b->max, k) + Axis(b->min, k)) * kHalf;
    const float ra = Axis(a->max, k) - ca;
    const float rb = Axis(b->max, k) - cb;
    // The boxes are apart once the centre distance exceeds the summed half extents. For 0 to 2 and
    // 2 to 5 the distance is 2.5 and the sum is 1 + 1.5, so touching counts as overlap.
    if (std::fabs(cb - ca) > rb + ra) return 0;
  }
  return 1;
}

uint32_t AabbContainsPoint(const Aabb* box, const Vec3* point) {
  const Vec3f p = Load(*point), lo = Load(box->min), hi = Load(box->max);
  const float d[6] = {lo.x - p.x, p.x - hi.x, lo.y - p.y, p.y - hi.y, lo.z - p.z, p.z - hi.z};
  for (const float x : d)
    if (!(x < 0.0f)) return 0;
  return 1;
}

uint32_t AabbSphereOverlap(const Aabb* box, const Sphere* s) {
  // Sums the squared distance from the centre to the nearest point of the box; an axis on which
  // the centre lies within the box adds nothing.
  float d2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float c = Axis(s->centre, k), lo = Axis(box->min, k), hi = Axis(box->max, k);
    if (c < lo) {
      d2 += (c - lo) * (c - lo);
    } else if (hi < c) {
      d2 += (c - hi) * (c - hi);
    }
  }
  const float r = s->radius;
  return d2 <= r * r ? 1 : 0;
}

uint32_t SphereOverlap(const Sphere* a, const Sphere* b) {
  const Vec3f ca = Load(a->centre), cb = Load(b->centre);
  const Vec3f d = {ca.x - cb.x, ca.y - cb.y, ca.z - cb.z};
  const float d2 = (d.y * d.y + d.x * d.x) + d.z * d.z;
  const float sum = float(b->radius) + float(a->radius);
  // Non-negative floats order the same way as their bits. The bits of a NaN are above those of
  // infinity, so a NaN distance fails against any number.
  return FloatBits(d2) <= FloatBits(sum * sum) ? 1 : 0;
}

void AabbMerge(Aabb* into, const Aabb* box) {
  const Vec3f lo = Load(into->min), hi = Load(into->max);
  const Vec3f blo = Load(box->min), bhi = Load(box->max);
  // The coordinate of into must stay the first argument: std::min and std::max return the first
  // one when a NaN makes the comparison false.
  Store(into->min, {std::min(lo.x, blo.x), std::min(lo.y, blo.y), std::min(lo.z, blo.z)});
  Store(into->max, {std::max(hi.x, bhi.x), std::max(hi.y, bhi.y), std::max(hi.z, bhi.z)});
}

}  // namespace tarn::math
