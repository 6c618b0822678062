// The path layer's float constants, chosen once for every routine of the layer: the neutral value
// that constructors store and against which lengths, signs and angles are tested, the unit length,
// the slope cap, the denominator bounds of the segment tests, the sign factor of the cross
// product, the factors of the quadratic formula and the angles of the rotation.
#pragma once

#include <numbers>

namespace tarn::sound {

inline constexpr float kPathZero = 0.0f;
inline constexpr float kPathUnit = 1.0f;
// The largest slope a planar segment reports; a vertical extent reports it too.
inline constexpr float kPathSlopeCap = 1.0e6f;
// A denominator of the segment tests is taken as non-zero from this magnitude on.
inline constexpr float kPathDenominatorMin = 1.0e-6f;
inline constexpr float kPathNegativeDenominatorMax = -kPathDenominatorMin;
inline constexpr float kPathCrossSign = -1.0f;
inline constexpr float kPathQuadraticDouble = 2.0f;
inline constexpr float kPathQuadraticProduct = 4.0f;
inline constexpr float kPathQuadraticSign = -1.0f;
inline constexpr float kPathAnglePositiveY = float(std::numbers::pi / 2);
inline constexpr float kPathAngleNegativeY = float(-std::numbers::pi / 2);
inline constexpr double kPathHalfTurn = std::numbers::pi;
// H: a portal's midpoint is the sum of its ends times this.
inline constexpr float kPathMidpointFactor = 0.5f;
// A line crossing clamped onto a segment by less than this still lies on it.
inline constexpr float kPathCoincidence = 1.0e-3f;

}  // namespace tarn::sound
