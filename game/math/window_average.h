// The three-component sliding-window average: per component the integral of the signal over the
// window, the last sample and the window length, kept as four rows of four floats like a
// Matrix44 (its fourth column 0, 0, 0, 1). Each step drops the old average's share of the part
// of the window that the step pushes out and adds the step's trapezoid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

struct WindowAverageRow {
  orvix::be<float> x, y, z, w;
};

struct Vec3WindowAverageState {
  WindowAverageRow sum;
  WindowAverageRow last;
  WindowAverageRow first;  // the initialiser's sample; no step writes it
  WindowAverageRow window;
};
static_assert(offsetof(Vec3WindowAverageState, last) == 16 && offsetof(Vec3WindowAverageState, first) == 32);
static_assert(offsetof(Vec3WindowAverageState, window) == 48 && sizeof(Vec3WindowAverageState) == 64);

// One step of the state at state by step with the sample at sample; out gets the new average, the
// Vec3 at window (the caller's window lengths, read first) the last sample from before the step.
// The caller checks the addresses.
void Vec3WindowAverageUpdate(Vec3f* out, uint32_t state, uint32_t sample, uint32_t window, float step);

}  // namespace tarn::math
