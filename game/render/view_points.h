// Points between a view's 3D space and its screen, and whether a box can be seen from a view.
// Each call rebuilds the view's projection from its render record; nothing is cached.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// The view code's constants (the game's data).
inline constexpr float kViewClipLow = -1.0f;     // Lo, the lower clip bound
inline constexpr double kViewClampLow = -1.0;    // Ld, stored at the lower bound
inline constexpr double kViewClampHigh = 1.0;    // Bd, stored at the upper bound
inline constexpr float kViewBoxNear = 0.0f;      // A, the near bound of the box test
inline constexpr float kViewEyeW = 1.0e-6f;      // Kw, the smallest usable |w|
inline constexpr float kViewScreenCube = 1.0f;   // Kc, half size of the screen-to-point cube
inline constexpr float kViewNearScale = 1.0f;    // Kn
inline constexpr float kViewFarScale = 1.0f;     // Kf
inline constexpr uint32_t kViewAnchorCount = 9;  // anchors 0 to 8 shift a point; others change nothing

// Writes to out (a guest Vec3) the pixel x, y and depth of the point at in: seen from the view's
// camera, through its projection, onto its sub-rectangle. No test of w.
void ViewProjectToPixels(uint32_t view, uint32_t out, uint32_t in);
// The point at screen (x, y) and depth z, shifted by the anchor, back in 3D (camera space when
// camera_space is set): 1, or 0 with nothing written when it lies outside the test cube.
uint32_t ViewScreenToPoint(uint32_t view, uint32_t out, float x, float y, float z, uint8_t camera_space,
                           uint8_t anchor);
// The screen position of the point at in: 1, or 0 with nothing written for a point at the eye
// or, unless skip_test, outside the view volume. In camera space the result is clamped.
uint32_t ViewPointToScreen(uint32_t view, uint32_t out, uint32_t in, uint8_t camera_space, uint8_t anchor,
                           uint8_t skip_test);
// The pixel position and depth of the point at in: 0 for a point at the eye (nothing written);
// with clamp, clamped to the sub-rectangle and 1; else 1 only inside it (edges included).
uint32_t ViewPointToPixel(uint32_t view, uint32_t out, uint32_t in, uint8_t camera_space, uint8_t clamp);
// 1 when every coordinate of the guest Vec3 at point lies in [-h, h] (a NaN gives 0).
uint32_t Vec3WithinCube(uint32_t point, float h);
// 0 when the box {min x, y, z, max x, y, z} at box is certainly outside the view's clip volume
// (all four extremes past one side, or in front of the near bound), else 1. Depth beyond the
// far side is not tested.
uint32_t ViewBoxVisible(uint32_t view, uint32_t box);
// Its test on a box {minimum, maximum} and a clip matrix already read.
uint32_t BoxVisibleInClip(const math::Mat4f& clip, const float box[6]);

}  // namespace tarn::render
