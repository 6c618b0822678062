/*
 * Does vector and segment arithmetic for the path layer on values in guest memory. Arithmetic
 * routines that take addresses read their operands into host floats before they store, so a result
 * may share its address with an operand. A segment is an origin and an extent: its end is their
 * sum, and its address is also that of its origin. Overloads on PlanarPoint and PlanarSegment work
 * on host values, and address forms call them. Vertical lines have the slope kPathSlopeCap, and
 * the line intersection relies on Slope and Intercept treating that case alike.
 */
#include "game/sound/ambient/planar_vector.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/sound/ambient/fused_twice.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "orvix/console/crt_math.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using math::Vec3;

using V2 = PlanarPoint;

V2 Load(uint32_t v) {
  const Vec2& g = GuestRef<Vec2>(v);
  return {g.x, g.y};
}

void Store(uint32_t v, V2 value) {
  Vec2& g = GuestRef<Vec2>(v);
  g.x = value.x;
  g.y = value.y;
}

float Scalar(uint32_t address) { return GuestRef<orvix::be<float>>(address); }

// Rounds both products, whereas Vec2Length fuses one of them, so the two can differ in the last
// bit and are not interchangeable where exact results matter.
float Length2(V2 v) { return SoundRoot(v.x * v.x + v.y * v.y); }

uint32_t ExtentOf(uint32_t segment) { return segment + uint32_t(offsetof(Segment2, extent)); }

V2 Normalized(V2 v) {
  const float r = Length2(v);
  // A zero vector has no direction and is returned as it is, which also avoids a division by zero.
  if (r == kPathZero) return v;
  const float k = kPathUnit / r;
  return {v.x * k, v.y * k};
}

// The bounds may come in either order: v 5 with a 3 and b 1 gives 3. A NaN v fails both
// comparisons and comes back unchanged.
float Clamped(float v, float a, float b) {
  const float lo = a < b ? a : b;
  const float hi = a > b ? a : b;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// a and b are any two opposite corners of the box, since each axis sorts its own bounds.
V2 ClampToBox(V2 v, V2 a, V2 b) { return {Clamped(v.x, a.x, b.x), Clamped(v.y, a.y, b.y)}; }

// p turned by the angle from its polar angle, at length r.
PlanarPoint TurnedAtLength(PlanarPoint p, float angle, float r);

// Exact comparison without tolerance. A NaN component makes points unequal, even a point and
// itself, which the circle intersection relies on.
bool Equal(V2 a, V2 b) { return a.x == b.x && a.y == b.y; }

PlanarSegment LoadSegment(uint32_t segment) { return PlanarLoad(GuestRef<Segment2>(segment)); }

float Slope(const PlanarSegment& s) {
  const V2 e = s.extent;
  if (e.x == kPathZero) return kPathSlopeCap;
  const float q = e.y / e.x;
  // The sign is lost at the cap: a very steep falling line gets the same slope as a rising or
  // vertical one, so the intersection code takes them as parallel.
  return std::fabs(q) > kPathSlopeCap ? kPathSlopeCap : q;
}

float Intercept(const PlanarSegment& s) {
  const V2 o = s.origin, e = s.extent;
  if (e.x == kPathZero) return kPathZero;
  const float q = e.y / e.x;
  // Gives 0 in the same cases in which Slope gives the cap, where y = slope * x + intercept has no
  // use. Otherwise the line is solved at the segment's end: origin (1, 1) with extent (2, 4) has
  // slope 2 and end (3, 5), so the intercept is 5 - 6 = -1.
  if (std::fabs(q) > kPathSlopeCap || q == kPathSlopeCap) return kPathZero;
  const V2 end{o.x + e.x, o.y + e.y};
  return end.y - q * end.x;
}

}  // namespace

uint32_t Vec2ConstructDefault(uint32_t v) {
  Store(v, {kPathZero, kPathZero});
  return v;
}

void Vec2Set(uint32_t out, float x, float y) { Store(out, {x, y}); }

uint32_t Vec2CopyConstruct(uint32_t destination, uint32_t source) {
  Store(destination, Load(source));
  return destination;
}

