// The physics-side record an object's extension holds at +16: what the object's release and
// collector mark need of it until the physics interface builds it.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Back to its initial state when its object leaves the world.
void PhysicsSideRecordReset(uint32_t record, uint32_t extension);
void GcMarkPhysicsSideRecord(uint32_t record);

}  // namespace tarn::physics
