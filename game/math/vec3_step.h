// One step of the per-axis integrator behind a script native: the trapezoid of the sample and the
// previous sample over the step t, plus a term carried over from the state when the period is
// longer than the step; then the state shifts by one sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

// Laid out like a Matrix44: x, y, z in the first three floats of each row.
struct Vec3StepState {
  orvix::be<float> last_rate[4];    // last result divided by the last period, 0
  orvix::be<float> previous[4];     // previous sample, 0
  orvix::be<float> before[4];       // the sample before the previous one, 0
  orvix::be<float> last_period[4];  // 1 in the fourth float; a divisor, so never 0 on first use
};
static_assert(offsetof(Vec3StepState, previous) == 16 && offsetof(Vec3StepState, before) == 32 &&
              offsetof(Vec3StepState, last_period) == 48 && sizeof(Vec3StepState) == 64);

void Vec3StepIntegrate(Vec3* out, Vec3StepState* state, const Vec3* sample, const Vec3* period, float t);

}  // namespace tarn::math
