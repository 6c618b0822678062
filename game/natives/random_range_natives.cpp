/*
 * Takes one state from the shared generator per call and scales it into the asked range, so each
 * draw also changes what later users of that generator get.
 */
#include "game/natives/random_range_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/float_util.h"

namespace tarn::natives {

float NativeRandomFloatRange(float min, float max) {
  const float range = max - min;
  const float p = float(core::GameRandomNext()) * range;
  return std::fma(p, kRandomScale, min);
}
TARN_GUEST_FUNCTION(NativeRandomFloatRange);

int32_t NativeRandomIntRange(int32_t min, int32_t max) {
  const float lo = float(min);
  const float range = float(max) - lo;
  const float p = range * float(core::GameRandomNext());
  return math::TruncateToInt32Saturated(double(std::fma(p, kRandomScale, lo)));
}
TARN_GUEST_FUNCTION(NativeRandomIntRange);

}  // namespace tarn::natives
