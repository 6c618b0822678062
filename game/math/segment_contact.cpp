#include "game/math/segment_contact.h"

#include <algorithm>
#include <cmath>

#include "game/math/quat.h"
#include "game/math/segment_distance.h"

namespace tarn::math {
namespace {

Vec3f Difference(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3f& a, const Vec3f& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The polygon's edges as the tests see them: X is on the inside of edge (prev, cur) when
// (N × (prev − cur))·(X − cur) ≤ 0, whichever the winding, since N comes from the vertices.
template <typename F>
bool AllEdges(const Vec3f& normal, uint32_t n, const Vec3* v, F&& inside) {
  Vec3f prev = Load(v[n - 1]);
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3f cur = Load(v[i]);
    if (!inside(Cross(normal, Difference(prev, cur)), cur)) return false;
    prev = cur;
  }
  return true;
}

// A segment in the polygon's plane: the first of its points inside every edge, found by narrowing
// the segment's parameter range edge by edge.
bool EntersPolygonInPlane(const Vec3f& a, const Vec3f& b, const Vec3f& normal, uint32_t n, const Vec3* v,
                          Vec3f* point) {
  const Vec3f ab = Difference(b, a);
  float lo = 0.0f, hi = 1.0f;
  const bool meets = AllEdges(normal, n, v, [&](const Vec3f& edge_normal, const Vec3f& cur) {
    const float at_a = Dot(edge_normal, Difference(a, cur));
    const float rate = Dot(edge_normal, ab);
    if (rate == 0.0f) return !(at_a > 0.0f);
    const float t = -at_a / rate;
    if (rate > 0.0f) {
      hi = std::min(hi, t);
    } else {
      lo = std::max(lo, t);
    }
    return lo <= hi;
  });
  if (!meets) return false;
  *point = lo == 0.0f ? a : Vec3f{a.x + ab.x * lo, a.y + ab.y * lo, a.z + ab.z * lo};
  return true;
}

bool IsZero(const Vec3f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The polygon's normal, in the sense of its winding: from its first three vertices, or where those
// are collinear (or repeat) from the first three consecutive ones, taken round, that are not. Zero
// when every vertex lies on one line.
Vec3f PolygonNormal(uint32_t n, const Vec3* v) {
  for (uint32_t i = 0; i < n; ++i) {
    const Vec3f p0 = Load(v[i]), p1 = Load(v[(i + 1) % n]), p2 = Load(v[(i + 2) % n]);
    const Vec3f normal = Cross(Difference(p1, p0), Difference(p2, p1));
    if (!IsZero(normal)) return normal;
  }
  return {0.0f, 0.0f, 0.0f};
}

// Where segment a-b meets a convex polygon (either winding, touching included): the crossing of its
// plane when that lies inside every edge; false when both ends lie strictly on one side.
bool CrossesPolygon(const Vec3f& a, const Vec3f& b, uint32_t n, const Vec3* v, Vec3f* point) {
  const Vec3f v0 = Load(v[0]);
  const Vec3f normal = PolygonNormal(n, v);
  // Vertices on one line span no plane; the crossing formula would give NaN, and every edge test
  // passes a NaN point.
  if (IsZero(normal)) return false;
  const float offset = Dot(normal, v0);
  const float da = Dot(normal, a) - offset;
  const float db = Dot(normal, b) - offset;
  if (da * db > 0.0f) return false;
  const Vec3f ab = Difference(b, a);
  const float rate = Dot(normal, ab);
  // A segment in the plane has no single crossing (the formula gives NaN for it).
  if (rate == 0.0f) return EntersPolygonInPlane(a, b, normal, n, v, point);
  const float t = da / rate;
  const Vec3f p = {a.x - ab.x * t, a.y - ab.y * t, a.z - ab.z * t};
  if (!AllEdges(normal, n, v, [&](const Vec3f& edge_normal, const Vec3f& cur) {
        return !(Dot(edge_normal, Difference(p, cur)) > 0.0f);
      }))
    return false;
  *point = p;
  return true;
}

}  // namespace

float PointSegmentDistance(const Vec3* start, const Vec3* end, const Vec3* point, Vec3* closest) {
  const Vec3f a = Load(*start), b = Load(*end), p = Load(*point);
  const Vec3f d = Difference(b, a);
  const float l2 = (d.x * d.x + d.y * d.y) + d.z * d.z;
  Vec3f c = a;
  if (l2 > kDirectionTolerance) {
    const float tau = (d.y * (p.y - a.y) + (d.z * (p.z - a.z) + d.x * (p.x - a.x))) / l2;
    if (tau >= 1.0f) {
      c = b;
    } else if (!(tau <= 0.0f)) {  // a NaN parameter takes this way too
      c = {a.x + tau * d.x, a.y + tau * d.y, a.z + tau * d.z};
    }
  }
  Store(*closest, c);
  const Vec3f r = Difference(c, p);
  return std::sqrt(r.z * r.z + (r.x * r.x + r.y * r.y));
}

uint32_t SegmentHitsPolygon(const Vec3* a, const Vec3* b, uint16_t count, const Vec3* vertices, Vec3* hit) {
  Vec3f point;
  switch (count) {
    case 0:
      return 0;
    case 1: {
      Vec3 nearest;
      if (!(PointSegmentDistance(a, b, &vertices[0], &nearest) < kSegmentContactDistance)) return 0;
      point = Load(vertices[0]);
      break;
    }
    case 2:
      if (!(SegmentSegmentDistanceSq(a, b, &vertices[0], &vertices[1]) < kSegmentContactDistance)) return 0;
      point = Load(vertices[0]);
      break;
    default:
      if (!CrossesPolygon(Load(*a), Load(*b), count, vertices, &point)) return 0;
      break;
  }
  if (hit) Store(*hit, point);
  return 1;
}

}  // namespace tarn::math
