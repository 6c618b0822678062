/*
 * Derives two in-plane axes and a size factor for a mark from its surface normal and its class's
 * variation. Both random draws happen on every call, twist first and size second, so swapping or
 * skipping one changes the results that follow.
 */
#include "game/render/marks/mark_axes.h"

#include <cmath>

#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"

namespace tarn::render {
namespace {

float Draw() { return float(core::GameRandomNext()) * kGameRandomDrawFactor; }

}  // namespace

float MarkRandomAxes(uint32_t /*manager*/, uint32_t mark_class, math::Vec3f n, math::Vec3f& u, math::Vec3f& v) {
  const float variation = core::GuestRef<core::ShapeDrawEntry>(mark_class).p[core::MarkClassParameter::kSizeVariation];
  // Spreads the draw over -variation to +variation: variation 0.5 and draw 0.75 give 0.25.
  const float twist = 2.0f * variation * Draw() - variation;
  math::Vec3f axis;
  if (n.z > kMarkAxesUpperNormalZ) {
    axis = {1.0f, twist, 0.0f};
  } else if (n.z < kMarkAxesLowerNormalZ) {
    axis = {-1.0f, twist, 0.0f};
  } else {
    // The z axis minus its part along n, for a unit normal: n = (0.6, 0, 0.8) gives (-0.48, 0,
    // 0.36).
    axis = {-n.z * n.x, -n.z * n.y, 1.0f - n.z * n.z};
    const float horizontal = n.y * n.y + n.x * n.x;
    // A normal along z inside the band (not of unit length) has no horizontal direction.
    if (variation != 0.0f && horizontal != 0.0f) {
      // (n.y, -n.x, 0) is perpendicular to n, so the twist keeps the axis in the surface plane.
      const float s = std::sqrt(1.0f / horizontal);
      axis = {axis.x + twist * (n.y * s), axis.y + twist * (-n.x * s), axis.z + twist * 0.0f};
    }
  }
  const float scale = std::sqrt(1.0f / (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z));
  u = {axis.x * scale, axis.y * scale, axis.z * scale};
  const float d2 = Draw();
  v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
  // Variation 0.5 gives factors from 0.75 up to 1.25.
  return (1.0f - variation * kMarkSizeHalfFactor) + 2.0f * variation * kMarkSizeHalfFactor * d2;
}

}  // namespace tarn::render
