// The natives that compare, select, round, clamp and interpolate scalar floats and convert between
// floats and integers. Selections return their input unrounded; every other step is rounded to
// single precision unless noted.
#pragma once

#include <cstdint>

namespace tarn::natives {

// |a - b| against tol by bit pattern, inclusive; |x| against tol, strict. A negative tolerance
// lies above every magnitude.
uint32_t NativeFloatNearlyEqual(float a, float b, float tol);
uint32_t NativeFloatNearlyZero(float x, float tol);
// Ties and NaN follow the sign select of the difference: the minimum keeps its first argument on
// a tie, the maximum its second.
float NativeFloatMin(float x, float y);
float NativeFloatMax(float x, float y);
float NativeFloatMin3(float x, float y, float z);
float NativeFloatMax3(float x, float y, float z);
float NativeFloatAbs(float x);
// 1, -1, or 0 (also for -0 and NaN).
float NativeFloatSign(float x);
float NativeFloatAverage(float a, float b);
float NativeFloatAbsDifference(float a, float b);
// kOne / step divided in double precision, rounded; x·reciprocal (in double precision) rounded to
// the nearest integer, halfway cases away from zero, saturating in 64 bits, times step.
float StepReciprocal(float step);
float RoundToMultiple(float x, float reciprocal, float step);
// x rounded to a multiple of step, halfway cases away from zero; a zero step gives zero.
float NativeFloatRoundToStep(float x, float step);
// The upper bound is tested first.
float NativeFloatClamp(float x, float lo, float hi);
float NativeFloatSnap(float x, float target, float tol);
// (b - a)·t + a in one multiply-add.
float NativeFloatLerp(float a, float b, float t);
float NativeFloatInverseLerp(float x, float a, float b);
// Limited to [0, 1]; a NaN gives 1.
float NativeFloatInverseLerpClamped(float x, float a, float b);
// The fractional part, in [0, 1).
float NativeFloatInverseLerpWrapped(float x, float a, float b);
// Truncated toward zero, saturating; NaN gives the most negative value.
int32_t NativeFloatToInt(float x);
float NativeIntToFloat(int32_t i);

}  // namespace tarn::natives
