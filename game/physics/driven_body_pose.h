// The pose side of a driven body: the routines are declared with the record (driven_body.h); this
// header holds the constants of the game's data that they read.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Per second: how fast the owner drive pulls the object towards the first element's bone in the
// plane (also the scale of the settle threshold).
inline constexpr float kDrivenBodyRate = 10.0f;

// The most bones the pose write-back handles; bones past it keep their pose.
inline constexpr uint32_t kDrivenPoseMaxBones = 128;

// The node kind whose element stands a quarter turn against its bone.
inline constexpr uint8_t kDrivenTurnedNodeKind = 5;

}  // namespace tarn::physics
