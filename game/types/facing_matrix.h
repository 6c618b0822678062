// Facing matrices: an object's world matrix turned to face a reference (the viewer's) position,
// keeping the object's position and per-axis scale.
#pragma once

#include <cstdint>

namespace tarn::types {

struct FacingMode {
  static constexpr uint32_t kFull = 0x1;   // -Y at the reference position, Z along its third row
  static constexpr uint32_t kAxial = 0x2;  // Z kept, turned about it towards the reference position
};

// The largest coordinate of the offset to the reference position at which it is still normalised.
inline constexpr float kFacingMinOffset = 1.0e-4f;

// Writes at output (a 4x4 float matrix of 16-byte rows) the object matrix turned by mode to face
// the reference matrix's position (its row 3; its row 2 is the full mode's up axis), then scaled
// as the object is, with the object's position. With neither mode bit the rotation rows are left
// as they were. Gives output + 48, the address of its position row.
uint32_t BuildFacingMatrix(uint32_t mode, uint32_t output, uint32_t object, uint32_t reference);

}  // namespace tarn::types
