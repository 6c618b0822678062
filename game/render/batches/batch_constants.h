// Values of the render data that the material pass reads: the matrix builders' zero and unit, and
// the texture transform's pivot, rotation scale and bias.
#pragma once

namespace tarn::render {

inline constexpr float kMatrixZero = 0.0f;
inline constexpr float kMatrixUnit = 1.0f;
// Texture transforms turn and scale about the texture's centre: the pivot moves it to the origin
// and the bias moves it back. Rotation curves are in turns.
inline constexpr float kTexTransformPivot = -0.5f;
inline constexpr float kTexTransformBias = 0.5f;
inline constexpr float kTexRotationScale = 6.2831855f;

}  // namespace tarn::render
