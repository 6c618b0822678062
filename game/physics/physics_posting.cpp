/*
 * Switches collision off for a whole body by posting one command per actor record.
 * PhysicsObjectRest walks the current variant's actor slots, then the extra actor, and sends each
 * non-zero record through PhysicsPostCollisionCommand. The payload carries the record's address
 * rather than the actor, so the record has to outlast the posting.
 */
#include "game/physics/physics_posting.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace {

struct CollisionPayload {
  be<uint32_t> actor_record;
  uint8_t on;
  uint8_t padding5[3];
};
static_assert(sizeof(CollisionPayload) == 8);


}  // namespace

void PhysicsPostCollisionCommand(uint32_t actor_record, uint8_t on) {
  CollisionPayload payload{};
  payload.actor_record = actor_record;
  payload.on = on;
  PhysicsCommandPostRecord(PhysicsCommandId::kActorSetCollision, payload);
}

void PhysicsObjectRest(uint32_t body) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint32_t i = 0; i < count; ++i) {
    // An empty slot holds 0 and is passed over; the slots after it still count.
    if (const uint32_t record = BodyActorSlot(body, i); record != 0) PhysicsPostCollisionCommand(record, 0);
  }
  if (const uint32_t extra = core::GuestRef<PhysicsBody>(body).extra_actor; extra != 0) PhysicsPostCollisionCommand(extra, 0);
}
TARN_GUEST_FUNCTION(PhysicsObjectRest);

}  // namespace tarn::physics
