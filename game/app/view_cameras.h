// The cameras of the world's view slots: their camera matrices each frame, and the distance from
// an object to the nearest counted camera.
#pragma once

#include <cstdint>

namespace tarn::app {

inline constexpr float kCameraDistanceStart = 3.4e38f;  // beyond any measured distance
inline constexpr float kCameraDistanceNone = 0.0f;

// For every slot with an active viewer, a view and a render record: the view's camera matrix is
// the camera's orientation inverted, then the field-of-view perspective of the view's pixel
// aspect. A view without pixel width or height keeps its matrix.
void ViewCamerasUpdateProjection(uint32_t world);
// The smallest squared distance from the object to an active counted camera, less radius (0
// inside it), in result: 1 when a camera was measured, or 1 with result unwritten for an always-
// near render node; 0 with result unwritten for a hidden or unplaced object, 0 with result 0 when
// no camera counts.
uint8_t ViewCameraNearestDistanceSq(uint32_t world, uint32_t object, float radius, float* result);

}  // namespace tarn::app
