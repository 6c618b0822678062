#include "game/physics/physics_side_update.h"

#include <bit>

#include "game/core/least_form_calls.h"

namespace tarn::physics {

void PhysicsSideUpdatePosition(uint32_t record, uint32_t bounds, uint32_t, uint32_t render) {
  core::LeastFormCallRecord("PhysicsSideUpdatePosition", record, bounds, render);
}

void PhysicsSideUpdateMatrix(uint32_t record, uint32_t bounds, uint32_t, uint32_t render) {
  core::LeastFormCallRecord("PhysicsSideUpdateMatrix", record, bounds, render);
}

void PhysicsSideUpdateScaled(uint32_t record, uint32_t, uint32_t, uint32_t, uint32_t render, float scale) {
  core::LeastFormCallRecord("PhysicsSideUpdateScaled", record, render, std::bit_cast<uint32_t>(scale));
}

}  // namespace tarn::physics
