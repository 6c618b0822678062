/*
 * Keeps a body's records in step with its object. BodyEnsureBuilt builds the slots of a body that
 * has none, or replaces the joints of one marked for it; PhysicsRepListStep drives the body and
 * settles its first step. Both hand on the address of the variant slots inside the body, not the
 * body's own address.
 */
#include "game/physics/body_build.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/physics/body_definitions.h"
#include "game/physics/body_pose_sync.h"
#include "game/physics/driven_body.h"
#include "game/physics/joint_records.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/variant_entry_creation.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

bool HasSlots(const PhysicsBody& b) { return b.actor_slots != 0 || b.shape_slots != 0 || b.joint_slots != 0; }

// Slot, descriptor and owner index share j: for j = 2 the slot is the word at joint_slots + 8 and
// the descriptor lies two JointDescriptor sizes into the entries.
void JointsRecreate(uint32_t body, uint32_t object) {
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  const uint32_t variant = DefinitionVariant(b.definition, b.variant);
  const VariantCountSet n = VariantCounts(b.definition, b.variant);
  // A body built without its joint array has nowhere to keep new joints.
  if (variant == 0 || b.joint_slots == 0) return;
  const uint32_t entries = GuestRef<BodyVariant>(variant).joint_entries;
  for (uint32_t j = 0; j < n.joints; ++j) {
    be<uint32_t>& slot = GuestRef<be<uint32_t>>(b.joint_slots + 4 * j);
    // Given back whole, not only released: a record left in its pool slot would never return.
    if (const uint32_t old = slot; old != 0) {
      // Marked before the free, since after PoolFree84 the record belongs to the pool and may be
      // handed out again.
      GuestRef<PhysicsHandle>(old).released = 1;
      PoolFree84(0, old);
    }
    const uint32_t record =
        JointEntryCreateJoint(body + kBodyVariantSlotsOffset, entries + j * uint32_t(sizeof(JointDescriptor)), object,
                              n.actors);
    if (record != 0) GuestRef<PhysicsHandle>(record).owner_index = uint8_t(j);
    slot = record;
  }
}

}  // namespace

void PhysicsRepListStep(uint32_t body, uint32_t object, uint32_t /*pass*/) {
  if (body == 0) return;
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  if (b.definition != 0) PhysicsBodyDrive(body + kBodyVariantSlotsOffset, object, b.definition, b.controller);
  // The first-step byte shares the drive flag's place.
  if (b.moved == 0) return;
  const uint32_t part = b.part;
  if (part != 0) DrivenBodyUpdate(part, object);
  // A body with neither slots nor a part keeps the byte set, so a later step can still give its
  // part the first update.
  if (HasSlots(b) || part != 0) b.moved = 0;
}
TARN_GUEST_FUNCTION(PhysicsRepListStep);

void BodyEnsureBuilt(uint32_t body, uint32_t object) {
  if (body == 0) return;
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  if (b.definition == 0) return;
  if ((b.flags & PhysicsBodyFlags::kJointsPending) != 0 && HasSlots(b)) {
    JointsRecreate(body, object);
    // Cleared even when JointsRecreate found no joint array to fill, so the request is not
    // repeated on each call.
    b.flags = uint8_t(b.flags & ~PhysicsBodyFlags::kJointsPending);
  }
  if (!HasSlots(b)) PhysicsBodyBuildVariant(body + kBodyVariantSlotsOffset, b.definition, b.variant, object);
}
TARN_GUEST_FUNCTION(BodyEnsureBuilt);

}  // namespace tarn::physics
