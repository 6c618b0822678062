/*
 * Computes every result from the old state into locals, then overwrites the state and writes out
 * last, so out may be the sample or the period vector.
 */
#include "game/math/vec3_step.h"

#include "game/math/float_util.h"

namespace tarn::math {

void Vec3StepIntegrate(Vec3* out, Vec3StepState* state, const Vec3* sample, const Vec3* period, float t) {
  const float s[3] = {sample->x, sample->y, sample->z};
  const float q[3] = {period->x, period->y, period->z};
  const float h = t * 0.5f;
  float result[3], p[3], previous[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = SelectNonNegative(t - q[k], t, q[k]);
    const float r = state->before[k] * (1.0f / state->last_period[k]);
    previous[k] = state->previous[k];
    // With t = 0.5 and a period of 2, p is 2 and r is weighted by 1.5; a period of at most t makes
    // that weight 0.
    result[k] = FusedMultiplyAdd(s[k] + previous[k], h, (p[k] - t) * r);
  }
  for (int k = 0; k < 3; ++k) {
    state->last_rate[k] = result[k] * (1.0f / p[k]);
    state->before[k] = previous[k];
    state->previous[k] = s[k];
    state->last_period[k] = p[k];
  }
  state->last_rate[3] = 0.0f;
  state->before[3] = 0.0f;
  state->previous[3] = 0.0f;
  state->last_period[3] = 1.0f;
  out->x = result[0];
  out->y = result[1];
  out->z = result[2];
}

}  // namespace tarn::math
