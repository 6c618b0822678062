/*
 * Geometry on points and vectors that scripts pass by guest address. Each call checks its
 * addresses before it touches memory, then works the result out here or hands it to the math
 * library. Where a result is written, the inputs that are still needed are copied first, so the
 * output may share a record with an input.
 */
#include "game/natives/line_plane_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/segment_distance.h"
#include "game/math/types.h"
#include "game/math/vec3.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

bool Readable(uint32_t a, uint32_t b, uint32_t c) { return Vec3Readable(a) && Vec3Readable(b) && Vec3Readable(c); }

float PlaneDot(uint32_t p_address, uint32_t q_address, uint32_t n_address) {
  const Vec3f p = math::Load(VecAt(p_address)), q = math::Load(VecAt(q_address)), n = math::Load(VecAt(n_address));
  // The products are added in the order y, z, x with fused steps; another order can change the
  // last bits. As n keeps its length, a point 3 above the plane along a normal of length 2 gives
  // 6.
  float s = (p.y - q.y) * n.y;
  s = std::fma(p.z - q.z, n.z, s);
  return std::fma(p.x - q.x, n.x, s);
}

}  // namespace

void NativeClosestPointOnLine(uint32_t out, uint32_t p_address, uint32_t a_address, uint32_t b_address) {
  if (!Vec3Writable(out) || !Readable(p_address, a_address, b_address)) return;
  const Vec3f p = math::Load(VecAt(p_address)), a = math::Load(VecAt(a_address)), b = math::Load(VecAt(b_address));
  const Vec3f d{b.x - a.x, b.y - a.y, b.z - a.z};
  // Equal points make this 1/0, infinity, and the zero differences times infinity turn the
  // direction into NaN.
  const float k = std::sqrt(kOne / FusedLengthSquared(d.x, d.y, d.z));
  const Vec3f u{d.x * k, d.y * k, d.z * k};
  // t is the signed distance from a along the unit direction and is not clamped. With a = (0,0,0),
  // b = (0,0,2) and p = (3,0,5), k is 0.5, u is (0,0,1) and t is 5, so the answer (0,0,5) lies
  // beyond b.
  float t = (p.y - a.y) * u.y;
  t = std::fma(p.x - a.x, u.x, t);
  t = std::fma(p.z - a.z, u.z, t);
  math::Vec3& o = VecAt(out);
  o.y = a.y + t * u.y;
  o.z = a.z + u.z * t;
  o.x = a.x + u.x * t;
}
TARN_GUEST_FUNCTION(NativeClosestPointOnLine);

void NativeClosestPointOnSegment(uint32_t out, uint32_t p, uint32_t a, uint32_t b) {
  if (!Vec3Writable(out) || !Readable(p, a, b)) return;
  // Copies, so that out may be any of the inputs.
  const math::Vec3 pc = VecAt(p), ac = VecAt(a), bc = VecAt(b);
  math::Vec3 q;
  math::ClosestPointOnSegment(&q, &pc, &ac, &bc);
  VecAt(out) = q;
}
TARN_GUEST_FUNCTION(NativeClosestPointOnSegment);

float NativePointLineDistance(uint32_t p, uint32_t a, uint32_t b) {
  return Readable(p, a, b) ? math::PointLineDistance(&VecAt(p), &VecAt(a), &VecAt(b)) : kZero;
}
TARN_GUEST_FUNCTION(NativePointLineDistance);

float NativePointSegmentDistance(uint32_t p, uint32_t a, uint32_t b) {
  if (!Readable(p, a, b)) return kZero;
  // The helper gives the squared distance; its root is taken in double and then narrowed.
  return float(std::sqrt(double(math::PointSegmentDistanceSq(&VecAt(p), &VecAt(a), &VecAt(b)))));
}
TARN_GUEST_FUNCTION(NativePointSegmentDistance);

float NativePointPlaneDistance(uint32_t p, uint32_t q, uint32_t n) {
  return Readable(p, q, n) ? std::fabs(PlaneDot(p, q, n)) : kZero;
}
TARN_GUEST_FUNCTION(NativePointPlaneDistance);

float NativePointPlaneSignedDistance(uint32_t p, uint32_t q, uint32_t n) {
  return Readable(p, q, n) ? PlaneDot(p, q, n) : kZero;
}
TARN_GUEST_FUNCTION(NativePointPlaneSignedDistance);

void NativeVec3ProjectOntoPlane(uint32_t out, uint32_t v, uint32_t n) {
  if (!Vec3Writable(out) || !Vec3Readable(v) || !Vec3Readable(n)) return;
  // The normal is copied before out is written: if out is n, storing v there would destroy it. The
  // projection then works in place on the copy of v.
  const math::Vec3 normal = VecAt(n);
  VecAt(out) = math::Vec3(VecAt(v));
  math::Vec3ProjectOntoPlane(&VecAt(out), &normal);
}
TARN_GUEST_FUNCTION(NativeVec3ProjectOntoPlane);

}  // namespace tarn::natives
