#include "game/physics/physics_posting.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "orvix/physics/physics_kit.h"

namespace tarn::physics {

namespace {

struct CollisionPayload {
  be<uint32_t> actor_record;
  uint8_t on;
  uint8_t padding5[3];
};
static_assert(sizeof(CollisionPayload) == 8);

struct VectorPayload {
  be<uint32_t> target;  // a controller index or a kit actor
  math::Vec3 v;
};
static_assert(sizeof(VectorPayload) == 16);

orvix::physics::KitVec3 KitVec(uint32_t address) {
  const math::Vec3& v = core::GuestRef<math::Vec3>(address);
  return {v.x, v.y, v.z};
}

void PostCollisionOff(uint32_t actor_record) {
  bridge::GuestStackFrame frame;
  auto payload = frame.Local<CollisionPayload>();
  *payload = CollisionPayload{};
  payload->actor_record = actor_record;
  payload->on = 0;
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kActorCollision, payload.address(),
                     sizeof(CollisionPayload));
}

void StoreVec(uint32_t address, const orvix::physics::KitVec3& v) {
  math::Store(core::GuestRef<math::Vec3>(address), {v.x, v.y, v.z});
}

// Whether the kit may be asked to cast a segment from from to to: not too long along an axis
// (a NaN extent counts as too long) and not too short.
bool SegmentCastable(const orvix::physics::KitVec3& from, const orvix::physics::KitVec3& to) {
  const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  for (float c : d) {
    if (!(std::fabs(c) < kRayCoordinateLimit)) return false;
  }
  return !(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < kRayMinLength);
}

}  // namespace

uint32_t CommandTargetUpdate(uint32_t state, uint32_t a, uint32_t b, uint32_t mask_high, uint32_t mask,
                             uint32_t /*filter_a*/, uint32_t /*filter_b*/, uint32_t /*kind*/, uint8_t /*filter_byte*/) {
  if (state == 0) return 0;
  const orvix::physics::KitVec3 from = KitVec(a);
  const orvix::physics::KitVec3 to = KitVec(b);
  if (!SegmentCastable(from, to)) return 0;
  return orvix::physics::KitSceneRaycastAll(from, to, mask | mask_high);
}

uint32_t PhysicsSceneRaycast(uint32_t a, uint32_t b, uint32_t /*unused*/, uint32_t mask, uint32_t hit_point,
                             uint32_t hit_normal) {
  const orvix::physics::KitVec3 from = KitVec(a);
  const orvix::physics::KitVec3 to = KitVec(b);
  if (!SegmentCastable(from, to)) return 0;
  orvix::physics::KitRayHit hit;
  if (!orvix::physics::KitSceneRaycastClosest(from, to, mask, &hit)) return 0;
  StoreVec(hit_point, hit.point);
  StoreVec(hit_normal, hit.normal);
  return 1;
}

uint32_t PhysicsSceneSphereQuery(uint32_t state, uint32_t centre, float radius, uint32_t shape_kinds,
                                 uint32_t /*group*/, uint8_t /*duplicates*/) {
  if (state == 0) return 0;
  return orvix::physics::KitSceneSphereOverlap(KitVec(centre), radius, shape_kinds);
}

void PhysicsObjectRest(uint32_t body) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t record = BodyActorSlot(body, i); record != 0) PostCollisionOff(record);
  }
  if (const uint32_t extra = core::GuestRef<PhysicsBody>(body).extra_actor; extra != 0) PostCollisionOff(extra);
}
TARN_GUEST_FUNCTION(PhysicsObjectRest);

void PhysicsPostCommand2(uint32_t state, uint32_t index, uint32_t position) {
  const uint32_t table = state != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(state).record_table) : 0;
  if (table == 0 || index >= kControllerCount) {
    ORVIX_LOG_ERROR(PhysicsLog(), "controller {} cannot move: state {:#x}, controller table {:#x}", index, state, table);
    return;
  }
  ControllerRecord& c = core::GuestRef<ControllerRecord>(table + index * uint32_t(sizeof(ControllerRecord)));
  c.flags = c.flags & ~ControllerFlags::kAirborne;
  const math::Vec3& p = core::GuestRef<math::Vec3>(position);
  bridge::GuestStackFrame frame;
  auto payload = frame.Local<VectorPayload>();
  payload->target = index;
  payload->v.x = p.x + c.offset.x;
  payload->v.y = p.y + c.offset.y;
  payload->v.z = p.z + c.offset.z;
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kControllerMove, payload.address(),
                     sizeof(VectorPayload));
}
TARN_GUEST_FUNCTION(PhysicsPostCommand2);

void ObjectActorsPostCommand48(uint32_t body, uint32_t vector) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = BodyActorSlot(body, i);
    if (record == 0) continue;
    const PhysicsActorRecord& r = core::GuestRef<PhysicsActorRecord>(record);
    const uint32_t actor = r.actor;
    if (actor == 0 || (r.flags & PhysicsActorFlags::kNoBodyVelocity)) continue;
    if (!orvix::physics::KitActorIsDynamic(actor) ||
        orvix::physics::KitActorReadBodyFlag(actor, orvix::physics::kKitKinematicFlag)) {
      continue;
    }
    bridge::GuestStackFrame frame;
    auto payload = frame.Local<VectorPayload>();
    payload->target = actor;
    payload->v = core::GuestRef<math::Vec3>(vector);
    PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kActorLinearVelocity, payload.address(),
                       sizeof(VectorPayload));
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
    const float m = orvix::physics::KitActorMass(actor);
    const orvix::physics::KitVec3 v = orvix::physics::KitActorLinearVelocity(actor);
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
