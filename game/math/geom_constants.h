// Constants of the image's read-only data that the box and quaternion routines share.
#pragma once

namespace tarn::math {

// A size to its half-extent, lo + hi to the centre, an angle to its half-angle.
inline constexpr float kGeomHalf = 0.5f;
inline constexpr float kGeomMinusHalf = -0.5f;
// The factor of the edge-length threshold of the line-box face case.
inline constexpr float kGeomTwo = 2.0f;

}  // namespace tarn::math
