/*
 * Keeps running averages without a sample history: the state holds only the window's integral, its
 * length and the last sample, and the old average stands in for whatever leaves the window. An
 * init native must fill the state before the first step, since the steps divide by the stored
 * window.
 */
#include "game/natives/window_average_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/math/window_average.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using math::Vec3f;


WindowAverageState* State(uint32_t state) {
  return GuestWritable(state, sizeof(WindowAverageState)) ? &GuestRef<WindowAverageState>(state) : nullptr;
}

float StoreStep(WindowAverageState& s, float sum, float sample, float window) {
  s.sum = sum;
  s.last = sample;
  s.window = window;
  return sum / window;
}

}  // namespace

void NativeWindowAverageInit(uint32_t state, float sample, float window) {
  WindowAverageState* s = State(state);
  if (s == nullptr) return;
  s->last = sample;
  // Seeds the integral as if the sample had filled the window, so the average starts at the
  // sample.
  s->sum = sample * window;
  s->window = window;
}
TARN_GUEST_FUNCTION(NativeWindowAverageInit);

float NativeWindowAverageStep(uint32_t state, float sample, float window, float step) {
  WindowAverageState* s = State(state);
  if (s == nullptr) return kZero;
  // A window shorter than the step is widened to it, which leaves the old average no weight.
  const float w = window - step >= kZero ? window : step;
  const float average = float(s->sum) / float(s->window);
  // From sum 8, window 4 and last 2, a step of 1 to sample 4 gives 2 * 3 + 0.5 * (2 + 4) = 9, and
  // an average of 2.25.
  const float sum = std::fma(average, w - step, kHalf * (step * (float(s->last) + sample)));
  return StoreStep(*s, sum, sample, w);
}
TARN_GUEST_FUNCTION(NativeWindowAverageStep);

float NativeWindowAverageStepSimpson(uint32_t state, float sample, float window, float step) {
  WindowAverageState* s = State(state);
  if (s == nullptr) return kZero;
  const float old_sum = s->sum, last = s->last, old_window = s->window;
  const float average = old_sum / old_window;
  const float span = step * kTwo;
  const float w = window - span >= kZero ? window : span;
  // The window without its newest step, the average standing in for the sample before the last.
  const float rest = std::fma(-kHalf, step * (average + last), old_sum) / (old_window - step);
  // Covers two steps with weights 1, 4, 1: a constant 2 with step 0.5 gives 0.5 * 12 / 3 = 2,
  // which is 2 over a span of 1.
  const float newest = kSimpsonScale * (step * (std::fma(last, kSimpsonCentre, average) + sample));
  return StoreStep(*s, std::fma(rest, w - span, newest), sample, w);
}
TARN_GUEST_FUNCTION(NativeWindowAverageStepSimpson);

void NativeVec3WindowAverageInit(uint32_t state, uint32_t first, uint32_t window) {
  if (!GuestWritable(state, sizeof(math::Vec3WindowAverageState)) || !Vec3Readable(first) || !Vec3Readable(window)) {
    return;
  }
  const Vec3f f = math::Load(VecAt(first)), w = math::Load(VecAt(window));
  math::Vec3WindowAverageState& s = GuestRef<math::Vec3WindowAverageState>(state);
  s.sum = {f.x * w.x, f.y * w.y, f.z * w.z, kZero};
  s.last = {f.x, f.y, f.z, kZero};
  s.first = {f.x, f.y, f.z, kZero};
  // The fourth lane is 0 in the sum and 1 here, so a lanewise division stays defined.
  s.window = {w.x, w.y, w.z, kOne};
}
TARN_GUEST_FUNCTION(NativeVec3WindowAverageInit);

void NativeVec3WindowAverageStep(uint32_t out, uint32_t state, uint32_t sample, uint32_t window, float step) {
  if (!Vec3Writable(out) || !GuestWritable(state, sizeof(math::Vec3WindowAverageState)) || !Vec3Readable(sample) ||
      !Vec3Writable(window)) {
    return;
  }
  Vec3f average;
  math::Vec3WindowAverageUpdate(&average, state, sample, window, step);
  // Stored last, so an out that is also the window vector ends up with the average.
  math::Store(VecAt(out), average);
}
TARN_GUEST_FUNCTION(NativeVec3WindowAverageStep);

}  // namespace tarn::natives
