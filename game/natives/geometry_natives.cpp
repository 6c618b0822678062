/*
 * Answers two geometric questions on vectors passed by guest address. Each native checks the
 * ranges it will use before it loads anything, then works on host copies. The sphere sweep is left
 * to the physics kit; the cone test is worked out here and writes one three-float result, whose
 * last component tells a hit from a miss.
 */
#include "game/natives/geometry_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Does no check of its own; the caller must have found the address readable.
orvix::physics::KitVec3 KitVec(uint32_t address) {
  const Vec3f v = math::Load(VecAt(address));
  return {v.x, v.y, v.z};
}

}  // namespace

uint32_t NativeMovingSpheresTouch(uint32_t centre_a, float radius_a, uint32_t move_a, uint32_t centre_b,
                                  float radius_b, uint32_t move_b) {
  if (!Vec3Readable(centre_a) || !Vec3Readable(move_a) || !Vec3Readable(centre_b) || !Vec3Readable(move_b)) return 0;
  const orvix::physics::KitSphere a{KitVec(centre_a), radius_a}, b{KitVec(centre_b), radius_b};
  return orvix::physics::KitMovingSpheresTouch(a, KitVec(move_a), b, KitVec(move_b)) ? 1 : 0;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeMovingSpheresTouch);  // the radii stand in positions 2 and 5

void NativeConeSphereTest(uint32_t out, uint32_t apex, uint32_t axis, uint32_t cone, uint32_t centre, float radius) {
  if (!Vec3Writable(out) || !Vec3Readable(apex) || !Vec3Readable(axis) || !Vec3Readable(centre) ||
      !GuestReadable(cone, sizeof(ConeParameters))) {
    return;
  }
  const Vec3f p = math::Load(VecAt(apex)), d_axis = math::Load(VecAt(axis)), q = math::Load(VecAt(centre));
  const ConeParameters& s = core::GuestRef<ConeParameters>(cone);
  const Vec3f d{q.x - p.x, q.y - p.y, q.z - p.z};
  const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  math::Vec3& o = VecAt(out);
  const Vec3f miss{kZero, kZero, kConeMissValue};
  if (dist >= float(s.range)) {
    math::Store(o, miss);
    return;
  }
  // The depth of the centre along the axis; it is a true distance only for an axis of unit length.
  const float proj = d_axis.x * d.x + d_axis.y * d.y + d_axis.z * d.z;
  if (proj < kZero) {
    math::Store(o, miss);
    return;
  }
  // Taken out before the division by proj below, which would blow up near the apex.
  if (proj < kConeNearThreshold) {
    math::Store(o, {-radius, kZero, kOne});
    return;
  }
  // The distance from the axis line by Pythagoras. Rounding, or an axis that is not of unit
  // length, can push the difference below zero, hence the fabs.
  const float h = std::sqrt(std::fabs(dist * dist - proj * proj));
  const float gap = h - radius;
  // Axis (0,0,1), centre (3,0,4) from the apex, radius 1 and slope 0.5 give dist 5, proj 4, h 3
  // and gap 2, so out is {0, 0.5, 1}. A negative first value means the near side lies inside the
  // cone.
  math::Store(o, {gap - float(s.slope) * proj, gap / proj, kOne});
}
TARN_GUEST_FUNCTION(NativeConeSphereTest);

}  // namespace tarn::natives
