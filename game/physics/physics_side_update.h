// The physics-side record's refresh after its object's update: the record takes the object's new
// bounds and transform (a position, a unit-row matrix, or a matrix whose largest row length is
// scale); render is the object's render object or 0. Until the physics interface builds the
// record's pieces the three record their calls and change nothing: the record, the bounds and the
// render object; the scaled one the record, the render object and the scale's bits.
#pragma once

#include <cstdint>

namespace tarn::physics {

void PhysicsSideUpdatePosition(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t render);
void PhysicsSideUpdateMatrix(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t render);
void PhysicsSideUpdateScaled(uint32_t record, uint32_t bounds, uint32_t transform, uint32_t extension,
                             uint32_t render, float scale);

}  // namespace tarn::physics
