/*
 * Steps the three axes independently through StepComponent, then writes the new state, the window
 * block and out. The inputs are copied first because the window block is both read and
 * overwritten.
 */
#include "game/math/window_average.h"

#include <cmath>

#include "game/core/guest_ref.h"

namespace tarn::math {
namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr float kHalf = 0.5f;

struct Component {
  float average;
  float sum;
  float window;
};

Component StepComponent(float sum, float last, float state_window, float sample, float window, float step) {
  // A step at least as long as the window takes its place, so w - step is 0 and the old average
  // drops out.
  const float w = step >= window ? step : window;
  const float average = sum * (kOne / state_window);
  // A sum of 8 over a window of 4, with step 1 and samples 3 and 5, gives 2 * 3 + 8 * 0.5 = 10, an
  // average of 2.5.
  const float new_sum = std::fma(average, w - step, (sample + last) * (step * kHalf));
  return {new_sum * (kOne / w), new_sum, w};
}

}  // namespace

void Vec3WindowAverageUpdate(Vec3f* out, uint32_t state, uint32_t sample, uint32_t window, float step) {
  Vec3WindowAverageState& s = core::GuestRef<Vec3WindowAverageState>(state);
  const Vec3f in = Load(core::GuestRef<Vec3>(sample));
  const Vec3f lengths = Load(core::GuestRef<Vec3>(window));
  const Vec3f last{s.last.x, s.last.y, s.last.z};
  const Component x = StepComponent(s.sum.x, last.x, s.window.x, in.x, lengths.x, step);
  const Component y = StepComponent(s.sum.y, last.y, s.window.y, in.y, lengths.y, step);
  const Component z = StepComponent(s.sum.z, last.z, s.window.z, in.z, lengths.z, step);
  s.sum = {x.sum, y.sum, z.sum, kZero};
  s.last = {in.x, in.y, in.z, kZero};
  s.window = {x.window, y.window, z.window, kOne};
  // This replaces the window lengths, so a caller that reuses the block must refill it before the
  // next step.
  Store(core::GuestRef<Vec3>(window), last);
  *out = {x.average, y.average, z.average};
}

}  // namespace tarn::math
