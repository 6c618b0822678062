// The Vec3 step integrator: the trapezoid over the step, the carried term of longer periods, and
// the shift of the state.
#include "game/math/vec3_step.h"

#include <gtest/gtest.h>

#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

class Vec3StepTest : public test::MathMemoryTest {};

TEST_F(Vec3StepTest, IntegratesTheTrapezoidAndCarriesLongerPeriods) {
  Vec3StepState* state = New<Vec3StepState>(true);
  Vec3 *out = New<Vec3>(), *sample = New<Vec3>(), *period = New<Vec3>();
  // Rows: last rate, previous sample, the one before it, last period.
  const float rows[4][4] = {{9, 9, 9, 0}, {1, 2, 3, 0}, {4, 8, 2, 0}, {2, 4, 0.5f, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) (&state->last_rate)[r][k] = rows[r][k];
  test::Put(sample, 3, 4, 5);
  test::Put(period, 0.5f, 3.0f, 1.0f);  // x: at most t; y, z: longer than t
  const float t = 1.0f;
  Vec3StepIntegrate(out, state, sample, period, t);
  struct Axis {
    float want, period;
  } axes[] = {
      {(3 + 1) * 0.5f, 1.0f},                       // the period is below t: only the trapezoid
      {(4 + 2) * 0.5f + (3 - 1) * (8.0f / 4), 3.0f},  // carries (period − t)·before/last period
      {(5 + 3) * 0.5f + 0.0f * (2 / 0.5f), 1.0f},     // a period equal to t carries nothing
  };
  const float got[3] = {out->x, out->y, out->z};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(got[k], axes[k].want) << k;
    EXPECT_FLOAT_EQ(state->last_rate[k], axes[k].want / axes[k].period) << k;
    EXPECT_EQ(float(state->last_period[k]), axes[k].period) << k;
    EXPECT_EQ(float(state->before[k]), rows[1][k]) << "the old previous sample moves down";
  }
  EXPECT_EQ(float(state->previous[0]), 3.0f);
  EXPECT_EQ(float(state->previous[2]), 5.0f);
  EXPECT_EQ(float(state->last_period[3]), 1.0f);
  EXPECT_EQ(float(state->last_rate[3]), 0.0f);
  EXPECT_EQ(float(state->before[3]), 0.0f);
}

}  // namespace
}  // namespace tarn::math
