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

orvix::physics::KitVec3 KitVec(uint32_t address) {
  const math::Vec3& v = core::GuestRef<math::Vec3>(address);
  return {v.x, v.y, v.z};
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

// The kit ray from from to to, of the segment's length.
orvix::physics::KitRay SegmentRay(const orvix::physics::KitVec3& from, const orvix::physics::KitVec3& to,
                                  float* length) {
  const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  *length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float k = 1.0f / *length;
  return {from, {d[0] * k, d[1] * k, d[2] * k}};
}

// Every kind of shape; the hit fields the game reads.
constexpr uint32_t kAllShapes = orvix::physics::KitShapesType::kAll;
constexpr uint32_t kRayHints = 0x17F;

uint32_t SceneOf(uint32_t state) { return state != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(state).scene) : 0; }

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

uint32_t CommandTargetUpdate(uint32_t state, uint32_t a, uint32_t b, uint32_t mask_high, uint32_t mask,
                             uint32_t /*filter_a*/, uint32_t /*filter_b*/, uint32_t /*kind*/, uint8_t /*filter_byte*/) {
  if (state == 0) return 0;
  const orvix::physics::KitVec3 from = KitVec(a);
  const orvix::physics::KitVec3 to = KitVec(b);
  if (!SegmentCastable(from, to)) return 0;
  float length;
  const orvix::physics::KitRay ray = SegmentRay(from, to, &length);
  return orvix::physics::KitSceneRaycastAllShapes(SceneOf(state), ray, 0, kAllShapes, mask | mask_high, length,
                                                  kRayHints, nullptr);
}

uint32_t PhysicsSceneRaycast(uint32_t a, uint32_t b, uint32_t /*unused*/, uint32_t mask, uint32_t hit_point,
                             uint32_t hit_normal) {
  const orvix::physics::KitVec3 from = KitVec(a);
  const orvix::physics::KitVec3 to = KitVec(b);
  if (!SegmentCastable(from, to)) return 0;
  float length;
  const orvix::physics::KitRay ray = SegmentRay(from, to, &length);
  orvix::physics::KitRaycastHit hit;
  if (orvix::physics::KitSceneRaycastClosestShape(SceneOf(*g_physics_system), ray, kAllShapes, &hit, mask, length,
                                                  kRayHints, nullptr) == 0) {
    return 0;
  }
  StoreVec(hit_point, hit.world_impact);
  StoreVec(hit_normal, hit.world_normal);
  return 1;
}

uint32_t PhysicsSceneSphereQuery(uint32_t state, uint32_t centre, float radius, uint32_t shape_kinds,
                                 uint32_t group, uint8_t /*duplicates*/) {
  if (state == 0) return 0;
  // The sphere's groups mask: shapes pass by their third word against the group, their fourth
  // against the shape kinds.
  const orvix::physics::KitGroupsMask mask{group, shape_kinds, 0, 0};
  return orvix::physics::KitSceneOverlapSphereShapes(SceneOf(state), {KitVec(centre), radius}, kAllShapes, 0, 0, 0,
                                                     0xFFFFFFFF, &mask);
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

}  // namespace tarn::physics
