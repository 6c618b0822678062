/*
 * Records each create and release call through core::LeastFormCallRecord, then sets the system's
 * world_changed to 1 in MarkWorldChanged. A system of 0 is still recorded but has no flag to set.
 * Position, dimensions and the two limits are neither used nor recorded.
 */
#include "game/physics/physics_record_controllers.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/physics/physics_system.h"

namespace tarn::physics {

namespace {

void MarkWorldChanged(uint32_t system) {
  if (system != 0) core::GuestRef<PhysicsSystem>(system).world_changed = 1;
}

}  // namespace

void PhysicsRecordControllerCreate(uint32_t system, uint32_t index, const math::Vec3f& /*position*/,
                                   const math::Vec3f& /*dimensions*/, float /*step_offset*/, float /*slope_limit*/,
                                   uint32_t kind) {
  core::LeastFormCallRecord("PhysicsRecordControllerCreate", system, index, kind);
  MarkWorldChanged(system);
}

void PhysicsRecordControllerRelease(uint32_t system, uint32_t index) {
  core::LeastFormCallRecord("PhysicsRecordControllerRelease", system, index);
  MarkWorldChanged(system);
}

}  // namespace tarn::physics