uint32_t Vec2Assign(uint32_t destination, uint32_t source) { return Vec2CopyConstruct(destination, source); }

void Vec2Add(uint32_t result, uint32_t a, uint32_t b) {
  const V2 p = Load(a), q = Load(b);
  Store(result, {p.x + q.x, p.y + q.y});
}

void Vec2Subtract(uint32_t result, uint32_t a, uint32_t b) {
  const V2 p = Load(a), q = Load(b);
  Store(result, {p.x - q.x, p.y - q.y});
}

// The scalar is passed as the address of a float, not as its value, and is read before the result
// is stored.
void Vec2Scale(uint32_t result, uint32_t v, uint32_t scalar) {
  const V2 p = Load(v);
  const float s = Scalar(scalar);
  Store(result, {p.x * s, p.y * s});
}

void Vec2Abs(uint32_t result, uint32_t v) {
  const V2 p = Load(v);
  Store(result, {std::fabs(p.x), std::fabs(p.y)});
}

uint32_t Vec2BelowScalar(uint32_t v, uint32_t scalar) {
  const V2 p = Load(v);
  const float s = Scalar(scalar);
  // Both components must be strictly below, and no absolute value is taken: (-5, 0) is below 1.
  return p.x < s && p.y < s ? 1 : 0;
}

void Vec2ClampToBox(uint32_t result, uint32_t v, uint32_t a, uint32_t b) {
  Store(result, ClampToBox(Load(v), Load(a), Load(b)));
}

uint32_t Vec2Equal(uint32_t a, uint32_t b) { return Equal(Load(a), Load(b)) ? 1 : 0; }

uint32_t Vec2NotEqual(uint32_t a, uint32_t b) { return Equal(Load(a), Load(b)) ? 0 : 1; }

float Vec2Dot(uint32_t a, uint32_t b) {
  const V2 p = Load(a), q = Load(b);
  // The fused step rounds only once after the second product; writing it as a plain sum can change
  // the last bit.
  return std::fma(p.y, q.y, p.x * q.x);
}

float Vec2Cross(uint32_t a, uint32_t b) {
  const V2 p = Load(a), q = Load(b);
  // Positive when b lies counterclockwise from a: (1, 0) with (0, 1) gives 1. Parallel directions
  // give 0.
  return std::fma(-p.y, q.x, p.x * q.y);
}

float Vec2Length(uint32_t v) {
  const V2 p = Load(v);
  return SoundRoot(std::fma(p.y, p.y, p.x * p.x));
}

float Vec2LengthSquared(uint32_t v) {
  const V2 p = Load(v);
  return p.y * p.y + p.x * p.x;
}

void Vec2SetLength(uint32_t v, float length) {
  const V2 p = Load(v);
  const float r = Length2(p);
  // A zero vector stays zero whatever length is asked for.
  if (r == kPathZero) return;
  const float k = length / r;
  Store(v, {p.x * k, p.y * k});
}

void Vec2Normalized(uint32_t result, uint32_t v) { Store(result, Normalized(Load(v))); }

void Vec2Rotate(uint32_t v, float angle) {
  // An angle of 0 leaves the vector bit for bit as it was; going through the polar angle and back
  // would round it.
  if (angle == kPathZero) return;
  Store(v, Vec2Rotate(Load(v), angle));
}

PlanarPoint Vec2Rotate(PlanarPoint p, float angle) {
  if (angle == kPathZero) return p;
  return TurnedAtLength(p, angle, Length2(p));
}

void Vec3RotatePlanar(uint32_t v, float angle) {
  const float length = Vec3Length(v);
  Vec3& p = GuestRef<Vec3>(v);
  const PlanarPoint turned = TurnedAtLength({p.x, p.y}, angle, length);
  p.x = turned.x;
  p.y = turned.y;
}

