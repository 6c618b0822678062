/*
 * Evaluates small closed-form solutions for scripts, on arguments passed by value or as guest
 * addresses. Routines that take records check the ranges first, so a refused call changes nothing.
 * The quadratic and the ray then work on host copies of their input, while the polygon test gets
 * pointers into guest memory. Only the seed setter changes state that outlives its call.
 */
#include "game/natives/solver_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/math/dot.h"
#include "game/math/segment_contact.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/natives/window_average_natives.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using math::Vec3f;

struct QuadraticCoefficients {
  orvix::be<float> a, b, c;
};
struct QuadraticRoots {
  orvix::be<float> root0, root1;
};
static_assert(sizeof(QuadraticCoefficients) == 12 && sizeof(QuadraticRoots) == 8);


}  // namespace

float NativeCubicBezier(float t, float p0, float p1, float p2, float p3) {
  const float u = kOne - t;
  const float b0 = u * u * u * p0;
  const float b1 = kThree * t * (u * u) * p1;
  const float b2 = kThree * (t * t) * u * p2;
  const float b3 = t * t * t * p3;
  return b0 + b1 + b2 + b3;
}
TARN_GUEST_FUNCTION(NativeCubicBezier);

uint32_t NativeQuadraticRoots(uint32_t coefficients, uint32_t roots) {
  if (!GuestReadable(coefficients, sizeof(QuadraticCoefficients)) || !GuestWritable(roots, sizeof(QuadraticRoots))) {
    return 0;
  }
  const QuadraticCoefficients& k = GuestRef<QuadraticCoefficients>(coefficients);
  const float a = k.a, b = k.b, c = k.c;
  const float d = std::fma(b, b, -(a * c * kSimpsonCentre));
  if (kZero > d) return 0;
  QuadraticRoots& r = GuestRef<QuadraticRoots>(roots);
  // For floats without a sign the bit patterns sort like the values. fabs is needed for a d of -0,
  // which passes the test above but has its top bit set and would compare as huge.
  if (std::bit_cast<uint32_t>(std::fabs(d)) < std::bit_cast<uint32_t>(kRootTolerance)) {
    const float root = -(b / (kTwo * a));
    r.root0 = root;
    r.root1 = root;
    return 1;
  }
  const float q = std::sqrt(d);
  const float i = kOne / (kTwo * a);
  // With a = 1, b = -3 and d = 1, i is 0.5 and the roots are 1 and 2. A negative a makes i
  // negative and puts the larger root first.
  r.root0 = (-b - q) * i;
  r.root1 = (q - b) * i;
  return 2;
}
TARN_GUEST_FUNCTION(NativeQuadraticRoots);

uint32_t NativeRaySphereIntersect(uint32_t origin, uint32_t direction, uint32_t centre, float radius, uint32_t hit) {
  if (!Vec3Readable(origin) || !Vec3Readable(direction) || !Vec3Readable(centre) || !Vec3Writable(hit)) return 0;
  const Vec3f o = math::Load(VecAt(origin)), d = math::Load(VecAt(direction)), m = math::Load(VecAt(centre));
  const Vec3f l{m.x - o.x, m.y - o.y, m.z - o.z};
  // tc is the distance along the ray to the point nearest the centre only if direction has length
  // 1.
  const float tc = Dot(l, d), l2 = Dot(l, l), r2 = radius * radius;
  if (kZero > tc && l2 > r2) return 0;  // the centre behind an origin outside
  const float d2 = l2 - tc * tc;
  if (d2 > r2) return 0;
  const float h = std::sqrt(r2 - d2);
  // Centre 5 ahead and radius 2 give tc = 5, h = 2 and t = 3, the entry. An origin exactly on the
  // sphere counts as inside and takes the exit.
  const float t = l2 > r2 ? tc - h : tc + h;
  math::Store(VecAt(hit), {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z});
  return 1;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRaySphereIntersect);  // the hit record comes in the fifth position

uint32_t NativeSegmentPolygonIntersect(uint32_t a, uint32_t b, uint32_t count, uint32_t vertices, uint32_t point) {
  // Cut before the range check, so check and test use the same count: 0x10003 means 3 vertices.
  // With 0 the vertices address is not looked at.
  const uint16_t n = uint16_t(count);
  if (!Vec3Readable(a) || !Vec3Readable(b)) return 0;
  if (n != 0 && !GuestReadable(vertices, uint32_t(n) * uint32_t(sizeof(math::Vec3)))) return 0;
  if (point != 0 && !Vec3Writable(point)) return 0;
  const math::Vec3* polygon = n != 0 ? &GuestRef<math::Vec3>(vertices) : nullptr;
  return math::SegmentHitsPolygon(&VecAt(a), &VecAt(b), n, polygon, point != 0 ? &VecAt(point) : nullptr);
}
TARN_GUEST_FUNCTION(NativeSegmentPolygonIntersect);

void NativeRandomSetSeed(uint32_t seed) { *core::kGameRandomSeed = seed; }
TARN_GUEST_FUNCTION(NativeRandomSetSeed);

}  // namespace tarn::natives
