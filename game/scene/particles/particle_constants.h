// The read-only constants of the particle code, by role.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr float kZeroConstant = 0.0f;
inline constexpr float kOneConstant = 1.0f;
// The span of a rate-curve segment whose two keys share a time.
inline constexpr float kCurveSpanFallback = 1.0f;

// The spawn's constants.
inline constexpr float kRotationIndexBias = 0.001f;  // keeps truncate(draw × (count − bias)) below count
inline constexpr float kAngleScale = 0.017453292f;   // degrees of the rotation ranges to radians
inline constexpr float kSpeedRatioScale = 1.0f / 3.0f;  // the mean of the three speed ratios
inline constexpr float kSlotWatchValue = -12345.0f;  // a minimum spin angle that marks a slot to watch
inline constexpr float kSpinAngleScale = 0.017453292f;  // degrees of the initial spin angle to radians
inline constexpr float kInitialStep = 1.0f / 60.0f;
inline constexpr float kPrimeStepLength = 1.0f / 60.0f;
inline constexpr float kPrimeSecondTime = 2.0f / 60.0f;

}  // namespace tarn::scene
