// The game's own trigonometric approximations: sine and cosine together, the four-lane arc-cosine,
// sine and tangent, the scalar arc-sine, and the signed power of one script native. Each lane of a
// four-lane routine is computed on its own.
#pragma once

#include <span>

#include "game/math/types.h"

namespace tarn::math {

// π, π/2, 2π and 1/(2π) rounded to single precision.
inline constexpr float kPi = 3.14159274f;
inline constexpr float kHalfPi = 0.5f * kPi;
inline constexpr float kTwoPi = 6.28318548f;
inline constexpr float kInverseTwoPi = 0.159154937f;

// Writes sin(angle) through the first pointer and cos(angle) through the second; the cosine is
// also the result.
float SinCosPair(orvix::be<float>* sin_out, orvix::be<float>* cos_out, float angle);

// SinCosPair's two values, for routines that use them without storing them.
struct SinCos {
  float sin;
  float cos;
};
SinCos SinCosValues(float angle);
// The pairs of several angles into out, under one switch of the vector mode rather than one each.
void SinCosValues(std::span<const float> angles, SinCos* out);

// Arc-cosine of each lane, radians in [0, π]; NaN in a lane whose |x| exceeds 1.
Vec4f VecArcCos(const Vec4f& x);
// Arc-sine of x clamped to [−1, 1] (a NaN counts as 1), radians in [−π/2, π/2].
float ArcSinApprox(float x);
// Sine of each lane.
Vec4f VecSin(const Vec4f& x);
// Tangent of each lane, radians; a lane of ±0 gives +0.
Vec4f VecTan4(const Vec4f& x);
// sign(x)·|x|^(1/3); +0 for ±0 and NaN.
float FloatSignedPow(float x);

// The clamp of the arc-sine's argument, also used by the vector angle routines: at or below −1
// the value becomes −1, above 1 (or NaN) it becomes 1.
float ClampArcSinArgument(float x);

}  // namespace tarn::math
