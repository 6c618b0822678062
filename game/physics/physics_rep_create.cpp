/*
 * Records each call with its two arguments and returns 0, meaning no representation.
 */
#include "game/physics/physics_rep_create.h"

#include "game/core/least_form_calls.h"

namespace tarn::physics {

uint32_t PhysicsRepCreate(uint32_t source, uint32_t object) {
  core::LeastFormCallRecord("PhysicsRepCreate", source, object);
  return 0;
}

}  // namespace tarn::physics
