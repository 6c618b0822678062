/*
 * Sets contact flags on shape pairs of two actors in the kit scene, and separately writes the
 * identity into an object's matrix.
 */
#include "game/physics/collision_filters.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace kit = orvix::physics;

void ActorPairCollisionSet(uint32_t system, uint32_t actor_a, uint32_t actor_b, uint8_t enable) {
  if (system == 0 || actor_a == 0 || actor_b == 0) return;
  const uint32_t scene = core::GuestRef<PhysicsSystem>(system).scene;
  const std::vector<uint32_t> shapes_a = kit::KitActorGetShapes(core::GuestRef<PhysicsActorRecord>(actor_a).actor);
  const std::vector<uint32_t> shapes_b = kit::KitActorGetShapes(core::GuestRef<PhysicsActorRecord>(actor_b).actor);
  // The flags are written in both cases, so a call with a nonzero enable replaces an earlier
  // ignore with 0.
  const uint32_t flags = enable == 0 ? kit::KitContactPairFlag::kIgnorePair : 0;
  // Two shapes against three make six calls; an actor without shapes makes none.
  for (const uint32_t a : shapes_a) {
    for (const uint32_t b : shapes_b) kit::KitSceneSetShapePairFlags(scene, a, b, flags);
  }
}
TARN_GUEST_FUNCTION(ActorPairCollisionSet);

void ObjectTransformReset(uint32_t object) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  // Sixteen floats are written below, so the type bit must promise a full matrix and the transform
  // word must be nonzero.
  if ((o.type & objects::ObjectTypeBits::kFullTransform) == 0 || o.transform == 0u) return;
  math::Matrix44& m = core::GuestRef<math::Matrix44>(o.transform);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) m.m[row][column] = row == column ? 1.0f : 0.0f;
  }
}
TARN_GUEST_FUNCTION(ObjectTransformReset);

}  // namespace tarn::physics