namespace {

PlanarPoint TurnedAtLength(PlanarPoint p, float angle, float r) {
  float phi;
  // The arctangent of y / x covers only the right half-plane, so a negative x adds the half turn,
  // and x = 0 is taken apart to avoid the division. For (-1, 1) it gives -45 degrees, which the
  // half turn makes 135. The zero vector takes the negative y angle, which has no effect when r is
  // 0.
  if (p.x == kPathZero) {
    phi = p.y > kPathZero ? kPathAnglePositiveY : kPathAngleNegativeY;
  } else if (p.x > kPathZero) {
    phi = float(orvix::console::GuestAtan(double(p.y / p.x)));
  } else {
    phi = float(orvix::console::GuestAtan(double(p.y / p.x)) + kPathHalfTurn);
  }
  // The sum is made in float, from an angle already rounded to float, and only the sine and cosine
  // are taken in double. Keeping double throughout would change the last bits of the result.
  const float theta = phi + angle;
  const float x = float(double(r) * orvix::console::GuestCos(double(theta)));
  const float y = float(double(r) * orvix::console::GuestSin(double(theta)));
  return {x, y};
}

}  // namespace

uint32_t Vec3ConstructDefault(uint32_t v) {
  GuestRef<Vec3>(v) = Vec3{kPathZero, kPathZero, kPathZero};
  return v;
}

void Vec3Set(uint32_t out, float x, float y, float z) { GuestRef<Vec3>(out) = Vec3{x, y, z}; }

float Vec3Length(uint32_t v) {
  const Vec3& p = GuestRef<Vec3>(v);
  const float x = p.x, y = p.y, z = p.z;
  return SoundRoot(std::fma(z, z, x * x + y * y));
}

void Vec3Assign(uint32_t destination, uint32_t source) { GuestRef<Vec3>(destination) = Vec3(GuestRef<Vec3>(source)); }

uint32_t Vec3Equal(uint32_t a, uint32_t b) {
  const Vec3& p = GuestRef<Vec3>(a);
  const Vec3& q = GuestRef<Vec3>(b);
  return p.x == q.x && p.y == q.y && p.z == q.z ? 1 : 0;
}

float Vec3Dot(uint32_t a, uint32_t b) {
  const Vec3& p = GuestRef<Vec3>(a);
  const Vec3& q = GuestRef<Vec3>(b);
  // Float addition is not associative, and the sums of three squares or products here are grouped
  // differently in different routines. Regrouping one to match another can change its last bit.
  return (p.y * q.y + p.z * q.z) + p.x * q.x;
}

float Vec3LengthSquared(uint32_t v) {
  const Vec3& p = GuestRef<Vec3>(v);
  return (p.y * p.y + p.x * p.x) + p.z * p.z;
}

