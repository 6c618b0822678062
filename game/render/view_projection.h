// Where a view shows a point: its pixel sub-rectangle, the matrix from clip space onto it, and the
// projection of a world point through the view's camera into pixels and depth.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// fraction × size rounded once to the nearest integer (ties to even) and kept to its low 16 bits,
// as the renderer sizes a view's sub-rectangle.
uint16_t ViewPixelSize(float fraction, uint16_t size);

// The unit of a view's projection from width and height terms: its height term.
inline constexpr float kViewUnit = 1.0f;
// The scales of a field-of-view projection's near and far distances.
inline constexpr float kProjectionNearScale = 1.0f;
inline constexpr float kProjectionFarScale = 1.0f;

// Maps clip space (x, y in -1 to 1, y up) onto the pixel rectangle at (x, y) of the size given.
void ViewportMatrixBuild(math::Matrix44* out, uint32_t x, uint32_t y, uint16_t width, uint16_t height);
void ViewViewportMatrix(uint32_t view, math::Matrix44* out);
// (p, 1) × m divided by its w; a w of 0 gives infinities or NaNs.
math::Vec3f TransformPointProjective(const math::Mat4f& m, const math::Vec3f& p);

// Writes to out (a guest Vec3) the pixel x and y of the world point at point and its depth: the
// point seen from the view's camera, through its projection, onto its sub-rectangle.
void ViewProjectToPixels(uint32_t view, uint32_t out, uint32_t point);

}  // namespace tarn::render
