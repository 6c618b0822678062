/*
 * Classifies the components of a guest vector. Neither check tests the address, so the caller must
 * pass a readable one. An infinity fails Vec3IsFinite but does not count for Vec3HasNan.
 */
#include "game/natives/vec3_checks.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"

namespace tarn::natives {

uint8_t Vec3IsFinite(uint32_t v) {
  const math::Vec3& a = VecAt(v);
  return std::isfinite(float(a.x)) && std::isfinite(float(a.y)) && std::isfinite(float(a.z)) ? 1 : 0;
}
TARN_GUEST_FUNCTION(Vec3IsFinite);

uint8_t Vec3HasNan(uint32_t v) {
  const math::Vec3& a = VecAt(v);
  return std::isnan(float(a.x)) || std::isnan(float(a.y)) || std::isnan(float(a.z)) ? 1 : 0;
}
TARN_GUEST_FUNCTION(Vec3HasNan);

}  // namespace tarn::natives
