#include <algorithm>

#include "orvix/physics/kit.h"

namespace orvix::physics {

bool KitMovingSpheresTouch(const KitSphere& a, const KitVec3& move_a, const KitSphere& b, const KitVec3& move_b) {
  // B relative to A: the distance at t is |p + v·t|, a parabola in t whose least value on [0, 1]
  // decides. Worked in double so that near misses of large spheres are not decided by rounding.
  const double px = double(b.center.x) - a.center.x, py = double(b.center.y) - a.center.y,
               pz = double(b.center.z) - a.center.z;
  const double vx = double(move_b.x) - move_a.x, vy = double(move_b.y) - move_a.y, vz = double(move_b.z) - move_a.z;
  const double reach = double(a.radius) + b.radius;
  const double reach2 = reach * reach;
  const double start2 = px * px + py * py + pz * pz;
  if (start2 <= reach2) return true;
  const double vv = vx * vx + vy * vy + vz * vz;
  if (!(vv > 0.0)) return false;
  const double t = std::clamp(-(px * vx + py * vy + pz * vz) / vv, 0.0, 1.0);
  const double cx = px + vx * t, cy = py + vy * t, cz = pz + vz * t;
  return cx * cx + cy * cy + cz * cz <= reach2;
}

}  // namespace orvix::physics
