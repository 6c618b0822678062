#include "game/physics/physics_body.h"

#include "game/core/guest_ref.h"

namespace tarn::physics {

uint32_t BodyCurrentVariant(uint32_t body) {
  const PhysicsBody& b = core::GuestRef<PhysicsBody>(body);
  if (b.definition == 0) return 0;
  const BodyDefinition& d = core::GuestRef<BodyDefinition>(b.definition);
  if (d.variants == 0 || b.variant >= d.variant_count) return 0;
  return d.variants + uint32_t(b.variant) * uint32_t(sizeof(BodyVariant));
}

uint8_t GetVariantSlotA0(uint32_t body) {
  const uint32_t variant = BodyCurrentVariant(body);
  if (variant == 0 || core::GuestRef<PhysicsBody>(body).actor_slots == 0) return 0;
  return core::GuestRef<BodyVariant>(variant).actor_count;
}

uint32_t BodyActorSlot(uint32_t body, uint32_t index) {
  return core::GuestRef<be<uint32_t>>(core::GuestRef<PhysicsBody>(body).actor_slots + 4 * index);
}

}  // namespace tarn::physics
