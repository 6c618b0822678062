// The physics-side record's refresh after its object's update: every piece's world box grows the
// object's bounds (bounds: its six floats). transform is the object's unit-row matrix, or one
// whose largest row length is scale; render is the object's render object or 0. A position-form
// transform goes through ShapeListBounds (shape_list.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

void PhysicsSideUpdateMatrix(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t render);
// Radii scaled; a two-node piece adds its box only as a capsule. extension is not read.
void PhysicsSideUpdateScaled(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t extension,
                             uint32_t render, float scale);

}  // namespace tarn::physics
