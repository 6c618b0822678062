#include "game/physics/physics_record.h"

#include "game/core/least_form_calls.h"

namespace tarn::physics {

void PhysicsRecordRelease(uint32_t record) { core::LeastFormCallRecord("PhysicsRecordRelease", record); }

}  // namespace tarn::physics
