#include "game/math/shape_transforms.h"

#include "game/math/aabb.h"
#include "game/math/float_util.h"

namespace tarn::math {
namespace {

constexpr float kHalf = 0.5f;

// x' = m30 + (m00·x + (m10·y + m20·z)) and likewise for y and z.
Vec3f TransformPoint(const Mat4f& m, const Vec3f& p) {
  float out[3];
  for (int j = 0; j < 3; ++j) out[j] = m[3][j] + (m[0][j] * p.x + (m[1][j] * p.y + m[2][j] * p.z));
  return {out[0], out[1], out[2]};
}

// Per axis: the minimum is p0 where p0 − p1 is negative or NaN, else p1; the maximum the other one.
void SegmentBounds(const Vec3f& p0, const Vec3f& p1, Vec3f* lo, Vec3f* hi) {
  const Vec3f d = {p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
  *lo = {SelectNonNegative(d.x, p1.x, p0.x), SelectNonNegative(d.y, p1.y, p0.y), SelectNonNegative(d.z, p1.z, p0.z)};
  *hi = {SelectNonNegative(d.x, p0.x, p1.x), SelectNonNegative(d.y, p0.y, p1.y), SelectNonNegative(d.z, p0.z, p1.z)};
}

// Corner merges start from the empty box; a bound takes the corner's coordinate when the difference
// towards it is ≥ 0, so a NaN coordinate leaves it as it was.
struct CornerBounds {
  float lo[3] = {kAabbEmptyExtent, kAabbEmptyExtent, kAabbEmptyExtent};
  float hi[3] = {-kAabbEmptyExtent, -kAabbEmptyExtent, -kAabbEmptyExtent};

  void Merge(const float c[3]) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = SelectNonNegative(lo[k] - c[k], c[k], lo[k]);
      hi[k] = SelectNonNegative(c[k] - hi[k], c[k], hi[k]);
    }
  }
  void StoreTo(Aabb* out) const {
    Store(out->min, {lo[0], lo[1], lo[2]});
    Store(out->max, {hi[0], hi[1], hi[2]});
  }
};

// The eight sign combinations of the corner offsets, (+, +, +) first and z changing fastest.
template <typename Corner>
void MergeCorners(CornerBounds& bounds, Corner&& corner) {
  for (const float sx : {1.0f, -1.0f})
    for (const float sy : {1.0f, -1.0f})
      for (const float sz : {1.0f, -1.0f}) {
        float c[3];
        corner(sx, sy, sz, c);
        bounds.Merge(c);
      }
}

}  // namespace

void SegmentTransform(Segment* out, const Matrix44* m0, const Matrix44* m1, const Segment* seg) {
  Store(out->p0, TransformPoint(Load(*m0), Load(seg->p0)));
  Store(out->p1, TransformPoint(Load(*m1), Load(seg->p1)));
}

void SegmentFromPoint(Segment* out, const Matrix44* m0, const Matrix44* m1, const Vec3* p) {
  const Vec3f q = Load(*p);
  Store(out->p0, TransformPoint(Load(*m0), q));
  Store(out->p1, TransformPoint(Load(*m1), q));
}

void SphereTransform(Sphere* out, const Matrix44* m, const void* /*unused*/, const Sphere* sphere, float scale) {
  Store(out->centre, TransformPoint(Load(*m), Load(sphere->centre)));
  out->radius = scale * float(sphere->radius);
}

void CapsuleTransform(Capsule* out, const Matrix44* m0, const Matrix44* m1, const void* /*unused*/,
                      const Capsule* capsule, float scale) {
  Store(out->p0, TransformPoint(Load(*m0), Load(capsule->p0)));
  Store(out->p1, TransformPoint(Load(*m1), Load(capsule->p1)));
  out->radius = scale * float(capsule->radius);
}

void AabbFromSegment(const Segment* seg, Aabb* out) {
  Vec3f lo, hi;
  SegmentBounds(Load(seg->p0), Load(seg->p1), &lo, &hi);
  Store(out->min, lo);
  Store(out->max, hi);
}

void AabbFromCapsule(const Capsule* capsule, Aabb* out) {
  Vec3f lo, hi;
  SegmentBounds(Load(capsule->p0), Load(capsule->p1), &lo, &hi);
  const float r = capsule->radius;
  Store(out->min, {lo.x - r, lo.y - r, lo.z - r});
  Store(out->max, {hi.x + r, hi.y + r, hi.z + r});
}

void AabbFromTransformedBox(Aabb* out, const Matrix44* matrix, const void* /*unused*/, const Aabb* box, float scale) {
  const Mat4f m = Load(*matrix);
  const Vec3f lo = Load(box->min), hi = Load(box->max);
  const Vec3f c = {(lo.x + hi.x) * kHalf, (lo.y + hi.y) * kHalf, (lo.z + hi.z) * kHalf};
  const Vec3f e = {(hi.x - c.x) * scale, (hi.y - c.y) * scale, (hi.z - c.z) * scale};
  const Vec3f w = TransformPoint(m, c);
  const float wv[3] = {w.x, w.y, w.z};
  // The offsets along each scaled axis row, computed once.
  float ox[3], oy[3], oz[3];
  for (int k = 0; k < 3; ++k) {
    ox[k] = e.x * m[0][k];
    oy[k] = e.y * m[1][k];
    oz[k] = e.z * m[2][k];
  }
  CornerBounds bounds;
  MergeCorners(bounds, [&](float sx, float sy, float sz, float c_out[3]) {
    for (int k = 0; k < 3; ++k) c_out[k] = ((wv[k] + sx * ox[k]) + sy * oy[k]) + sz * oz[k];
  });
  bounds.StoreTo(out);
}

void AabbFromOrientedBox(const OrientedBoxShape* obox, Aabb* out) {
  const Mat4f m = Load(obox->placement);
  const float ex = obox->ex, ey = obox->ey, ez = obox->ez;
  float ox[3], oy[3], oz[3];
  for (int k = 0; k < 3; ++k) {
    ox[k] = m[0][k] * ex;
    oy[k] = ey * m[1][k];
    oz[k] = m[2][k] * ez;
  }
  // c = M3 + (M0·(sx·ex) + (M2·(sz·ez) + (sy·ey)·M1)); a sign times a product is exact.
  CornerBounds bounds;
  MergeCorners(bounds, [&](float sx, float sy, float sz, float c_out[3]) {
    for (int k = 0; k < 3; ++k) c_out[k] = m[3][k] + (sx * ox[k] + (sz * oz[k] + sy * oy[k]));
  });
  bounds.StoreTo(out);
}

}  // namespace tarn::math
