// The matrices of a camera view: MapCameraMatrices turns a view's camera, pixel rectangle and
// projection mode into the seven matrices the draws read and loads the camera's position and
// axes into vertex constants. Every view of the scene, the tactical map's and the main one, is a
// record that begins as the SceneRenderer does (its fields up to pixel_rect).
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kFixedScaleProjection = 1;  // projection_mode; any other is field of view

// Vertex constant registers of the game's data (the scene shader texts read them there).
inline constexpr uint32_t kVsRegCameraPosition = 12;
inline constexpr uint32_t kVsRegCameraAxes = 13;  // right, then forward
inline constexpr uint32_t kCameraAxesRegisters = 2;

// The unit of the matrix library; the height term of the fixed-scale projection.
inline constexpr float kFixedScaleHeight = 1.0f;

// Builds view's aspect, projection, viewport, view (view_override's 16 words when it is not 0,
// else the inverse of the camera's world matrix), camera-to-world, view-projection and the two
// transposes; writes the camera position into the device's constant shadow (its group pending)
// and uploads the two axes. A camera without a world matrix looks from its own (ViewRenderRecord);
// a view without a camera is refused (logged) and left as it was.
void MapCameraMatrices(uint32_t view, uint32_t view_override);

}  // namespace tarn::scene
