/*
 * Reduces the actors of a body's current variant to one velocity or one mass. Each query walks the
 * actors in slot order and stops at the first whose entry is not bound to a node, since that actor
 * speaks for the whole body. If there is none, the velocity queries other than the direct one
 * weight by mass, while the mass query takes a plain mean. WalkedActorCount guards the walks, and
 * a count of 0 leads to the zero answer.
 */
#include "game/physics/body_queries.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_frames.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

using core::GuestRef;

// The current variant's actor count when the body has the array and the entries to walk.
uint8_t WalkedActorCount(uint32_t body) {
  if (body == 0) return 0;
  const uint32_t variant = BodyCurrentVariant(body);
  if (variant == 0 || GuestRef<BodyVariant>(variant).actor_entries == 0) return 0;
  // The walks dereference BodyActorEntry without a null test, so a nonzero count must mean that
  // the variant and its entries exist.
  return GetVariantSlotA0(body);
}

float ActorMass(uint32_t record) {
  const uint32_t actor = record != 0 ? uint32_t(GuestRef<PhysicsActorRecord>(record).actor) : 0u;
  // A mass of 0 for a missing record or kit actor makes it weigh nothing in the velocity mean.
  return actor != 0 ? orvix::physics::KitActorGetMass(actor) : kPhysicsZero;
}

// A velocity query of actor_queries.h; a missing record has none.
using VelocityQuery = void (*)(uint32_t actor_ref, uint32_t out);

math::Vec3f ActorVelocity(VelocityQuery query, uint32_t record) {
  if (record == 0) return {kPhysicsZero, kPhysicsZero, kPhysicsZero};
  bridge::GuestStackFrame stack;
  auto v = stack.Local<math::Vec3>();
  query(record, v.address());
  return math::Load(*v);
}

void StoreZero(uint32_t out) { math::Store(GuestRef<math::Vec3>(out), {kPhysicsZero, kPhysicsZero, kPhysicsZero}); }

// The whole-object actor's velocity, else the mass-weighted mean over the node-bound actors.
void BodyVelocity(uint32_t body, uint32_t out, uint32_t object, VelocityQuery query) {
  const uint8_t count = WalkedActorCount(body);
  float mass = kPhysicsZero, sx = kPhysicsZero, sy = kPhysicsZero, sz = kPhysicsZero;
  for (uint8_t i = 0; i < count; ++i) {
    const uint32_t record = GetVariantSlotA(body, i);
    const math::Vec3f v = ActorVelocity(query, record);
    if (!ActorEntryNodeBound(*BodyActorEntry(body, i), object)) {
      // The first whole-object actor decides, and sums gathered from earlier node-bound actors are
      // dropped. If its record is missing, the answer is the zero vector, even when later actors
      // move.
      math::Store(GuestRef<math::Vec3>(out), v);
      return;
    }
    const float m = ActorMass(record);
    mass += m;
    sx += v.x * m;
    sy += v.y * m;
    sz += v.z * m;
  }
  // Written as a negated comparison so that a NaN mass also ends in the zero vector, as a total of
  // 0 does, before the division.
  if (!(std::fabs(mass) > kPhysicsZero)) return StoreZero(out);
  const float k = kPhysicsUnit / mass;
  // Masses 1 and 3 with x velocities 4 and 0 sum to 4 over a mass of 4, which gives 1; an
  // unweighted mean would give 2.
  math::Store(GuestRef<math::Vec3>(out), {sx * k, sy * k, sz * k});
}

}  // namespace

const ActorDescriptor* BodyActorEntry(uint32_t body, uint8_t index) {
  const uint32_t variant = body != 0 ? BodyCurrentVariant(body) : 0;
  if (variant == 0) return nullptr;
  const BodyVariant& v = GuestRef<BodyVariant>(variant);
  if (v.actor_entries == 0 || index >= v.actor_count) return nullptr;
  return &GuestRef<ActorDescriptor>(v.actor_entries + uint32_t(index) * uint32_t(sizeof(ActorDescriptor)));
}

bool ActorEntryNodeBound(const ActorDescriptor& entry, uint32_t object) {
  // Flags 0x36 masked with 0x0C leave 0x04, which shifts down to 1, kNode.
  const uint8_t mode = (entry.flags & ActorDescriptorFlags::kAttachModeMask) >> ActorDescriptorFlags::kAttachModeShift;
  if (mode == ActorAttachMode::kNode) return true;
  // Without an object the shape list cannot be looked up, so a shape-entry actor then counts as
  // attached to the whole object and ends the callers' walks.
  if (mode != ActorAttachMode::kShapeEntry || object == 0) return false;
  const uint32_t list = ObjectShapeList(object);  // 0 without type bit 0x800
  const uint32_t e = list != 0 ? ShapeListEntry(list, entry.node) : 0;
  return e != 0 && (GuestRef<ShapeEntry>(e).flags & ShapeEntryFlags::kNodeAttached) != 0;
}

void ObjectVirtualStateQuery(uint32_t body, uint32_t out, uint32_t object) {
  BodyVelocity(body, out, object, ObjectVirtualFloatQueryB);
}
TARN_GUEST_FUNCTION(ObjectVirtualStateQuery);

void PhysicsBodyAngularVelocity(uint32_t body, uint32_t out, uint32_t object) {
  BodyVelocity(body, out, object, ObjectVirtualScalarQuery);
}
TARN_GUEST_FUNCTION(PhysicsBodyAngularVelocity);

void PhysicsBodyAngularVelocityDirect(uint32_t body, uint32_t out, uint32_t object) {
  const uint8_t count = WalkedActorCount(body);
  for (uint8_t i = 0; i < count; ++i) {
    // Node-bound actors are skipped without being queried, so unlike PhysicsBodyAngularVelocity
    // this never falls back to a mean.
    if (ActorEntryNodeBound(*BodyActorEntry(body, i), object)) continue;
    math::Store(GuestRef<math::Vec3>(out), ActorVelocity(ObjectVirtualScalarQuery, GetVariantSlotA(body, i)));
    return;
  }
  StoreZero(out);
}
TARN_GUEST_FUNCTION(PhysicsBodyAngularVelocityDirect);

float PhysicsBodyMass(uint32_t body, uint32_t object) {
  const uint8_t count = WalkedActorCount(body);
  if (count == 0) return kPhysicsZero;
  float sum = kPhysicsZero;
  for (uint8_t i = 0; i < count; ++i) {
    const float m = ActorMass(GetVariantSlotA(body, i));
    if (!ActorEntryNodeBound(*BodyActorEntry(body, i), object)) return m;
    sum += m;
  }
  // The divisor is the full actor count, so a missing actor pulls the mean down: masses 2 and 4
  // beside an empty slot give 6 / 3 = 2.
  return sum / float(count);
}
TARN_GUEST_FUNCTION(PhysicsBodyMass);

}  // namespace tarn::physics
