/*
 * Answers questions about a single kit actor by asking the kit directly: its shapes, its motion
 * state, its velocities and its pose. Each query turns the actor reference into a kit actor
 * through ActorOf, then asks the kit, and writes vectors through KitVecStore or, when there is no
 * answer, StoreFallback. The full pose joins orientation and position, normally through
 * StorePoseOnce, which reads the reference a single time.
 */
#include "game/physics/actor_queries.h"

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/kit_vectors.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using orvix::be;

namespace {

// A reference of 0 names no word: it reads as no actor.
uint32_t ActorOf(uint32_t actor_ref) {
  const be<uint32_t>* ref = core::GuestRecordOrNull<be<uint32_t>>(actor_ref);
  return ref != nullptr ? uint32_t(*ref) : 0;
}

void StoreFallback(uint32_t out) {
  math::Store(core::GuestRef<math::Vec3>(out), {kActorQueryFallback, kActorQueryFallback, kActorQueryFallback});
}


}  // namespace

uint32_t ActorFirstShape(uint32_t actor_ref) {
  const uint32_t actor = ActorOf(actor_ref);
  if (kit::KitActorGetNbShapes(actor) == 0) return 0;
  // The shapes come back as a new vector, so the count is asked first; the empty test below keeps
  // front() off an empty list.
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  return shapes.empty() ? 0 : shapes.front();
}
TARN_GUEST_FUNCTION(ActorFirstShape);

uint32_t ActorShapeUserData(uint32_t actor_ref, uint8_t index) {
  const uint32_t actor = ActorOf(actor_ref);
  // Valid indices end one below the count: with two shapes, index 2 gives 0. The list fetched next
  // is a second answer from the kit, so its size is tested as well.
  if (index >= kit::KitActorGetNbShapes(actor)) return 0;
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  return index < shapes.size() ? kit::KitShapeGetUserData(shapes[index]) : 0;
}
TARN_GUEST_FUNCTION(ActorShapeUserData);

uint8_t ActorIsAwakeAndColliding(uint32_t actor_ref) {
  const uint32_t actor = ActorOf(actor_ref);
  if (actor == 0 || kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision)) return 0;
  return kit::KitActorIsSleeping(actor) ? 0 : 1;
}
TARN_GUEST_FUNCTION(ActorIsAwakeAndColliding);

uint32_t ActorIsStaticOrKinematic(uint32_t actor_ref) {
  const uint32_t actor = ActorOf(actor_ref);
  if (!kit::KitActorIsDynamic(actor)) return 1;
  return kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kKinematic) ? 1 : 0;
}
TARN_GUEST_FUNCTION(ActorIsStaticOrKinematic);

void ObjectVirtualFloatQuery(uint32_t actor_ref, uint32_t out) {
  const uint32_t actor = ActorOf(actor_ref);
  if (actor == 0 || !kit::KitActorIsDynamic(actor)) return StoreFallback(out);
  KitVecStore(out, kit::KitActorGetGlobalPosition(actor));
}
TARN_GUEST_FUNCTION(ObjectVirtualFloatQuery);

void ObjectVirtualFloatQueryB(uint32_t actor_ref, uint32_t out) {
  const uint32_t actor = ActorOf(actor_ref);
  if (actor == 0 || !kit::KitActorIsDynamic(actor)) return StoreFallback(out);
  KitVecStore(out, kit::KitActorGetLinearVelocity(actor));
}
TARN_GUEST_FUNCTION(ObjectVirtualFloatQueryB);

void ObjectVirtualScalarQuery(uint32_t actor_ref, uint32_t out) {
  const uint32_t actor = ActorOf(actor_ref);
  // No dynamic test here, unlike the position and linear velocity queries: a static actor's answer
  // comes from the kit.
  if (actor == 0) return StoreFallback(out);
  KitVecStore(out, kit::KitActorGetAngularVelocity(actor));
}
TARN_GUEST_FUNCTION(ObjectVirtualScalarQuery);

namespace {

// The kit's column c is the game's row c.
void StoreOrientation(uint32_t out, const float (&k)[3][3]) {
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = k[c][r];
  }
}

// The pose of ObjectOrientationQuery and ObjectVirtualFloatQuery with the reference read once and
// the kit held once; false, nothing done, when the orientation's rows would overwrite the
// reference, which the position's query then reads anew.
bool StorePoseOnce(uint32_t actor_ref, uint32_t out) {
  constexpr uint64_t kRows = offsetof(math::Matrix44, m[3][0]);
  // Tests the reference's 4 bytes against the three rows, in 64 bits so that the sums cannot wrap.
  // With kRows 48 and out 0x1000, a reference at 0x102C overlaps and gives false; one at 0x1030
  // does not. That one lies under the position, but the actor has been read by the time the
  // position is written.
  if (uint64_t(out) < uint64_t(actor_ref) + 4 && uint64_t(actor_ref) < uint64_t(out) + kRows) return false;
  const uint32_t actor = ActorOf(actor_ref);
  const uint32_t position = out + uint32_t(kRows);
  kit::KitHold hold;
  StoreOrientation(out, kit::KitActorGetGlobalOrientation(actor).m);
  if (actor == 0 || !kit::KitActorIsDynamic(actor)) {
    StoreFallback(position);
  } else {
    KitVecStore(position, kit::KitActorGetGlobalPosition(actor));
  }
  return true;
}

}  // namespace

void ObjectOrientationQuery(uint32_t actor_ref, uint32_t out) {
  StoreOrientation(out, kit::KitActorGetGlobalOrientation(ActorOf(actor_ref)).m);
}
TARN_GUEST_FUNCTION(ObjectOrientationQuery);

void ObjectVectorQuery(uint32_t actor_ref, uint32_t out) {
  if (!StorePoseOnce(actor_ref, out)) {
    ObjectOrientationQuery(actor_ref, out);
    ObjectVirtualFloatQuery(actor_ref, out + uint32_t(offsetof(math::Matrix44, m[3][0])));
  }
  // The fourth column waits until both queries are done: in the separate path the reference may
  // itself lie in m[0][3], which the orientation leaves alone and the position query still has to
  // read.
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  for (int r = 0; r < 3; ++r) m.m[r][3] = kActorQueryFallback;
  m.m[3][3] = kActorQueryUnit;
}
TARN_GUEST_FUNCTION(ObjectVectorQuery);

}  // namespace tarn::physics
