// The natives that evaluate one scalar float function: trigonometry and its inverses, powers and
// roots, logarithms, the remainder, the reciprocal, halving and doubling. Each result is rounded to
// single precision; the library functions are worked in double precision.
#pragma once

namespace tarn::natives {

inline constexpr float kHalf = 0.5f;
inline constexpr float kTwo = 2.0f;

float NativeFloatSin(float x);
float NativeFloatCos(float x);
float NativeFloatTan(float x);
// Lane 0 of the game's four-lane tangent.
float NativeFloatTanApprox(float x);
float NativeFloatAtan(float x);
// The angle of the point (x, y): y comes first.
float NativeFloatAtan2(float y, float x);
// The arcsine and arc cosine of x clamped to [-1, 1]; a NaN counts as 1.
float NativeFloatArcSin(float x);
float NativeFloatArcCos(float x);
float NativeFloatPow(float x, float y);
float NativeFloatFmod(float x, float y);
float NativeFloatLog(float x);
float NativeFloatLog10(float x);
float NativeFloatSqrt(float x);
float NativeFloatSquare(float x);
// x · (x · x rounded).
float NativeFloatCube(float x);
// sign(x)·|x|^(1/3); 0 for 0 and NaN.
float NativeFloatCubeRoot(float x);
float NativeFloatReciprocal(float x);
// The single-precision root of the rounded product.
float NativeFloatGeometricMean(float a, float b);
float NativeFloatHalf(float x);
float NativeFloatTwice(float x);

}  // namespace tarn::natives
