#include "game/math/segment_distance.h"

#include <cmath>

#include "game/math/float_util.h"

namespace tarn::math {
namespace {

// SegmentSegmentDistanceSq treats the segments as parallel unless det exceeds this share of
// a00·a11 (det/(a00·a11) is the squared sine of their angle). det = |d0 × d1|² equals
// a00·a11 − a01² but keeps its digits where that difference cancels them all, and in double
// precision from single-precision points the cross products lose next to nothing, so the bound can
// be tiny: angles under about 1e-11 rad count as parallel, where the parallel formulas are off by
// at most that angle times the segments' length.
constexpr double kParallelTolerance = 1.0e-22;

Vec3f Difference(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3f& a, const Vec3f& b) { return (a.y * b.y + a.x * b.x) + a.z * b.z; }

struct Vec3d {
  double x, y, z;
};
Vec3d Widen(const Vec3f& v) { return {v.x, v.y, v.z}; }
Vec3d Difference(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3d& a, const Vec3d& b) { return (a.y * b.y + a.x * b.x) + a.z * b.z; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

enum class Nearest { kProjection, kStart, kEnd };

// Where the projection of p onto the line a + s·d (d = b − a) falls: q when it lies on the segment,
// else the end it passed. k turns d into the unit direction.
Nearest Project(const Vec3f& p, const Vec3f& a, const Vec3f& b, const Vec3f& d, float k, Vec3f* q) {
  const Vec3f u = {d.x * k, d.y * k, d.z * k};
  const float s = ((p.y - a.y) * u.y + (p.z - a.z) * u.z) + (p.x - a.x) * u.x;
  const Vec3f w = {u.x * s, u.y * s, u.z * s};
  *q = {a.x + w.x, a.y + w.y, a.z + w.z};
  if (Dot(w, Difference(b, *q)) < 0.0f) return Dot(w, d) < 0.0f ? Nearest::kStart : Nearest::kEnd;
  return Nearest::kProjection;
}

// The planar counterpart: no z term anywhere.
Nearest ProjectXY(const Vec3f& p, const Vec3f& a, const Vec3f& b, const Vec3f& d, float k, Vec3f* q) {
  const float ux = d.x * k, uy = d.y * k;
  const float s = (p.y - a.y) * uy + (p.x - a.x) * ux;
  const float wx = ux * s, wy = uy * s;
  *q = {a.x + wx, a.y + wy, 0.0f};
  if (wy * (b.y - q->y) + wx * (b.x - q->x) < 0.0f) return wy * d.y + wx * d.x < 0.0f ? Nearest::kStart : Nearest::kEnd;
  return Nearest::kProjection;
}

Vec3f Pick(Nearest n, const Vec3f& q, const Vec3f& a, const Vec3f& b) {
  return n == Nearest::kProjection ? q : n == Nearest::kStart ? a : b;
}

}  // namespace

void ClosestPointOnSegment(Vec3* out, const Vec3* point, const Vec3* start, const Vec3* end) {
  const Vec3f p = Load(*point), a = Load(*start), b = Load(*end);
  const Vec3f d = Difference(b, a);
  const float l2 = (d.y * d.y + d.x * d.x) + d.z * d.z;
  // As the distance routines do: a segment without length is its start point (the unit direction
  // would be NaN).
  if (MagnitudeBelow(l2, kSegmentLengthTolerance)) {
    *out = *start;
    return;
  }
  const float k = std::sqrt(1.0f / l2);
  Vec3f q;
  switch (Project(p, a, b, d, k, &q)) {
    case Nearest::kProjection:
      Store(*out, q);
      break;
    case Nearest::kStart:
      *out = *start;
      break;
    case Nearest::kEnd:
      *out = *end;
      break;
  }
}

float PointSegmentDistanceSq(const Vec3* point, const Vec3* start, const Vec3* end) {
  const Vec3f p = Load(*point), a = Load(*start), b = Load(*end);
  const Vec3f d = Difference(b, a);
  const float l2 = (d.y * d.y + d.x * d.x) + d.z * d.z;
  if (MagnitudeBelow(l2, kSegmentLengthTolerance)) {
    const Vec3f r = Difference(p, a);
    return (r.y * r.y + r.x * r.x) + r.z * r.z;
  }
  Vec3f q;
  const Vec3f n = Pick(Project(p, a, b, d, 1.0f / std::sqrt(l2), &q), q, a, b);
  const Vec3f r = Difference(n, p);
  return (r.y * r.y + r.x * r.x) + r.z * r.z;
}

float PointSegmentDistanceSqXY(const Vec3* point, const Vec3* start, const Vec3* end) {
  const Vec3f p = {point->x, point->y, 0.0f}, a = {start->x, start->y, 0.0f}, b = {end->x, end->y, 0.0f};
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float l2 = dy * dy + dx * dx;
  if (MagnitudeBelow(l2, kSegmentLengthTolerance)) return (p.y - a.y) * (p.y - a.y) + (p.x - a.x) * (p.x - a.x);
  Vec3f q;
  const Vec3f n = Pick(ProjectXY(p, a, b, {dx, dy, 0.0f}, 1.0f / std::sqrt(l2), &q), q, a, b);
  return (n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y);
}

// The minimum of |P(s) − Q(t)|² over the unit square, P(s) = p0 + s·d0 and Q(t) = q0 + t·d1, by
// which of the nine regions around the square holds the unconstrained minimum, with a branch of its
// own for parallel segments. Worked in double precision from the single-precision points: the
// region's formula (a00 + 2·b0 + c0 and the like) cancels long segments' terms down to a small
// distance, and in single precision what was left of it depended on the order and direction of
// the segments (by 7.8e-4 of 0.95 for 100-unit segments at 5e-4 rad).
float SegmentSegmentDistanceSq(const Vec3* p0_in, const Vec3* p1_in, const Vec3* q0_in, const Vec3* q1_in) {
  const Vec3d p0 = Widen(Load(*p0_in)), p1 = Widen(Load(*p1_in)), q0 = Widen(Load(*q0_in)), q1 = Widen(Load(*q1_in));
  const Vec3d d0 = Difference(p1, p0), d1 = Difference(q1, q0), r = Difference(p0, q0);
  const double a00 = Dot(d0, d0);
  const double a01 = -Dot(d0, d1);
  const double a11 = Dot(d1, d1);
  const double b0 = Dot(r, d0);
  const double c0 = Dot(r, r);
  const Vec3d normal = Cross(d0, d1);
  const double det = Dot(normal, normal);
  double sq;

  if (det > kParallelTolerance * a00 * a11) {
    const double b1 = -Dot(r, d1);
    // a01·b1 − a11·b0 and a01·b0 − a00·b1 in the same non-cancelling form as det, so that the
    // parameters s/det and t/det stay exact enough to pick the region at small angles.
    double s = Dot(normal, Cross(d1, r));
    double t = Dot(normal, Cross(d0, r));
    // Minima along the edges s = 0, s = 1, t = 0 and t = 1 of the square.
    const auto edge_s0 = [&] {
      if (b1 >= 0.0) return c0;
      if (-b1 >= a11) return a11 + 2.0 * b1 + c0;
      return b1 * (-b1 / a11) + c0;
    };
    const auto edge_s1 = [&] {
      const double h = a01 + b1;
      if (h >= 0.0) return a00 + 2.0 * b0 + c0;
      if (-h >= a11) return a00 + a11 + c0 + 2.0 * (b0 + h);
      return h * (-h / a11) + a00 + 2.0 * b0 + c0;
    };
    const auto edge_t0 = [&] {
      if (b0 >= 0.0) return c0;
      if (-b0 >= a00) return a00 + 2.0 * b0 + c0;
      return b0 * (-b0 / a00) + c0;
    };
    const auto edge_t1 = [&] {
      const double g = a01 + b0;
      if (g >= 0.0) return a11 + 2.0 * b1 + c0;
      if (-g >= a00) return a00 + a11 + c0 + 2.0 * (b1 + g);
      return g * (-g / a00) + a11 + 2.0 * b1 + c0;
    };
    if (s >= 0.0 && s <= det) {
      if (t >= 0.0 && t <= det) {  // interior
        const double inverse = 1.0 / det;
        s = s * inverse;
        t = t * inverse;
        sq = s * (a00 * s + a01 * t + 2.0 * b0) + t * (a01 * s + a11 * t + 2.0 * b1) + c0;
      } else {
        sq = t > det ? edge_t1() : edge_t0();
      }
    } else if (s > det) {
      if (t >= 0.0 && t <= det) {
        sq = edge_s1();
      } else if (t > det) {
        const double g = a01 + b0;
        if (-g <= a00) {  // on the edge t = 1
          sq = g >= 0.0 ? a11 + 2.0 * b1 + c0 : g * (-g / a00) + a11 + 2.0 * b1 + c0;
        } else {
          sq = edge_s1();
        }
      } else {
        sq = -b0 < a00 ? edge_t0() : edge_s1();
      }
    } else {
      if (t >= 0.0 && t <= det) {
        sq = edge_s0();
      } else if (t > det) {
        sq = a01 + b0 < 0.0 ? edge_t1() : edge_s0();
      } else {
        sq = b0 < 0.0 ? edge_t0() : edge_s0();
      }
    }
  } else if (MagnitudeBelow(float(a00), kSegmentLengthTolerance)) {
    // The first segment is a point. The parallel branch below would give |p0 − q0|² for it; the
    // distance is that of p0 from the second segment.
    return PointSegmentDistanceSq(p0_in, q0_in, q1_in);
  } else if (a01 > 0.0) {  // parallel, directions at an obtuse angle
    if (b0 >= 0.0) {
      sq = c0;
    } else if (-b0 <= a00) {
      sq = b0 * (-b0 / a00) + c0;
    } else {
      const double b1 = -Dot(r, d1);
      const double g = a00 + b0;
      if (-g >= a01) {
        sq = a00 + a11 + c0 + 2.0 * (a01 + b0 + b1);
      } else {
        const double t = -g / a01;
        sq = a00 + 2.0 * b0 + c0 + t * (a11 * t + 2.0 * (a01 + b1));
      }
    }
  } else {  // parallel, acute angle
    if (-b0 >= a00) {
      sq = a00 + 2.0 * b0 + c0;
    } else if (b0 <= 0.0) {
      sq = b0 * (-b0 / a00) + c0;
    } else {
      const double b1 = -Dot(r, d1);
      if (b0 >= -a01) {
        sq = a11 + 2.0 * b1 + c0;
      } else {
        const double t = -b0 / a01;
        sq = c0 + t * (2.0 * b1 + a11 * t);
      }
    }
  }
  return float(std::fabs(sq));
}

}  // namespace tarn::math