void Vec3Cross(uint32_t result, uint32_t a, uint32_t b) {
  // Copied whole, so the result may be stored over a or b.
  const Vec3 p = GuestRef<Vec3>(a);
  const Vec3 q = GuestRef<Vec3>(b);
  const float ax = p.x, ay = p.y, az = p.z, bx = q.x, by = q.y, bz = q.z;
  GuestRef<Vec3>(result) = Vec3{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
}

void Vec3SetLength(uint32_t v, float length) {
  Vec3& p = GuestRef<Vec3>(v);
  const float r = SoundRoot((p.y * p.y + p.x * p.x) + p.z * p.z);
  const float k = length / r;
  p.x = p.x * k;
  p.y = p.y * k;
  p.z = p.z * k;
}

void Vec3Normalized(uint32_t result, uint32_t v) {
  const Vec3 p = GuestRef<Vec3>(v);
  const float x = p.x, y = p.y, z = p.z;
  const float r = SoundRoot((y * y + z * z) + x * x);
  if (r == kPathZero) {
    GuestRef<Vec3>(result) = p;
    return;
  }
  const float k = kPathUnit / r;
  GuestRef<Vec3>(result) = Vec3{x * k, y * k, z * k};
}

uint32_t Segment2ConstructDefault(uint32_t segment) {
  Vec2ConstructDefault(segment);
  Vec2ConstructDefault(ExtentOf(segment));
  return segment;
}

void Segment2Construct(uint32_t segment, uint32_t origin, uint32_t extent) {
  // The segment is zeroed before the arguments are read, so neither origin nor extent may lie
  // inside it.
  Segment2ConstructDefault(segment);
  Vec2Assign(segment, origin);
  Vec2CopyConstruct(ExtentOf(segment), extent);
}

void Segment2ConstructUnit(uint32_t segment, uint32_t source) {
  // Both parts are read before the first store, so a segment can be made unit length in place.
  const V2 origin = Load(source);
  const V2 extent = Normalized(Load(ExtentOf(source)));
  Store(segment, origin);
  Store(ExtentOf(segment), extent);
}

void Segment2FromPoints(uint32_t segment, uint32_t a, uint32_t b) {
  const V2 p = Load(a), q = Load(b);
  Store(segment, p);
  // The second point is kept only as a difference from the first, so an end recomputed from the
  // segment may differ from b by rounding.
  Store(ExtentOf(segment), {q.x - p.x, q.y - p.y});
}

void Segment2FromTo(uint32_t out, uint32_t a, uint32_t b) { Segment2FromPoints(out, a, b); }

uint32_t Segment2OriginPtr(uint32_t segment) { return segment; }

uint32_t Segment2ExtentPtr(uint32_t segment) { return ExtentOf(segment); }

void Segment2Translate(uint32_t segment, float offset_x, float offset_y) {
  const V2 o = Load(segment);
  // Only the origin moves; the extent is relative to it and stays.
  Store(segment, {o.x + offset_x, o.y + offset_y});
}

float Segment2ExtentDot(uint32_t segment, uint32_t other) { return Vec2Dot(ExtentOf(segment), ExtentOf(other)); }

float Segment2LengthSquared(uint32_t segment) { return Vec2LengthSquared(ExtentOf(segment)); }

float Ray2DirLength(uint32_t segment) { return Vec2Length(ExtentOf(segment)); }

float Ray2DirCross(uint32_t a, uint32_t b) { return Vec2Cross(ExtentOf(a), ExtentOf(b)); }

void Segment2SetExtentLength(uint32_t segment, float length) { Vec2SetLength(ExtentOf(segment), length); }

void Segment2RotateExtent(uint32_t segment, float angle) { Vec2Rotate(ExtentOf(segment), angle); }

void Segment2NearestPoint(uint32_t out, uint32_t segment, uint32_t point, uint32_t clamp) {
  Store(out, Segment2NearestPoint(LoadSegment(segment), Load(point), clamp));
}

namespace {

[[gnu::always_inline]] inline PlanarPoint NearestPoint(const PlanarSegment& segment, PlanarPoint p, uint32_t clamp) {
  const V2 o = segment.origin, e = segment.extent;
  const float square = e.x * e.x + e.y * e.y;
  // A segment without length has a single point, so its origin is the answer.
  if (square == kPathZero) return o;
  // t is the place of the projection along the segment, 0 at the origin and 1 at the end. For
  // origin (0, 0), extent (4, 0) and p (6, 3) it is 24 / 16 = 1.5: with clamp set the answer is
  // the end (4, 0), without it the point (6, 0) on the endless line.
  float t = ((p.x - o.x) * e.x + (p.y - o.y) * e.y) / square;
  if (clamp != 0) t = t < kPathZero ? kPathZero : (t > kPathUnit ? kPathUnit : t);
  return {std::fma(e.x, t, o.x), std::fma(e.y, t, o.y)};
}

}  // namespace

TARN_AMBIENT_BUILT_TWICE(PlanarPoint, Segment2NearestPoint, NearestPoint,
                         (const PlanarSegment& segment, PlanarPoint p, uint32_t clamp), (segment, p, clamp))

float Segment2Slope(uint32_t segment) { return Slope(LoadSegment(segment)); }

uint32_t Segment2CircleIntersect(uint32_t segment, uint32_t radius, uint32_t centre, uint32_t out) {
  V2 points[2];
  const uint32_t accepted = Segment2CircleIntersect(LoadSegment(segment), Scalar(radius), Load(centre), points);
  // Only accepted points are written, but out needs room for two.
  for (uint32_t i = 0; i < accepted; ++i) Store(out + i * uint32_t(sizeof(Vec2)), points[i]);
  return accepted;
}

uint32_t Segment2CircleIntersect(const PlanarSegment& segment, float r, PlanarPoint c, PlanarPoint out[2]) {
  const V2 p = segment.origin, e = segment.extent;
  const V2 end{p.x + e.x, p.y + e.y};
  // Puts origin + t * extent into the circle's equation, which gives a * t * t + b * t + k = 0.
  // Origin (0, 0), extent (4, 0), centre (2, 0) and radius 1 give a = 16, b = -16, k = 3 and d =
  // 64, so t is 0.75 and then 0.25: the point farther along the segment, (3, 0), comes first. A
  // negative d means the line misses the circle.
  const float a = e.x * e.x + e.y * e.y;
  const float b = kPathQuadraticDouble * ((p.x - c.x) * e.x + (p.y - c.y) * e.y);
  const float k = (p.x * p.x + p.y * p.y + c.x * c.x + c.y * c.y - kPathQuadraticDouble * (c.x * p.x + c.y * p.y)) -
                  r * r;
  const float d = b * b - kPathQuadraticProduct * a * k;
  float roots[2];
  uint32_t candidates = 0;
  if (d == kPathZero) {
    roots[candidates++] = kPathQuadraticSign * b / (kPathQuadraticDouble * a);
  } else if (d > kPathZero) {
    const float s = SoundRoot(d);
    roots[candidates++] = (s - b) / (kPathQuadraticDouble * a);
    roots[candidates++] = (-s - b) / (kPathQuadraticDouble * a);
  }
  uint32_t accepted = 0;
  for (uint32_t i = 0; i < candidates; ++i) {
    const V2 point{std::fma(e.x, roots[i], p.x), std::fma(e.y, roots[i], p.y)};
    // A point on the line belongs to the segment when clamping it to the box of both ends does not
    // move it. A segment without length yields NaN here, which is unequal to itself and so is
    // rejected.
    if (!Equal(ClampToBox(point, p, end), point)) continue;
    out[accepted++] = point;
  }
  return accepted;
}

float Ray2Intercept(uint32_t segment) { return Intercept(LoadSegment(segment)); }

uint32_t Ray2IntersectLine(uint32_t a, uint32_t b, uint32_t out) {
  const PlanarSegment first = LoadSegment(a), second = LoadSegment(b);
  // The overload below returns 0 both for parallel lines and for a crossing off the first segment,
  // yet only the second case has a point to store, so the slopes are compared here first.
  if (Slope(first) == Slope(second)) return 0;  // parallel lines store nothing
  V2 crossing{};
  const uint32_t near = Ray2IntersectLine(first, second, crossing);
  Store(out, crossing);
  return near;
}

uint32_t Ray2IntersectLine(const PlanarSegment& a, const PlanarSegment& b, PlanarPoint& out) {
  const float sa = Slope(a), sb = Slope(b);
  if (sb == sa) return 0;
  float x, y;
  // The slopes differ, so at most one line is vertical. Its x is then fixed, and y comes from the
  // other line.
  if (sb == kPathSlopeCap) {
    x = b.origin.x;
    y = sa * x + Intercept(a);
  } else if (sa == kPathSlopeCap) {
    x = a.origin.x;
    y = sb * x + Intercept(b);
  } else {
    const float ia = Intercept(a), ib = Intercept(b);
    // Slope 1 with intercept 0 and slope -1 with intercept 6 meet at x = 6 / 2 = 3 and y = 3.
    x = (ib - ia) / (sa - sb);
    y = sb * x + ib;
  }
  const V2 o = a.origin, e = a.extent;
  // Only the extent of a limits the crossing; b counts as an endless line. If a runs from (0, 0)
  // to (2, 2) and the lines meet at (3, 3), out becomes (2, 2), and the result tells whether that
  // move stayed below kPathCoincidence on both axes.
  const V2 clamped{Clamped(x, o.x, o.x + e.x), Clamped(y, o.y, o.y + e.y)};
  out = clamped;
  return std::fabs(clamped.x - x) < kPathCoincidence && std::fabs(clamped.y - y) < kPathCoincidence ? 1 : 0;
}

}  // namespace tarn::sound
