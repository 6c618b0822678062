// The volume of a shape description (physics::ShapeEntry), from which an entry without a stored
// mass takes one.
#pragma once

#include <cstdint>

namespace tarn::objects {

// By the description's kind, in single precision with every step rounded: a sphere's
// ((r r) r) times the sphere factor; a box's by its two corners (the product of the corner
// differences, sign and all) or by its three sizes (their product); a capsule's, its cylinder
// between the two end points plus the two caps. The zero constant for the other kinds. NaN fields
// give NaN. shape: a ShapeEntry.
float ShapeVolume(uint32_t shape);

// The factors of the game data (4/3 pi, 4/3 and pi give the geometric volumes).
inline constexpr float kSphereVolumeFactor = 4.18879020f;
inline constexpr float kCapsuleCapFactor = 4.0f / 3.0f;
inline constexpr float kCapsuleVolumeFactor = 3.14159265f;
inline constexpr float kShapeVolumeZero = 0.0f;

}  // namespace tarn::objects
