// Sliding-window averages for scripts: a scalar state {sum, last, window} stepped by the trapezoid
// rule or by a three-point rule over the last two steps, and a Vec3 state (math/window_average.h).
// Every step is rounded to single precision, the fused ones once. A state or vector address of 0 or
// outside guest memory gives kZero, or writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/natives/float_function_natives.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr float kSimpsonCentre = 4.0f;
inline constexpr float kSimpsonScale = 1.0f / 3.0f;

struct WindowAverageState {
  orvix::be<float> sum;  // the integral over the window
  orvix::be<float> last;
  orvix::be<float> window;
};
static_assert(offsetof(WindowAverageState, window) == 8 && sizeof(WindowAverageState) == 12);

void NativeWindowAverageInit(uint32_t state, float sample, float window);
float NativeWindowAverageStep(uint32_t state, float sample, float window, float step);
float NativeWindowAverageStepSimpson(uint32_t state, float sample, float window, float step);
void NativeVec3WindowAverageInit(uint32_t state, uint32_t first, uint32_t window);
// The window vector gets the last sample from before the step.
void NativeVec3WindowAverageStep(uint32_t out, uint32_t state, uint32_t sample, uint32_t window, float step);

}  // namespace tarn::natives
