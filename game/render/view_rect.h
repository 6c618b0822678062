// A view's sub-rectangle in pixels, its pixel-size factor and the matrix from clip space onto it.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// The renderer's rounding constant: its sum with v carries round(v) in the low bits.
inline constexpr float kViewRoundingConstant = 12582912.0f;  // 1.5 × 2^23
inline constexpr float kViewHalf = 0.5f;                     // Ch, the half constant
inline constexpr float kViewUnit = 1.0f;                     // B, the unit constant

// The sub-rectangle: left and top are the origin plus the truncated offset (16 bits of it),
// not reduced; width and height are the rounded extents.
struct ViewSubRect {
  uint32_t left;
  uint32_t top;
  uint16_t width;
  uint16_t height;
};

// fraction × size rounded once to the nearest integer (ties to even), low 16 bits.
uint16_t ViewPixelSize(float fraction, uint16_t size);
ViewSubRect ViewSubRectangle(uint32_t view);

// Stores and returns the view's pixel-size factor: for a field-of-view record the tangent of
// its half field of view over half the sub-rectangle's pixel height (a zero height gives an
// infinity), else the unit.
float ViewUpdateParams(uint32_t view);
// Writes {left, top, right, bottom} as four u32 words to out, each a 16-bit value.
void ViewPixelRect(uint32_t view, uint32_t out);
void ViewViewportMatrix(uint32_t view, math::Matrix44* out);

}  // namespace tarn::render
