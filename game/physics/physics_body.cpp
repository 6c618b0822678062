#include "game/physics/physics_body.h"

#include "game/core/guest_ref.h"

namespace tarn::physics {

uint32_t BodyActorSlot(uint32_t body, uint32_t index) {
  return core::GuestRef<be<uint32_t>>(core::GuestRef<PhysicsBody>(body).actor_slots + 4 * index);
}

}  // namespace tarn::physics
