/*
 * Normalises and projects vectors, tests them against tolerances, and measures line distances and
 * angles. Guest records are loaded into host floats, and shared helpers form the dot products,
 * cross products and largest components. Projection relies on the normaliser, while the signed
 * angle takes its size from the clamped cosine and its sign from the sine.
 */
#include "game/math/vec3.h"

#include <cmath>

#include "game/math/float_util.h"
#include "game/math/trig.h"

namespace tarn::math {
namespace {

// Vec3SignedSine returns 0 when the bit pattern of |a × b|² is below this one's.
constexpr float kSineThreshold = 1.0e-12f;
constexpr float kCosineLowerBound = -1.0f;

// A NaN component fails its comparison, so such a vector counts as non-zero.
bool NearZero(const Vec3f& v) {
  return std::fabs(v.x) < kVec3SmallTolerance && std::fabs(v.y) < kVec3SmallTolerance &&
         std::fabs(v.z) < kVec3SmallTolerance;
}
// (a.y·b.y + a.x·b.x) + a.z·b.z, the later products fused.
float Dot(const Vec3f& a, const Vec3f& b) {
  return FusedMultiplyAdd(a.z, b.z, FusedMultiplyAdd(a.x, b.x, a.y * b.y));
}
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {FusedMultiplyAdd(a.y, b.z, -(a.z * b.y)), FusedMultiplyAdd(a.z, b.x, -(a.x * b.z)),
          FusedMultiplyAdd(a.x, b.y, -(a.y * b.x))};
}
Vec3f Difference(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The largest of three magnitudes by two selections on the sign of a difference; a NaN that is
// not the last one is passed over.
float LargestOf(float m0, float m1, float m2) {
  const float m01 = SelectNonNegative(m0 - m1, m0, m1);
  return SelectNonNegative(m01 - m2, m01, m2);
}
float LargestMagnitude(const Vec3f& v) { return LargestOf(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// A zero-length input makes this 0/0; the NaN fails both comparisons and is returned.
float AngleCos(const Vec3f& a, const Vec3f& b) {
  const float c = Dot(a, b) / std::sqrt(Dot(a, a) * Dot(b, b));
  if (c < kCosineLowerBound) return kCosineLowerBound;
  if (c > 1.0f) return 1.0f;
  return c;
}

}  // namespace

void Vec3NormalizeGuarded(Vec3* out, const Vec3* v) {
  const Vec3f x = Load(*v);
  // A near-zero vector leaves out unwritten, so callers must give it a value beforehand or test
  // the vector themselves.
  if (NearZero(x)) return;
  const float s = FusedMultiplyAdd(x.z, x.z, FusedMultiplyAdd(x.x, x.x, x.y * x.y));
  const float f = std::sqrt(1.0f / s);
  Store(*out, {x.x * f, x.y * f, x.z * f});
}

void Vec3ProjectOntoPlane(Vec3* v, const Vec3* n) {
  const Vec3f normal = Load(*n);
  if (NearZero(normal)) return;  // no plane to project onto
  Vec3 unit_record;
  // The guard above applies the normaliser's own test, which guarantees that unit_record is
  // written.
  Vec3NormalizeGuarded(&unit_record, n);
  const Vec3f t = Load(unit_record);
  const Vec3f x = Load(*v);
  const float d = FusedMultiplyAdd(x.y, t.y, FusedMultiplyAdd(x.x, t.x, x.z * t.z));
  // With v = (1, 2, 3) and n = (0, 0, 2), d is 3 and v becomes (1, 2, 0).
  Store(*v, {FusedNegativeMultiplySubtract(t.x, d, x.x), FusedNegativeMultiplySubtract(t.y, d, x.y),
             FusedNegativeMultiplySubtract(t.z, d, x.z)});
}

uint32_t Vec3IsNearZero(const Vec3* v) { return NearZero(Load(*v)) ? 1 : 0; }
uint32_t Vec3IsNonZero(const Vec3* v) { return NearZero(Load(*v)) ? 0 : 1; }

uint32_t Vec3WithinTolerance(const Vec3* a, const Vec3* b, float tolerance) {
  // The limit holds per axis: a difference of (0.9, 0.9, 0.9) passes a tolerance of 1 although its
  // length is about 1.56.
  return LargestMagnitude(Difference(Load(*a), Load(*b))) <= tolerance ? 1 : 0;
}

uint32_t Vec3CrossNearZero(const Vec3* a, const Vec3* b, float tolerance) {
  return LargestMagnitude(Cross(Load(*a), Load(*b))) <= tolerance ? 1 : 0;
}

// The line is unbounded, as t is not clamped to the two points, which must differ for f to be
// finite.
float PointLineDistance(const Vec3* point, const Vec3* line_a, const Vec3* line_b) {
  const Vec3f p = Load(*point), a = Load(*line_a), b = Load(*line_b);
  const Vec3f e = Difference(b, a);
  const float f = std::sqrt(1.0f / Dot(e, e));
  const Vec3f u = {e.x * f, e.y * f, e.z * f};
  const float t = Dot(Difference(p, a), u);
  const Vec3f foot = {FusedMultiplyAdd(u.x, t, a.x), FusedMultiplyAdd(u.y, t, a.y), FusedMultiplyAdd(u.z, t, a.z)};
  const Vec3f r = Difference(foot, p);
  return std::sqrt(FusedMultiplyAdd(r.z, r.z, FusedMultiplyAdd(r.y, r.y, r.x * r.x)));
}

float Vec3AngleCos(const Vec3* a, const Vec3* b) { return AngleCos(Load(*a), Load(*b)); }

float Vec3SignedSine(const Vec3* a_in, const Vec3* b_in, const Vec3* ref) {
  const Vec3f a = Load(*a_in), b = Load(*b_in);
  const Vec3f c = Cross(a, b);
  const float q = FusedMultiplyAdd(c.z, c.z, FusedMultiplyAdd(c.y, c.y, c.x * c.x));
  // Returning here also keeps a zero-length input from reaching the division as 0/0.
  if (MagnitudeBelow(q, kSineThreshold)) return 0.0f;
  const float s = std::sqrt(q / (Dot(a, a) * Dot(b, b)));
  return Dot(c, Load(*ref)) < 0.0f ? -s : s;
}

// Opposite vectors have sine 0, so they give about +π whatever ref is.
float Vec3SignedAngle(const Vec3* a, const Vec3* b, const Vec3* ref) {
  const float s = Vec3SignedSine(a, b, ref);
  // The clamp turns the NaN cosine of a zero-length input into 1, hence an angle of about 0.
  const float c = ClampArcSinArgument(Vec3AngleCos(a, b));
  const float angle = VecArcCos({c, 0.0f, 0.0f, 0.0f})[0];
  return s < 0.0f ? -angle : angle;
}

}  // namespace tarn::math
