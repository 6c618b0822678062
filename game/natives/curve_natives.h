// Curves for scripts: the value of a curve resource at x, the x at which a keyframe-track curve
// reaches a value, and the blend of two curves. A resource whose record, or the head of whose data,
// is not in guest memory gives kZero; so does a curve of no known kind. (Paths leave the slot table
// through NativePathRelease, path_natives.h.)
#pragma once

#include <cstdint>

namespace tarn::natives {

float NativeCurveEvaluate(uint32_t resource, float x);
// kZero when the curve is not a track or the solver finds no x in [lower, upper].
float NativeCurveSolve(uint32_t resource, float target, float lower, float upper);
// a + (b − a)·t, fused.
float NativeCurveBlend(uint32_t a, uint32_t b, float x, float t);

}  // namespace tarn::natives
