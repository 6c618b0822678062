// The work of commands 0 and 1 on the physics records' character controllers. Until the
// controllers are built these record their calls (core::LeastFormCallRecord) and do what the
// rest of the physics side relies on: the system's world-changed flag.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::physics {

// Controller index of system: kind 0 a box, 2 a capsule, others none.
void PhysicsRecordControllerCreate(uint32_t system, uint32_t index, const math::Vec3f& position,
                                   const math::Vec3f& dimensions, float step_offset, float slope_limit, uint32_t kind);
void PhysicsRecordControllerRelease(uint32_t system, uint32_t index);

}  // namespace tarn::physics
