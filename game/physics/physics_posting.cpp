#include "game/physics/physics_posting.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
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
  bridge::GuestStackFrame frame;
  auto payload = frame.Local<CollisionPayload>();
  *payload = CollisionPayload{};
  payload->actor_record = actor_record;
  payload->on = on;
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kActorSetCollision, payload.address(),
                     sizeof(CollisionPayload));
}

void PhysicsObjectRest(uint32_t body) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t record = BodyActorSlot(body, i); record != 0) PhysicsPostCollisionCommand(record, 0);
  }
  if (const uint32_t extra = core::GuestRef<PhysicsBody>(body).extra_actor; extra != 0) PhysicsPostCollisionCommand(extra, 0);
}
TARN_GUEST_FUNCTION(PhysicsObjectRest);

void ObjectActorsPostCommand48(uint32_t body, uint32_t vector) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = BodyActorSlot(body, i);
    if (record == 0) continue;
    const PhysicsActorRecord& r = core::GuestRef<PhysicsActorRecord>(record);
    if (r.actor == 0 || (r.flags & PhysicsActorFlags::kNoBodyVelocity)) continue;
    if (ActorIsStaticOrKinematic(record) != 0) continue;
    PhysicsPostVectorCommand48(record, vector);
  }
}
TARN_GUEST_FUNCTION(ObjectActorsPostCommand48);

void ObjectVirtualStateQuery(uint32_t body, uint32_t out, uint32_t /*object*/) {
  float mass = 0, sx = 0, sy = 0, sz = 0;
  const uint8_t count = body != 0 ? GetVariantSlotA0(body) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = BodyActorSlot(body, i);
    const uint32_t actor = record != 0 ? uint32_t(core::GuestRef<PhysicsActorRecord>(record).actor) : 0;
    if (actor == 0) continue;
    const float m = orvix::physics::KitActorGetMass(actor);
    const orvix::physics::KitVec3 v = orvix::physics::KitActorGetLinearVelocity(actor);
    mass += m;
    sx += v.x * m;
    sy += v.y * m;
    sz += v.z * m;
  }
  math::Vec3& o = core::GuestRef<math::Vec3>(out);
  if (std::fabs(mass) > 0.0f) {
    const float k = 1.0f / mass;
    o.x = sx * k;
    o.y = sy * k;
    o.z = sz * k;
  } else {
    o.x = 0.0f;
    o.y = 0.0f;
    o.z = 0.0f;
  }
}
TARN_GUEST_FUNCTION(ObjectVirtualStateQuery);

}  // namespace tarn::physics
